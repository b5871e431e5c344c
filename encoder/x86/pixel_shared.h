// Pixel-metric kernel bodies that several layers share. Each layer's unit
// includes this header and compiles them with its own instruction-set flags:
// the SSE2 unit gets the SSE2 forms, the SSE4.1 and AVX2 units the forms the
// byte multiply-add, 16-bit absolute value and word blends allow (chosen
// below by the compiler's instruction-set macros). Everything sits in an
// anonymous namespace, so every unit keeps its own copies: no instance is a
// weak symbol that the linker could take from a newer layer.
//
// Value bounds that keep 16-bit lanes exact with 8-bit samples: a 4x4
// Hadamard coefficient is at most 4080, an 8x8 one 16320; half the absolute
// sum of a coefficient pair, max(|a|, |b|), at most 2040 (4x4) or 8160
// (8x8); byte difference sums of a 16x16 block at most 32640 per half.
#ifndef ORIEL_X86_PIXEL_SHARED_H
#define ORIEL_X86_PIXEL_SHARED_H

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "common/dsp.h"
#include "x86/lane_ops.h"
#include "x86/pixel_kernels.h"
#include "x86/vector_io.h"

namespace oriel_ns {
namespace {

// Rows of a W-wide block that fill one register: one row of 16 samples,
// two of 8 or four of 4, reading exactly their samples.
constexpr int rows_per_register(int width) { return 16 / width; }
template <int W>
__m128i load_rows(const uint8_t *p, int stride) {
  if constexpr (W == 16) {
    return load16(p);
  } else if constexpr (W == 8) {
    return _mm_unpacklo_epi64(load8(p), load8(p + stride));
  } else {
    const __m128i r01 = _mm_unpacklo_epi32(load4(p), load4(p + stride));
    const __m128i r23 = _mm_unpacklo_epi32(load4(p + 2 * stride), load4(p + 3 * stride));
    return _mm_unpacklo_epi64(r01, r23);
  }
}

// The same at a stride known at compile time: rows of a packed block are
// one 16-byte load.
template <int W, int Stride>
__m128i load_rows(const uint8_t *p) {
  if constexpr (W == Stride)
    return load16(p);
  else
    return load_rows<W>(p, Stride);
}

// Total of a byte difference sum (one partial sum per 64-bit half).
inline int sad_total(__m128i s) { return _mm_cvtsi128_si32(_mm_add_epi32(s, _mm_unpackhi_epi64(s, s))); }
inline int sum32(__m128i v) {
  v = _mm_add_epi32(v, _mm_unpackhi_epi64(v, v));
  return _mm_cvtsi128_si32(_mm_add_epi32(v, _mm_shuffle_epi32(v, 1)));
}
inline __m128i widen_sum16(__m128i v) { return _mm_madd_epi16(v, _mm_set1_epi16(1)); }
// Sum of eight 16-bit lanes, each below 32768.
inline int sum16(__m128i v) { return sum32(widen_sum16(v)); }

#if defined(__SSE4_1__)
// Word 2k: max(a[2k], a[2k + 1]); word 2k + 1: max(b[2k], b[2k + 1]).
inline __m128i max_of_pairs(__m128i a, __m128i b) {
  return _mm_max_epi16(_mm_blend_epi16(a, _mm_slli_epi32(b, 16), 0xAA),
                       _mm_blend_epi16(_mm_srli_epi32(a, 16), b, 0xAA));
}
#endif
#if defined(__AVX2__)
inline __m256i widen_sum16(__m256i v) { return _mm256_madd_epi16(v, _mm256_set1_epi16(1)); }
inline __m256i max_of_pairs(__m256i a, __m256i b) {
  return _mm256_max_epi16(_mm256_blend_epi16(a, _mm256_slli_epi32(b, 16), 0xAA),
                          _mm256_blend_epi16(_mm256_srli_epi32(a, 16), b, 0xAA));
}
#endif

// a, b <- a + b, a - b.
template <typename V>
void butterfly(V &a, V &b) {
  const V sum = add16(a, b);
  b = sub16(a, b);
  a = sum;
}

// ---- Copies ----

template <int W, int H>
void copy_xmm(uint8_t *dst, int dst_stride, const uint8_t *src, int src_stride) {
  for (int y = 0; y < H; y++, dst += dst_stride, src += src_stride) {
    if constexpr (W == 16)
      store16(dst, load16(src));
    else if constexpr (W == 8)
      store8(dst, load8(src));
    else
      memcpy(dst, src, 4);
  }
}

// Byte `last` of every row gathered into one register by interleaving rows
// in pairs, quadruples and octets: row y's byte ends in byte y. The rows
// hold 16 samples (last = 15) or 8 samples in their low half (last = 7).
template <int N>
__m128i right_column(const __m128i *row) {
  __m128i pair[N / 2], quad[N / 4], octet[N / 8];
  for (int i = 0; i < N / 2; i++)
    pair[i] = N == 16 ? _mm_unpackhi_epi8(row[2 * i], row[2 * i + 1]) : _mm_unpacklo_epi8(row[2 * i], row[2 * i + 1]);
  for (int i = 0; i < N / 4; i++) quad[i] = _mm_unpackhi_epi16(pair[2 * i], pair[2 * i + 1]);
  for (int i = 0; i < N / 8; i++) octet[i] = _mm_unpackhi_epi32(quad[2 * i], quad[2 * i + 1]);
  if constexpr (N == 16)
    return _mm_unpackhi_epi64(octet[0], octet[1]);
  else
    return _mm_unpackhi_epi64(octet[0], octet[0]);
}

// Copies an N x N block, then its right column and (with a bottom row
// array) its bottom row.
template <int N>
void copy_save_edges_xmm(uint8_t *dst, int dst_stride, const uint8_t *src, int src_stride, uint8_t *right_col,
                         uint8_t *bottom_row) {
  const auto store = [](uint8_t *p, __m128i v) {
    if constexpr (N == 16)
      store16(p, v);
    else
      store8(p, v);
  };
  __m128i row[N];
  for (int y = 0; y < N; y++) {
    row[y] = N == 16 ? load16(src + y * src_stride) : load8(src + y * src_stride);
    store(dst + y * dst_stride, row[y]);
  }
  store(right_col, right_column<N>(row));
  if (bottom_row) store(bottom_row, row[N - 1]);
}
inline void copy_8x8_to_stride16_xmm(uint8_t *dst, const uint8_t *src, int src_stride, uint8_t *right_col) {
  copy_save_edges_xmm<8>(dst, 16, src, src_stride, right_col, nullptr);
}

// ---- Sums of absolute and squared differences ----

// op(rows of pix1, rows of pix2) summed in 32-bit lanes over a W x H block
// pair, a register of rows at a time.
template <int W, int H, typename Op>
__m128i accumulate_rows(const uint8_t *pix1, int stride1, const uint8_t *pix2, int stride2, Op op) {
  constexpr int R = rows_per_register(W);
  __m128i sum = _mm_setzero_si128();
  // Unrolled in full, the sums get regrouped into a tree that spills.
#pragma GCC unroll 4
  for (int y = 0; y < H; y += R)
    sum = _mm_add_epi32(sum, op(load_rows<W>(pix1 + y * stride1, stride1), load_rows<W>(pix2 + y * stride2, stride2)));
  return sum;
}

template <int W, int H>
int sad_xmm(const uint8_t *pix1, int stride1, const uint8_t *pix2, int stride2) {
  return sad_total(
      accumulate_rows<W, H>(pix1, stride1, pix2, stride2, [](__m128i a, __m128i b) { return _mm_sad_epu8(a, b); }));
}

// The N totals as 32-bit scores: four with one store, three one by one.
template <int N>
void store_scores(int32_t *scores, const __m128i *sum) {
  if constexpr (N == 4) {
    const __m128 s01 = _mm_castsi128_ps(
        _mm_add_epi32(_mm_unpacklo_epi64(sum[0], sum[1]), _mm_unpackhi_epi64(sum[0], sum[1])));
    const __m128 s23 = _mm_castsi128_ps(
        _mm_add_epi32(_mm_unpacklo_epi64(sum[2], sum[3]), _mm_unpackhi_epi64(sum[2], sum[3])));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(scores),
                     _mm_castps_si128(_mm_shuffle_ps(s01, s23, _MM_SHUFFLE(2, 0, 2, 0))));
  } else {
    for (int i = 0; i < N; i++) scores[i] = sad_total(sum[i]);
  }
}

// SADs of the source (at FencStride) against N references at one stride;
// each source row is loaded once for all references.
template <int N, int W, int H, int FencStride>
void sad_refs_xmm(const uint8_t *fenc, const uint8_t *const *ref, int stride, int32_t *scores) {
  constexpr int R = rows_per_register(W);
  __m128i sum[N];
  for (int i = 0; i < N; i++) sum[i] = _mm_setzero_si128();
#pragma GCC unroll 4
  for (int y = 0; y < H; y += R) {
    const __m128i f = load_rows<W, FencStride>(fenc + y * FencStride);
    for (int i = 0; i < N; i++)
      sum[i] = _mm_add_epi32(sum[i], _mm_sad_epu8(f, load_rows<W>(ref[i] + y * stride, stride)));
  }
  store_scores<N>(scores, sum);
}
template <int W, int H, int FencStride = 16>
void sad_x4_xmm(const uint8_t *fenc, const uint8_t *ref0, const uint8_t *ref1, const uint8_t *ref2,
                const uint8_t *ref3, int stride, int32_t *scores) {
  const uint8_t *const ref[4] = {ref0, ref1, ref2, ref3};
  sad_refs_xmm<4, W, H, FencStride>(fenc, ref, stride, scores);
}
template <int W, int H, int FencStride = 16>
void sad_x3_xmm(const uint8_t *fenc, const uint8_t *ref0, const uint8_t *ref1, const uint8_t *ref2, int stride,
                int32_t *scores) {
  const uint8_t *const ref[3] = {ref0, ref1, ref2};
  sad_refs_xmm<3, W, H, FencStride>(fenc, ref, stride, scores);
}

// A packed 8x8 block is four rows of 16 contiguous bytes; both strides are
// taken as 8 whatever the caller passes.
inline int sad_8x8_packed_xmm(const uint8_t *pix1, int, const uint8_t *pix2, int) {
  return sad_xmm<16, 4>(pix1, 16, pix2, 16);
}
inline int sad_16x16_fenc_xmm(const uint8_t *fenc, int, const uint8_t *pix, int stride) {
  return sad_xmm<16, 16>(fenc, 16, pix, stride);
}
inline int sad_chroma_8x8_xmm(const uint8_t *fenc_u, const uint8_t *fenc_v, const uint8_t *ref_u,
                              const uint8_t *ref_v, int ref_stride) {
  __m128i sum = _mm_setzero_si128();
  for (int y = 0; y < 8; y += 2)
    sum = _mm_add_epi32(_mm_add_epi32(sum, _mm_sad_epu8(load_rows<8, 8>(fenc_u + 8 * y),
                                                        load_rows<8>(ref_u + y * ref_stride, ref_stride))),
                        _mm_sad_epu8(load_rows<8, 8>(fenc_v + 8 * y), load_rows<8>(ref_v + y * ref_stride, ref_stride)));
  return sad_total(sum);
}
inline int sad_chroma_8x8_packed_xmm(const uint8_t *a_u, const uint8_t *a_v, const uint8_t *b_u,
                                     const uint8_t *b_v) {
  return sad_8x8_packed_xmm(a_u, 8, b_u, 8) + sad_8x8_packed_xmm(a_v, 8, b_v, 8);
}

// Squares of the byte differences of two registers, summed in pairs into
// four 32-bit lanes.
inline __m128i squared_differences(__m128i a, __m128i b) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = _mm_sub_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
  const __m128i hi = _mm_sub_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
  return _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi));
}
template <int W, int H>
int ssd_xmm(const uint8_t *pix1, int stride1, const uint8_t *pix2, int stride2) {
  return sum32(accumulate_rows<W, H>(pix1, stride1, pix2, stride2, squared_differences));
}
inline int ssd_chroma_8x8_xmm(const uint8_t *a_u, const uint8_t *a_v, const uint8_t *b_u, const uint8_t *b_v) {
  return ssd_xmm<16, 4>(a_u, 16, b_u, 16) + ssd_xmm<16, 4>(a_v, 16, b_v, 16);
}
// a_u and a_v at stride 4 (16 contiguous bytes), b_u and b_v at stride 8.
inline int ssd_chroma_4x4_xmm(const uint8_t *a_u, const uint8_t *a_v, const uint8_t *b_u, const uint8_t *b_v) {
  return sum32(_mm_add_epi32(squared_differences(load16(a_u), load_rows<4>(b_u, 8)),
                             squared_differences(load16(a_v), load_rows<4>(b_v, 8))));
}

