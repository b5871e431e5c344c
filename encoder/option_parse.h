// The text keys of oriel_param_parse.
#ifndef ORIEL_OPTION_PARSE_H
#define ORIEL_OPTION_PARSE_H

#include <string>
#include <vector>

namespace oriel_ns {

// Every key the parser takes, in the order it compares them.
std::vector<std::string> option_key_names();

}  // namespace oriel_ns

#endif
