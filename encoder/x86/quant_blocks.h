// Quantisation and dequantisation of whole blocks, eight coefficients per
// step, shared by the SSE2 and SSE4.1 units as templates over the unit's
// eight-coefficient operations: a class L with quant8 (c, mf, bias),
// any_nonzero (v) and dequant8 (c, 32-bit multipliers of the low and high
// four, shift). Internal linkage: each unit compiles its own copy.
#ifndef ORIEL_X86_QUANT_BLOCKS_H
#define ORIEL_X86_QUANT_BLOCKS_H

#include <emmintrin.h>

#include <cstdint>

#include "x86/vector_io.h"

namespace oriel_ns {
namespace {

// Quantises 8 * Vectors coefficients in place against rows of the same
// length; 1 when any level is nonzero.
template <typename L, int Vectors>
int quant_block(int16_t *coefs, const uint16_t *mf, const uint16_t *bias) {
  __m128i all = _mm_setzero_si128();
  for (int i = 0; i < Vectors; i++) {
    const __m128i level = L::quant8(load16(coefs + 8 * i), load16(mf + 8 * i), load16(bias + 8 * i));
    store16(coefs + 8 * i, level);
    all = _mm_or_si128(all, level);
  }
  return L::any_nonzero(all);
}

// Sixteen DC coefficients against one multiplier and bias (16-bit values).
template <typename L>
int quant_dc16(int16_t *coefs, int mf, int bias) {
  const __m128i m = _mm_set1_epi16((int16_t)mf), b = _mm_set1_epi16((int16_t)bias);
  const __m128i l0 = L::quant8(load16(coefs), m, b), l1 = L::quant8(load16(coefs + 8), m, b);
  store16(coefs, l0);
  store16(coefs + 8, l1);
  return L::any_nonzero(_mm_or_si128(l0, l1));
}

// Count coefficients scaled by 2^(qp / 6 - ShiftBase), each by its own
// multiplier, or by the row's first one when Dc.
template <typename L, int Count, int ShiftBase, bool Dc>
void dequant_block(int16_t *coefs, const int32_t *mf, int qp) {
  const int shift = qp / 6 - ShiftBase;
  const __m128i first = _mm_set1_epi32(mf[0]);
  for (int i = 0; i < Count; i += 8) {
    const __m128i lo = Dc ? first : load16(mf + i), hi = Dc ? first : load16(mf + i + 4);
    store16(coefs + i, L::dequant8(load16(coefs + i), lo, hi, shift));
  }
}

}  // namespace
}  // namespace oriel_ns

#endif
