// SSE4.1 intra predictions, intra SAD costs and the 8x8 edge filter. Byte
// shuffles broadcast the left samples, reverse edges for the plane
// gradients and gather the directional modes from the three-tap and
// two-tap values of the neighbour line (intra_taps.h). The copies, fills
// and DC sums are the SSE2 kernels.
#include <smmintrin.h>

#include <cstring>

#include "common/dsp.h"
#include "x86/intra_kernels.h"
#include "x86/intra_line_sse4.h"
#include "x86/intra_taps.h"
#include "x86/simd_setters.h"
#include "x86/vector_io.h"

namespace oriel_ns {

namespace {

// _mm_sad_epu8 leaves one sum in the low 32 bits of each 64-bit half. Shifting by eight bytes
// lines the upper sum up with the lower one, so lane 0 ends up holding the total.
int total(__m128i sums) { return _mm_cvtsi128_si32(_mm_add_epi32(sums, _mm_srli_si128(sums, 8))); }
// Only the low byte of value lands in each of the 16 lanes, so callers keep it within 0..255.
__m128i splat(int value) { return _mm_set1_epi8((char)value); }
// An 8x8 block stored contiguously with a row stride of 8: register i holds row 2i in its low half
// and row 2i + 1 in its high half.
struct Block8 {
  __m128i rows[4];  // two rows each
};
// Writes all 64 bytes, so dst needs room for the whole block at stride 8; load_block8 reads the
// same layout back.
void store_block8(uint8_t *dst, const Block8 &b) {
  for (int i = 0; i < 4; i++) store16(dst + 16 * i, b.rows[i]);
}
Block8 load_block8(const uint8_t *p) {
  Block8 b;
  for (int i = 0; i < 4; i++) b.rows[i] = load16(p + 16 * i);
  return b;
}
Block8 fill8(__m128i v) { return Block8{{v, v, v, v}}; }

// Rows of the horizontal prediction of eight samples p[0..7] (row y takes
// p[y]), or of p[7 - y] when reversed.
Block8 horizontal8(__m128i p, bool reversed) {
  Block8 b;
  // Register i takes p[2i] for its first row and p[2i + 1] for its second, and adding 2 to every
  // index byte moves on to the next pair. Reversed starts at 7, 6 and steps by -2, ending with 1,
  // 0 in the last register.
  __m128i index = reversed ? bytes16(7, 7, 7, 7, 7, 7, 7, 7, 6, 6, 6, 6, 6, 6, 6, 6)
                           : bytes16(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1);
  const __m128i step = _mm_set1_epi8(reversed ? -2 : 2);
  for (int i = 0; i < 4; i++) {
    b.rows[i] = _mm_shuffle_epi8(p, index);
    index = _mm_add_epi8(index, step);
  }
  return b;
}

Block8 vertical8(const uint8_t *top) {
  // The eight top samples fill both halves, so every row repeats them.
  const __m128i t = load8(top);
  return fill8(_mm_unpacklo_epi64(t, t));
}

// Plane rows from a, b, c in 16-bit lanes; the packing clips to 0..255.
void plane_rows(int a, int b, int c, int n, uint8_t *dst) {
  const int half = n / 2;
  // Lane x starts at a + 16 + b (x - half + 1) - c (half - 1), and each row adds c, so sample (x,
  // y) is (a + b (x - half + 1) + c (y - half + 1) + 16) >> 5. With n = 8, a = 4000 and b = c = 0,
  // every sample is 4016 >> 5 = 125.
  __m128i lo = _mm_add_epi16(_mm_set1_epi16((int16_t)(a + 16 - (half - 1) * (b + c))),
                             _mm_mullo_epi16(_mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7), _mm_set1_epi16((int16_t)b)));
  const __m128i step = _mm_set1_epi16((int16_t)c);
  if (n == 16) {
    // Columns 8..15 of a 16-wide row sit 8 b above columns 0..7.
    __m128i hi = _mm_add_epi16(lo, _mm_set1_epi16((int16_t)(8 * b)));
    for (int y = 0; y < 16; y++) {
      store16(dst + 16 * y, _mm_packus_epi16(_mm_srai_epi16(lo, 5), _mm_srai_epi16(hi, 5)));
      lo = _mm_add_epi16(lo, step);
      hi = _mm_add_epi16(hi, step);
    }
    return;
  }
  // For n = 8 each store packs row y and row y + 1, so lo advances two steps per pass and the rows
  // land at stride 8.
  for (int y = 0; y < 8; y += 2) {
    const __m128i next = _mm_add_epi16(lo, step);
    store16(dst + 8 * y, _mm_packus_epi16(_mm_srai_epi16(lo, 5), _mm_srai_epi16(next, 5)));
    lo = _mm_add_epi16(next, step);
  }
}

void intra_pred_16x16_plane_sse4(const uint8_t *edge, uint8_t *dst) {
  const Gradients g = plane16_gradients(edge);
  // The left column is edge[8..23] and the top row is edge[32..47], so a is 16 times the sum of
  // their last samples. The slopes scale the gradients by 5/64 with rounding.
  plane_rows(16 * (edge[23] + edge[47]), (5 * g.h + 32) >> 6, (5 * g.v + 32) >> 6, 16, dst);
}

void chroma_plane(const uint8_t *edge, uint8_t *dst) {
  const Gradients g = chroma_gradients(edge);
  // The left column is edge[8..15] and the top row is edge[24..31], so a uses their last samples.
  // The gradients scale by 34/64 for the 8-wide block.
  plane_rows(16 * (edge[15] + edge[31]), (34 * g.h + 32) >> 6, (34 * g.v + 32) >> 6, 8, dst);
}

void intra_pred_16x16_h_sse4(const uint8_t *edge, uint8_t *dst) {
  const __m128i left = load16(edge + 8), one = _mm_set1_epi8(1);
  // Row y shuffles with every index byte equal to y, which broadcasts left[y] across the row.
  __m128i index = _mm_setzero_si128();
  for (int y = 0; y < 16; y++) {
    store16(dst + 16 * y, _mm_shuffle_epi8(left, index));
    index = _mm_add_epi8(index, one);
  }
}

void intra_pred_8x8c_h_sse4(const uint8_t *edge, uint8_t *dst) { store_block8(dst, horizontal8(load8(edge + 8), false)); }
void intra_pred_8x8c_plane_sse4(const uint8_t *edge, uint8_t *dst) { chroma_plane(edge, dst); }
// The 8x8 luma edge keeps the left column bottom to top at edge[7..14], so the reversed gather
// gives row y the sample edge[14 - y].
void intra_pred_8x8_h_sse4(const uint8_t *edge, uint8_t *dst) { store_block8(dst, horizontal8(load8(edge + 7), true)); }

// Built at compile time for each mode, 16-byte chunk and source register, with -128 in the mask
// lanes that another source fills, so the shuffle zeroes them.
constexpr DirectionalMasks<8, 16> kMasks8;
constexpr DirectionalMasks<4, 16> kMasks4;

template <int N>
__m128i gather_chunk(const __m128i *taps, const DirectionalMasks<N, 16> &masks, int m, int c) {
  __m128i out = _mm_setzero_si128();
#pragma GCC unroll 4
  for (int s = 0; s < DirectionalMasks<N, 16>::kSources; s++)
    if (masks.used[m][c][s]) out = _mm_or_si128(out, _mm_shuffle_epi8(taps[s], load16(masks.mask[m][c][s])));
  return out;
}

// taps follow the source order of the masks: three-tap positions 0..15, then 16..31, then two-tap
// positions 0..15, then 16..31. Each chunk covers two rows of the block.
Block8 directional8(const __m128i taps[4], int mode) {
  Block8 b;
#pragma GCC unroll 4
  for (int c = 0; c < 4; c++) b.rows[c] = gather_chunk<8>(taps, kMasks8, mode - 3, c);
  return b;
}

template <int Mode>
void intra_pred_8x8_directional_sse4(const uint8_t *edge, uint8_t *dst) {
  __m128i taps[4];
  line_taps8(edge, taps);
  store_block8(dst, directional8(taps, Mode));
}

template <int Mode>
void intra_pred_4x4_directional_sse4(const uint8_t *left, const uint8_t *top, uint8_t *dst) {
  __m128i taps[2];
  line_taps4(left, top, taps);
  // The 4x4 block is a single 16-byte chunk, stored with a row stride of 4.
  store16(dst, gather_chunk<4>(taps, kMasks4, Mode - 3, 0));
}

// --- SAD costs ---

int sad8(const Block8 &a, const Block8 &b) {
  __m128i s = _mm_setzero_si128();
  // Each psadbw yields two partial sums, one per row, and total adds them after the loop.
  for (int i = 0; i < 4; i++) s = _mm_add_epi32(s, _mm_sad_epu8(a.rows[i], b.rows[i]));
  return total(s);
}

Block8 source8(const uint8_t *fenc) {
  Block8 b;
  // fenc has a row stride of 16 here: rows 2i and 2i + 1 start at 32i and 32i + 16, and only their
  // first eight bytes are taken.
  for (int i = 0; i < 4; i++) b.rows[i] = _mm_unpacklo_epi64(load8(fenc + 32 * i), load8(fenc + 32 * i + 16));
  return b;
}

Block8 predicted8(IntraPredFn pred, const uint8_t *edge) {
  // Modes without a register form are predicted into this buffer at stride 8 and read back in the
  // Block8 layout.
  alignas(16) uint8_t block[64];
  pred(edge, block);
  return load_block8(block);
}

void intra_sad_x3_16x16_sse4(const uint8_t *edge, const uint8_t *fenc, int32_t *scores) {
  const __m128i left = load16(edge + 8), top = load16(edge + 32), zero = _mm_setzero_si128(), one = _mm_set1_epi8(1);
  // Rounded DC of the 32 neighbours: 32 samples of 100 sum to 3200, and (3200 + 16) >> 5 = 100.
  // The largest sum, 8160, still gives 255, so the value fits a byte.
  const __m128i dc = splat((total(_mm_add_epi32(_mm_sad_epu8(left, zero), _mm_sad_epu8(top, zero))) + 16) >> 5);
  __m128i v = zero, h = zero, d = zero, index = zero;
  for (int y = 0; y < 16; y++) {
    const __m128i src = load16(fenc + 16 * y);
    v = _mm_add_epi32(v, _mm_sad_epu8(src, top));
    h = _mm_add_epi32(h, _mm_sad_epu8(src, _mm_shuffle_epi8(left, index)));
    d = _mm_add_epi32(d, _mm_sad_epu8(src, dc));
    index = _mm_add_epi8(index, one);
  }
  // The scores come in this order: vertical, horizontal, DC.
  scores[0] = total(v);
  scores[1] = total(h);
  scores[2] = total(d);
}

void intra_sad_x3_8x8c_sse4(const uint8_t *edge, const uint8_t *fenc, int32_t *scores) {
  // This variant reads fenc at stride 8. Its scores are entry 0 of the SSE2 chroma table, then
  // horizontal, then vertical.
  const Block8 src = load_block8(fenc);
  scores[0] = sad8(src, predicted8(intra_pred_8x8c_sse2[0], edge));
  scores[1] = sad8(src, horizontal8(load8(edge + 8), false));
  scores[2] = sad8(src, vertical8(edge + 24));
}

void intra_sad_x4_8x8c_sse4(const uint8_t *edge, const uint8_t *fenc, int32_t *scores) {
  // Works like the x3 variant, but reads fenc at stride 16 and adds the plane prediction as a
  // fourth score.
  const Block8 src = source8(fenc);
  scores[0] = sad8(src, predicted8(intra_pred_8x8c_sse2[0], edge));
  scores[1] = sad8(src, horizontal8(load8(edge + 8), false));
  scores[2] = sad8(src, vertical8(edge + 24));
  scores[3] = sad8(src, predicted8(chroma_plane, edge));
}

void intra_sad_x9_8x8_sse4(const uint8_t *edge, const uint8_t *fenc, int32_t *scores) {
  const Block8 src = source8(fenc);
  // Vertical uses the top row at edge[16..23], horizontal uses the reversed left column, and entry
  // 2 of the SSE2 table goes through memory.
  scores[0] = sad8(src, vertical8(edge + 16));
  scores[1] = sad8(src, horizontal8(load8(edge + 7), true));
  scores[2] = sad8(src, predicted8(intra_pred_8x8_sse2[2], edge));
  __m128i taps[4];
  // The taps are computed once and shared by the six directional scores, scores[3..8].
  line_taps8(edge, taps);
#pragma GCC unroll 6
  for (int m = 3; m <= 8; m++) scores[m] = sad8(src, directional8(taps, m));
}

// The filter over one line: out[k] = (line[k - 1] + 2 line[k] + line[k + 1]
// + 2) >> 2 lane by lane, prev and next being the line moved by one sample.
__m128i filter(__m128i prev, __m128i line, __m128i next) { return three_tap(prev, line, next); }

}  // namespace

