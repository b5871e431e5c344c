// Lane operations of 16- and 32-byte registers as overloads, so that a
// transform or a sum is written once for both widths. The 32-byte forms
// exist only in units compiled for AVX2. Internal linkage: each unit
// compiles its own copy with its own flags.
#ifndef ORIEL_X86_LANE_OPS_H
#define ORIEL_X86_LANE_OPS_H

#include <immintrin.h>

namespace oriel_ns {
namespace {

inline __m128i add16(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
// Signed saturation: 30000 + 10000 gives 32767 instead of wrapping.
inline __m128i adds16(__m128i a, __m128i b) { return _mm_adds_epi16(a, b); }
inline __m128i sub16(__m128i a, __m128i b) { return _mm_sub_epi16(a, b); }
inline __m128i max16(__m128i a, __m128i b) { return _mm_max_epi16(a, b); }
// The shift is arithmetic, so the sign bit fills in and -5 >> 1 gives -3.
inline __m128i sra16(__m128i a, int n) { return _mm_srai_epi16(a, n); }
inline __m128i add32(__m128i a, __m128i b) { return _mm_add_epi32(a, b); }
inline __m128i sub32(__m128i a, __m128i b) { return _mm_sub_epi32(a, b); }
inline __m128i sra32(__m128i a, int n) { return _mm_srai_epi32(a, n); }
// Interleaves the low (lo) or high (hi) elements of a and b, with a's element first in each pair.
inline __m128i lo16(__m128i a, __m128i b) { return _mm_unpacklo_epi16(a, b); }
inline __m128i hi16(__m128i a, __m128i b) { return _mm_unpackhi_epi16(a, b); }
inline __m128i lo32(__m128i a, __m128i b) { return _mm_unpacklo_epi32(a, b); }
inline __m128i hi32(__m128i a, __m128i b) { return _mm_unpackhi_epi32(a, b); }
inline __m128i lo64(__m128i a, __m128i b) { return _mm_unpacklo_epi64(a, b); }
inline __m128i hi64(__m128i a, __m128i b) { return _mm_unpackhi_epi64(a, b); }
// Multiplies signed 16-bit pairs and adds each adjacent pair of products into one 32-bit lane.
inline __m128i madd16(__m128i a, __m128i b) { return _mm_madd_epi16(a, b); }
// Narrows a's and then b's 32-bit lanes to 16 bits with signed saturation.
inline __m128i packs32(__m128i a, __m128i b) { return _mm_packs_epi32(a, b); }
#if defined(__SSE4_1__)
inline __m128i abs16(__m128i a) { return _mm_abs_epi16(a); }
#else
// Computes max(a, 0 - a). For -32768 the negation wraps back to -32768, which is the same result
// _mm_abs_epi16 gives.
inline __m128i abs16(__m128i a) { return _mm_max_epi16(a, _mm_sub_epi16(_mm_setzero_si128(), a)); }
#endif
// Every 16- or 32-bit lane v, in a register of type V.
template <typename V>
V splat16(int v);
template <typename V>
V splat32(int v);
template <>
inline __m128i splat16<__m128i>(int v) {
  // Only the low 16 bits of v survive, so 65535 becomes -1 in every lane.
  return _mm_set1_epi16(static_cast<int16_t>(v));
}
template <>
inline __m128i splat32<__m128i>(int v) {
  return _mm_set1_epi32(v);
}

#if defined(__AVX2__)
// The same operations on 32-byte registers, present only when the unit is compiled with AVX2.
inline __m256i add16(__m256i a, __m256i b) { return _mm256_add_epi16(a, b); }
inline __m256i adds16(__m256i a, __m256i b) { return _mm256_adds_epi16(a, b); }
inline __m256i sub16(__m256i a, __m256i b) { return _mm256_sub_epi16(a, b); }
inline __m256i max16(__m256i a, __m256i b) { return _mm256_max_epi16(a, b); }
inline __m256i sra16(__m256i a, int n) { return _mm256_srai_epi16(a, n); }
inline __m256i add32(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
inline __m256i sub32(__m256i a, __m256i b) { return _mm256_sub_epi32(a, b); }
inline __m256i sra32(__m256i a, int n) { return _mm256_srai_epi32(a, n); }
// The AVX2 unpacks and packs work within each 128-bit half, so the 32-byte results interleave per
// half rather than across the register.
inline __m256i lo16(__m256i a, __m256i b) { return _mm256_unpacklo_epi16(a, b); }
inline __m256i hi16(__m256i a, __m256i b) { return _mm256_unpackhi_epi16(a, b); }
inline __m256i lo32(__m256i a, __m256i b) { return _mm256_unpacklo_epi32(a, b); }
inline __m256i hi32(__m256i a, __m256i b) { return _mm256_unpackhi_epi32(a, b); }
inline __m256i lo64(__m256i a, __m256i b) { return _mm256_unpacklo_epi64(a, b); }
inline __m256i hi64(__m256i a, __m256i b) { return _mm256_unpackhi_epi64(a, b); }
inline __m256i madd16(__m256i a, __m256i b) { return _mm256_madd_epi16(a, b); }
inline __m256i packs32(__m256i a, __m256i b) { return _mm256_packs_epi32(a, b); }
inline __m256i abs16(__m256i a) { return _mm256_abs_epi16(a); }
template <>
inline __m256i splat16<__m256i>(int v) {
  return _mm256_set1_epi16(static_cast<int16_t>(v));
}
template <>
inline __m256i splat32<__m256i>(int v) {
  return _mm256_set1_epi32(v);
}
#endif

}  // namespace
}  // namespace oriel_ns

#endif
