// The deblocking edge filters as the instruction-set units build them: the
// normal filters on unsigned bytes (16 luma or 8 chroma lines per vector),
// the strong filters and the SSE2 normal chroma filter on 16-bit lanes, and
// the transposes that let vertical edges run the horizontal-edge algorithm.
// Every result equals the portable filter's. The functions are static: each
// unit compiles its own copy with its own instruction sets.
//
// A line is filtered only where |p0 - q0| < alpha, |p1 - p0| < beta and
// |q1 - q0| < beta; with alpha or beta 0 nothing is, and every kernel returns
// before touching the picture.
#ifndef ORIEL_X86_DEBLOCK_EDGE_OPS_H
#define ORIEL_X86_DEBLOCK_EDGE_OPS_H

#include <emmintrin.h>

#include <cstdint>

#include "x86/lane_ops.h"
#include "x86/vector_io.h"

namespace oriel_ns {

// ---- Transposes -----------------------------------------------------------

// 16 rows of 8 bytes from src to 8 vectors, col[c] holding column c of the
// 16 rows.
static inline void transpose_16x8(const uint8_t *src, int stride, __m128i col[8]) {
  __m128i t[8];
  for (int i = 0; i < 8; i++)
    t[i] = _mm_unpacklo_epi8(load8(src + (2 * i) * stride), load8(src + (2 * i + 1) * stride));
  __m128i u[8];
  for (int i = 0; i < 4; i++) {
    u[2 * i] = _mm_unpacklo_epi16(t[2 * i], t[2 * i + 1]);      // rows 4i..4i+3, columns 0..3
    u[2 * i + 1] = _mm_unpackhi_epi16(t[2 * i], t[2 * i + 1]);  // columns 4..7
  }
  for (int half = 0; half < 2; half++) {                            // columns 0..3, then 4..7
    const __m128i a_lo = _mm_unpacklo_epi32(u[half], u[2 + half]);  // rows 0..7, two columns
    const __m128i a_hi = _mm_unpackhi_epi32(u[half], u[2 + half]);
    const __m128i b_lo = _mm_unpacklo_epi32(u[4 + half], u[6 + half]);  // rows 8..15
    const __m128i b_hi = _mm_unpackhi_epi32(u[4 + half], u[6 + half]);
    col[4 * half + 0] = _mm_unpacklo_epi64(a_lo, b_lo);
    col[4 * half + 1] = _mm_unpackhi_epi64(a_lo, b_lo);
    col[4 * half + 2] = _mm_unpacklo_epi64(a_hi, b_hi);
    col[4 * half + 3] = _mm_unpackhi_epi64(a_hi, b_hi);
  }
}

// The inverse: 8 columns of 16 bytes written as 16 rows of 8 bytes.
static inline void store_transposed_8x16(uint8_t *dst, int stride, const __m128i col[8]) {
  for (int half = 0; half < 2; half++) {  // rows 0..7, then 8..15
    __m128i t[4];
    for (int i = 0; i < 4; i++)
      t[i] = half ? _mm_unpackhi_epi8(col[2 * i], col[2 * i + 1]) : _mm_unpacklo_epi8(col[2 * i], col[2 * i + 1]);
    const __m128i u0 = _mm_unpacklo_epi16(t[0], t[1]), u1 = _mm_unpackhi_epi16(t[0], t[1]);
    const __m128i u2 = _mm_unpacklo_epi16(t[2], t[3]), u3 = _mm_unpackhi_epi16(t[2], t[3]);
    const __m128i rows[4] = {_mm_unpacklo_epi32(u0, u2), _mm_unpackhi_epi32(u0, u2), _mm_unpacklo_epi32(u1, u3),
                             _mm_unpackhi_epi32(u1, u3)};
    uint8_t *d = dst + 8 * half * stride;
    for (int i = 0; i < 4; i++) {
      store8(d + (2 * i) * stride, rows[i]);
      store8_high(d + (2 * i + 1) * stride, rows[i]);
    }
  }
}

// Four columns of `lines` bytes (8 or 16) written as rows of 4 bytes.
static inline void store_transposed_4(uint8_t *dst, int stride, __m128i c0, __m128i c1, __m128i c2, __m128i c3,
                                      int lines) {
  for (int half = 0; half < lines / 8; half++) {
    const __m128i a = half ? _mm_unpackhi_epi8(c0, c1) : _mm_unpacklo_epi8(c0, c1);
    const __m128i b = half ? _mm_unpackhi_epi8(c2, c3) : _mm_unpacklo_epi8(c2, c3);
    __m128i rows = _mm_unpacklo_epi16(a, b);
    for (int i = 0; i < 8; i++) {
      if (i == 4) rows = _mm_unpackhi_epi16(a, b);
      store4(dst + (8 * half + i) * stride, rows);
      rows = _mm_srli_si128(rows, 4);
    }
  }
}

// 8 rows of 4 bytes (p1 p0 q0 q1 of a vertical chroma edge) as four columns
// of 8 bytes, in the low halves of c[0..3].
static inline void load_transposed_8x4(const uint8_t *src, int stride, __m128i c[4]) {
  __m128i x[4];
  for (int i = 0; i < 4; i++)
    x[i] = _mm_unpacklo_epi8(load4(src + (2 * i) * stride), load4(src + (2 * i + 1) * stride));
  const __m128i lo = _mm_unpacklo_epi16(x[0], x[1]), hi = _mm_unpacklo_epi16(x[2], x[3]);
  const __m128i c01 = _mm_unpacklo_epi32(lo, hi), c23 = _mm_unpackhi_epi32(lo, hi);
  c[0] = c01;
  c[1] = _mm_unpackhi_epi64(c01, c01);
  c[2] = c23;
  c[3] = _mm_unpackhi_epi64(c23, c23);
}

// ---- Byte arithmetic --------------------------------------------------------

// 0xff where |a - b| <= limit.
static inline __m128i within(__m128i a, __m128i b, __m128i limit) {
  const __m128i diff = _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
  return _mm_cmpeq_epi8(_mm_subs_epu8(diff, limit), _mm_setzero_si128());
}

// floor((a + b) / 2).
static inline __m128i average_down(__m128i a, __m128i b) {
  return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

// p0 + delta and q0 - delta, clipped to 0..255, with delta the standard's
// ((q0 - p0) * 4 + (p1 - q1) + 4) >> 3 clipped to [-tc, tc]: a biased
// delta s - 161 formed from rounded byte averages, exact for tc up to 94.
static inline void normal_p0_q0(__m128i p1, __m128i &p0, __m128i &q0, __m128i q1, __m128i tc) {
  const __m128i ones = _mm_set1_epi8(-1);
  const __m128i odd = _mm_and_si128(_mm_xor_si128(p0, q0), _mm_set1_epi8(1));
  __m128i s = _mm_avg_epu8(_mm_xor_si128(q1, ones), p1);
  s = _mm_avg_epu8(_mm_avg_epu8(s, _mm_set1_epi8(3)), odd);
  s = _mm_adds_epu8(s, _mm_avg_epu8(q0, _mm_xor_si128(p0, ones)));
  const __m128i bias = _mm_set1_epi8(static_cast<char>(161));
  const __m128i down = _mm_min_epu8(tc, _mm_subs_epu8(bias, s));
  const __m128i up = _mm_min_epu8(tc, _mm_subs_epu8(s, bias));
  p0 = _mm_adds_epu8(_mm_subs_epu8(p0, down), up);
  q0 = _mm_adds_epu8(_mm_subs_epu8(q0, up), down);
}

// The filter gate of a line as byte lanes; alpha and beta are at least 1.
static inline __m128i filter_gate(__m128i p1, __m128i p0, __m128i q0, __m128i q1, int alpha, int beta) {
  const __m128i beta1 = _mm_set1_epi8(static_cast<char>(beta - 1));
  return _mm_and_si128(
      _mm_and_si128(within(p0, q0, _mm_set1_epi8(static_cast<char>(alpha - 1))), within(p1, p0, beta1)),
      within(q1, q0, beta1));
}

// The four tc bytes each spread over `lanes` consecutive lanes (4 or 2).
static inline __m128i spread_tc(const int8_t *tc, int lanes) {
  const __m128i t =
      _mm_unpacklo_epi8(load4(reinterpret_cast<const uint8_t *>(tc)), load4(reinterpret_cast<const uint8_t *>(tc)));
  return lanes == 4 ? _mm_unpacklo_epi16(t, t) : t;
}

// The normal luma filter on 16 lines; rows as vectors p2 .. q2.
struct LumaNormalRows {
  __m128i p2, p1, p0, q0, q1, q2;
};

static inline void luma_normal_filter(LumaNormalRows &r, int alpha, int beta, const int8_t *tc) {
  const __m128i tc_lanes = spread_tc(tc, 4);
  // Lanes of tC0 -1 belong to strength 0 and stay as they are.
  const __m128i mask =
      _mm_and_si128(filter_gate(r.p1, r.p0, r.q0, r.q1, alpha, beta), _mm_cmpgt_epi8(tc_lanes, _mm_set1_epi8(-1)));
  const __m128i tc0 = _mm_and_si128(tc_lanes, mask);
  const __m128i beta1 = _mm_set1_epi8(static_cast<char>(beta - 1));
  const __m128i ap = _mm_and_si128(within(r.p2, r.p0, beta1), mask);
  const __m128i aq = _mm_and_si128(within(r.q2, r.q0, beta1), mask);
  const __m128i mid = _mm_avg_epu8(r.p0, r.q0);
  // p1 + Clip3(-tc0, tc0, (p2 + mid - 2 p1) >> 1) is floor((p2 + mid) / 2)
  // kept within p1 -+ tc0.
  const __m128i p1 =
      _mm_max_epu8(_mm_min_epu8(average_down(r.p2, mid), _mm_adds_epu8(r.p1, tc0)), _mm_subs_epu8(r.p1, tc0));
  const __m128i q1 =
      _mm_max_epu8(_mm_min_epu8(average_down(r.q2, mid), _mm_adds_epu8(r.q1, tc0)), _mm_subs_epu8(r.q1, tc0));
  const __m128i tc_total = _mm_sub_epi8(_mm_sub_epi8(tc0, ap), aq);  // tC0 + ap + aq
  normal_p0_q0(r.p1, r.p0, r.q0, r.q1, tc_total);
  r.p1 = select(ap, p1, r.p1);
  r.q1 = select(aq, q1, r.q1);
}

static inline void luma_normal_hedge(uint8_t *pix, int stride, int alpha, int beta, const int8_t *tc) {
  if (!alpha || !beta) return;
  LumaNormalRows r = {load16(pix - 3 * stride), load16(pix - 2 * stride), load16(pix - stride), load16(pix),
                      load16(pix + stride),     load16(pix + 2 * stride)};
  luma_normal_filter(r, alpha, beta, tc);
  store16(pix - 2 * stride, r.p1);
  store16(pix - stride, r.p0);
  store16(pix, r.q0);
  store16(pix + stride, r.q1);
}

static inline void luma_normal_vedge(uint8_t *pix, int stride, int alpha, int beta, const int8_t *tc) {
  if (!alpha || !beta) return;
  __m128i col[8];
  transpose_16x8(pix - 4, stride, col);
  LumaNormalRows r = {col[1], col[2], col[3], col[4], col[5], col[6]};
  luma_normal_filter(r, alpha, beta, tc);
  store_transposed_4(pix - 2, stride, r.p1, r.p0, r.q0, r.q1, 16);
}

// The normal chroma filter on bytes: tC0 + 1 per two lines, -1 taken as 0.
static inline void chroma_normal_filter_bytes(__m128i p1, __m128i &p0, __m128i &q0, __m128i q1, int alpha, int beta,
                                              const int8_t *tc) {
  const __m128i tc_lanes = _mm_max_epi16(spread_tc(tc, 2), _mm_setzero_si128());
  // The signed maximum above works on 16-bit pairs of equal bytes: a -1 pair
  // is negative as a whole and becomes 0, any other pair keeps both bytes.
  const __m128i gate = filter_gate(p1, p0, q0, q1, alpha, beta);
  normal_p0_q0(p1, p0, q0, q1, _mm_and_si128(tc_lanes, gate));
}

static inline void chroma_normal_hedge_bytes(uint8_t *pix, int stride, int alpha, int beta, const int8_t *tc) {
  if (!alpha || !beta) return;
  __m128i p0 = load8(pix - stride), q0 = load8(pix);
  chroma_normal_filter_bytes(load8(pix - 2 * stride), p0, q0, load8(pix + stride), alpha, beta, tc);
  store8(pix - stride, p0);
  store8(pix, q0);
}

static inline void chroma_normal_vedge_bytes(uint8_t *pix, int stride, int alpha, int beta, const int8_t *tc) {
  if (!alpha || !beta) return;
  __m128i c[4];
  load_transposed_8x4(pix - 2, stride, c);
  chroma_normal_filter_bytes(c[0], c[1], c[2], c[3], alpha, beta, tc);
  store_transposed_4(pix - 2, stride, c[0], c[1], c[2], c[3], 8);
}

// ---- 16-bit lanes -----------------------------------------------------------

static inline __m128i widen(__m128i bytes) { return _mm_unpacklo_epi8(bytes, _mm_setzero_si128()); }


// The filter gate of 8 lines in 16-bit lanes.
static inline __m128i filter_gate16(__m128i p1, __m128i p0, __m128i q0, __m128i q1, int alpha, int beta) {
  const __m128i a = _mm_set1_epi16(static_cast<int16_t>(alpha)), b = _mm_set1_epi16(static_cast<int16_t>(beta));
  return _mm_and_si128(
      _mm_and_si128(_mm_cmpgt_epi16(a, abs16(_mm_sub_epi16(p0, q0))), _mm_cmpgt_epi16(b, abs16(_mm_sub_epi16(p1, p0)))),
      _mm_cmpgt_epi16(b, abs16(_mm_sub_epi16(q1, q0))));
}

// (2 a + b + c + 2) >> 2: p0 (or q0) of the strong chroma filter.
static inline __m128i weak_intra(__m128i a, __m128i b, __m128i c) {
  return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(a, a), b), _mm_add_epi16(c, _mm_set1_epi16(2))), 2);
}