// Left part: the line l7, l6 .. l0, corner, top[0..6] (bottom sample
// repeated before it) gives [7..15], and [6] repeats [7]. Top part: the line
// top[0..15], the above-right samples replaced by top[7] when missing, gives
// [16..31] (the last sample repeated after it), and [32] repeats [31]. Where
// the corner is missing, [14] and [16] take their own sample in its place.
void intra_8x8_filter_edge_sse4(const uint8_t *left, const uint8_t *top, int avail, int want, uint8_t *out) {
  if (want & 1) {
    // Lanes 0..7 hold left[7] down to left[0], and lanes 8..15 hold the corner and top[0..6], in
    // the order of out[7] onward.
    const __m128i line = _mm_or_si128(_mm_shuffle_epi8(load8(left), bytes16(7, 6, 5, 4, 3, 2, 1, 0, -1, -1, -1, -1, -1, -1, -1, -1)), _mm_slli_si128(load8(top - 1), 8));
    // prev repeats lane 0, so the bottom sample gives (3 l7 + l6 + 2) >> 2.
    const __m128i prev = _mm_shuffle_epi8(line, bytes16(0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14));
    __m128i f = filter(prev, line, _mm_srli_si128(line, 1));  // lane j: out[7 + j], j = 0..8
    // Without the corner (avail bit 8), out[14] uses l0 in its place: (l1 + 3 l0 + 2) >> 2.
    if (!(avail & 8)) f = _mm_insert_epi8(f, (left[0] * 3 + left[1] + 2) >> 2, 7);
    // Lane 0 is duplicated for out[6], and lanes 1..9 carry out[7..15].
    const __m128i with_6 = _mm_shuffle_epi8(f, bytes16(0, 0, 1, 2, 3, 4, 5, 6, 7, 8, -1, -1, -1, -1, -1, -1));
    // Writing eight bytes and then two stops at out[15]. This leaves out[16] onward to the top
    // part, which want may skip.
    store8(out + 6, with_6);
    // 16-bit lane 4 is bytes 8 and 9, which are out[14] and out[15] in little-endian order.
    const uint16_t last = (uint16_t)_mm_extract_epi16(with_6, 4);
    memcpy(out + 14, &last, 2);
  }
  if (want & 2) {
    __m128i line = load16(top);
    // Without the above-right samples (avail bit 4), lanes 8..15 repeat top[7].
    if (!(avail & 4)) line = _mm_shuffle_epi8(line, bytes16(0, 1, 2, 3, 4, 5, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7));
    const int corner = (avail & 8) ? top[-1] : top[0];
    // Lane 0 takes the corner. Without one it takes top[0], so out[16] = (3 top[0] + top[1] + 2)
    // >> 2.
    const __m128i prev = _mm_insert_epi8(_mm_slli_si128(line, 1), corner, 0);
    // The last lane repeats top[15], so out[31] = (top[14] + 3 top[15] + 2) >> 2.
    const __m128i next = _mm_shuffle_epi8(line, bytes16(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15));
    const __m128i f = filter(prev, line, next);  // lane x: out[16 + x]
    store8(out + 16, f);
    // Bit 4 only takes effect together with bit 2, because out[24..32] come from the same filtered
    // line.
    if (want & 4) {
      store8(out + 24, _mm_srli_si128(f, 8));
      out[32] = (uint8_t)_mm_extract_epi8(f, 15);
    }
  }
}

