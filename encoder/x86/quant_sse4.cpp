// SSE4.1 quantisation, dequantisation and zig-zag kernels (with SSSE3
// absolute values, sign transfer and byte shuffles). The coefficient scans
// are in coeff_scan_sse4.cpp; the transforms, the interleave and the
// decimation scores are the SSE2 kernels, which these instructions would not
// shorten.
#include <smmintrin.h>

#include "common/dsp.h"
#include "common/scan_tables.h"
#include "x86/quant_blocks.h"
#include "x86/quant_kernels.h"
#include "x86/simd_setters.h"
#include "x86/vector_io.h"

namespace oriel_ns {

namespace {

// sign(c) * (((|c| + bias) * mf) >> 16), the magnitudes unsigned.
__m128i quant8(__m128i c, __m128i mf, __m128i bias) {
  const __m128i level = _mm_mulhi_epu16(_mm_adds_epu16(_mm_abs_epi16(c), bias), mf);
  return _mm_sign_epi16(level, c);
}

int any_nonzero(__m128i v) { return !_mm_testz_si128(v, v); }

// Each block's OR folded into one 32-bit lane; the lanes compared with zero
// give the mask of empty blocks.
int quant_4x4x4_sse4(int16_t *coefs, const uint16_t *mf, const uint16_t *bias) {
  const __m128i mf0 = load16(mf), mf1 = load16(mf + 8), bias0 = load16(bias), bias1 = load16(bias + 8);
  __m128i any[4];
  for (int b = 0; b < 4; b++) {
    int16_t *block = coefs + 16 * b;
    const __m128i l0 = quant8(load16(block), mf0, bias0), l1 = quant8(load16(block + 8), mf1, bias1);
    store16(block, l0);
    store16(block + 8, l1);
    any[b] = _mm_or_si128(l0, l1);
  }
  __m128i lane[4];
  for (int b = 0; b < 4; b++) {
    const __m128i half = _mm_or_si128(any[b], _mm_srli_si128(any[b], 8));
    lane[b] = _mm_or_si128(half, _mm_srli_si128(half, 4));
  }
  const __m128i all = _mm_unpacklo_epi64(_mm_unpacklo_epi32(lane[0], lane[1]), _mm_unpacklo_epi32(lane[2], lane[3]));
  const __m128i empty = _mm_cmpeq_epi32(all, _mm_setzero_si128());
  return ~_mm_movemask_ps(_mm_castsi128_ps(empty)) & 0xF;
}

// The low 16 bits of each 32-bit lane of a and b, as eight words.
__m128i pack_low_halves(__m128i a, __m128i b) {
  const __m128i zero = _mm_setzero_si128();
  return _mm_packus_epi32(_mm_blend_epi16(a, zero, 0xAA), _mm_blend_epi16(b, zero, 0xAA));
}

// As the SSE2 kernel: the low 16 bits of each multiplier, results reduced
// to their low 16 bits.
__m128i dequant8(__m128i c, __m128i mf_lo, __m128i mf_hi, int shift) {
  const __m128i m = pack_low_halves(mf_lo, mf_hi);
  if (shift >= 0) return _mm_sll_epi16(_mm_mullo_epi16(c, m), _mm_cvtsi32_si128(shift));
  const __m128i round = _mm_set1_epi32(1 << (-shift - 1)), count = _mm_cvtsi32_si128(-shift);
  const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(c, _mm_setzero_si128()), _mm_cvtepu16_epi32(m));
  const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(c, _mm_setzero_si128()), _mm_unpackhi_epi16(m, _mm_setzero_si128()));
  return pack_low_halves(_mm_sra_epi32(_mm_add_epi32(lo, round), count), _mm_sra_epi32(_mm_add_epi32(hi, round), count));
}

// The eight-coefficient operations of the block templates.
struct Sse4Quant {
  static __m128i quant8(__m128i c, __m128i mf, __m128i bias) { return oriel_ns::quant8(c, mf, bias); }
  static int any_nonzero(__m128i v) { return oriel_ns::any_nonzero(v); }
  static __m128i dequant8(__m128i c, __m128i mf_lo, __m128i mf_hi, int shift) {
    return oriel_ns::dequant8(c, mf_lo, mf_hi, shift);
  }
};

// Word gathers by byte shuffles: every output vector ORs the shuffles of the
// source vectors it takes words from. All sources are loaded before the
// first store.
template <int Chunks, int Sources>
void gather_words(int16_t *dst, const int16_t *src, const WordGather<Chunks, 8, Sources> &g) {
  __m128i in[Sources], out[Chunks];
  for (int s = 0; s < Sources; s++) in[s] = load16(src + 8 * s);
#pragma GCC unroll 8
  for (int c = 0; c < Chunks; c++) {
    out[c] = _mm_setzero_si128();
#pragma GCC unroll 8
    for (int s = 0; s < Sources; s++)
      if (g.used[c][s]) out[c] = _mm_or_si128(out[c], _mm_shuffle_epi8(in[s], load16(g.mask[c][s])));
  }
  for (int c = 0; c < Chunks; c++) store16(dst + 8 * c, out[c]);
}

constexpr Inverse<16> kUnscan4(scan_tables::kScan4.pos);
constexpr WordGather<2, 8, 2> kScan4Gather(scan_tables::kScan4.pos);
constexpr WordGather<2, 8, 2> kUnscan4Gather(kUnscan4.pos);
constexpr WordGather<8, 8, 8> kScan8Gather(scan_tables::kScan8.pos);

void zigzag_scan_8x8_sse4(int16_t *dst, const int16_t *src) { gather_words(dst, src, kScan8Gather); }

}  // namespace

int quant_2x2_dc_sse4(int16_t *coefs, int mf, int bias) {
  const __m128i level = quant8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(coefs)),
                               _mm_set1_epi16((int16_t)mf), _mm_set1_epi16((int16_t)bias));
  _mm_storel_epi64(reinterpret_cast<__m128i *>(coefs), level);
  return any_nonzero(_mm_unpacklo_epi64(level, _mm_setzero_si128()));
}

void zigzag_scan_4x4_sse4(int16_t *dst, const int16_t *src) { gather_words(dst, src, kScan4Gather); }
void zigzag_unscan_4x4_sse4(int16_t *dst, const int16_t *src) { gather_words(dst, src, kUnscan4Gather); }

void setup_quant_sse4(DspFunctions *t) {
  setup_transform_sse2(t);
  t->quant_8x8 = quant_block<Sse4Quant, 8>;
  t->quant_4x4 = quant_block<Sse4Quant, 2>;
  t->quant_4x4x4 = quant_4x4x4_sse4;
  t->quant_4x4_dc = quant_dc16<Sse4Quant>;
  t->quant_2x2_dc = quant_2x2_dc_sse4;
  t->dequant_8x8 = dequant_block<Sse4Quant, 64, 6, false>;
  t->dequant_4x4 = dequant_block<Sse4Quant, 16, 4, false>;
  t->dequant_4x4_dc = dequant_block<Sse4Quant, 16, 6, true>;
  t->zigzag_scan_4x4 = zigzag_scan_4x4_sse4;
  t->zigzag_scan_8x8 = zigzag_scan_8x8_sse4;
  t->zigzag_unscan_4x4 = zigzag_unscan_4x4_sse4;
  t->zigzag_interleave_8x8_cavlc = zigzag_interleave_8x8_cavlc_sse2;
  t->decimate_score15 = decimate_score15_sse2;
  t->decimate_score16 = decimate_score16_sse2;
  t->decimate_score64 = decimate_score64_sse2;
  setup_coeff_scan_sse4(t);
}

}  // namespace oriel_ns
