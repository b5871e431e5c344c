// A table holding only the portable kernels, for the kernel edge-case tests.
#ifndef ORIEL_TESTS_DSP_PORTABLE_TABLE_H
#define ORIEL_TESTS_DSP_PORTABLE_TABLE_H

#include "common/dsp.h"
#include "common/quant_tables.h"

namespace oriel_ns {

inline const DspFunctions &portable_table() {
  static DspFunctions *table = [] {
    quant_tables_init();
    auto *t = new DspFunctions;
    dsp_table_build(t, 0, 0);
    return t;
  }();
  return *table;
}

}  // namespace oriel_ns

#endif