namespace {

void intra_pred_4x4_h_sse4(const uint8_t *left, const uint8_t *, uint8_t *dst) {
  // Each of left[0..3] fills one four-byte row; the top pointer is unused.
  store16(dst, _mm_shuffle_epi8(load4(left), bytes16(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3)));
}

}  // namespace

// The SSE2 copies and fills, the horizontal and directional modes by byte
// shuffles.
void store_intra_pred_4x4_sse4(DspFunctions *t) {
  // The SSE2 table is copied whole first and entries 1 and 3..8 are then replaced, so entries 0
  // and 2 stay SSE2.
  memcpy(t->intra_pred_4x4, intra_pred_4x4_sse2, sizeof(intra_pred_4x4_sse2));
  t->intra_pred_4x4[1] = intra_pred_4x4_h_sse4;
  t->intra_pred_4x4[3] = intra_pred_4x4_directional_sse4<3>;
  t->intra_pred_4x4[4] = intra_pred_4x4_directional_sse4<4>;
  t->intra_pred_4x4[5] = intra_pred_4x4_directional_sse4<5>;
  t->intra_pred_4x4[6] = intra_pred_4x4_directional_sse4<6>;
  t->intra_pred_4x4[7] = intra_pred_4x4_directional_sse4<7>;
  t->intra_pred_4x4[8] = intra_pred_4x4_directional_sse4<8>;
}

