// AVX2 intra predictions and intra SAD costs: two 16-pixel rows or four
// 8-pixel rows per 256-bit register and store. The 4x4 predictions and the
// 8x8 edge filter are those of the SSE4.1 layer (a 4x4 block or a 33-byte
// edge fills no 256-bit register).
#include <immintrin.h>

#include <cstring>

#include "common/dsp.h"
#include "x86/intra_kernels.h"
#include "x86/intra_line_sse4.h"
#include "x86/intra_taps.h"
#include "x86/simd_setters.h"
#include "x86/vector_io.h"

namespace oriel_ns {

namespace {

__m256i load(const void *p) { return _mm256_loadu_si256(static_cast<const __m256i *>(p)); }
void store(void *p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i *>(p), v); }
// Copies a 128-bit vector into both halves. The 256-bit byte shuffles below index only within each
// 128-bit half, so each half needs its own copy of the source bytes.
__m256i both(__m128i v) { return _mm256_broadcastsi128_si256(v); }
__m256i splat(int value) { return _mm256_set1_epi8((char)value); }
// Adds the two 128-bit halves, then the upper 64 bits onto the lower, and reads 32-bit lane 0.
// This suits SAD results, whose sums sit in the low 32 bits of each 64-bit lane.
int total(__m256i sums) {
  const __m128i s = _mm_add_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
  return _mm_cvtsi128_si32(_mm_add_epi32(s, _mm_srli_si128(s, 8)));
}
int byte_total(__m128i v) {
  const __m128i s = _mm_sad_epu8(v, _mm_setzero_si128());
  return _mm_cvtsi128_si32(_mm_add_epi32(s, _mm_srli_si128(s, 8)));
}
// Packs two rows of sixteen 16-bit lanes into 32 bytes in row order.
__m256i pack_rows(__m256i a, __m256i b) { return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8); }

// --- 16x16 ---

void fill16(uint8_t *dst, __m256i v) {
  // Each 32-byte store covers two 16-byte rows, so eight stores fill the block. Every caller
  // passes the same row in both halves.
  for (int y = 0; y < 16; y += 2) store(dst + 16 * y, v);
}

// Rounded mean of the 16 left samples at [8..23] and the 16 top samples at [32..47]. For example,
// all samples 100 give (3200 + 16) >> 5 = 100.
int dc16(const uint8_t *edge) { return (byte_total(load16(edge + 8)) + byte_total(load16(edge + 32)) + 16) >> 5; }

void intra_pred_16x16_v_avx2(const uint8_t *edge, uint8_t *dst) { fill16(dst, both(load16(edge + 32))); }
void intra_pred_16x16_dc_avx2(const uint8_t *edge, uint8_t *dst) { fill16(dst, splat(dc16(edge))); }
void intra_pred_16x16_dc_left_avx2(const uint8_t *edge, uint8_t *dst) {
  fill16(dst, splat((byte_total(load16(edge + 8)) + 8) >> 4));
}
void intra_pred_16x16_dc_top_avx2(const uint8_t *edge, uint8_t *dst) {
  fill16(dst, splat((byte_total(load16(edge + 32)) + 8) >> 4));
}
void intra_pred_16x16_dc_128_avx2(const uint8_t *, uint8_t *dst) { fill16(dst, splat(128)); }

// Rows y and y + 1 of the horizontal prediction: the left column in both
// halves, shuffled by indices y (low half) and y + 1 (high half).
__m256i first_h_index() { return _mm256_setr_m128i(_mm_setzero_si128(), _mm_set1_epi8(1)); }

void intra_pred_16x16_h_avx2(const uint8_t *edge, uint8_t *dst) {
  const __m256i left = both(load16(edge + 8)), two = _mm256_set1_epi8(2);
  __m256i index = first_h_index();
  for (int y = 0; y < 16; y += 2) {
    store(dst + 16 * y, _mm256_shuffle_epi8(left, index));
    // The indices run 0/1, 2/3 .. 14/15, so the saturating add never saturates here. The 16/17
    // left after the last pair is never used.
    index = _mm256_adds_epu8(index, two);
  }
}

