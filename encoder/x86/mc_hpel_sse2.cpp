// SSE2 half-pel filter: eight columns per step, sums in 16-bit lanes.
#include <emmintrin.h>

#include "x86/mc_hpel_ops.h"
#include "x86/mc_kernels.h"

namespace oriel_ns {
namespace {

__m128i widen8(const uint8_t *p) { return _mm_unpacklo_epi8(load8(p), _mm_setzero_si128()); }

// (a + f) - 5 (b + e) + 20 (c + d) of six 16-bit vectors.
__m128i six_tap(__m128i a, __m128i b, __m128i c, __m128i d, __m128i e, __m128i f) {
  return _mm_add_epi16(_mm_add_epi16(a, f), _mm_add_epi16(_mm_mullo_epi16(_mm_add_epi16(b, e), _mm_set1_epi16(-5)),
                                                          _mm_mullo_epi16(_mm_add_epi16(c, d), _mm_set1_epi16(20))));
}

}  // namespace

void hpel_filter_sse2(uint8_t *dsth, uint8_t *dstv, uint8_t *dstc, const uint8_t *src, int stride, int width,
                      int height, int16_t *tmp) {
  for (int y = 0; y < height; y++, dsth += stride, dstv += stride, dstc += stride, src += stride) {
    // Vertical sums of columns -2 .. width + 2, whole steps into the scratch row.
    for (int x = -2; x < width + 3; x += 8) {
      const uint8_t *s = src + x;
      store_words(tmp + x + 2, six_tap(widen8(s - 2 * stride), widen8(s - stride), widen8(s), widen8(s + stride),
                                       widen8(s + 2 * stride), widen8(s + 3 * stride)));
    }
    hpel_plane_row<8>(dstv, -2, width + 3, [&](int x) {
      const __m128i t = load_words(tmp + x + 2);
      return hpel_round_words(t, t);
    });
    hpel_plane_row<8>(dstc, 0, width, [&](int x) { return hpel_centre_8(tmp + x); });
    hpel_plane_row<8>(dsth, 0, width, [&](int x) {
      const uint8_t *s = src + x;
      const __m128i t = six_tap(widen8(s - 2), widen8(s - 1), widen8(s), widen8(s + 1), widen8(s + 2), widen8(s + 3));
      return hpel_round_words(t, t);
    });
  }
}

}  // namespace oriel_ns