// The normal chroma filter on 16-bit lanes (low halves of the byte vectors);
// returns false, changing nothing, when no line is filtered.
static inline bool chroma_normal_filter_words(__m128i p1b, __m128i &p0b, __m128i &q0b, __m128i q1b, int alpha, int beta,
                                              const int8_t *tc) {
  const __m128i p1 = widen(p1b), p0 = widen(p0b), q0 = widen(q0b), q1 = widen(q1b);
  const __m128i gate = filter_gate16(p1, p0, q0, q1, alpha, beta);
  if (!_mm_movemask_epi8(gate)) return false;
  // Each tc byte over its two lines, as 16-bit values, -1 taken as 0.
  __m128i t = _mm_unpacklo_epi8(load4(reinterpret_cast<const uint8_t *>(tc)), _mm_setzero_si128());
  t = _mm_srai_epi16(_mm_slli_epi16(t, 8), 8);
  t = _mm_and_si128(_mm_max_epi16(_mm_unpacklo_epi16(t, t), _mm_setzero_si128()), gate);
  const __m128i raw = _mm_srai_epi16(
      _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(q0, p0), 2), _mm_sub_epi16(p1, q1)), _mm_set1_epi16(4)),
      3);
  const __m128i delta = _mm_max_epi16(_mm_min_epi16(raw, t), _mm_sub_epi16(_mm_setzero_si128(), t));
  p0b = _mm_packus_epi16(_mm_add_epi16(p0, delta), _mm_add_epi16(p0, delta));
  q0b = _mm_packus_epi16(_mm_sub_epi16(q0, delta), _mm_sub_epi16(q0, delta));
  return true;
}

