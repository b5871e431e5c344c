#include "lookahead_aq.h"

#include <algorithm>
#include <cmath>

#include "encoder/common/dsp.h"
#include "encoder/frame.h"
#include "encoder/geometry.h"
#include "encoder/lowres.h"
#include "encoder/planes.h"
#include "encoder/tool_config.h"

namespace oriel_ns {

namespace {

// Natural-log-free fixed-point tables: (2^(i / 64) - 1) x 256, log2(1 + i /
// 128) to five decimals, and the exponent 31 - i.
struct AqTables {
  uint8_t exp2[64];
  float log2_fraction[128];
  float log2_exponent[32];
  AqTables() {
    for (int i = 0; i < 64; i++) exp2[i] = static_cast<uint8_t>(std::lround((std::exp2(i / 64.0) - 1) * 256));
    for (int i = 0; i < 128; i++)
      log2_fraction[i] = static_cast<float>(std::round(std::log2(1 + i / 128.0) * 1e5) / 1e5);
    for (int i = 0; i < 32; i++) log2_exponent[i] = static_cast<float>(31 - i);
  }
};

const AqTables &aq_tables() {
  static const AqTables tables;
  return tables;
}

// Adaptive-quantisation strength of offsets from energy alone.
constexpr float kLogStrengthScale = 1.0397f;
constexpr float kLogEnergyCentre = 14.427f;

// The AC energy of macroblock (x, y) of the source picture. The caller's
// planes are read in place except at a partial right or bottom edge, whose
// macroblock is completed the way the macroblock load completes it.
uint32_t macroblock_energy(const EncSizeAndPos *g, const InputFrame *frame, int32_t x, int32_t y) {
  const int32_t i = y * g->mb_width + x;
  const uint8_t *p[3];
  int32_t stride[3];
  alignas(16) uint8_t copies[3][16 * 16];
  for (int c = 0; c < 3; c++) {
    const int32_t s = g->log2_subsample[c];
    const int32_t size = 16 >> s;
    const int32_t px = (16 * x) >> s, py = (16 * y) >> s;
    if (frame->plane[c]) {
      const EncPlaneBase *plane = frame->plane[c];
      p[c] = plane->origin + py * plane->stride + px;
      stride[c] = plane->stride;
      continue;
    }
    const SrcPlane *view = frame->view[c];
    const int32_t w = g->col_width[x] >> s, h = g->row_height[y] >> s;
    // Chroma strides of the caller may differ: the slot takes one for both.
    if (g->mb_partial[i] || (c > 0 && frame->view[1]->stride != frame->view[2]->stride)) {
      if (g->mb_partial[i]) {
        src_plane_copy_padded(view, px, py, copies[c], size, w, h);
        src_block_pad(view, px, py, copies[c], size, w, h);
      } else {
        g_dsp.copy[size == 16 ? PIXEL_16x16 : PIXEL_8x8](copies[c], size, view->data + py * view->stride + px,
                                                       view->stride);
      }
      p[c] = copies[c];
      stride[c] = size;
    } else {
      p[c] = view->data + py * view->stride + px;
      stride[c] = view->stride;
    }
  }
  return g_dsp.ac_energy_mb(p[0], p[1], p[2], stride[0], stride[1]);
}

void set_neutral(ComLowres *lr) {
  std::fill(lr->qp_offset, lr->qp_offset + lr->mb_count, 0.0f);
  std::fill(lr->qp_offset_aq, lr->qp_offset_aq + lr->mb_count, 0.0f);
  std::fill(lr->inv_qscale, lr->inv_qscale + lr->mb_count, uint16_t{256});
}

}  // namespace

uint16_t aq_weight(float offset) {
  const double step = static_cast<double>(static_cast<float>(64.0 / 6));
  const int32_t i = static_cast<int32_t>(512.5 - offset * step);
  if (i < 0) return 0;
  if (i > 1023) return 0xffff;
  return static_cast<uint16_t>(((aq_tables().exp2[i & 63] + 256) << (i >> 6)) >> 8);
}

float aq_log2(uint32_t x) {
  const int z = __builtin_clz(x);
  return aq_tables().log2_fraction[((x << z) >> 24) & 0x7f] + aq_tables().log2_exponent[z];
}

void lookahead_aq_offsets(const oriel_param *param, const EncSizeAndPos *g, InputFrame *frame) {
  ComLowres *lr = frame->lowres;
  const float s = param->aq_strength;
  const int32_t mode = param->aq_mode;
  if (mode == 0 || s == 0) {
    // Nothing below writes them: neutral, never the previous picture's (a
    // choice the tree and the weighted costs rely on).
    set_neutral(lr);
    lr->flat_fraction = 0;
    return;
  }
  lookahead_mb_complexity(param, g, frame);

  const int32_t n = lr->mb_count;
  float strength = s * kLogStrengthScale;
  double base = 0;
  const bool by_spread = mode == 2 || mode == 3;
  if (by_spread) {
    double sum = 0, sum_sq = 0;
    for (int32_t i = 0; i < n; i++) {
      const float a = std::pow(static_cast<float>(static_cast<uint32_t>(lr->ac_energy[i])) + 1.0f, 0.125f);
      lr->qp_offset[i] = a;
      sum += a;
      sum_sq += double{a} * a;
    }
    const double avg = sum / n;
    strength = static_cast<float>(s * avg);
    base = avg - 0.5 * (sum_sq / n - 14) / avg;
  }
  for (int32_t i = 0; i < n; i++) {
    float o;
    if (by_spread) {
      const float a = lr->qp_offset[i];
      o = strength * static_cast<float>(a - base);
      if (mode == 3) o += s * (1 - 14 / (a * a));
    } else {
      const uint32_t e = static_cast<uint32_t>(lr->ac_energy[i]);
      o = strength * (aq_log2(std::max(e, 1u)) - kLogEnergyCentre);
    }
    if (mode == 5) o = std::min(std::max(o, -16.0f), 0.0f);
    lr->qp_offset[i] = lr->qp_offset_aq[i] = o;
    lr->inv_qscale[i] = aq_weight(o);
  }
}

void lookahead_mb_complexity(const oriel_param *param, const EncSizeAndPos *g, InputFrame *frame) {
  ComLowres *lr = frame->lowres;
  int32_t flat = 0;
  for (int32_t i = 0; i < lr->mb_count; i++) {
    const uint32_t e = macroblock_energy(g, frame, i % g->mb_width, i / g->mb_width);
    lr->ac_energy[i] = static_cast<int32_t>(e);
    flat += e <= static_cast<uint32_t>(param->aqcost_thres);
  }
  lr->flat_fraction = static_cast<double>(flat) / g->mb_height / g->mb_width;
}

}  // namespace oriel_ns
