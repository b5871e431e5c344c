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

// The AC energy of macroblock i = (x, y) of the source picture when it
// cannot be read in place: a macroblock on the partial right or bottom edge
// of the caller's planes is completed the way the macroblock load completes
// it, and chroma planes of different strides are copied to one.
uint32_t macroblock_energy_copied(const EncSizeAndPos *g, const InputFrame *frame, int32_t x, int32_t y) {
  const int32_t i = y * g->mb_width + x;
  alignas(16) uint8_t copies[3][16 * 16];
  for (int c = 0; c < 3; c++) {
    const int32_t s = g->log2_subsample[c];
    const int32_t size = 16 >> s;
    const int32_t px = (16 * x) >> s, py = (16 * y) >> s;
    const SrcPlane *view = frame->view[c];
    const int32_t w = g->col_width[x] >> s, h = g->row_height[y] >> s;
    if (g->mb_partial[i]) {
      src_plane_copy_padded(view, px, py, copies[c], size, w, h);
      src_block_pad(view, px, py, copies[c], size, w, h);
    } else {
      g_dsp.copy[size == 16 ? PIXEL_16x16 : PIXEL_8x8](copies[c], size, view->data + py * view->stride + px,
                                                       view->stride);
    }
  }
  return g_dsp.ac_energy_mb(copies[0], copies[1], copies[2], 16, 16 >> g->log2_subsample[1]);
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
  // The picture's planes: the frame's own padded copies, or the caller's.
  const uint8_t *data[3];
  int32_t stride[3];
  for (int c = 0; c < 3; c++) {
    if (frame->plane[c]) {
      data[c] = frame->plane[c]->origin;
      stride[c] = frame->plane[c]->stride;
    } else {
      data[c] = frame->view[c]->data;
      stride[c] = frame->view[c]->stride;
    }
  }
  // The slot takes one stride for both chroma planes.
  const bool chroma_in_place = stride[1] == stride[2];
  const int32_t cs = g->log2_subsample[1];
  int32_t flat = 0;
  for (int32_t y = 0, i = 0; y < g->mb_height; y++) {
    for (int32_t x = 0; x < g->mb_width; x++, i++) {
      uint32_t e;
      if (frame->plane[0] || (chroma_in_place && !g->mb_partial[i])) {
        const ptrdiff_t luma = ptrdiff_t(16 * y) * stride[0] + 16 * x;
        const ptrdiff_t chroma = ptrdiff_t((16 * y) >> cs) * stride[1] + ((16 * x) >> cs);
        e = g_dsp.ac_energy_mb(data[0] + luma, data[1] + chroma, data[2] + chroma, stride[0], stride[1]);
      } else {
        e = macroblock_energy_copied(g, frame, x, y);
      }
      lr->ac_energy[i] = static_cast<int32_t>(e);
      flat += e <= static_cast<uint32_t>(param->aqcost_thres);
    }
  }
  lr->flat_fraction = static_cast<double>(flat) / g->mb_height / g->mb_width;
}

}  // namespace oriel_ns