void intra_pred_16x16_plane_avx2(const uint8_t *edge, uint8_t *dst) {
  const Gradients g = plane16_gradients(edge);
  // a is 16 times left[15] (edge[23]) plus top[15] (edge[47]). b and c scale the gradients by 5/64
  // with rounding.
  const int a = 16 * (edge[23] + edge[47]), b = (5 * g.h + 32) >> 6, c = (5 * g.v + 32) >> 6;
  const __m256i x = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  // Lane x of row 0 holds a + 16 + b(x - 7) - 7c, and each row adds c. With a flat edge of 100s, b
  // = c = 0 and every lane is 3216, so 3216 >> 5 = 100.
  __m256i row = _mm256_add_epi16(_mm256_set1_epi16((int16_t)(a + 16 - 7 * (b + c))), _mm256_mullo_epi16(x, _mm256_set1_epi16((int16_t)b)));
  const __m256i step = _mm256_set1_epi16((int16_t)c);
  for (int y = 0; y < 16; y += 2) {
    const __m256i next = _mm256_add_epi16(row, step);
    // The arithmetic shift keeps negative values negative, so pack_rows clips them to 0 instead of
    // wrapping.
    store(dst + 16 * y, pack_rows(_mm256_srai_epi16(row, 5), _mm256_srai_epi16(next, 5)));
    row = _mm256_add_epi16(next, step);
  }
}

// --- 8x8 blocks as two registers of four rows ---

struct Block8 {
  __m256i top, bottom;  // rows 0..3, rows 4..7
};
void store_block8(uint8_t *dst, const Block8 &b) {
  store(dst, b.top);
  store(dst + 32, b.bottom);
}
Block8 fill8(__m256i v) { return Block8{v, v}; }
// The 64-bit broadcast repeats the eight top samples in every quarter, giving four identical rows
// per register.
Block8 vertical8(const uint8_t *top) { return fill8(_mm256_broadcastq_epi64(load8(top))); }

// Horizontal prediction of eight samples p[0..7] (row y takes p[y], or
// p[7 - y] when reversed).
Block8 horizontal8(__m128i p, bool reversed) {
  const __m256i all = both(p);
  // Each 64-bit quarter of the index picks one sample for a whole row: p[0..3] for rows 0..3, or
  // p[7..4] when reversed. The filtered 8x8 edge stores the left column bottom-up at [7..14].
  const __m256i index = reversed ? _mm256_setr_epi64x(0x0707070707070707, 0x0606060606060606, 0x0505050505050505,
                                                      0x0404040404040404)
                                 : _mm256_setr_epi64x(0, 0x0101010101010101, 0x0202020202020202, 0x0303030303030303);
  // Adding 4 (or -4) to every index moves on to rows 4..7, so reversed row 4 reads p[3].
  const __m256i step = _mm256_set1_epi8(reversed ? -4 : 4);
  return Block8{_mm256_shuffle_epi8(all, index), _mm256_shuffle_epi8(all, _mm256_add_epi8(index, step))};
}

// Chroma DC per quadrant: sums of left 0..3, 4..7 and top 0..3, 4..7.
Block8 chroma_dc(const uint8_t *edge) {
  // Zero-extending each group of four samples to 64 bits puts samples 0..3 and 4..7 in different
  // SAD halves, so their sums land in 32-bit lanes 0 and 2.
  const __m128i l = _mm_sad_epu8(_mm_unpacklo_epi32(load8(edge + 8), _mm_setzero_si128()), _mm_setzero_si128());
  const __m128i t = _mm_sad_epu8(_mm_unpacklo_epi32(load8(edge + 24), _mm_setzero_si128()), _mm_setzero_si128());
  const int l0 = _mm_cvtsi128_si32(l), l1 = _mm_extract_epi32(l, 2);
  const int t0 = _mm_cvtsi128_si32(t), t1 = _mm_extract_epi32(t, 2);
  // The top-left and bottom-right quadrants average eight samples; top-right uses top 4..7 only,
  // bottom-left left 4..7 only. For example, top 0..3 all 10 and left 0..3 all 20 give tl = (40 +
  // 80 + 4) >> 3 = 15.
  const int tl = (t0 + l0 + 4) >> 3, tr = (t1 + 2) >> 2, bl = (l1 + 2) >> 2, br = (t1 + l1 + 4) >> 3;
  // Interleaving the two splats by 32-bit lanes makes each eight-byte row four left-quadrant bytes
  // followed by four right-quadrant bytes.
  return Block8{_mm256_unpacklo_epi32(splat(tl), splat(tr)), _mm256_unpacklo_epi32(splat(bl), splat(br))};
}