static inline bool all_tc_unused(const int8_t *tc) { return tc[0] <= 0 && tc[1] <= 0 && tc[2] <= 0 && tc[3] <= 0; }

static inline void chroma_normal_hedge_words(uint8_t *pix, int stride, int alpha, int beta, const int8_t *tc) {
  if (!alpha || !beta || all_tc_unused(tc)) return;
  __m128i p0 = load8(pix - stride), q0 = load8(pix);
  if (!chroma_normal_filter_words(load8(pix - 2 * stride), p0, q0, load8(pix + stride), alpha, beta, tc)) return;
  store8(pix - stride, p0);
  store8(pix, q0);
}

static inline void chroma_normal_vedge_words(uint8_t *pix, int stride, int alpha, int beta, const int8_t *tc) {
  if (!alpha || !beta || all_tc_unused(tc)) return;
  __m128i c[4];
  load_transposed_8x4(pix - 2, stride, c);
  if (!chroma_normal_filter_words(c[0], c[1], c[2], c[3], alpha, beta, tc)) return;
  store_transposed_4(pix - 2, stride, c[0], c[1], c[2], c[3], 8);
}

// The strong chroma filter; false when no line is filtered.
static inline bool chroma_strong_filter(__m128i p1b, __m128i &p0b, __m128i &q0b, __m128i q1b, int alpha, int beta) {
  const __m128i p1 = widen(p1b), p0 = widen(p0b), q0 = widen(q0b), q1 = widen(q1b);
  const __m128i gate = filter_gate16(p1, p0, q0, q1, alpha, beta);
  if (!_mm_movemask_epi8(gate)) return false;
  const __m128i p0n = select(gate, weak_intra(p1, p0, q1), p0), q0n = select(gate, weak_intra(q1, q0, p1), q0);
  p0b = _mm_packus_epi16(p0n, p0n);
  q0b = _mm_packus_epi16(q0n, q0n);
  return true;
}

