// SSE2 quantisation, dequantisation, zig-zag, CAVLC interleave and
// decimation kernels. The transforms that the same setter stores are in
// transform_sse2.cpp, the coefficient scans in coeff_scan_sse2.cpp.
#include <emmintrin.h>

#include "common/dsp.h"
#include "common/scan_tables.h"
#include "x86/quant_blocks.h"
#include "x86/quant_kernels.h"
#include "x86/simd_setters.h"
#include "x86/vector_io.h"

namespace oriel_ns {

namespace {

// sign(c) * (((|c| + bias) * mf) >> 16) for eight coefficients; |c| and the
// biased magnitude are unsigned, so -32768 quantises like 32768.
__m128i quant8(__m128i c, __m128i mf, __m128i bias) {
  const __m128i sign = _mm_srai_epi16(c, 15);
  __m128i level = _mm_sub_epi16(_mm_xor_si128(c, sign), sign);
  level = _mm_mulhi_epu16(_mm_adds_epu16(level, bias), mf);
  return _mm_sub_epi16(_mm_xor_si128(level, sign), sign);
}

// 1 when any 16-bit lane of v is nonzero.
int any_nonzero(__m128i v) { return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) != 0xFFFF; }

int quant_4x4x4_sse2(int16_t *coefs, const uint16_t *mf, const uint16_t *bias) {
  const __m128i mf0 = load16(mf), mf1 = load16(mf + 8), bias0 = load16(bias), bias1 = load16(bias + 8);
  int mask = 0;
  for (int b = 0; b < 4; b++) {
    int16_t *block = coefs + 16 * b;
    const __m128i l0 = quant8(load16(block), mf0, bias0), l1 = quant8(load16(block + 8), mf1, bias1);
    store16(block, l0);
    store16(block + 8, l1);
    mask |= any_nonzero(_mm_or_si128(l0, l1)) << b;
  }
  return mask;
}

int quant_2x2_dc_sse2(int16_t *coefs, int mf, int bias) {
  const __m128i level = quant8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(coefs)),
                               _mm_set1_epi16((int16_t)mf), _mm_set1_epi16((int16_t)bias));
  _mm_storel_epi64(reinterpret_cast<__m128i *>(coefs), level);
  return (_mm_movemask_epi8(_mm_cmpeq_epi8(level, _mm_setzero_si128())) & 0xFF) != 0xFF;
}

// The low 16 bits of four 32-bit lanes of each vector, as eight words: the
// portable kernels keep the low half of every result.
__m128i pack_low_halves(__m128i a, __m128i b) {
  a = _mm_srai_epi32(_mm_slli_epi32(a, 16), 16);
  b = _mm_srai_epi32(_mm_slli_epi32(b, 16), 16);
  return _mm_packs_epi32(a, b);
}

// Eight coefficients times eight multipliers (given as two vectors of four
// 32-bit entries), scaled by 2^shift, rounding to nearest when shifting
// right; results reduced to their low 16 bits. Only the low 16 bits of each
// multiplier take part: the encoder's lie between 160 and 928.
__m128i dequant8(__m128i c, __m128i mf_lo, __m128i mf_hi, int shift) {
  if (shift >= 0) {
    const __m128i m = pack_low_halves(mf_lo, mf_hi);
    return _mm_sll_epi16(_mm_mullo_epi16(c, m), _mm_cvtsi32_si128(shift));
  }
  // Each coefficient paired with 0, times its multiplier's low half paired
  // with 0: c * m in 32 bits.
  const __m128i zero = _mm_setzero_si128(), low_half = _mm_set1_epi32(0xFFFF);
  const __m128i round = _mm_set1_epi32(1 << (-shift - 1)), count = _mm_cvtsi32_si128(-shift);
  const __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(c, zero), _mm_and_si128(mf_lo, low_half)), round);
  const __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(c, zero), _mm_and_si128(mf_hi, low_half)), round);
  return pack_low_halves(_mm_sra_epi32(lo, count), _mm_sra_epi32(hi, count));
}

// The eight-coefficient operations of the block templates.
struct Sse2Quant {
  static __m128i quant8(__m128i c, __m128i mf, __m128i bias) { return oriel_ns::quant8(c, mf, bias); }
  static int any_nonzero(__m128i v) { return oriel_ns::any_nonzero(v); }
  static __m128i dequant8(__m128i c, __m128i mf_lo, __m128i mf_hi, int shift) {
    return oriel_ns::dequant8(c, mf_lo, mf_hi, shift);
  }
};

// Eight words gathered one by one: SSE2 has no byte shuffle.
__m128i gather8(const int16_t *src, const uint8_t *order) {
  __m128i v = _mm_cvtsi32_si128((uint16_t)src[order[0]]);
  v = _mm_insert_epi16(v, src[order[1]], 1);
  v = _mm_insert_epi16(v, src[order[2]], 2);
  v = _mm_insert_epi16(v, src[order[3]], 3);
  v = _mm_insert_epi16(v, src[order[4]], 4);
  v = _mm_insert_epi16(v, src[order[5]], 5);
  v = _mm_insert_epi16(v, src[order[6]], 6);
  return _mm_insert_epi16(v, src[order[7]], 7);
}

constexpr Inverse<16> kUnscan4(scan_tables::kScan4.pos);

void zigzag_scan_4x4_sse2(int16_t *dst, const int16_t *src) {
  store16(dst, gather8(src, scan_tables::kScan4.pos));
  store16(dst + 8, gather8(src, scan_tables::kScan4.pos + 8));
}

void zigzag_unscan_4x4_sse2(int16_t *dst, const int16_t *src) {
  store16(dst, gather8(src, kUnscan4.pos));
  store16(dst + 8, gather8(src, kUnscan4.pos + 8));
}

