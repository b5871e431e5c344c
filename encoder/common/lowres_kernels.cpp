#include "common/lowres_kernels.h"

namespace oriel_ns {

namespace {

// The reduced value of the 2x2 square whose top-left sample is at p.
inline uint8_t reduce_2x2(const uint8_t *p, int stride) {
  const int left = (p[0] + p[stride] + 1) >> 1;
  const int right = (p[1] + p[stride + 1] + 1) >> 1;
  return static_cast<uint8_t>((left + right + 1) >> 1);
}

// Sum and sum of squares of a size x size block, folded into its AC energy
// with sum^2 / (size x size) computed by the given shift.
inline uint32_t block_ac_energy(const uint8_t *p, int stride, int size, int shift) {
  uint32_t sum = 0, sum_sq = 0;
  for (int y = 0; y < size; y++, p += stride)
    for (int x = 0; x < size; x++) {
      sum += p[x];
      sum_sq += static_cast<uint32_t>(p[x]) * p[x];
    }
  return sum_sq - ((sum * sum) >> shift);
}

}  // namespace

void lowres_downscale_c(const uint8_t *src, uint8_t *dst, int src_stride, int dst_stride, int width, int height) {
  for (int y = 0; y < height; y++, src += 2 * src_stride, dst += dst_stride)
    for (int x = 0; x < width; x++) dst[x] = reduce_2x2(src + 2 * x, src_stride);
}

void lowres_downscale_hpel_c(const uint8_t *src, uint8_t *dst0, uint8_t *dsth, uint8_t *dstv, uint8_t *dstc,
                             int src_stride, int dst_stride, int width, int height) {
  for (int y = 0; y < height; y++) {
    const uint8_t *row = src + 2 * y * src_stride;
    const int o = y * dst_stride;
    for (int x = 0; x < width; x++) {
      const uint8_t *p = row + 2 * x;
      dst0[o + x] = reduce_2x2(p, src_stride);
      dsth[o + x] = reduce_2x2(p + 1, src_stride);
      dstv[o + x] = reduce_2x2(p + src_stride, src_stride);
      dstc[o + x] = reduce_2x2(p + src_stride + 1, src_stride);
    }
  }
}

uint32_t ac_energy_mb_c(const uint8_t *luma, const uint8_t *u, const uint8_t *v, int luma_stride, int chroma_stride) {
  return block_ac_energy(luma, luma_stride, 16, 8) + block_ac_energy(u, chroma_stride, 8, 6) +
         block_ac_energy(v, chroma_stride, 8, 6);
}

}  // namespace oriel_ns