void setup_intra_pred_sse4(DspFunctions *t) {
  // Each memcpy overwrites its whole table, so the replacements must follow it; entries not
  // replaced keep the SSE2 kernels.
  memcpy(t->intra_pred_16x16, intra_pred_16x16_sse2, sizeof(intra_pred_16x16_sse2));
  t->intra_pred_16x16[1] = intra_pred_16x16_h_sse4;
  t->intra_pred_16x16[3] = intra_pred_16x16_plane_sse4;
  memcpy(t->intra_pred_8x8, intra_pred_8x8_sse2, sizeof(intra_pred_8x8_sse2));
  t->intra_pred_8x8[1] = intra_pred_8x8_h_sse4;
  t->intra_pred_8x8[3] = intra_pred_8x8_directional_sse4<3>;
  t->intra_pred_8x8[4] = intra_pred_8x8_directional_sse4<4>;
  t->intra_pred_8x8[5] = intra_pred_8x8_directional_sse4<5>;
  t->intra_pred_8x8[6] = intra_pred_8x8_directional_sse4<6>;
  t->intra_pred_8x8[7] = intra_pred_8x8_directional_sse4<7>;
  t->intra_pred_8x8[8] = intra_pred_8x8_directional_sse4<8>;
  store_intra_pred_4x4_sse4(t);
  memcpy(t->intra_pred_8x8c, intra_pred_8x8c_sse2, sizeof(intra_pred_8x8c_sse2));
  t->intra_pred_8x8c[1] = intra_pred_8x8c_h_sse4;
  t->intra_pred_8x8c[3] = intra_pred_8x8c_plane_sse4;
  t->intra_8x8_filter_edge = intra_8x8_filter_edge_sse4;
  t->intra_sad_x4_8x8c = intra_sad_x4_8x8c_sse4;
  // The two-score chroma cost stays SSE2.
  t->intra_sad_x2_8x8c = intra_sad_x2_8x8c_sse2;
  t->intra_sad_x3_16x16 = intra_sad_x3_16x16_sse4;
  t->intra_sad_x3_8x8c = intra_sad_x3_8x8c_sse4;
  t->intra_sad_x9_8x8 = intra_sad_x9_8x8_sse4;
}

}  // namespace oriel_ns