static inline void chroma_strong_hedge(uint8_t *pix, int stride, int alpha, int beta) {
  if (!alpha || !beta) return;
  __m128i p0 = load8(pix - stride), q0 = load8(pix);
  if (!chroma_strong_filter(load8(pix - 2 * stride), p0, q0, load8(pix + stride), alpha, beta)) return;
  store8(pix - stride, p0);
  store8(pix, q0);
}

static inline void chroma_strong_vedge(uint8_t *pix, int stride, int alpha, int beta) {
  if (!alpha || !beta) return;
  __m128i c[4];
  load_transposed_8x4(pix - 2, stride, c);
  if (!chroma_strong_filter(c[0], c[1], c[2], c[3], alpha, beta)) return;
  store_transposed_4(pix - 2, stride, c[0], c[1], c[2], c[3], 8);
}

// 16-bit lane operations of 128-bit vectors, for the strong luma filter
// (the AVX2 unit brings a 256-bit set of the same names).
struct Words128 {
  using V = __m128i;
  static V add(V a, V b) { return _mm_add_epi16(a, b); }
  static V sub(V a, V b) { return _mm_sub_epi16(a, b); }
  static V less(V a, V b) { return _mm_cmpgt_epi16(b, a); }
  static V both(V a, V b) { return _mm_and_si128(a, b); }
  static V pick(V mask, V a, V b) { return select(mask, a, b); }
  static V splat(int v) { return _mm_set1_epi16(static_cast<int16_t>(v)); }
  static V abs(V v) { return abs16(v); }
  template <int n>
  static V shift_right(V v) {
    return _mm_srli_epi16(v, n);
  }
  static bool any(V mask) { return _mm_movemask_epi8(mask) != 0; }
};

