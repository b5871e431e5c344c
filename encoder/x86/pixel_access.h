// Unaligned loads and stores of pixel rows of 4, 8 and 16 bytes, shared by
// the motion-compensation, averaging, lowres and deblocking units. The
// functions are static: each unit gets its own copy, compiled with its own
// instruction sets.
#ifndef ORIEL_X86_PIXEL_ACCESS_H
#define ORIEL_X86_PIXEL_ACCESS_H

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace oriel_ns {

static inline __m128i load4(const uint8_t *p) {
  int32_t v;
  memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}
static inline __m128i load8(const uint8_t *p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)); }
static inline __m128i load16(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }

static inline void store4(uint8_t *p, __m128i v) {
  const int32_t x = _mm_cvtsi128_si32(v);
  memcpy(p, &x, 4);
}
static inline void store8(uint8_t *p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v); }
// The upper 8 bytes of v.
static inline void store8_high(uint8_t *p, __m128i v) { store8(p, _mm_unpackhi_epi64(v, v)); }
static inline void store16(uint8_t *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

// Lanes of mask from a, the others from b.
static inline __m128i select(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

}  // namespace oriel_ns

#endif