Block8 chroma_plane(const uint8_t *edge) {
  const Gradients g = chroma_gradients(edge);
  // a uses left[7] (edge[15]) and top[7] (edge[31]), and the gradients are scaled by 34/64. The
  // start a + 16 - 3(b + c) centres x and y on 3.
  const int a = 16 * (edge[15] + edge[31]), b = (34 * g.h + 32) >> 6, c = (34 * g.v + 32) >> 6;
  // Rows 0 and 1 in the two halves; each further pair adds 2c.
  const __m256i x = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i row01 = _mm256_add_epi16(_mm256_add_epi16(_mm256_set1_epi16((int16_t)(a + 16 - 3 * (b + c))),
                                                          _mm256_mullo_epi16(x, _mm256_set1_epi16((int16_t)b))),
                                         _mm256_setr_m128i(_mm_setzero_si128(), _mm_set1_epi16((int16_t)c)));
  const __m256i step = _mm256_set1_epi16((int16_t)(2 * c));
  const __m256i row23 = _mm256_add_epi16(row01, step), row45 = _mm256_add_epi16(row23, step);
  const __m256i row67 = _mm256_add_epi16(row45, step);
  const auto pack = [](__m256i p, __m256i q) {
    // The per-half pack leaves rows 0, 2, 1, 3 for (row01, row23), and the 0xD8 permute restores
    // rows 0, 1, 2, 3.
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(_mm256_srai_epi16(p, 5), _mm256_srai_epi16(q, 5)), 0xD8);
  };
  return Block8{pack(row01, row23), pack(row45, row67)};
}

void intra_pred_8x8c_dc_avx2(const uint8_t *edge, uint8_t *dst) { store_block8(dst, chroma_dc(edge)); }
void intra_pred_8x8c_h_avx2(const uint8_t *edge, uint8_t *dst) { store_block8(dst, horizontal8(load8(edge + 8), false)); }
void intra_pred_8x8c_v_avx2(const uint8_t *edge, uint8_t *dst) { store_block8(dst, vertical8(edge + 24)); }
void intra_pred_8x8c_plane_avx2(const uint8_t *edge, uint8_t *dst) { store_block8(dst, chroma_plane(edge)); }
void intra_pred_8x8c_dc_left_avx2(const uint8_t *edge, uint8_t *dst) {
  const __m128i l = _mm_sad_epu8(_mm_unpacklo_epi32(load8(edge + 8), _mm_setzero_si128()), _mm_setzero_si128());
  // Rows 0..3 take the rounded mean of left 0..3, and rows 4..7 that of left 4..7.
  store_block8(dst, Block8{splat((_mm_cvtsi128_si32(l) + 2) >> 2), splat((_mm_extract_epi32(l, 2) + 2) >> 2)});
}
void intra_pred_8x8c_dc_top_avx2(const uint8_t *edge, uint8_t *dst) {
  const __m128i t = _mm_sad_epu8(_mm_unpacklo_epi32(load8(edge + 24), _mm_setzero_si128()), _mm_setzero_si128());
  store_block8(dst, fill8(_mm256_unpacklo_epi32(splat((_mm_cvtsi128_si32(t) + 2) >> 2),
                                                splat((_mm_extract_epi32(t, 2) + 2) >> 2))));
}
void intra_pred_8x8c_dc_128_avx2(const uint8_t *, uint8_t *dst) { store_block8(dst, fill8(splat(128))); }

// --- 8x8 luma on the filtered edge ---

int filtered_dc(const uint8_t *edge) { return (byte_total(_mm_unpacklo_epi64(load8(edge + 7), load8(edge + 16))) + 8) >> 4; }

void intra_pred_8x8_v_avx2(const uint8_t *edge, uint8_t *dst) { store_block8(dst, vertical8(edge + 16)); }
void intra_pred_8x8_h_avx2(const uint8_t *edge, uint8_t *dst) { store_block8(dst, horizontal8(load8(edge + 7), true)); }
void intra_pred_8x8_dc_avx2(const uint8_t *edge, uint8_t *dst) { store_block8(dst, fill8(splat(filtered_dc(edge)))); }
void intra_pred_8x8_dc_left_avx2(const uint8_t *edge, uint8_t *dst) {
  store_block8(dst, fill8(splat((byte_total(load8(edge + 7)) + 4) >> 3)));
}
void intra_pred_8x8_dc_top_avx2(const uint8_t *edge, uint8_t *dst) {
  store_block8(dst, fill8(splat((byte_total(load8(edge + 16)) + 4) >> 3)));
}
void intra_pred_8x8_dc_128_avx2(const uint8_t *, uint8_t *dst) { store_block8(dst, fill8(splat(128))); }