// Block statistics at stride 16. The mean argument is taken modulo 256; the
// encoder passes the block's mean, 0 to 255, where the result is exact.
template <int N>
int mad_xmm(const uint8_t *pix, int mean) {
  const __m128i m = _mm_set1_epi8(static_cast<char>(mean));
  // One block: the second operand is the first again, and unused.
  const __m128i sum = accumulate_rows<N, N>(pix, 16, pix, 16, [m](__m128i a, __m128i) { return _mm_sad_epu8(a, m); });
  return sad_total(sum) >> (N == 16 ? 8 : 6);
}
template <int N>
int mean_xmm(const uint8_t *pix) {
  return mad_xmm<N>(pix, 0);
}

// ---- Hadamard costs (SATD over 4x4 transforms) ----
//
// The tile is an 8x4 area, two 4x4 blocks side by side, given as four row
// registers of each block (row8 below). It returns, spread over eight 16-bit
// lanes, half the sum of the absolute Hadamard coefficients of a - b; the
// last butterfly stage is never formed: |x + y| + |x - y| = 2 max(|x|, |y|).

#if defined(__SSE4_1__)

// A row of 8 samples in both halves of a register, the form of the byte
// multiply-add that makes the first horizontal butterfly.
inline __m128i row8(const uint8_t *p) { return _mm_shuffle_epi32(load8(p), _MM_SHUFFLE(1, 0, 1, 0)); }

