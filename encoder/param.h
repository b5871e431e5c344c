// The check that the record's calls share: a record they can work on.
#ifndef ORIEL_PARAM_H
#define ORIEL_PARAM_H

#include "oriel.h"

namespace oriel_ns {

// True for a record with its tool block, as oriel_param_alloc makes it.
// Otherwise false, with an error naming call: through the record's log when
// its log is set up (log_set), else to standard error.
bool record_has_tool_block(const oriel_param *param, const char *call, bool log_set);

}  // namespace oriel_ns

#endif
