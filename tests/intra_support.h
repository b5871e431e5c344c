// Shared set-up of the intra and deblocking tests: the process table built
// once with the portable kernels.
#ifndef ORIEL_TESTS_INTRA_SUPPORT_H
#define ORIEL_TESTS_INTRA_SUPPORT_H

#include "common/dsp.h"
#include "common/quant_tables.h"

namespace oriel_ns {

inline void build_portable_dsp() {
  std::lock_guard<std::mutex> guard(g_dsp.lock);
  if (g_dsp.built) return;
  quant_tables_init();
  dsp_table_build(&g_dsp, 0, 0);
  g_dsp.built = 1;
}

}  // namespace oriel_ns

#endif