// Rows whose first horizontal stage is done (adjacent words are the two
// halves of a 4-sample row): the two vertical stages and the folded last one.
template <typename V>
V satd_finish(V d[4]) {
  butterfly(d[0], d[1]);
  butterfly(d[2], d[3]);
  butterfly(d[0], d[2]);
  butterfly(d[1], d[3]);
  return add16(max_of_pairs(abs16(d[0]), abs16(d[1])), max_of_pairs(abs16(d[2]), abs16(d[3])));
}

// Pair sums of the row's 8 samples in words 0..3, pair differences in 4..7.
inline __m128i first_stage_8(__m128i row) {
  return _mm_maddubs_epi16(row, _mm_setr_epi8(1, 1, 1, 1, 1, 1, 1, 1, 1, -1, 1, -1, 1, -1, 1, -1));
}
inline __m128i satd_tile(const __m128i *a, const __m128i *b) {
  __m128i d[4];
  for (int r = 0; r < 4; r++) d[r] = sub16(first_stage_8(a[r]), first_stage_8(b[r]));
  return satd_finish(d);
}

// Rows 0 and 1 (or 2 and 3) of a 4x4 block as row, row, next row, next row;
// the multiply-add then gives each row's sums and differences in 4 words.
inline __m128i rows4_repeated(const uint8_t *p, int stride) {
  return _mm_shuffle_epi32(_mm_unpacklo_epi32(load4(p), load4(p + stride)), _MM_SHUFFLE(1, 1, 0, 0));
}
inline __m128i first_stage_4(__m128i rows) {
  return _mm_maddubs_epi16(rows, _mm_setr_epi8(1, 1, 1, 1, 1, -1, 1, -1, 1, 1, 1, 1, 1, -1, 1, -1));
}
// Maxima of a 4x4 block given as two repeated row pairs after the first
// stage (rows 0 | 1 and rows 2 | 3).
inline __m128i satd_4x4_maxima(__m128i r01, __m128i r23) {
  __m128i s = add16(r01, r23), d = sub16(r01, r23);
  __m128i p = lo64(s, d), q = hi64(s, d);
  butterfly(p, q);
  return max_of_pairs(abs16(p), abs16(q));
}
inline int satd_4x4_xmm(const uint8_t *pix1, int stride1, const uint8_t *pix2, int stride2) {
  const __m128i r01 = sub16(first_stage_4(rows4_repeated(pix1, stride1)), first_stage_4(rows4_repeated(pix2, stride2)));
  const __m128i r23 = sub16(first_stage_4(rows4_repeated(pix1 + 2 * stride1, stride1)),
                            first_stage_4(rows4_repeated(pix2 + 2 * stride2, stride2)));
  return sum16(satd_4x4_maxima(r01, r23));
}

#else  // SSE2

// The tile uses the low 8 bytes of each row register.
inline __m128i row8(const uint8_t *p) { return load8(p); }

// Differences widened to 16 bits, the vertical stages, a transpose of each
// 4x4 block so that its columns lie across the four registers, and the
// first horizontal stage.
inline __m128i satd_tile(const __m128i *a, const __m128i *b) {
  const __m128i zero = _mm_setzero_si128();
  __m128i d[4];
  for (int r = 0; r < 4; r++) d[r] = sub16(_mm_unpacklo_epi8(a[r], zero), _mm_unpacklo_epi8(b[r], zero));
  butterfly(d[0], d[1]);
  butterfly(d[2], d[3]);
  butterfly(d[0], d[2]);
  butterfly(d[1], d[3]);
  const __m128i t0 = lo16(d[0], d[1]), t1 = hi16(d[0], d[1]), t2 = lo16(d[2], d[3]), t3 = hi16(d[2], d[3]);
  const __m128i u0 = lo32(t0, t2), u1 = hi32(t0, t2), u2 = lo32(t1, t3), u3 = hi32(t1, t3);
  __m128i c0 = lo64(u0, u2), c1 = hi64(u0, u2), c2 = lo64(u1, u3), c3 = hi64(u1, u3);
  butterfly(c0, c1);
  butterfly(c2, c3);
  return add16(max16(abs16(c0), abs16(c2)), max16(abs16(c1), abs16(c3)));
}

// A 4x4 block is the left half of a tile whose right half is empty.
inline int satd_4x4_xmm(const uint8_t *pix1, int stride1, const uint8_t *pix2, int stride2) {
  __m128i a[4], b[4];
  for (int r = 0; r < 4; r++) {
    a[r] = load4(pix1 + r * stride1);
    b[r] = load4(pix2 + r * stride2);
  }
  return sum16(satd_tile(a, b));
}

#endif

// At most eight tiles per block keep every lane below 32768.
template <int W, int H>
int satd_xmm(const uint8_t *pix1, int stride1, const uint8_t *pix2, int stride2) {
  __m128i sum = _mm_setzero_si128();
  for (int y = 0; y < H; y += 4)
    for (int x = 0; x < W; x += 8) {
      __m128i a[4], b[4];
      for (int r = 0; r < 4; r++) {
        a[r] = row8(pix1 + (y + r) * stride1 + x);
        b[r] = row8(pix2 + (y + r) * stride2 + x);
      }
      sum = add16(sum, satd_tile(a, b));
    }
  return sum16(sum);
}

