// AVX2 averaging kernels: the 16-wide blocks two rows per register (an odd
// height ends on one row of the 16-byte form), and any width and height 32
// columns per step, the rest of a row as the SSE2 kernel does it. The other
// fixed sizes keep the SSE2 kernels.
#include <immintrin.h>

#include "x86/mc_avg_ops.h"
#include "x86/mc_kernels.h"

namespace oriel_ns {
namespace {

__m256i rows16x2(const uint8_t *p, int stride) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(load16(p)), load16(p + stride), 1);
}

template <int H>
void avg16_avx2(uint8_t *dst, int dst_stride, const uint8_t *a, int a_stride, const uint8_t *b, int b_stride) {
  for (int y = 0; y + 2 <= H; y += 2, dst += 2 * dst_stride, a += 2 * a_stride, b += 2 * b_stride) {
    const __m256i v = _mm256_avg_epu8(rows16x2(a, a_stride), rows16x2(b, b_stride));
    store16(dst, _mm256_castsi256_si128(v));
    store16(dst + dst_stride, _mm256_extracti128_si256(v, 1));
  }
  if (H & 1) avg_row<16, false>(dst, a, b);
}

// The byte sums of a 16x16 block stay below 65536 per 64-bit lane.
template <int H>
int sad_avg16_avx2(const uint8_t *src, int src_stride, const uint8_t *r1, int stride1, const uint8_t *r2,
                   int stride2) {
  __m256i sum = _mm256_setzero_si256();
  for (int y = 0; y < H; y += 2, src += 2 * src_stride, r1 += 2 * stride1, r2 += 2 * stride2)
    sum = _mm256_add_epi32(sum, _mm256_sad_epu8(rows16x2(src, src_stride),
                                                _mm256_avg_epu8(rows16x2(r1, stride1), rows16x2(r2, stride2))));
  const __m128i halves = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
  return _mm_cvtsi128_si32(_mm_add_epi32(halves, _mm_unpackhi_epi64(halves, halves)));
}

void avg_wxh_avx2(uint8_t *dst, int dst_stride, const uint8_t *a, int a_stride, const uint8_t *b, int b_stride,
                  int width, int height) {
  for (int y = 0; y < height; y++, dst += dst_stride, a += a_stride, b += b_stride) {
    int x = 0;
    for (; x + 32 <= width; x += 32)
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + x),
                          _mm256_avg_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(a + x)),
                                          _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + x))));
    avg_columns_from(dst, a, b, x, width);
  }
}

}  // namespace

const AveragingKernels averaging_kernels_avx2 = {
    {avg16_avx2<16>, avg16_avx2<8>},
    {avg16_avx2<17>, nullptr, avg16_avx2<9>},
    {sad_avg16_avx2<16>, sad_avg16_avx2<8>},
    avg_wxh_avx2,
};

}  // namespace oriel_ns
