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

// Natural-log-free fixed-point tables: (2^(i / 64) - 1) x 256 rounded, and
// log2(1 + i / 128) to five decimals.
constexpr uint8_t kExp2Fraction[64] = {
    0, 3, 6, 8, 11, 14, 17, 20, 23, 26, 29, 32, 36, 39, 42, 45,
    48, 52, 55, 58, 62, 65, 69, 72, 76, 80, 83, 87, 91, 94, 98, 102,
    106, 110, 114, 118, 122, 126, 130, 135, 139, 143, 147, 152, 156, 161, 165, 170,
    175, 179, 184, 189, 194, 198, 203, 208, 214, 219, 224, 229, 234, 240, 245, 250};
constexpr float kLog2Fraction[128] = {
    0.00000, 0.01123, 0.02237, 0.03342, 0.04439, 0.05528, 0.06609, 0.07682, 0.08746, 0.09803,
    0.10852, 0.11894, 0.12928, 0.13955, 0.14975, 0.15987, 0.16993, 0.17991, 0.18982, 0.19967,
    0.20945, 0.21917, 0.22882, 0.23840, 0.24793, 0.25739, 0.26679, 0.27612, 0.28540, 0.29462,
    0.30378, 0.31288, 0.32193, 0.33092, 0.33985, 0.34873, 0.35755, 0.36632, 0.37504, 0.38370,
    0.39232, 0.40088, 0.40939, 0.41785, 0.42626, 0.43463, 0.44294, 0.45121, 0.45943, 0.46761,
    0.47573, 0.48382, 0.49185, 0.49985, 0.50779, 0.51570, 0.52356, 0.53138, 0.53916, 0.54689,
    0.55459, 0.56224, 0.56986, 0.57743, 0.58496, 0.59246, 0.59991, 0.60733, 0.61471, 0.62205,
    0.62936, 0.63662, 0.64386, 0.65105, 0.65821, 0.66534, 0.67243, 0.67948, 0.68650, 0.69349,
    0.70044, 0.70736, 0.71425, 0.72110, 0.72792, 0.73471, 0.74147, 0.74819, 0.75489, 0.76155,
    0.76818, 0.77479, 0.78136, 0.78790, 0.79442, 0.80090, 0.80735, 0.81378, 0.82018, 0.82655,
    0.83289, 0.83920, 0.84549, 0.85175, 0.85798, 0.86419, 0.87036, 0.87652, 0.88264, 0.88874,
    0.89482, 0.90087, 0.90689, 0.91289, 0.91886, 0.92481, 0.93074, 0.93664, 0.94251, 0.94837,
    0.95420, 0.96000, 0.96578, 0.97154, 0.97728, 0.98299, 0.98868, 0.99435};

// x^(1/8) from three square roots in double: each rounds exactly on every
// platform, and together they err far below the last bit of a float.
float eighth_root(float x) { return static_cast<float>(std::sqrt(std::sqrt(std::sqrt(double{x})))); }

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
  return static_cast<uint16_t>(((kExp2Fraction[i & 63] + 256) << (i >> 6)) >> 8);
}

float aq_log2(uint32_t x) {
  const int z = __builtin_clz(x);
  return kLog2Fraction[((x << z) >> 24) & 0x7f] + static_cast<float>(31 - z);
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
      const float a = eighth_root(static_cast<float>(static_cast<uint32_t>(lr->ac_energy[i])) + 1.0f);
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
