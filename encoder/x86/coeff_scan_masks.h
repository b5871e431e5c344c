// Nonzero masks of coefficient blocks with SSE2, shared by the coefficient-scan
// units: the levels packed to bytes with signed saturation (a nonzero level
// stays nonzero) and compared with zero give one bit per coefficient. The
// functions are static: each unit gets its own copy, compiled with its own
// instruction sets.
#ifndef ORIEL_X86_COEFF_SCAN_MASKS_H
#define ORIEL_X86_COEFF_SCAN_MASKS_H

#include <emmintrin.h>

#include <cstdint>

namespace oriel_ns {

// Bit i set when coefs[i] is nonzero, i = 0..15.
static inline uint32_t nonzero_mask_16(const int16_t *coefs) {
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(coefs));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(coefs + 8));
  const __m128i zero = _mm_cmpeq_epi8(_mm_packs_epi16(lo, hi), _mm_setzero_si128());
  return ~static_cast<uint32_t>(_mm_movemask_epi8(zero)) & 0xffff;
}

// The same for i = 0..3.
static inline uint32_t nonzero_mask_4(const int16_t *coefs) {
  const __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(coefs));
  const __m128i zero = _mm_cmpeq_epi8(_mm_packs_epi16(c, c), _mm_setzero_si128());
  return ~static_cast<uint32_t>(_mm_movemask_epi8(zero)) & 0xf;
}

// The 15 AC coefficients follow the block's DC place, which is readable: one
// load of 16 from there, the DC bit shifted out.
static inline uint32_t nonzero_mask_15(const int16_t *coefs) { return nonzero_mask_16(coefs - 1) >> 1; }

}  // namespace oriel_ns

#endif
