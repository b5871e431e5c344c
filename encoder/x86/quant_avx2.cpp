// AVX2 quantisation, dequantisation, zig-zag and CAVLC interleave kernels:
// sixteen coefficients per 256-bit register. The transforms are in
// transform_avx2.cpp; the single-4x4 zig-zags and the 2x2 DC quantisation
// keep the SSE4.1 kernels.
#include <immintrin.h>

#include "common/dsp.h"
#include "common/scan_tables.h"
#include "x86/quant_kernels.h"
#include "x86/simd_setters.h"

namespace oriel_ns {

namespace {

__m256i load(const void *p) { return _mm256_loadu_si256(static_cast<const __m256i *>(p)); }
void store(void *p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i *>(p), v); }

__m256i quant16(__m256i c, __m256i mf, __m256i bias) {
  const __m256i level = _mm256_mulhi_epu16(_mm256_adds_epu16(_mm256_abs_epi16(c), bias), mf);
  return _mm256_sign_epi16(level, c);
}

int any_nonzero(__m256i v) { return !_mm256_testz_si256(v, v); }

int quant_8x8_avx2(int16_t *coefs, const uint16_t *mf, const uint16_t *bias) {
  __m256i all = _mm256_setzero_si256();
  for (int i = 0; i < 64; i += 16) {
    const __m256i level = quant16(load(coefs + i), load(mf + i), load(bias + i));
    store(coefs + i, level);
    all = _mm256_or_si256(all, level);
  }
  return any_nonzero(all);
}

int quant_4x4_avx2(int16_t *coefs, const uint16_t *mf, const uint16_t *bias) {
  const __m256i level = quant16(load(coefs), load(mf), load(bias));
  store(coefs, level);
  return any_nonzero(level);
}

int quant_4x4x4_avx2(int16_t *coefs, const uint16_t *mf, const uint16_t *bias) {
  const __m256i m = load(mf), b = load(bias);
  int mask = 0;
  for (int i = 0; i < 4; i++) {
    const __m256i level = quant16(load(coefs + 16 * i), m, b);
    store(coefs + 16 * i, level);
    mask |= any_nonzero(level) << i;
  }
  return mask;
}

int quant_4x4_dc_avx2(int16_t *coefs, int mf, int bias) {
  const __m256i level = quant16(load(coefs), _mm256_set1_epi16((int16_t)mf), _mm256_set1_epi16((int16_t)bias));
  store(coefs, level);
  return any_nonzero(level);
}

// The low 16 bits of the eight 32-bit lanes of a, then of b.
__m256i pack_low_halves(__m256i a, __m256i b) {
  a = _mm256_srai_epi32(_mm256_slli_epi32(a, 16), 16);
  b = _mm256_srai_epi32(_mm256_slli_epi32(b, 16), 16);
  return _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
}

// As the SSE2 kernel, sixteen coefficients at a time.
__m256i dequant16(__m256i c, __m256i mf_lo, __m256i mf_hi, int shift) {
  if (shift >= 0) {
    const __m256i m = pack_low_halves(mf_lo, mf_hi);
    return _mm256_sll_epi16(_mm256_mullo_epi16(c, m), _mm_cvtsi32_si128(shift));
  }
  // Sign-extended coefficients times (low half of m, 0) pairs.
  const __m256i low16 = _mm256_set1_epi32(0xFFFF);
  const __m256i round = _mm256_set1_epi32(1 << (-shift - 1));
  const __m128i count = _mm_cvtsi32_si128(-shift);
  __m256i lo = _mm256_madd_epi16(_mm256_cvtepi16_epi32(_mm256_castsi256_si128(c)), _mm256_and_si256(mf_lo, low16));
  __m256i hi = _mm256_madd_epi16(_mm256_cvtepi16_epi32(_mm256_extracti128_si256(c, 1)), _mm256_and_si256(mf_hi, low16));
  lo = _mm256_sra_epi32(_mm256_add_epi32(lo, round), count);
  hi = _mm256_sra_epi32(_mm256_add_epi32(hi, round), count);
  return pack_low_halves(lo, hi);
}

void dequant_4x4_avx2(int16_t *coefs, const int32_t *mf, int qp) {
  store(coefs, dequant16(load(coefs), load(mf), load(mf + 8), qp / 6 - 4));
}

void dequant_8x8_avx2(int16_t *coefs, const int32_t *mf, int qp) {
  const int shift = qp / 6 - 6;
  for (int i = 0; i < 64; i += 16) store(coefs + i, dequant16(load(coefs + i), load(mf + i), load(mf + i + 8), shift));
}

constexpr WordGather<4, 16, 8> kScan8Gather(scan_tables::kScan8.pos);

// Every source vector of eight coefficients in both halves; each output
// register of sixteen ORs the shuffles of the sources it takes from.
void zigzag_scan_8x8_avx2(int16_t *dst, const int16_t *src) {
  __m256i in[8], out[4];
  for (int s = 0; s < 8; s++)
    in[s] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 8 * s)));