// Indexed by mode - 3, then by four-row half, then by tap source. The used flags let directional8
// skip the shuffles a half does not need.
constexpr DirectionalMasks<8, 32> kMasks8;

// Each four-row half ORs the shuffles of the line values it takes from
// (every source in both register halves).
Block8 directional8(const __m256i taps[4], int mode) {
  __m256i out[2];
#pragma GCC unroll 2
  for (int c = 0; c < 2; c++) {
    out[c] = _mm256_setzero_si256();
#pragma GCC unroll 4
    // Modes 3..8 select entries 0..5. Each output byte is the OR of what the used sources' masks
    // select for it. The shuffles read taps[s] within each half, which is why taps8 broadcasts the
    // taps.
    for (int s = 0; s < 4; s++)
      if (kMasks8.used[mode - 3][c][s]) out[c] = _mm256_or_si256(out[c], _mm256_shuffle_epi8(taps[s], load(kMasks8.mask[mode - 3][c][s])));
  }
  return Block8{out[0], out[1]};
}

void taps8(const uint8_t *edge, __m256i taps[4]) {
  __m128i t[4];
  line_taps8(edge, t);
  // taps[0] and taps[1] hold the three-tap values of line positions 0..15 and 16..31, and taps[2]
  // and taps[3] the two-tap values. Broadcasting lets either half reach any of them.
  for (int s = 0; s < 4; s++) taps[s] = both(t[s]);
}

template <int Mode>
void intra_pred_8x8_directional_avx2(const uint8_t *edge, uint8_t *dst) {
  __m256i taps[4];
  taps8(edge, taps);
  store_block8(dst, directional8(taps, Mode));
}

// --- SAD costs ---

int sad8(const Block8 &a, const Block8 &b) {
  // Each 256-bit SAD gives four 64-bit partial sums, and total folds them into one.
  return total(_mm256_add_epi32(_mm256_sad_epu8(a.top, b.top), _mm256_sad_epu8(a.bottom, b.bottom)));
}

// An 8x8 source block at stride 16, four rows per register.
__m256i four_rows(const uint8_t *p) {
  // Source rows lie 16 bytes apart, and each 128-bit half packs two rows' eight bytes side by
  // side.
  const __m128i lo = _mm_unpacklo_epi64(load8(p), load8(p + 16)), hi = _mm_unpacklo_epi64(load8(p + 32), load8(p + 48));
  return _mm256_setr_m128i(lo, hi);
}
Block8 source8(const uint8_t *fenc) { return Block8{four_rows(fenc), four_rows(fenc + 64)}; }

void intra_sad_x3_16x16_avx2(const uint8_t *edge, const uint8_t *fenc, int32_t *scores) {
  // Scores come out as vertical, horizontal, DC. The horizontal rows use the same two-row index as
  // intra_pred_16x16_h_avx2, so each 32-byte load of fenc covers rows y and y + 1.
  const __m256i left = both(load16(edge + 8)), top = both(load16(edge + 32)), dc = splat(dc16(edge));
  const __m256i two = _mm256_set1_epi8(2);
  __m256i v = _mm256_setzero_si256(), h = v, d = v, index = first_h_index();
  for (int y = 0; y < 16; y += 2) {
    const __m256i src = load(fenc + 16 * y);
    v = _mm256_add_epi32(v, _mm256_sad_epu8(src, top));
    h = _mm256_add_epi32(h, _mm256_sad_epu8(src, _mm256_shuffle_epi8(left, index)));
    d = _mm256_add_epi32(d, _mm256_sad_epu8(src, dc));
    index = _mm256_adds_epu8(index, two);
  }
  scores[0] = total(v);
  scores[1] = total(h);
  scores[2] = total(d);
}

void intra_sad_x3_8x8c_avx2(const uint8_t *edge, const uint8_t *fenc, int32_t *scores) {
  // This cost reads the source as 64 consecutive bytes, eight per row, whereas the x4 and x2 costs
  // read stride-16 rows through source8. The scores are DC, horizontal, vertical.
  const Block8 src{load(fenc), load(fenc + 32)};
  scores[0] = sad8(src, chroma_dc(edge));
  scores[1] = sad8(src, horizontal8(load8(edge + 8), false));
  scores[2] = sad8(src, vertical8(edge + 24));
}