// 4x8: rows y and y + 4 side by side make one 8x4 tile.
inline __m128i rows_4_apart(const uint8_t *p, int stride) {
  const __m128i r = _mm_unpacklo_epi32(load4(p), load4(p + 4 * stride));
#if defined(__SSE4_1__)
  return _mm_unpacklo_epi64(r, r);
#else
  return r;
#endif
}
inline int satd_4x8_xmm(const uint8_t *pix1, int stride1, const uint8_t *pix2, int stride2) {
  __m128i a[4], b[4];
  for (int r = 0; r < 4; r++) {
    a[r] = rows_4_apart(pix1 + r * stride1, stride1);
    b[r] = rows_4_apart(pix2 + r * stride2, stride2);
  }
  return sum16(satd_tile(a, b));
}

// ---- Per-4x4 metrics (grids) ----

// Sums of a tile's two 4x4 blocks: the left one in 32-bit word 0, the
// right one in word 1.
inline __m128i tile_block_sums(__m128i tile) {
  const __m128i m = widen_sum16(tile);
#if defined(__SSE4_1__)
  // Words 0, 1, 4 and 5 of the tile belong to the left block.
  return _mm_add_epi32(m, _mm_unpackhi_epi64(m, m));
#else
  // Words 0..3 belong to the left block.
  return _mm_shuffle_epi32(_mm_add_epi32(m, _mm_srli_si128(m, 4)), _MM_SHUFFLE(3, 3, 2, 0));
#endif
}

// The second block's rows come from pred_row(y, x), row8's form of the 8
// samples at row y, column x (W >= 8).
template <int W, int H, typename PredRow>
int satd_grid_rows(const uint8_t *pix1, int stride1, PredRow pred_row, uint16_t *out, int out_stride) {
  __m128i total = _mm_setzero_si128();
  for (int y = 0; y < H; y += 4, out += out_stride) {
    __m128i band[W / 8];
    for (int x = 0; x < W; x += 8) {
      __m128i a[4], b[4];
      for (int r = 0; r < 4; r++) {
        a[r] = row8(pix1 + (y + r) * stride1 + x);
        b[r] = pred_row(y + r, x);
      }
      band[x / 8] = tile_block_sums(satd_tile(a, b));
    }
    __m128i sums;
    if constexpr (W == 16)
      sums = _mm_unpacklo_epi64(band[0], band[1]);
    else
      sums = _mm_move_epi64(band[0]);
    total = _mm_add_epi32(total, sums);
    // Each value is at most 32640: the signed pack is exact.
    const __m128i packed = _mm_packs_epi32(sums, sums);
    if constexpr (W == 16)
      _mm_storel_epi64(reinterpret_cast<__m128i *>(out), packed);
    else
      store4(out, packed);
  }
  return sum32(total);
}

template <int W, int H>
int satd_grid_xmm(const uint8_t *pix1, int stride1, const uint8_t *pix2, int stride2, uint16_t *out,
                  int out_stride) {
  if constexpr (W == 4) {
    int sum = 0;
    for (int y = 0; y < H; y += 4) {
      const int v = satd_4x4_xmm(pix1 + y * stride1, stride1, pix2 + y * stride2, stride2);
      out[y / 4 * out_stride] = static_cast<uint16_t>(v);
      sum += v;
    }
    return sum;
  } else {
    return satd_grid_rows<W, H>(
        pix1, stride1, [&](int y, int x) { return row8(pix2 + y * stride2 + x); }, out, out_stride);
  }
}

// The same against the rounded average of two references, never stored
// (4-wide blocks: four rows at a time).
template <int W, int H>
int satd_avg_grid_xmm(const uint8_t *fenc, const uint8_t *ref1, const uint8_t *ref2, int stride, uint16_t *out,
                      int out_stride) {
  if constexpr (W == 4) {
    int sum = 0;
    for (int y = 0; y < H; y += 4) {
      alignas(16) uint8_t pred[16];
      store16(pred, _mm_avg_epu8(load_rows<4>(ref1 + y * stride, stride), load_rows<4>(ref2 + y * stride, stride)));
      const int v = satd_4x4_xmm(fenc + 16 * y, 16, pred, 4);
      out[y / 4 * out_stride] = static_cast<uint16_t>(v);
      sum += v;
    }
    return sum;
  } else {
    return satd_grid_rows<W, H>(
        fenc, 16,
        [&](int y, int x) {
          return _mm_avg_epu8(row8(ref1 + y * stride + x), row8(ref2 + y * stride + x));
        },
        out, out_stride);
  }
}

template <int W, int H>
int sad_grid_xmm(const uint8_t *pix1, int stride1, const uint8_t *pix2, int stride2, uint16_t *out,
                 int out_stride) {
  int sum = 0;
  for (int y = 0; y < H; y += 4)
    for (int x = 0; x < W; x += 4) {
      const int v = sad_total(
          _mm_sad_epu8(load_rows<4>(pix1 + y * stride1 + x, stride1), load_rows<4>(pix2 + y * stride2 + x, stride2)));
      out[y / 4 * out_stride + x / 4] = static_cast<uint16_t>(v);
      sum += v;
    }
  return sum;
}

// ---- SA8D (8x8 Hadamard) ----

// Columns of the eight rows (one 8x8 block per 16-byte lane) across the
// registers.
template <typename V>
void transpose_8x8(V *v) {
  V t[8], u[8];
  for (int i = 0; i < 4; i++) {
    t[2 * i] = lo16(v[2 * i], v[2 * i + 1]);
    t[2 * i + 1] = hi16(v[2 * i], v[2 * i + 1]);
  }
  for (int i = 0; i < 8; i += 4) {
    u[i] = lo32(t[i], t[i + 2]);
    u[i + 1] = hi32(t[i], t[i + 2]);
    u[i + 2] = lo32(t[i + 1], t[i + 3]);
    u[i + 3] = hi32(t[i + 1], t[i + 3]);
  }
  for (int i = 0; i < 4; i++) {
    v[2 * i] = lo64(u[i], u[i + 4]);
    v[2 * i + 1] = hi64(u[i], u[i + 4]);
  }
}

