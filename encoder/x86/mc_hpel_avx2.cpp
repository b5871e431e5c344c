// AVX2 half-pel filter: the SSE4.1 arithmetic on 32 columns per step,
// without partial steps: every row of the planes is written in whole steps
// (up to 31 bytes past the picture's columns, as the planes' borders allow).
#include <immintrin.h>

#include "x86/mc_hpel_ops.h"
#include "x86/mc_kernels.h"
#include "x86/vector_io.h"

namespace oriel_ns {
namespace {

__m256i load32(const uint8_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
__m256i load_words16(const int16_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
void store32(uint8_t *p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }
void store_words16(int16_t *p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }

__m256i taps(int first, int second) {
  return _mm256_set1_epi16(static_cast<int16_t>((first & 0xff) | (second & 0xff) << 8));
}

// The six-tap sums of 32 columns from the six byte vectors r[0..5]; per
// 128-bit half, lo holds its columns 0..7 and hi its columns 8..15.
void six_tap_32(const __m256i r[6], __m256i &lo, __m256i &hi) {
  const __m256i t0 = taps(1, -5), t1 = taps(20, 20), t2 = taps(-5, 1);
  lo = _mm256_add_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(_mm256_unpacklo_epi8(r[0], r[1]), t0),
                                         _mm256_maddubs_epi16(_mm256_unpacklo_epi8(r[2], r[3]), t1)),
                        _mm256_maddubs_epi16(_mm256_unpacklo_epi8(r[4], r[5]), t2));
  hi = _mm256_add_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(_mm256_unpackhi_epi8(r[0], r[1]), t0),
                                         _mm256_maddubs_epi16(_mm256_unpackhi_epi8(r[2], r[3]), t1)),
                        _mm256_maddubs_epi16(_mm256_unpackhi_epi8(r[4], r[5]), t2));
}

// (t + 16) >> 5 clipped to bytes, in column order.
__m256i round_32(__m256i lo, __m256i hi) {
  const __m256i k = _mm256_set1_epi16(1024);
  return _mm256_packus_epi16(_mm256_mulhrs_epi16(lo, k), _mm256_mulhrs_epi16(hi, k));
}

// The exact centre of 16 columns from the scratch row (t[0]: column x - 2),
// as 16-bit values in column order.
__m256i centre_16(const int16_t *t) {
  const __m256i a = _mm256_add_epi16(load_words16(t), load_words16(t + 5));
  const __m256i b = _mm256_add_epi16(load_words16(t + 1), load_words16(t + 4));
  const __m256i e = _mm256_add_epi16(load_words16(t + 2), load_words16(t + 3));
  return hpel_centre_words(a, b, e);
}

}  // namespace

void hpel_filter_avx2(uint8_t *dsth, uint8_t *dstv, uint8_t *dstc, const uint8_t *src, int stride, int width,
                      int height, int16_t *tmp) {
  for (int y = 0; y < height; y++, dsth += stride, dstv += stride, dstc += stride, src += stride) {
    for (int x = -2; x < width + 3; x += 32) {
      __m256i r[6], lo, hi;
      for (int k = 0; k < 6; k++) r[k] = load32(src + x + (k - 2) * stride);
      six_tap_32(r, lo, hi);
      store_words16(tmp + x + 2, _mm256_permute2x128_si256(lo, hi, 0x20));
      store_words16(tmp + x + 18, _mm256_permute2x128_si256(lo, hi, 0x31));
      store32(dstv + x, round_32(lo, hi));
    }
    for (int x = 0; x < width; x += 32) {
      const __m256i c = _mm256_packus_epi16(centre_16(tmp + x), centre_16(tmp + x + 16));
      store32(dstc + x, _mm256_permute4x64_epi64(c, 0xd8));
      __m256i r[6], lo, hi;
      for (int k = 0; k < 6; k++) r[k] = load32(src + x - 2 + k);
      six_tap_32(r, lo, hi);
      store32(dsth + x, round_32(lo, hi));
    }
  }
}

}  // namespace oriel_ns