void zigzag_scan_8x8_sse2(int16_t *dst, const int16_t *src) {
  __m128i out[8];  // all read before any store: dst may follow src closely
  for (int i = 0; i < 8; i++) out[i] = gather8(src, scan_tables::kScan8.pos + 8 * i);
  for (int i = 0; i < 8; i++) store16(dst + 8 * i, out[i]);
}

// Sixteen-bit mask of the nonzero words of a and b (a first).
uint32_t nonzero_mask(__m128i a, __m128i b) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i is_zero = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
  return ~(uint32_t)_mm_movemask_epi8(is_zero) & 0xFFFF;
}

// Sixteen-bit mask of the words of a and b whose magnitude exceeds 1:
// c + 1, taken unsigned, exceeds 2.
uint32_t large_mask(__m128i a, __m128i b) {
  const __m128i one = _mm_set1_epi16(1), two = _mm_set1_epi16(2);
  const __m128i over_a = _mm_subs_epu16(_mm_add_epi16(a, one), two);
  const __m128i over_b = _mm_subs_epu16(_mm_add_epi16(b, one), two);
  return nonzero_mask(over_a, over_b);
}

// Scores the 16 levels from index first (0 or 1) on.
int decimate_4x4(const int16_t *coefs, int first) {
  const __m128i a = load16(coefs), b = load16(coefs + 8);
  if (large_mask(a, b) >> first) return 9;
  return decimate_runs(nonzero_mask(a, b) >> first, kRunWeight4);
}

}  // namespace

int decimate_score15_sse2(const int16_t *coefs) { return decimate_4x4(coefs, 1); }
int decimate_score16_sse2(const int16_t *coefs) { return decimate_4x4(coefs, 0); }

int decimate_score64_sse2(const int16_t *coefs) {
  uint32_t nonzero[4], large = 0;
  for (int i = 0; i < 4; i++) {
    const __m128i a = load16(coefs + 16 * i), b = load16(coefs + 16 * i + 8);
    large |= large_mask(a, b);
    nonzero[i] = nonzero_mask(a, b);
  }
  if (large) return 9;
  return decimate_runs64(nonzero[0] | nonzero[1] << 16, nonzero[2] | nonzero[3] << 16);
}

// Block i of the 8x8 takes every fourth level from i: seen as sixteen rows
// of four, the blocks are the four columns. Rows 2k and 2k + 1 are the two
// halves of source vector k; interleaving them pairs block i's levels in
// 32-bit lane i, and a 4x4 transpose of those lanes per half gathers them.
void zigzag_interleave_8x8_cavlc_sse2(int16_t *dst, const int16_t *src, uint32_t *nz_mask, int block) {
  __m128i pairs[8];
  for (int k = 0; k < 8; k++) {
    const __m128i v = load16(src + 8 * k);
    pairs[k] = _mm_unpacklo_epi16(v, _mm_unpackhi_epi64(v, v));
  }
  __m128i out[4][2];
  for (int h = 0; h < 2; h++) {
    const __m128i *p = pairs + 4 * h;
    const __m128i t0 = _mm_unpacklo_epi32(p[0], p[1]), t1 = _mm_unpacklo_epi32(p[2], p[3]);
    const __m128i t2 = _mm_unpackhi_epi32(p[0], p[1]), t3 = _mm_unpackhi_epi32(p[2], p[3]);
    out[0][h] = _mm_unpacklo_epi64(t0, t1);
    out[1][h] = _mm_unpackhi_epi64(t0, t1);
    out[2][h] = _mm_unpacklo_epi64(t2, t3);
    out[3][h] = _mm_unpackhi_epi64(t2, t3);
  }
  uint64_t mask = nz_mask[0] | (uint64_t)nz_mask[1] << 32;
  mask &= ~((uint64_t)0xF00F << scan_tables::kNzBitPosition[block]);
  for (int i = 0; i < 4; i++) {
    store16(dst + 16 * i, out[i][0]);
    store16(dst + 16 * i + 8, out[i][1]);
    mask |= (uint64_t)any_nonzero(_mm_or_si128(out[i][0], out[i][1])) << scan_tables::kNzBitPosition[block + i];
  }
  nz_mask[0] = (uint32_t)mask;
  nz_mask[1] = (uint32_t)(mask >> 32);
}

void setup_quant_sse2(DspFunctions *t) {
  setup_transform_sse2(t);
  t->quant_8x8 = quant_block<Sse2Quant, 8>;
  t->quant_4x4 = quant_block<Sse2Quant, 2>;
  t->quant_4x4x4 = quant_4x4x4_sse2;
  t->quant_4x4_dc = quant_dc16<Sse2Quant>;
  t->quant_2x2_dc = quant_2x2_dc_sse2;
  t->dequant_8x8 = dequant_block<Sse2Quant, 64, 6, false>;
  t->dequant_4x4 = dequant_block<Sse2Quant, 16, 4, false>;
  t->dequant_4x4_dc = dequant_block<Sse2Quant, 16, 6, true>;
  t->zigzag_scan_4x4 = zigzag_scan_4x4_sse2;
  t->zigzag_scan_8x8 = zigzag_scan_8x8_sse2;
  t->zigzag_unscan_4x4 = zigzag_unscan_4x4_sse2;
  t->zigzag_interleave_8x8_cavlc = zigzag_interleave_8x8_cavlc_sse2;
  t->decimate_score15 = decimate_score15_sse2;
  t->decimate_score16 = decimate_score16_sse2;
  t->decimate_score64 = decimate_score64_sse2;
  setup_coeff_scan_sse2(t);
}

}  // namespace oriel_ns