// Half the sum of the absolute 8x8 Hadamard coefficients of eight rows of
// 16-bit differences, as 32-bit partial sums: three butterfly stages down the
// rows, a transpose, two along them and the third folded into maxima.
template <typename V>
V sa8d_half_sums(V *v) {
  for (int pass = 0; pass < 2; pass++) {
    for (int i = 0; i < 8; i += 2) butterfly(v[i], v[i + 1]);
    for (int i = 0; i < 8; i += 4) {
      butterfly(v[i], v[i + 2]);
      butterfly(v[i + 1], v[i + 3]);
    }
    if (pass == 0) {
      for (int i = 0; i < 4; i++) butterfly(v[i], v[i + 4]);
      transpose_8x8(v);
    }
  }
  const V m01 = add16(max16(abs16(v[0]), abs16(v[4])), max16(abs16(v[1]), abs16(v[5])));
  const V m23 = add16(max16(abs16(v[2]), abs16(v[6])), max16(abs16(v[3]), abs16(v[7])));
  return add16(m01, m23);  // at most 4 x 8160 per lane
}

inline __m128i sa8d_8x8_core(const uint8_t *pix1, int stride1, const uint8_t *pix2, int stride2) {
  const __m128i zero = _mm_setzero_si128();
  __m128i v[8];
  for (int r = 0; r < 8; r++)
    v[r] = sub16(_mm_unpacklo_epi8(load8(pix1 + r * stride1), zero), _mm_unpacklo_epi8(load8(pix2 + r * stride2), zero));
  return widen_sum16(sa8d_half_sums(v));
}
// With S the absolute coefficient sum and H = S / 2: (S + 2) >> 2 = (H + 1) >> 1.
inline int sa8d_8x8_xmm(const uint8_t *pix1, int stride1, const uint8_t *pix2, int stride2) {
  return (sum32(sa8d_8x8_core(pix1, stride1, pix2, stride2)) + 1) >> 1;
}
inline int sa8d_16x16_xmm(const uint8_t *pix1, int stride1, const uint8_t *pix2, int stride2) {
  __m128i sum = _mm_setzero_si128();
  for (int y = 0; y < 16; y += 8)
    for (int x = 0; x < 16; x += 8)
      sum = _mm_add_epi32(sum, sa8d_8x8_core(pix1 + y * stride1 + x, stride1, pix2 + y * stride2 + x, stride2));
  return (sum32(sum) + 1) >> 1;
}

// ---- Intra costs: SATD against predictions built in registers ----

inline int byte_sum16(const uint8_t *p) { return sad_total(_mm_sad_epu8(load16(p), _mm_setzero_si128())); }

// SATD of the 16x16 source against the prediction whose row registers
// pred(y, x) gives (row y, columns x .. x + 7).
template <typename Pred>
int satd_16x16_against(const uint8_t *fenc, int stride, Pred pred) {
  __m128i sum = _mm_setzero_si128();
  for (int y = 0; y < 16; y += 4)
    for (int x = 0; x < 16; x += 8) {
      __m128i a[4], b[4];
      for (int r = 0; r < 4; r++) {
        a[r] = row8(fenc + (y + r) * stride + x);
        b[r] = pred(y + r, x);
      }
      sum = add16(sum, satd_tile(a, b));
    }
  return sum16(sum);
}

// The 16x16 modes in table order: V, H, DC, (plane), DC-left, DC-top, DC-128.
// The edge holds the left column at [8..23] and the top row at [32..47].
// The flat modes' value reads only the edge bytes its mode needs.
template <int Mode>
int intra_16x16_flat_value(const uint8_t *edge) {
  if constexpr (Mode == 2) return (byte_sum16(edge + 8) + byte_sum16(edge + 32) + 16) >> 5;
  if constexpr (Mode == 4) return (byte_sum16(edge + 8) + 8) >> 4;
  if constexpr (Mode == 5) return (byte_sum16(edge + 32) + 8) >> 4;
  return 128;
}
template <int Mode>
int intra_satd_16x16_xmm(const uint8_t *fenc, int stride, const uint8_t *edge) {
  if constexpr (Mode == 0) {
    return satd_16x16_against(fenc, stride, [edge](int, int x) { return row8(edge + 32 + x); });
  } else if constexpr (Mode == 1) {
    return satd_16x16_against(fenc, stride, [edge](int y, int) { return _mm_set1_epi8(static_cast<char>(edge[8 + y])); });
  } else {
    const __m128i flat = _mm_set1_epi8(static_cast<char>(intra_16x16_flat_value<Mode>(edge)));
    return satd_16x16_against(fenc, stride, [flat](int, int) { return flat; });
  }
}

// SATD of an 8x8 source (as row registers) against a prediction.
inline int satd_8x8_rows(const __m128i *a, const __m128i *b) {
  return sum16(add16(satd_tile(a, b), satd_tile(a + 4, b + 4)));
}

// The rows of the chroma DC prediction (left[0..7] top to bottom, top[0..7])
// as row registers: rows 0..3 in half[0], rows 4..7 in half[1], each the
// left quadrant's value in 4 samples and the right one's in 4, twice.
inline void chroma_dc_rows(const uint8_t *left, const uint8_t *top, __m128i *half) {
  const int l0 = left[0] + left[1] + left[2] + left[3], l1 = left[4] + left[5] + left[6] + left[7];
  const int t0 = top[0] + top[1] + top[2] + top[3], t1 = top[4] + top[5] + top[6] + top[7];
  const auto quadrants = [](int l, int r) {
    return _mm_unpacklo_epi32(_mm_set1_epi8(static_cast<char>(l)), _mm_set1_epi8(static_cast<char>(r)));
  };
  half[0] = quadrants((t0 + l0 + 4) >> 3, (t1 + 2) >> 2);
  half[1] = quadrants((l1 + 2) >> 2, (t1 + l1 + 4) >> 3);
}

// Chroma DC, H and V costs.
inline void intra_satd_x3_8x8c_xmm(const uint8_t *left, const uint8_t *top, const uint8_t *fenc, int stride,
                                   int32_t *scores) {
  __m128i a[8], b[8], dc[2];
  for (int r = 0; r < 8; r++) a[r] = row8(fenc + r * stride);
  chroma_dc_rows(left, top, dc);
  for (int r = 0; r < 8; r++) b[r] = dc[r / 4];
  scores[0] = satd_8x8_rows(a, b);
  for (int r = 0; r < 8; r++) b[r] = _mm_set1_epi8(static_cast<char>(left[r]));
  scores[1] = satd_8x8_rows(a, b);
  const __m128i v = row8(top);
  for (int r = 0; r < 8; r++) b[r] = v;
  scores[2] = satd_8x8_rows(a, b);
}