#pragma GCC unroll 4
  for (int c = 0; c < 4; c++) {
    out[c] = _mm256_setzero_si256();
#pragma GCC unroll 8
    for (int s = 0; s < 8; s++)
      if (kScan8Gather.used[c][s])
        out[c] = _mm256_or_si256(out[c], _mm256_shuffle_epi8(in[s], load(kScan8Gather.mask[c][s])));
  }
  for (int c = 0; c < 4; c++) store(dst + 16 * c, out[c]);
}

// The SSE2 kernel's interleave and transpose in both halves at once (the
// even source vectors in the low half, the odd ones in the high half), then
// a cross-lane permute puts each block's eight pairs in order.
void zigzag_interleave_8x8_cavlc_avx2(int16_t *dst, const int16_t *src, uint32_t *nz_mask, int block) {
  __m256i pairs[4];
  for (int k = 0; k < 4; k++) {
    const __m256i v = load(src + 16 * k);
    pairs[k] = _mm256_unpacklo_epi16(v, _mm256_unpackhi_epi64(v, v));
  }
  const __m256i t0 = _mm256_unpacklo_epi32(pairs[0], pairs[1]), t1 = _mm256_unpacklo_epi32(pairs[2], pairs[3]);
  const __m256i t2 = _mm256_unpackhi_epi32(pairs[0], pairs[1]), t3 = _mm256_unpackhi_epi32(pairs[2], pairs[3]);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const __m256i out[4] = {_mm256_permutevar8x32_epi32(_mm256_unpacklo_epi64(t0, t1), order),
                          _mm256_permutevar8x32_epi32(_mm256_unpackhi_epi64(t0, t1), order),
                          _mm256_permutevar8x32_epi32(_mm256_unpacklo_epi64(t2, t3), order),
                          _mm256_permutevar8x32_epi32(_mm256_unpackhi_epi64(t2, t3), order)};
  uint64_t mask = nz_mask[0] | (uint64_t)nz_mask[1] << 32;
  mask &= ~((uint64_t)0xF00F << scan_tables::kNzBitPosition[block]);
  for (int i = 0; i < 4; i++) {
    store(dst + 16 * i, out[i]);
    mask |= (uint64_t)any_nonzero(out[i]) << scan_tables::kNzBitPosition[block + i];
  }
  nz_mask[0] = (uint32_t)mask;
  nz_mask[1] = (uint32_t)(mask >> 32);
}

}  // namespace

void setup_quant_avx2(DspFunctions *t) {
  setup_transform_avx2(t);
  t->zigzag_scan_4x4 = zigzag_scan_4x4_sse4;
  t->zigzag_scan_8x8 = zigzag_scan_8x8_avx2;
  t->zigzag_unscan_4x4 = zigzag_unscan_4x4_sse4;
  t->quant_8x8 = quant_8x8_avx2;
  t->quant_4x4 = quant_4x4_avx2;
  t->quant_4x4x4 = quant_4x4x4_avx2;
  t->quant_4x4_dc = quant_4x4_dc_avx2;
  t->quant_2x2_dc = quant_2x2_dc_sse4;
  t->dequant_8x8 = dequant_8x8_avx2;
  t->dequant_4x4 = dequant_4x4_avx2;
}

void setup_quant_avx2_extra(DspFunctions *t) { t->zigzag_interleave_8x8_cavlc = zigzag_interleave_8x8_cavlc_avx2; }

}  // namespace oriel_ns
