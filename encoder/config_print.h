// The configuration report through the log callback.
#ifndef ORIEL_CONFIG_PRINT_H
#define ORIEL_CONFIG_PRINT_H

#include <cstdint>

#include "oriel.h"

namespace oriel_ns {

// Eight hexadecimal digits naming this build in the report.
extern const char kBuildIdentifier[];

// Reports param through its own callback. encoder_log_level is the log level
// of the encoder's current record: below debug gives a one-line summary.
// brief leaves out the CPU capability and tool lines (reconfiguration).
void print_config(const oriel_param &param, int32_t encoder_log_level, bool brief);

}  // namespace oriel_ns

#endif