// The nine Intra_4x4 predictions take their samples from three vectors made
// from the edge e = (L3, L3, L2, L1, L0, Q, T0 .. T7, T7, DC), where L are the
// left samples, Q the top-left one, T the top and top-right ones and DC the
// mode 2 value: e itself, its three-tap filter f[i] = (e[i-1] + 2 e[i] +
// e[i+1] + 2) >> 2 and its two-tap average a[i] = (e[i] + e[i+1] + 1) >> 1.
// kIntra4x4Samples[m][4 y + x] tells where pixel (x, y) of mode m comes
// from: byte 16 s + i is byte i of vector s (0 e, 1 f, 2 a).
namespace sample {
constexpr uint8_t E(int i) { return static_cast<uint8_t>(i); }
constexpr uint8_t F(int i) { return static_cast<uint8_t>(16 + i); }
constexpr uint8_t A(int i) { return static_cast<uint8_t>(32 + i); }
}  // namespace sample
using sample::A;
using sample::E;
using sample::F;
constexpr uint8_t kIntra4x4Samples[9][16] = {
    // vertical
    {E(6), E(7), E(8), E(9), E(6), E(7), E(8), E(9), E(6), E(7), E(8), E(9), E(6), E(7), E(8), E(9)},
    // horizontal
    {E(4), E(4), E(4), E(4), E(3), E(3), E(3), E(3), E(2), E(2), E(2), E(2), E(1), E(1), E(1), E(1)},
    // DC
    {E(15), E(15), E(15), E(15), E(15), E(15), E(15), E(15), E(15), E(15), E(15), E(15), E(15), E(15), E(15),
     E(15)},
    // diagonal down-left
    {F(7), F(8), F(9), F(10), F(8), F(9), F(10), F(11), F(9), F(10), F(11), F(12), F(10), F(11), F(12), F(13)},
    // diagonal down-right
    {F(5), F(6), F(7), F(8), F(4), F(5), F(6), F(7), F(3), F(4), F(5), F(6), F(2), F(3), F(4), F(5)},
    // vertical-right
    {A(5), A(6), A(7), A(8), F(5), F(6), F(7), F(8), F(4), A(5), A(6), A(7), F(3), F(5), F(6), F(7)},
    // horizontal-down
    {A(4), F(5), F(6), F(7), A(3), F(4), A(4), F(5), A(2), F(3), A(3), F(4), A(1), F(2), A(2), F(3)},
    // vertical-left
    {A(6), A(7), A(8), A(9), F(7), F(8), F(9), F(10), A(7), A(8), A(9), A(10), F(8), F(9), F(10), F(11)},
    // horizontal-up
    {A(3), F(3), A(2), F(2), A(2), F(2), A(1), F(1), A(1), F(1), A(0), A(0), A(0), A(0), A(0), A(0)},
};

// f and a of the edge vector (see above); their first and last bytes,
// which take a neighbour from outside the vector, are never used.
inline void intra4x4_filtered(__m128i e, __m128i *f, __m128i *a) {
  const __m128i prev = _mm_slli_si128(e, 1), next = _mm_srli_si128(e, 1);
  *a = _mm_avg_epu8(e, next);
  // (prev + next) >> 1, from the rounded average minus the dropped half
  const __m128i outer =
      _mm_sub_epi8(_mm_avg_epu8(prev, next), _mm_and_si128(_mm_xor_si128(prev, next), _mm_set1_epi8(1)));
  *f = _mm_avg_epu8(outer, e);
}

#if defined(__SSE4_1__)

// Byte shuffles that lay out each mode's rows 0, 0, 1, 1 and 2, 2, 3, 3 (the
// form of the 4-wide first stage) from its first vector (e or f) and, for
// the modes that mix them, from a.
struct Intra4x4Shuffles {
  alignas(16) int8_t pick[9][2][2][16];  // mode, row pair, first vector / a
  uint8_t first[9];                      // 0 e, 1 f
  bool uses_a[9];
};
constexpr Intra4x4Shuffles make_intra4x4_shuffles() {
  Intra4x4Shuffles s{};
  for (int m = 0; m < 9; m++) {
    for (int i = 0; i < 16; i++) {
      const int v = kIntra4x4Samples[m][i] / 16;
      if (v == 1) s.first[m] = 1;
      if (v == 2) s.uses_a[m] = true;
    }
    for (int pair = 0; pair < 2; pair++)
      for (int i = 0; i < 16; i++) {
        const int row = 2 * pair + i / 8, code = kIntra4x4Samples[m][4 * row + i % 4];
        const bool from_a = code >= 32;
        s.pick[m][pair][0][i] = static_cast<int8_t>(from_a ? -128 : code % 16);
        s.pick[m][pair][1][i] = static_cast<int8_t>(from_a ? code % 16 : -128);
      }
  }
  return s;
}
constexpr Intra4x4Shuffles kIntra4x4Shuffles = make_intra4x4_shuffles();

inline __m128i pick(__m128i v, const int8_t *mask) {
  return _mm_shuffle_epi8(v, _mm_load_si128(reinterpret_cast<const __m128i *>(mask)));
}

