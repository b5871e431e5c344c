// Unaligned 4-, 8- and 16-byte vector loads and stores, and the lane select,
// shared by the instruction-set units. Internal linkage: each unit compiles
// its own copy with its own flags.
#ifndef ORIEL_X86_VECTOR_IO_H
#define ORIEL_X86_VECTOR_IO_H

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace oriel_ns {
namespace {

inline __m128i load16(const void *p) { return _mm_loadu_si128(static_cast<const __m128i *>(p)); }
inline void store16(void *p, __m128i v) { _mm_storeu_si128(static_cast<__m128i *>(p), v); }
inline __m128i load8(const void *p) { return _mm_loadl_epi64(static_cast<const __m128i *>(p)); }
inline void store8(void *p, __m128i v) { _mm_storel_epi64(static_cast<__m128i *>(p), v); }
// The upper 8 bytes of v.
inline void store8_high(void *p, __m128i v) { store8(p, _mm_unpackhi_epi64(v, v)); }
inline __m128i load4(const void *p) {
  int32_t v;
  memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}
inline void store4(void *p, __m128i v) {
  const int32_t x = _mm_cvtsi128_si32(v);
  memcpy(p, &x, 4);
}

// Lanes of mask from a, the others from b.
inline __m128i select(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

}  // namespace
}  // namespace oriel_ns

#endif