void intra_sad_x4_8x8c_avx2(const uint8_t *edge, const uint8_t *fenc, int32_t *scores) {
  const Block8 src = source8(fenc);
  scores[0] = sad8(src, chroma_dc(edge));
  scores[1] = sad8(src, horizontal8(load8(edge + 8), false));
  scores[2] = sad8(src, vertical8(edge + 24));
  scores[3] = sad8(src, chroma_plane(edge));
}

void intra_sad_x2_8x8c_avx2(const uint8_t *edge, const uint8_t *fenc, int32_t *scores) {
  const Block8 src = source8(fenc);
  scores[0] = sad8(src, horizontal8(load8(edge + 8), false));
  scores[1] = sad8(src, vertical8(edge + 24));
}

void intra_sad_x9_8x8_avx2(const uint8_t *edge, const uint8_t *fenc, int32_t *scores) {
  const Block8 src = source8(fenc);
  scores[0] = sad8(src, vertical8(edge + 16));
  scores[1] = sad8(src, horizontal8(load8(edge + 7), true));
  // DC of the filtered edge: eight left samples at [7..14] and eight top samples at [16..23], plus
  // 8, then >> 4.
  scores[2] = sad8(src, fill8(splat(filtered_dc(edge))));
  __m256i taps[4];
  // The taps are built once and shared by all six directional modes, whose scores fill slots 3..8
  // in the same order as the prediction table.
  taps8(edge, taps);
#pragma GCC unroll 6
  for (int m = 3; m <= 8; m++) scores[m] = sad8(src, directional8(taps, m));
}

}  // namespace

void setup_intra_pred_avx2(DspFunctions *t) {
  // The slot order matches intra_pred_16x16_sse2: vertical, horizontal, DC, plane, then DC from
  // the left only, from the top only, and the constant 128.
  const IntraPredFn pred16[7] = {intra_pred_16x16_v_avx2,       intra_pred_16x16_h_avx2,      intra_pred_16x16_dc_avx2,
                                 intra_pred_16x16_plane_avx2,   intra_pred_16x16_dc_left_avx2, intra_pred_16x16_dc_top_avx2,
                                 intra_pred_16x16_dc_128_avx2};
  const IntraPredFn pred8[12] = {intra_pred_8x8_v_avx2,
                                 intra_pred_8x8_h_avx2,
                                 intra_pred_8x8_dc_avx2,
                                 intra_pred_8x8_directional_avx2<3>,
                                 intra_pred_8x8_directional_avx2<4>,
                                 intra_pred_8x8_directional_avx2<5>,
                                 intra_pred_8x8_directional_avx2<6>,
                                 intra_pred_8x8_directional_avx2<7>,
                                 intra_pred_8x8_directional_avx2<8>,
                                 intra_pred_8x8_dc_left_avx2,
                                 intra_pred_8x8_dc_top_avx2,
                                 intra_pred_8x8_dc_128_avx2};
  const IntraPredFn predc[7] = {intra_pred_8x8c_dc_avx2,      intra_pred_8x8c_h_avx2,      intra_pred_8x8c_v_avx2,
                                intra_pred_8x8c_plane_avx2,   intra_pred_8x8c_dc_left_avx2, intra_pred_8x8c_dc_top_avx2,
                                intra_pred_8x8c_dc_128_avx2};
  memcpy(t->intra_pred_16x16, pred16, sizeof(pred16));
  memcpy(t->intra_pred_8x8, pred8, sizeof(pred8));
  // store_intra_pred_4x4_sse4 fills the 4x4 slots, and the 8x8 edge filter set below is also the
  // SSE4.1 one. All the SAD costs come from this file.
  store_intra_pred_4x4_sse4(t);
  memcpy(t->intra_pred_8x8c, predc, sizeof(predc));
  t->intra_8x8_filter_edge = intra_8x8_filter_edge_sse4;
  t->intra_sad_x4_8x8c = intra_sad_x4_8x8c_avx2;
  t->intra_sad_x2_8x8c = intra_sad_x2_8x8c_avx2;
  t->intra_sad_x3_16x16 = intra_sad_x3_16x16_avx2;
  t->intra_sad_x3_8x8c = intra_sad_x3_8x8c_avx2;
  t->intra_sad_x9_8x8 = intra_sad_x9_8x8_avx2;
}

}  // namespace oriel_ns
