// Setting groups of tool fields at once: tables with one column per speed
// preset, where fields that take the same eleven values share a row, and
// plain lists of fields that take one value.
#ifndef ORIEL_TOOL_GROUPS_H
#define ORIEL_TOOL_GROUPS_H

#include <array>
#include <initializer_list>
#include <vector>

#include "tool_config.h"

namespace oriel_ns {

struct ToolRow {
  std::vector<int32_t EncToolConfig::*> fields;
  std::array<int32_t, 11> values;
};

// Every field of the rows takes its value in `column`, a preset 0..10.
inline void apply_tool_rows(const std::vector<ToolRow> &rows, int32_t column, EncToolConfig &cfg) {
  for (const ToolRow &row : rows)
    for (auto field : row.fields) cfg.*field = row.values[column];
}

inline void set_all(EncToolConfig &cfg, std::initializer_list<int32_t EncToolConfig::*> fields, int32_t value) {
  for (auto field : fields) cfg.*field = value;
}

}  // namespace oriel_ns

#endif
