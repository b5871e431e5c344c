// SSE4.1 half-pel filter: sixteen columns per step, the six-tap sums by
// byte-pair multiply-add with the taps (1, -5), (20, 20), (-5, 1), rounding
// by multiply-high.
#include <smmintrin.h>

#include "x86/mc_hpel_ops.h"
#include "x86/mc_kernels.h"

namespace oriel_ns {
namespace {

__m128i taps(int first, int second) {
  return _mm_set1_epi16(static_cast<int16_t>((first & 0xff) | (second & 0xff) << 8));
}

// The six-tap sums of 16 columns from the six byte vectors r[0..5] (taps 1,
// -5, 20, 20, -5, 1), columns 0..7 in lo and 8..15 in hi.
void six_tap_16(const __m128i r[6], __m128i &lo, __m128i &hi) {
  const __m128i t0 = taps(1, -5), t1 = taps(20, 20), t2 = taps(-5, 1);
  lo = _mm_add_epi16(_mm_add_epi16(_mm_maddubs_epi16(_mm_unpacklo_epi8(r[0], r[1]), t0),
                                   _mm_maddubs_epi16(_mm_unpacklo_epi8(r[2], r[3]), t1)),
                     _mm_maddubs_epi16(_mm_unpacklo_epi8(r[4], r[5]), t2));
  hi = _mm_add_epi16(_mm_add_epi16(_mm_maddubs_epi16(_mm_unpackhi_epi8(r[0], r[1]), t0),
                                   _mm_maddubs_epi16(_mm_unpackhi_epi8(r[2], r[3]), t1)),
                     _mm_maddubs_epi16(_mm_unpackhi_epi8(r[4], r[5]), t2));
}

// (t + 16) >> 5 by multiply-high with rounding, clipped to bytes.
__m128i round_16(__m128i lo, __m128i hi) {
  const __m128i k = _mm_set1_epi16(1024);
  return _mm_packus_epi16(_mm_mulhrs_epi16(lo, k), _mm_mulhrs_epi16(hi, k));
}

}  // namespace

void hpel_filter_sse4(uint8_t *dsth, uint8_t *dstv, uint8_t *dstc, const uint8_t *src, int stride, int width,
                      int height, int16_t *tmp) {
  for (int y = 0; y < height; y++, dsth += stride, dstv += stride, dstc += stride, src += stride) {
    // Vertical sums of columns -2 .. width + 2, whole steps into the scratch row.
    for (int x = -2; x < width + 3; x += 16) {
      __m128i r[6], lo, hi;
      for (int k = 0; k < 6; k++) r[k] = load16(src + x + (k - 2) * stride);
      six_tap_16(r, lo, hi);
      store_words(tmp + x + 2, lo);
      store_words(tmp + x + 10, hi);
    }
    hpel_plane_row<16>(dstv, -2, width + 3,
                       [&](int x) { return round_16(load_words(tmp + x + 2), load_words(tmp + x + 10)); });
    hpel_plane_row<16>(dstc, 0, width, [&](int x) {
      return _mm_packus_epi16(hpel_centre_8_words(tmp + x), hpel_centre_8_words(tmp + x + 8));
    });
    hpel_plane_row<16>(dsth, 0, width, [&](int x) {
      __m128i r[6], lo, hi;
      for (int k = 0; k < 6; k++) r[k] = load16(src + x - 2 + k);
      six_tap_16(r, lo, hi);
      return round_16(lo, hi);
    });
  }
}

}  // namespace oriel_ns
