// SSE2 intra predictions and intra SAD costs. Every kernel writes the
// portable kernel's bytes; the directional 4x4 and 8x8 modes compute the
// three-tap and two-tap values of the neighbour line in vectors and gather
// each block's samples through a small stack buffer (SSE2 has no byte
// shuffle), except the 4x4 horizontal-up mode, whose rows are whole-register
// shifts of its values.
#include <emmintrin.h>

#include <cstring>

#include "common/dsp.h"
#include "x86/intra_kernels.h"
#include "x86/intra_taps.h"
#include "x86/simd_setters.h"
#include "x86/vector_io.h"

namespace oriel_ns {

namespace {

// Sum of the bytes of each 8-byte half.
__m128i byte_sums(__m128i v) { return _mm_sad_epu8(v, _mm_setzero_si128()); }
int total(__m128i sums) { return _mm_cvtsi128_si32(_mm_add_epi32(sums, _mm_srli_si128(sums, 8))); }
__m128i splat(int value) { return _mm_set1_epi8((char)value); }

// Three-tap (a + 2b + c + 2) >> 2 on bytes, exact: the floor of the
// average of a and c, then the rounding average with b.
__m128i three_tap(__m128i a, __m128i b, __m128i c) {
  const __m128i ac = _mm_sub_epi8(_mm_avg_epu8(a, c), _mm_and_si128(_mm_xor_si128(a, c), _mm_set1_epi8(1)));
  return _mm_avg_epu8(ac, b);
}

// An 8x8 block as four vectors of two rows.
struct Block8 {
  __m128i rows[4];
};
void store_block8(uint8_t *dst, const Block8 &b) {
  for (int i = 0; i < 4; i++) store16(dst + 16 * i, b.rows[i]);
}
Block8 fill8(__m128i v) { return Block8{{v, v, v, v}}; }

// --- 16x16 (left at [8..23], corner at [7] and [31], top at [32..47]) ---

void fill16(uint8_t *dst, __m128i v) {
  for (int y = 0; y < 16; y++) store16(dst + 16 * y, v);
}

int dc16(const uint8_t *edge) { return (total(byte_sums(load16(edge + 8))) + total(byte_sums(load16(edge + 32))) + 16) >> 5; }

void intra_pred_16x16_h_sse2(const uint8_t *edge, uint8_t *dst) {
  for (int y = 0; y < 16; y++) store16(dst + 16 * y, splat(edge[8 + y]));
}

// Plane: gradients in scalar arithmetic, rows in 16-bit lanes; the packing
// saturation is the clip to 0..255.
void plane_rows(int a, int b, int c, int n, uint8_t *dst) {
  const int half = n / 2;
  const __m128i x = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
  __m128i lo = _mm_add_epi16(_mm_set1_epi16((int16_t)(a + 16 - (half - 1) * (b + c))), _mm_mullo_epi16(x, _mm_set1_epi16((int16_t)b)));
  __m128i hi = _mm_add_epi16(lo, _mm_set1_epi16((int16_t)(8 * b)));
  const __m128i step = _mm_set1_epi16((int16_t)c);
  for (int y = 0; y < n; y += (n == 16 ? 1 : 2)) {
    if (n == 16) {
      store16(dst + 16 * y, _mm_packus_epi16(_mm_srai_epi16(lo, 5), _mm_srai_epi16(hi, 5)));
      lo = _mm_add_epi16(lo, step);
      hi = _mm_add_epi16(hi, step);
    } else {
      const __m128i next = _mm_add_epi16(lo, step);
      store16(dst + 8 * y, _mm_packus_epi16(_mm_srai_epi16(lo, 5), _mm_srai_epi16(next, 5)));
      lo = _mm_add_epi16(next, step);
    }
  }
}

// H or V gradient: sum of (i + 1) (p[half + i] - p[half - 2 - i]), p[-1]
// being the corner copy given.
int gradient(const uint8_t *p, int corner, int half) {
  int g = 0;
  for (int i = 0; i < half; i++) g += (i + 1) * (p[half + i] - (half - 2 - i < 0 ? corner : p[half - 2 - i]));
  return g;
}

void intra_pred_16x16_plane_sse2(const uint8_t *edge, uint8_t *dst) {
  const uint8_t *left = edge + 8, *top = edge + 32;
  const int h = gradient(top, edge[31], 8), v = gradient(left, edge[7], 8);
  plane_rows(16 * (left[15] + top[15]), (5 * h + 32) >> 6, (5 * v + 32) >> 6, 16, dst);
}

// --- chroma (left at [8..15], corner at [7] and [23], top at [24..31]) ---

// Sums of samples 0..3 and 4..7 of an 8-sample row, in the two 64-bit lanes.
__m128i quad_sums(const uint8_t *p) { return byte_sums(_mm_unpacklo_epi32(load8(p), _mm_setzero_si128())); }

// The chroma block whose quadrants hold tl, tr, bl, br.
Block8 quadrants(int tl, int tr, int bl, int br) {
  const __m128i top = _mm_unpacklo_epi32(splat(tl), splat(tr)), bottom = _mm_unpacklo_epi32(splat(bl), splat(br));
  const __m128i t = _mm_unpacklo_epi64(top, top), b = _mm_unpacklo_epi64(bottom, bottom);
  return Block8{{t, t, b, b}};
}

Block8 chroma_dc(const uint8_t *edge) {
  const __m128i l = quad_sums(edge + 8), t = quad_sums(edge + 24);
  const int l0 = _mm_cvtsi128_si32(l), l1 = _mm_cvtsi128_si32(_mm_srli_si128(l, 8));
  const int t0 = _mm_cvtsi128_si32(t), t1 = _mm_cvtsi128_si32(_mm_srli_si128(t, 8));
  return quadrants((t0 + l0 + 4) >> 3, (t1 + 2) >> 2, (l1 + 2) >> 2, (t1 + l1 + 4) >> 3);
}

// Rows y of the horizontal prediction of eight samples p[0..7]: each
// vector holds two rows.
Block8 horizontal8(__m128i p) {
  const __m128i pairs = _mm_unpacklo_epi8(p, p);
  const __m128i lo = _mm_unpacklo_epi16(pairs, pairs), hi = _mm_unpackhi_epi16(pairs, pairs);
  return Block8{{_mm_unpacklo_epi32(lo, lo), _mm_unpackhi_epi32(lo, lo), _mm_unpacklo_epi32(hi, hi), _mm_unpackhi_epi32(hi, hi)}};
}

Block8 vertical8(const uint8_t *top) {
  const __m128i t = load8(top);
  return fill8(_mm_unpacklo_epi64(t, t));
}

Block8 chroma_plane(const uint8_t *edge) {
  const uint8_t *left = edge + 8, *top = edge + 24;
  const int h = gradient(top, edge[23], 4), v = gradient(left, edge[7], 4);
  alignas(16) uint8_t block[64];
  plane_rows(16 * (left[7] + top[7]), (34 * h + 32) >> 6, (34 * v + 32) >> 6, 8, block);
  Block8 b;
  for (int i = 0; i < 4; i++) b.rows[i] = load16(block + 16 * i);
  return b;
}

void intra_pred_8x8c_h_sse2(const uint8_t *edge, uint8_t *dst) { store_block8(dst, horizontal8(load8(edge + 8))); }
void intra_pred_8x8c_plane_sse2(const uint8_t *edge, uint8_t *dst) { store_block8(dst, chroma_plane(edge)); }

// --- 8x8 luma on the filtered edge: left row y at [14 - y], corner at
// [15], top at [16..31]; kernels read no byte outside [7..31] ---

// Horizontal prediction from [7..14], which hold rows 7..0.
Block8 horizontal8_filtered(const uint8_t *edge) {
  const __m128i p = load8(edge + 7), pairs = _mm_unpacklo_epi8(p, p);
  const __m128i lo = _mm_unpacklo_epi16(pairs, pairs), hi = _mm_unpackhi_epi16(pairs, pairs);  // rows 7..4, 3..0
  return Block8{{_mm_shuffle_epi32(hi, 0xAF), _mm_shuffle_epi32(hi, 0x05), _mm_shuffle_epi32(lo, 0xAF),
                 _mm_shuffle_epi32(lo, 0x05)}};
}

int sum8(const uint8_t *p) { return _mm_cvtsi128_si32(byte_sums(load8(p))); }

// The three-tap values of the neighbour line at [0, 32) and its two-tap
// values at [32, 64), by line position (see intra_taps.h), from the line
// moved back by one sample (prev), as it is (cur) and moved on (next), in
// vectors of positions 0..15 and 16..31.
void line_taps(const __m128i prev[2], const __m128i cur[2], const __m128i next[2], int halves, uint8_t *taps) {
  for (int h = 0; h < halves; h++) {
    store16(taps + 16 * h, three_tap(prev[h], cur[h], next[h]));
    store16(taps + 32 + 16 * h, _mm_avg_epu8(cur[h], next[h]));
  }
}

// Byte I of v alone, moved to byte At (SSE2 byte shifts only).
template <int I, int At>
__m128i byte_to(__m128i v) {
  return _mm_slli_si128(_mm_srli_si128(_mm_slli_si128(v, 15 - I), 15), At);
}

constexpr DirectionalIndex<8> kIndex8;
constexpr DirectionalIndex<4> kIndex4;
constexpr DirectionalRows<8> kRows8(kIndex8);
constexpr DirectionalRows<4> kRows4(kIndex4);

// The line taps of an 8x8 block: line[1 .. 25] is edge[7 .. 31], line[0]
// and line[26] repeat the end samples.
void taps8(const uint8_t *edge, uint8_t *taps) {
  const __m128i e0 = load16(edge + 7), e1 = load16(edge + 16);  // line[1..16], line[10..25]
  const __m128i cur_lo = _mm_or_si128(_mm_slli_si128(e0, 1), byte_to<0, 0>(e0));
  const __m128i cur_hi = _mm_or_si128(_mm_srli_si128(e1, 6), byte_to<15, 10>(e1));
  const __m128i prev[2] = {_mm_slli_si128(cur_lo, 1), _mm_srli_si128(e1, 5)};
  const __m128i cur[2] = {cur_lo, cur_hi};
  const __m128i next[2] = {e0, _mm_or_si128(_mm_srli_si128(e1, 7), byte_to<15, 9>(e1))};
  line_taps(prev, cur, next, 2, taps);
}

// Directional mode 3..8 of an 8x8 block from its taps: rows that are
// windows of the taps are loaded whole, the others gathered byte by byte.
template <int Mode>
Block8 directional8(const uint8_t *taps) {
  constexpr int m = Mode - 3;
  __m128i rows[8];
#pragma GCC unroll 8
  for (int y = 0; y < 8; y++) {
    if (kRows8.window[m][y]) {
      rows[y] = load8(taps + kRows8.start[m][y]);
    } else {
      alignas(16) uint8_t row[8];
      for (int x = 0; x < 8; x++) row[x] = taps[kIndex8.at[m][8 * y + x]];
      rows[y] = load8(row);
    }
  }
  Block8 b;
  for (int i = 0; i < 4; i++) b.rows[i] = _mm_unpacklo_epi64(rows[2 * i], rows[2 * i + 1]);
  return b;
}

template <int Mode>
void intra_pred_8x8_directional_sse2(const uint8_t *edge, uint8_t *dst) {
  alignas(16) uint8_t taps[64];
  taps8(edge, taps);
  store_block8(dst, directional8<Mode>(taps));
}

void intra_pred_8x8_h_sse2(const uint8_t *edge, uint8_t *dst) { store_block8(dst, horizontal8_filtered(edge)); }

// --- 4x4: left[0..3], top[-1..7] ---

// Directional mode 3..8 of a 4x4 block: line = l3, l3, l2, l1, l0, corner,
// top[0..7], top[7].
template <int Mode>
void directional4(const uint8_t *left, const uint8_t *top, uint8_t *dst) {
  constexpr int mode = Mode;
  uint32_t l;
  memcpy(&l, left, 4);
  const __m128i reversed = _mm_cvtsi32_si128((int)__builtin_bswap32(l));  // l3 l2 l1 l0
  const __m128i t = load8(top);
  __m128i line = _mm_or_si128(_mm_slli_si128(reversed, 1), byte_to<0, 0>(reversed));
  line = _mm_or_si128(line, _mm_slli_si128(_mm_cvtsi32_si128(top[-1]), 5));
  line = _mm_or_si128(line, _mm_or_si128(_mm_slli_si128(t, 6), byte_to<7, 14>(t)));
  const __m128i prev[1] = {_mm_slli_si128(line, 1)}, cur[1] = {line}, next[1] = {_mm_srli_si128(line, 1)};
  alignas(16) uint8_t taps[64];
  line_taps(prev, cur, next, 1, taps);
  alignas(16) uint8_t block[16];
  for (int y = 0; y < 4; y++) {
    if (kRows4.window[mode - 3][y])
      memcpy(block + 4 * y, taps + kRows4.start[mode - 3][y], 4);
    else
      for (int x = 0; x < 4; x++) block[4 * y + x] = taps[kIndex4.at[mode - 3][4 * y + x]];
  }
  store16(dst, load16(block));
}

template <int Mode>
void intra_pred_4x4_directional_sse2(const uint8_t *left, const uint8_t *top, uint8_t *dst) {
  directional4<Mode>(left, top, dst);
}

// Horizontal-up reads the left column alone: the two-tap and three-tap
// values of l0 l1 l2 l3 l3 l3 .., interleaved pairwise, hold row y at bytes
// 2y .. 2y + 3 (the end rule and the repeated l3 fall out of the repeats).
void intra_pred_4x4_hu_sse2(const uint8_t *left, const uint8_t *, uint8_t *dst) {
  const __m128i l = load4(left);
  const __m128i last = _mm_shufflelo_epi16(_mm_unpacklo_epi8(l, l), 0xFF);
  const __m128i p = _mm_unpacklo_epi32(l, last);
  const __m128i p1 = _mm_srli_si128(p, 1), p2 = _mm_srli_si128(p, 2);
  const __m128i pairs = _mm_unpacklo_epi8(_mm_avg_epu8(p, p1), three_tap(p, p1, p2));
  store16(dst, _mm_unpacklo_epi32(pairs, _mm_srli_si128(pairs, 2)));
}

void intra_pred_4x4_h_sse2(const uint8_t *left, const uint8_t *, uint8_t *dst) {
  const __m128i pairs = _mm_unpacklo_epi8(load4(left), load4(left));
  store16(dst, _mm_unpacklo_epi16(pairs, pairs));
}

// --- SAD costs ---

// An 8x8 source block at stride 16, two rows per vector.
Block8 source8(const uint8_t *fenc, int stride) {
  Block8 b;
  for (int i = 0; i < 4; i++)
    b.rows[i] = _mm_unpacklo_epi64(load8(fenc + 2 * i * stride), load8(fenc + (2 * i + 1) * stride));
  return b;
}

int sad8(const Block8 &a, const Block8 &b) {
  __m128i s = _mm_setzero_si128();
  for (int i = 0; i < 4; i++) s = _mm_add_epi32(s, _mm_sad_epu8(a.rows[i], b.rows[i]));
  return total(s);
}

void intra_sad_x3_16x16_sse2(const uint8_t *edge, const uint8_t *fenc, int32_t *scores) {
  const __m128i top = load16(edge + 32), dc = splat(dc16(edge));
  __m128i v = _mm_setzero_si128(), h = v, d = v;
  for (int y = 0; y < 16; y++) {
    const __m128i s = load16(fenc + 16 * y);
    v = _mm_add_epi32(v, _mm_sad_epu8(s, top));
    h = _mm_add_epi32(h, _mm_sad_epu8(s, splat(edge[8 + y])));
    d = _mm_add_epi32(d, _mm_sad_epu8(s, dc));
  }
  scores[0] = total(v);
  scores[1] = total(h);
  scores[2] = total(d);
}

void intra_sad_x3_8x8c_sse2(const uint8_t *edge, const uint8_t *fenc, int32_t *scores) {
  Block8 src;
  for (int i = 0; i < 4; i++) src.rows[i] = load16(fenc + 16 * i);
  scores[0] = sad8(src, chroma_dc(edge));
  scores[1] = sad8(src, horizontal8(load8(edge + 8)));
  scores[2] = sad8(src, vertical8(edge + 24));
}

void intra_sad_x4_8x8c_sse2(const uint8_t *edge, const uint8_t *fenc, int32_t *scores) {
  const Block8 src = source8(fenc, 16);
  scores[0] = sad8(src, chroma_dc(edge));
  scores[1] = sad8(src, horizontal8(load8(edge + 8)));
  scores[2] = sad8(src, vertical8(edge + 24));
  scores[3] = sad8(src, chroma_plane(edge));
}

void intra_sad_x9_8x8_sse2(const uint8_t *edge, const uint8_t *fenc, int32_t *scores) {
  const Block8 src = source8(fenc, 16);
  scores[0] = sad8(src, vertical8(edge + 16));
  scores[1] = sad8(src, horizontal8_filtered(edge));
  scores[2] = sad8(src, fill8(splat((sum8(edge + 7) + sum8(edge + 16) + 8) >> 4)));
  alignas(16) uint8_t taps[64];
  taps8(edge, taps);
  scores[3] = sad8(src, directional8<3>(taps));
  scores[4] = sad8(src, directional8<4>(taps));
  scores[5] = sad8(src, directional8<5>(taps));
  scores[6] = sad8(src, directional8<6>(taps));
  scores[7] = sad8(src, directional8<7>(taps));
  scores[8] = sad8(src, directional8<8>(taps));
}


void intra_pred_16x16_v_sse2(const uint8_t *edge, uint8_t *dst) { fill16(dst, load16(edge + 32)); }
void intra_pred_16x16_dc_sse2(const uint8_t *edge, uint8_t *dst) { fill16(dst, splat(dc16(edge))); }
void intra_pred_16x16_dc_left_sse2(const uint8_t *edge, uint8_t *dst) {
  fill16(dst, splat((total(byte_sums(load16(edge + 8))) + 8) >> 4));
}
void intra_pred_16x16_dc_top_sse2(const uint8_t *edge, uint8_t *dst) {
  fill16(dst, splat((total(byte_sums(load16(edge + 32))) + 8) >> 4));
}
void intra_pred_16x16_dc_128_sse2(const uint8_t *, uint8_t *dst) { fill16(dst, splat(128)); }

void intra_pred_8x8_v_sse2(const uint8_t *edge, uint8_t *dst) { store_block8(dst, vertical8(edge + 16)); }
void intra_pred_8x8_dc_sse2(const uint8_t *edge, uint8_t *dst) {
  store_block8(dst, fill8(splat((sum8(edge + 7) + sum8(edge + 16) + 8) >> 4)));
}
void intra_pred_8x8_dc_left_sse2(const uint8_t *edge, uint8_t *dst) {
  store_block8(dst, fill8(splat((sum8(edge + 7) + 4) >> 3)));
}
void intra_pred_8x8_dc_top_sse2(const uint8_t *edge, uint8_t *dst) {
  store_block8(dst, fill8(splat((sum8(edge + 16) + 4) >> 3)));
}
void intra_pred_8x8_dc_128_sse2(const uint8_t *, uint8_t *dst) { store_block8(dst, fill8(splat(128))); }

void intra_pred_4x4_v_sse2(const uint8_t *, const uint8_t *top, uint8_t *dst) {
  store16(dst, _mm_shuffle_epi32(load4(top), 0));
}
void intra_pred_4x4_dc_sse2(const uint8_t *left, const uint8_t *top, uint8_t *dst) {
  const int sum = _mm_cvtsi128_si32(byte_sums(_mm_unpacklo_epi32(load4(left), load4(top))));
  store16(dst, splat((sum + 4) >> 3));
}
void intra_pred_4x4_dc_left_sse2(const uint8_t *left, const uint8_t *, uint8_t *dst) {
  store16(dst, splat((_mm_cvtsi128_si32(byte_sums(load4(left))) + 2) >> 2));
}
void intra_pred_4x4_dc_top_sse2(const uint8_t *, const uint8_t *top, uint8_t *dst) {
  store16(dst, splat((_mm_cvtsi128_si32(byte_sums(load4(top))) + 2) >> 2));
}
void intra_pred_4x4_dc_128_sse2(const uint8_t *, const uint8_t *, uint8_t *dst) { store16(dst, splat(128)); }

void intra_pred_8x8c_dc_sse2(const uint8_t *edge, uint8_t *dst) { store_block8(dst, chroma_dc(edge)); }
void intra_pred_8x8c_v_sse2(const uint8_t *edge, uint8_t *dst) { store_block8(dst, vertical8(edge + 24)); }
void intra_pred_8x8c_dc_left_sse2(const uint8_t *edge, uint8_t *dst) {
  const __m128i l = quad_sums(edge + 8);
  const int top = (_mm_cvtsi128_si32(l) + 2) >> 2, bottom = (_mm_cvtsi128_si32(_mm_srli_si128(l, 8)) + 2) >> 2;
  store_block8(dst, quadrants(top, top, bottom, bottom));
}
void intra_pred_8x8c_dc_top_sse2(const uint8_t *edge, uint8_t *dst) {
  const __m128i t = quad_sums(edge + 24);
  const int left = (_mm_cvtsi128_si32(t) + 2) >> 2, right = (_mm_cvtsi128_si32(_mm_srli_si128(t, 8)) + 2) >> 2;
  store_block8(dst, quadrants(left, right, left, right));
}
void intra_pred_8x8c_dc_128_sse2(const uint8_t *, uint8_t *dst) { store_block8(dst, fill8(splat(128))); }

}  // namespace

const IntraPredFn intra_pred_16x16_sse2[7] = {intra_pred_16x16_v_sse2,       intra_pred_16x16_h_sse2,      intra_pred_16x16_dc_sse2,
                               intra_pred_16x16_plane_sse2,   intra_pred_16x16_dc_left_sse2, intra_pred_16x16_dc_top_sse2,
                               intra_pred_16x16_dc_128_sse2};
const IntraPredFn intra_pred_8x8_sse2[12] = {intra_pred_8x8_v_sse2,
                               intra_pred_8x8_h_sse2,
                               intra_pred_8x8_dc_sse2,
                               intra_pred_8x8_directional_sse2<3>,
                               intra_pred_8x8_directional_sse2<4>,
                               intra_pred_8x8_directional_sse2<5>,
                               intra_pred_8x8_directional_sse2<6>,
                               intra_pred_8x8_directional_sse2<7>,
                               intra_pred_8x8_directional_sse2<8>,
                               intra_pred_8x8_dc_left_sse2,
                               intra_pred_8x8_dc_top_sse2,
                               intra_pred_8x8_dc_128_sse2};
const IntraPred4x4Fn intra_pred_4x4_sse2[12] = {intra_pred_4x4_v_sse2,
                                  intra_pred_4x4_h_sse2,
                                  intra_pred_4x4_dc_sse2,
                                  intra_pred_4x4_directional_sse2<3>,
                                  intra_pred_4x4_directional_sse2<4>,
                                  intra_pred_4x4_directional_sse2<5>,
                                  intra_pred_4x4_directional_sse2<6>,
                                  intra_pred_4x4_directional_sse2<7>,
                                  intra_pred_4x4_hu_sse2,
                                  intra_pred_4x4_dc_left_sse2,
                                  intra_pred_4x4_dc_top_sse2,
                                  intra_pred_4x4_dc_128_sse2};
const IntraPredFn intra_pred_8x8c_sse2[7] = {intra_pred_8x8c_dc_sse2,      intra_pred_8x8c_h_sse2,      intra_pred_8x8c_v_sse2,
                              intra_pred_8x8c_plane_sse2,   intra_pred_8x8c_dc_left_sse2, intra_pred_8x8c_dc_top_sse2,
                              intra_pred_8x8c_dc_128_sse2};
void intra_sad_x2_8x8c_sse2(const uint8_t *edge, const uint8_t *fenc, int32_t *scores) {
  const Block8 src = source8(fenc, 16);
  scores[0] = sad8(src, horizontal8(load8(edge + 8)));
  scores[1] = sad8(src, vertical8(edge + 24));
}


void setup_intra_pred_sse2(DspFunctions *t) {
  memcpy(t->intra_pred_16x16, intra_pred_16x16_sse2, sizeof(intra_pred_16x16_sse2));
  memcpy(t->intra_pred_8x8, intra_pred_8x8_sse2, sizeof(intra_pred_8x8_sse2));
  memcpy(t->intra_pred_4x4, intra_pred_4x4_sse2, sizeof(intra_pred_4x4_sse2));
  memcpy(t->intra_pred_8x8c, intra_pred_8x8c_sse2, sizeof(intra_pred_8x8c_sse2));
  t->intra_sad_x4_8x8c = intra_sad_x4_8x8c_sse2;
  t->intra_sad_x2_8x8c = intra_sad_x2_8x8c_sse2;
  t->intra_sad_x3_16x16 = intra_sad_x3_16x16_sse2;
  t->intra_sad_x3_8x8c = intra_sad_x3_8x8c_sse2;
  t->intra_sad_x9_8x8 = intra_sad_x9_8x8_sse2;
}

}  // namespace oriel_ns
