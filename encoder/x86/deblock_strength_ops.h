// The boundary strengths of a macroblock's sixteen vertical and sixteen
// horizontal 4x4 edges as the SSE2 and SSE4.1 units build them: 2 where
// either block has coefficients, else 1 where the references differ or a
// vector component differs by 4 quarter samples or more, else 0. The
// vertical edges are worked out with the blocks in rows (the grid
// transposed) and turned round at the end. Each unit supplies the two steps
// its instruction sets do differently (Bytes: the absolute value of signed
// bytes and the 4x4 byte transpose). The functions are static: each unit
// compiles its own copy.
#ifndef ORIEL_X86_DEBLOCK_STRENGTH_OPS_H
#define ORIEL_X86_DEBLOCK_STRENGTH_OPS_H

#include <emmintrin.h>

#include <cstdint>

#include "x86/vector_io.h"

namespace oriel_ns {

// The grids are 5 rows of 8 cells: row 0 and column 0 the neighbours.
static inline const uint8_t *mv_cell(const int16_t mv[40][2], int row, int col) {
  return reinterpret_cast<const uint8_t *>(mv[8 * row + col]);
}
static inline const uint8_t *ref_cell(const int8_t ref[40], int row, int col) {
  return reinterpret_cast<const uint8_t *>(ref + 8 * row + col);
}

// The 60-bit grid of 2-bit nonzero codes, row r in bits 12r .. 12r + 11.
static inline uint64_t nonzero_grid(const uint32_t nnz[2]) { return nnz[0] | static_cast<uint64_t>(nnz[1]) << 32; }

// Four 8-bit slices of a grid, four cells from (first_row + i, first_col) in
// byte i.
static inline uint32_t grid_slices(uint64_t grid, int first_row, int first_col) {
  uint32_t slices = 0;
  for (int i = 0; i < 4; i++)
    slices |= static_cast<uint32_t>((grid >> (12 * (first_row + i) + 2 * first_col)) & 0xff) << (8 * i);
  return slices;
}

// Codes of the blocks on either side of each edge: an edge's cell of
// `horizontal` ORs the cell below into it, of `vertical` the cell to the right.
static inline uint64_t grid_above_or_below(uint64_t grid) { return grid | grid >> 12; }
static inline uint64_t grid_left_or_right(uint64_t grid) { return grid | grid >> 2; }

// 2 in byte 4i + j where 2-bit field j of slice byte i is nonzero, else 0.
static inline __m128i coded_strengths(uint32_t slices) {
  __m128i v = _mm_cvtsi32_si128(static_cast<int32_t>(slices));
  v = _mm_unpacklo_epi8(v, v);
  v = _mm_unpacklo_epi16(v, v);
  v = _mm_and_si128(v, _mm_set1_epi32(static_cast<int32_t>(0xc0300c03)));
  v = _mm_min_epu8(v, _mm_set1_epi8(1));
  return _mm_add_epi8(v, v);
}

// Nonzero in byte 4i + j where block j of pair i has vector components 4
// apart or more; d[i] holds the componentwise differences of pair i.
template <typename Bytes>
static inline __m128i vector_steps(const __m128i d[4]) {
  // Saturated differences keep their side of +-4 through the narrowing.
  __m128i a = Bytes::abs(_mm_packs_epi16(d[0], d[1])), b = Bytes::abs(_mm_packs_epi16(d[2], d[3]));
  a = _mm_subs_epu8(a, _mm_set1_epi8(3));
  b = _mm_subs_epu8(b, _mm_set1_epi8(3));
  const __m128i low = _mm_set1_epi16(0xff);
  a = _mm_and_si128(_mm_or_si128(a, _mm_srli_epi16(a, 8)), low);
  b = _mm_and_si128(_mm_or_si128(b, _mm_srli_epi16(b, 8)), low);
  return _mm_packus_epi16(a, b);
}

static inline __m128i gather4(const uint8_t *a, const uint8_t *b, const uint8_t *c, const uint8_t *d) {
  return _mm_unpacklo_epi64(_mm_unpacklo_epi32(load4(a), load4(b)), _mm_unpacklo_epi32(load4(c), load4(d)));
}

// Strengths of four edge rows of four blocks: block j of row i is
// (q_row + i, q_col + j) against (p_row + i, p_col + j).
template <typename Bytes>
static inline __m128i edge_strengths(const int8_t ref[40], const int16_t mv[40][2], int q_row, int q_col, int p_row,
                                     int p_col, uint32_t coded_slices) {
  __m128i d[4];
  for (int i = 0; i < 4; i++)
    d[i] = _mm_subs_epi16(load16(mv_cell(mv, q_row + i, q_col)), load16(mv_cell(mv, p_row + i, p_col)));
  const __m128i q_refs = gather4(ref_cell(ref, q_row, q_col), ref_cell(ref, q_row + 1, q_col),
                                 ref_cell(ref, q_row + 2, q_col), ref_cell(ref, q_row + 3, q_col));
  const __m128i p_refs = gather4(ref_cell(ref, p_row, p_col), ref_cell(ref, p_row + 1, p_col),
                                 ref_cell(ref, p_row + 2, p_col), ref_cell(ref, p_row + 3, p_col));
  const __m128i motion = _mm_or_si128(vector_steps<Bytes>(d), _mm_xor_si128(q_refs, p_refs));
  const __m128i strengths = _mm_min_epu8(motion, _mm_set1_epi8(1));
  return coded_slices ? _mm_max_epu8(strengths, coded_strengths(coded_slices)) : strengths;
}

template <typename Bytes>
static inline void deblock_strength_bytes(uint8_t bs[2][16], const uint32_t nnz[2], const int8_t ref[40],
                                          const int16_t mv[40][2]) {
  const uint64_t grid = nonzero_grid(nnz);
  const bool coded = grid != 0;
  // Vertical edge e of block row k: cell (1 + k, 1 + e) against (1 + k, e),
  // worked out at byte 4k + e.
  const __m128i vertical =
      edge_strengths<Bytes>(ref, mv, 1, 1, 1, 0, coded ? grid_slices(grid_left_or_right(grid), 1, 0) : 0);
  // Horizontal edge e of block column k: cell (1 + e, 1 + k) against (e, 1 + k).
  const __m128i horizontal =
      edge_strengths<Bytes>(ref, mv, 1, 1, 0, 1, coded ? grid_slices(grid_above_or_below(grid), 0, 1) : 0);
  store16(bs[0], Bytes::transpose_4x4(vertical));
  store16(bs[1], horizontal);
}

}  // namespace oriel_ns

#endif
