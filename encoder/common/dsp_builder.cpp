// Builds the primitive table: portable layer, instruction-set layers by CPU
// flag (x86/cpu_layers.cpp), then the motion-search metric.
#include "cabac.h"
#include "common/deblock_kernels.h"
#include "common/dsp.h"
#include "common/lowres_kernels.h"
#include "common/quant_tables.h"
#include "oriel.h"
#include "tool_config.h"

namespace oriel_ns {

// The one shared table; dsp_table_build_once fills it under its own lock and then sets built, so
// every later caller returns without rebuilding.
DspFunctions g_dsp;

void setup_dsp_c(DspFunctions *table) {
  setup_pixel_c(table);
  setup_intra_pred_c(table);
  setup_quant_c(table);
  setup_mc_c(table);
  setup_deblock_c(table);
  table->ac_energy_mb = ac_energy_mb_c;
  table->lowres_downscale_hpel = lowres_downscale_hpel_c;
  table->lowres_downscale = lowres_downscale_c;
  table->cabac_encode_decision = cabac_encode_decision_c;
  table->cabac_encode_bypass = cabac_encode_bypass_c;
  table->cabac_encode_terminal = cabac_encode_terminal_c;
}

// Every slot is first filled with the portable kernels, so a slot that setup_dsp_simd leaves alone
// still holds a working version. The motion-search metric then defaults to SATD, and with
// cpu_flags 0 it stays SATD whatever chroma_me_sad says.
void dsp_table_build(DspFunctions *table, uint32_t cpu_flags, int chroma_me_sad) {
  setup_dsp_c(table);
  for (int k = 0; k < 7; k++) {
    table->me_cmp[k] = table->satd[k];
    table->me_cmp_grid[k] = table->satd_grid[k];
  }
  // The portable table always searches with SATD.
  if (cpu_flags == 0) return;
  setup_dsp_simd(cpu_flags, table);
  // The metric is picked again after setup_dsp_simd, so that me_cmp and me_cmp_grid hold the sad
  // or satd entries as they stand after that layer. A nonzero chroma_me_sad selects SAD.
  for (int k = 0; k < 7; k++) {
    table->me_cmp[k] = chroma_me_sad ? table->sad[k] : table->satd[k];
    table->me_cmp_grid[k] = chroma_me_sad ? table->sad_grid[k] : table->satd_grid[k];
  }
}

void dsp_table_init(const oriel_param *param, DspFunctions *table) {
  dsp_table_build(table, param->cpu_flags, param->cfg->ChromaMeSAD);
}

void dsp_table_build_once(const oriel_param *param) {
  // The lock is held for the whole build, so a second first-time caller waits rather than reading
  // a half-filled table.
  std::lock_guard<std::mutex> guard(g_dsp.lock);
  if (g_dsp.built) return;
  quant_tables_init();
  dsp_table_init(param, &g_dsp);
  g_dsp.built = 1;
}

}  // namespace oriel_ns