// What the strong luma filter changed: nothing (no line passed the gate),
// rows p0 and q0 only, or rows p2 .. q2 (the strong branch ran somewhere).
enum StrongFilterRows { kNoRows = 0, kInnerRows = 1, kAllRows = 2 };

// The strong luma filter on the lines of 16-bit lanes: w[0..7] are p3 .. q3
// and take the filtered values.
template <typename W>
static inline StrongFilterRows luma_strong_filter_lanes(typename W::V w[8], int alpha, int beta) {
  using V = typename W::V;
  const V p3 = w[0], p2 = w[1], p1 = w[2], p0 = w[3], q0 = w[4], q1 = w[5], q2 = w[6], q3 = w[7];
  const V a = W::splat(alpha), b = W::splat(beta), two = W::splat(2), four = W::splat(4);
  const V gap = W::abs(W::sub(p0, q0));
  const V gate =
      W::both(W::both(W::less(gap, a), W::less(W::abs(W::sub(p1, p0)), b)), W::less(W::abs(W::sub(q1, q0)), b));
  if (!W::any(gate)) return kNoRows;
  // (2 p1 + p0 + q1 + 2) >> 2 and its mirror where the strong branch does not run.
  w[3] = W::pick(gate, W::template shift_right<2>(W::add(W::add(W::add(p1, p1), W::add(p0, q1)), two)), p0);
  w[4] = W::pick(gate, W::template shift_right<2>(W::add(W::add(W::add(q1, q1), W::add(q0, p1)), two)), q0);
  const V small_gap = W::both(gate, W::less(gap, W::splat((alpha >> 2) + 2)));
  if (!W::any(small_gap)) return kInnerRows;
  const V ap = W::both(small_gap, W::less(W::abs(W::sub(p2, p0)), b));
  const V aq = W::both(small_gap, W::less(W::abs(W::sub(q2, q0)), b));
  const V pq = W::add(p0, q0);
  // p side: (p2 + 2 p1 + 2 p0 + 2 q0 + q1 + 4) >> 3, (p2 + p1 + p0 + q0 + 2) >> 2,
  // (2 p3 + 3 p2 + p1 + p0 + q0 + 4) >> 3; q side mirrored.
  const V p_sum = W::add(W::add(p2, p1), pq), q_sum = W::add(W::add(q2, q1), pq);
  const V p0s = W::template shift_right<3>(W::add(W::add(p_sum, W::add(p1, pq)), W::add(q1, four)));
  const V q0s = W::template shift_right<3>(W::add(W::add(q_sum, W::add(q1, pq)), W::add(p1, four)));
  const V p2s = W::template shift_right<3>(W::add(W::add(W::add(p3, p2), W::add(p3, p2)), W::add(p_sum, four)));
  const V q2s = W::template shift_right<3>(W::add(W::add(W::add(q3, q2), W::add(q3, q2)), W::add(q_sum, four)));
  w[1] = W::pick(ap, p2s, p2);
  w[2] = W::pick(ap, W::template shift_right<2>(W::add(p_sum, two)), p1);
  w[3] = W::pick(ap, p0s, w[3]);
  w[4] = W::pick(aq, q0s, w[4]);
  w[5] = W::pick(aq, W::template shift_right<2>(W::add(q_sum, two)), q1);
  w[6] = W::pick(aq, q2s, q2);
  return kAllRows;
}