// Reads left[0..3] and top[-8..7]; top[-8..-2] take part in no score.
inline void intra_satd_x9_4x4_xmm(const uint8_t *left, const uint8_t *top, const uint8_t *fenc,
                                  int32_t *scores) {
  int32_t left4;
  memcpy(&left4, left, 4);
  // bytes 0..3 L0..L3, 7 Q, 8..15 T0..T7
  const __m128i raw = _mm_insert_epi32(load16(top - 8), left4, 0);
  const __m128i sides = _mm_sad_epu8(_mm_and_si128(raw, _mm_setr_epi32(-1, 0, -1, 0)), _mm_setzero_si128());
  const int dc = (sad_total(sides) + 4) >> 3;
  const __m128i e = _mm_insert_epi8(
      _mm_shuffle_epi8(raw, _mm_setr_epi8(3, 3, 2, 1, 0, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15, 15)), dc, 15);
  __m128i f, a;
  intra4x4_filtered(e, &f, &a);
  const __m128i src01 = first_stage_4(rows4_repeated(fenc, 16));
  const __m128i src23 = first_stage_4(rows4_repeated(fenc + 32, 16));
  __m128i maxima[9];
  for (int m = 0; m < 9; m++) {
    const Intra4x4Shuffles &s = kIntra4x4Shuffles;
    const __m128i first = s.first[m] ? f : e;
    __m128i rows[2];
    for (int pair = 0; pair < 2; pair++) {
      rows[pair] = pick(first, s.pick[m][pair][0]);
      if (s.uses_a[m]) rows[pair] = _mm_or_si128(rows[pair], pick(a, s.pick[m][pair][1]));
    }
    maxima[m] = satd_4x4_maxima(sub16(src01, first_stage_4(rows[0])), sub16(src23, first_stage_4(rows[1])));
  }
  // Horizontal adds sum each mode's eight lanes (at most 16320).
  const __m128i q0 = _mm_hadd_epi16(_mm_hadd_epi16(maxima[0], maxima[1]), _mm_hadd_epi16(maxima[2], maxima[3]));
  const __m128i q1 = _mm_hadd_epi16(_mm_hadd_epi16(maxima[4], maxima[5]), _mm_hadd_epi16(maxima[6], maxima[7]));
  const __m128i totals = _mm_hadd_epi16(q0, q1);
  const __m128i zero = _mm_setzero_si128();
  _mm_storeu_si128(reinterpret_cast<__m128i *>(scores), _mm_unpacklo_epi16(totals, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(scores + 4), _mm_unpackhi_epi16(totals, zero));
  scores[8] = sum16(maxima[8]);
}

#else  // SSE2

// A mode's four prediction rows in one register, rows 0 .. 3 from byte 0,
// made from e, f and a (see kIntra4x4Samples) by byte shifts, interleaves
// and masks.
// Rows that slide along one vector: row y is v[Shift + y ..], or with a
// negative Shift v[3 - Shift - y ..].
template <int Shift>
__m128i rows_sliding(__m128i v) {
  const __m128i x = _mm_srli_si128(v, Shift < 0 ? -Shift : Shift);
  if constexpr (Shift >= 0)
    return _mm_unpacklo_epi64(_mm_unpacklo_epi32(x, _mm_srli_si128(x, 1)),
                              _mm_unpacklo_epi32(_mm_srli_si128(x, 2), _mm_srli_si128(x, 3)));
  else
    return _mm_unpacklo_epi64(_mm_unpacklo_epi32(_mm_srli_si128(x, 3), _mm_srli_si128(x, 2)),
                              _mm_unpacklo_epi32(_mm_srli_si128(x, 1), x));
}
// v with its byte (or 16-bit word) 0 taken from w.
inline __m128i with_first_byte(__m128i v, __m128i w) {
  const __m128i m = _mm_cvtsi32_si128(0xFF);
  return _mm_or_si128(_mm_andnot_si128(m, v), _mm_and_si128(m, w));
}
inline __m128i with_first_word(__m128i v, __m128i w) {
  const __m128i m = _mm_cvtsi32_si128(0xFFFF);
  return _mm_or_si128(_mm_andnot_si128(m, v), _mm_and_si128(m, w));
}
inline void intra4x4_predictions(__m128i e, __m128i f, __m128i a, int dc, __m128i *p) {
  p[0] = _mm_shuffle_epi32(_mm_srli_si128(e, 6), _MM_SHUFFLE(0, 0, 0, 0));  // e6..e9 on every row
  const __m128i left = _mm_unpacklo_epi8(_mm_srli_si128(e, 1), _mm_srli_si128(e, 1));
  p[1] = _mm_shuffle_epi32(_mm_unpacklo_epi16(left, left), _MM_SHUFFLE(0, 1, 2, 3));  // e4, e3, e2, e1 rows
  p[2] = _mm_set1_epi8(static_cast<char>(dc));
  p[3] = rows_sliding<7>(f);   // f7.., f8.., f9.., f10..
  p[4] = rows_sliding<-2>(f);  // f5.., f4.., f3.., f2..
  // a5..a8, f5..f8, (f4 a5 a6 a7), (f3 f5 f6 f7)
  p[5] = _mm_unpacklo_epi64(
      _mm_unpacklo_epi32(_mm_srli_si128(a, 5), _mm_srli_si128(f, 5)),
      _mm_unpacklo_epi32(with_first_byte(_mm_srli_si128(a, 4), _mm_srli_si128(f, 4)),
                         with_first_byte(_mm_srli_si128(f, 4), _mm_srli_si128(f, 3))));
  // (a4 f5 f6 f7), then windows of a0 f1 a1 f2 a2 f3 .. at 6, 4 and 2
  const __m128i af = _mm_unpacklo_epi8(a, _mm_srli_si128(f, 1));
  p[6] = _mm_unpacklo_epi64(
      _mm_unpacklo_epi32(with_first_byte(_mm_srli_si128(f, 4), _mm_srli_si128(a, 4)), _mm_srli_si128(af, 6)),
      _mm_unpacklo_epi32(_mm_srli_si128(af, 4), _mm_srli_si128(af, 2)));
  // a6.., f7.., a7.., f8..
  p[7] = _mm_unpacklo_epi64(_mm_unpacklo_epi32(_mm_srli_si128(a, 6), _mm_srli_si128(f, 7)),
                            _mm_unpacklo_epi32(_mm_srli_si128(a, 7), _mm_srli_si128(f, 8)));
  // words w_i = (a_i, f_i), w_0 replaced by (a0, a0): w3 w2 | w2 w1 | w1 w0 | w0 w0
  const __m128i w = with_first_word(_mm_unpacklo_epi8(a, f), _mm_unpacklo_epi8(a, a));
  p[8] = _mm_unpacklo_epi64(_mm_shufflelo_epi16(w, _MM_SHUFFLE(1, 2, 2, 3)),
                            _mm_shufflelo_epi16(w, _MM_SHUFFLE(0, 0, 0, 1)));
}

// Reads left[0..3] and top[-1..7]. The predictions are built in registers,
// two modes per tile.
inline void intra_satd_x9_4x4_xmm(const uint8_t *left, const uint8_t *top, const uint8_t *fenc,
                                  int32_t *scores) {
  alignas(16) uint8_t e[16];
  e[0] = e[1] = left[3];
  e[2] = left[2];
  e[3] = left[1];
  e[4] = left[0];
  memcpy(e + 5, top - 1, 9);
  e[14] = top[7];
  const int dc = (left[0] + left[1] + left[2] + left[3] + top[0] + top[1] + top[2] + top[3] + 4) >> 3;
  e[15] = static_cast<uint8_t>(dc);
  const __m128i edge = _mm_load_si128(reinterpret_cast<const __m128i *>(e));
  __m128i f, a, pred[9];
  intra4x4_filtered(edge, &f, &a);
  intra4x4_predictions(edge, f, a, dc, pred);

  __m128i src[4];
  for (int r = 0; r < 4; r++) src[r] = _mm_shuffle_epi32(load4(fenc + 16 * r), _MM_SHUFFLE(0, 0, 0, 0));
  __m128i pair_sums[5];
  for (int pair = 0; pair < 5; pair++) {
    // mode 2 pair in the left 4 columns, mode 2 pair + 1 in the right ones
    // (mode 8 twice)
    const int m0 = 2 * pair, m1 = pair < 4 ? m0 + 1 : m0;
    const __m128i r01 = _mm_unpacklo_epi32(pred[m0], pred[m1]), r23 = _mm_unpackhi_epi32(pred[m0], pred[m1]);
    const __m128i b[4] = {r01, _mm_unpackhi_epi64(r01, r01), r23, _mm_unpackhi_epi64(r23, r23)};
    pair_sums[pair] = widen_sum16(satd_tile(src, b));  // modes m0, m0, m1, m1
  }
  for (int half = 0; half < 2; half++) {
    const __m128 lo = _mm_castsi128_ps(pair_sums[2 * half]), hi = _mm_castsi128_ps(pair_sums[2 * half + 1]);
    const __m128i even = _mm_castps_si128(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(scores + 4 * half), _mm_add_epi32(even, odd));
  }
  scores[8] = _mm_cvtsi128_si32(pair_sums[4]) + _mm_cvtsi128_si32(_mm_shuffle_epi32(pair_sums[4], 1));
}

#endif

// The 65 slots of the pixel setters as the SSE2 and SSE4.1 layers fill them:
// this header's kernels compiled for the including unit's layer, and the
// SSE2 copies and block-size SADs, which the later layers keep.
inline void store_pixel_kernels(DspFunctions *t) {
  static const PixelCmpFn satd[7] = {satd_xmm<16, 16>, satd_xmm<16, 8>, satd_xmm<8, 16>, satd_xmm<8, 8>,
                                     satd_xmm<8, 4>,   satd_4x8_xmm,    satd_4x4_xmm};
  static const PixelGridFn satd_grid[7] = {satd_grid_xmm<16, 16>, satd_grid_xmm<16, 8>, satd_grid_xmm<8, 16>,
                                           satd_grid_xmm<8, 8>,   satd_grid_xmm<8, 4>,  satd_grid_xmm<4, 8>,
                                           satd_grid_xmm<4, 4>};
  static const PixelGridFn sad_grid[7] = {sad_grid_xmm<16, 16>, sad_grid_xmm<16, 8>, sad_grid_xmm<8, 16>,
                                          sad_grid_xmm<8, 8>,   sad_grid_xmm<8, 4>,  sad_grid_xmm<4, 8>,
                                          sad_grid_xmm<4, 4>};
  static const SatdAvgGridFn satd_avg_grid[7] = {satd_avg_grid_xmm<16, 16>, satd_avg_grid_xmm<16, 8>,
                                                  satd_avg_grid_xmm<8, 16>,  satd_avg_grid_xmm<8, 8>,
                                                  satd_avg_grid_xmm<8, 4>,   satd_avg_grid_xmm<4, 8>,
                                                  satd_avg_grid_xmm<4, 4>};
  for (int k = 0; k < 7; k++) {
    t->copy[k] = copy_sse2[k];
    t->satd[k] = satd[k];
    t->satd_grid[k] = satd_grid[k];
    t->satd_avg_grid[k] = satd_avg_grid[k];
    t->sad_grid[k] = sad_grid[k];
    t->sad[k] = sad_sse2[k];
    t->sad_x4[k] = sad_x4_sse2[k];
    t->sad_x3[k] = sad_x3_sse2[k];
  }
  t->copy_packed_16x16 = copy_packed_16x16_sse2;
  t->copy_packed_8x8 = copy_packed_8x8_sse2;
  t->copy_packed_4x4 = copy_packed_4x4_sse2;
  t->sa8d[PIXEL_16x16] = sa8d_16x16_xmm;
  t->sa8d[PIXEL_8x8] = sa8d_8x8_xmm;
  t->ssd[PIXEL_16x16] = ssd_xmm<16, 16>;
  t->ssd[PIXEL_8x8] = ssd_8x8_sse2;
  t->ssd[PIXEL_4x4] = ssd_4x4_sse2;
  t->sad_x4_8x8_packed = sad_x4_xmm<8, 8, 8>;
  t->sad_x3_8x8_packed = sad_x3_xmm<8, 8, 8>;
  t->sad_8x8_packed = sad_8x8_packed_xmm;
  t->sad_chroma_8x8 = sad_chroma_8x8_xmm;
  t->sad_chroma_8x8_packed = sad_chroma_8x8_packed_xmm;
  t->sad_16x16_fenc = sad_16x16_fenc_xmm;
  // no layer has a plane kernel
  static const IntraSatd16x16Fn intra_16x16[7] = {intra_satd_16x16_xmm<0>, intra_satd_16x16_xmm<1>,
                                                  intra_satd_16x16_xmm<2>, nullptr,
                                                  intra_satd_16x16_xmm<4>, intra_satd_16x16_xmm<5>,
                                                  intra_satd_16x16_xmm<6>};
  for (int mode = 0; mode < 7; mode++) t->intra_satd_16x16[mode] = intra_16x16[mode];
  t->mean_16x16 = mean_xmm<16>;
  t->mad_16x16 = mad_xmm<16>;
  t->intra_satd_x3_8x8c = intra_satd_x3_8x8c_xmm;
  t->ssd_chroma_8x8 = ssd_chroma_8x8_xmm;
  t->ssd_chroma_4x4 = ssd_chroma_4x4_xmm;
  t->copy_16x16_save_edges = copy_16x16_save_edges_sse2;
  t->copy_8x8_save_edges = copy_8x8_save_edges_sse2;
  t->copy_8x8_to_stride16 = copy_8x8_to_stride16_sse2;
  t->intra_satd_x9_4x4 = intra_satd_x9_4x4_xmm;
}

}  // namespace
}  // namespace oriel_ns

#endif