// The strong luma filter on 16 lines held as byte rows p3 .. q3, in two
// halves of 8 lines. Returns per half (bits 0-1 lines 0-7, bits 2-3 lines
// 8-15) the StrongFilterRows of luma_strong_filter_lanes.
static inline int luma_strong_filter16(__m128i rows[8], int alpha, int beta) {
  int result = 0;
  for (int half = 0; half < 2; half++) {
    __m128i w[8];
    for (int k = 0; k < 8; k++) w[k] = half ? _mm_unpackhi_epi8(rows[k], _mm_setzero_si128()) : widen(rows[k]);
    const StrongFilterRows done = luma_strong_filter_lanes<Words128>(w, alpha, beta);
    result |= done << (2 * half);
    if (done == kNoRows) continue;
    for (int k = 1; k < 7; k++) {
      const __m128i packed = _mm_packus_epi16(w[k], w[k]);
      rows[k] =
          half ? _mm_unpacklo_epi64(rows[k], packed) : _mm_unpacklo_epi64(packed, _mm_unpackhi_epi64(rows[k], rows[k]));
    }
  }
  return result;
}

static inline void luma_strong_hedge(uint8_t *pix, int stride, int alpha, int beta) {
  if (!alpha || !beta) return;
  __m128i rows[8];
  for (int k = 0; k < 8; k++) rows[k] = load16(pix + (k - 4) * stride);
  const int done = luma_strong_filter16(rows, alpha, beta);
  for (int half = 0; half < 2; half++) {
    const int rows_changed = (done >> (2 * half)) & 3;
    if (rows_changed == kNoRows) continue;
    const bool all = rows_changed == kAllRows;
    for (int k = all ? 1 : 3; k < (all ? 7 : 5); k++) {
      uint8_t *row = pix + (k - 4) * stride + 8 * half;
      if (half)
        store8_high(row, rows[k]);
      else
        store8(row, rows[k]);
    }
  }
}

static inline void luma_strong_vedge(uint8_t *pix, int stride, int alpha, int beta) {
  if (!alpha || !beta) return;
  __m128i col[8];
  transpose_16x8(pix - 4, stride, col);
  luma_strong_filter16(col, alpha, beta);
  store_transposed_8x16(pix - 4, stride, col);
}

}  // namespace oriel_ns

#endif
