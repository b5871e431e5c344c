// AVX2 pixel-metric kernels: 32-byte forms of the 16-wide SATD, SA8D, SSD
// and SAD kernels, the multi-reference SADs of the 16-wide blocks, packed and
// chroma SADs, block statistics and the 16x16 and chroma intra costs; the
// other slots take this unit's 16-byte kernels, the SSE2 copies and SADs
// and the SSE4.1 4x4 SATD.
#include "common/dsp.h"
#include "x86/pixel_kernels.h"
#include "x86/pixel_shared.h"
#include "x86/simd_setters.h"

namespace oriel_ns {

namespace {

__m256i load32(const uint8_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
__m256i join(__m128i lo, __m128i hi) { return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1); }
// Two 16-byte rows, or four 8-byte rows, in one register.
__m256i load16x2(const uint8_t *lo, const uint8_t *hi) { return join(load16(lo), load16(hi)); }
__m256i load8x4(const uint8_t *p, int stride) {
  return join(load_rows<8>(p, stride), load_rows<8>(p + 2 * stride, stride));
}
__m128i add_halves32(__m256i v) {
  return _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}
__m256i sad32(__m256i a, __m256i b) { return _mm256_sad_epu8(a, b); }

// The packed copies load 32-byte-aligned sources.
template <int Bytes>
void copy_packed(uint8_t *dst, int, const uint8_t *src, int) {
  for (int i = 0; i < Bytes; i += 32)
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + i),
                        _mm256_load_si256(reinterpret_cast<const __m256i *>(src + i)));
}

// ---- SAD ----

int sad_16x8(const uint8_t *pix1, int stride1, const uint8_t *pix2, int stride2) {
  __m256i sum = _mm256_setzero_si256();
  for (int y = 0; y < 8; y += 2)
    sum = add32(sum, sad32(load16x2(pix1 + y * stride1, pix1 + (y + 1) * stride1),
                           load16x2(pix2 + y * stride2, pix2 + (y + 1) * stride2)));
  return sad_total(add_halves32(sum));
}

// Two source rows at stride 16 are 32 contiguous bytes.
int sad_16x16_fenc(const uint8_t *fenc, int, const uint8_t *pix, int stride) {
  __m256i sum = _mm256_setzero_si256();
  for (int y = 0; y < 16; y += 2)
    sum = add32(sum, sad32(load32(fenc + 16 * y), load16x2(pix + y * stride, pix + (y + 1) * stride)));
  return sad_total(add_halves32(sum));
}

int sad_8x8_packed(const uint8_t *pix1, int, const uint8_t *pix2, int) {
  return sad_total(add_halves32(add32(sad32(load32(pix1), load32(pix2)), sad32(load32(pix1 + 32), load32(pix2 + 32)))));
}

int sad_chroma_8x8_packed(const uint8_t *a_u, const uint8_t *a_v, const uint8_t *b_u, const uint8_t *b_v) {
  return sad_8x8_packed(a_u, 8, b_u, 8) + sad_8x8_packed(a_v, 8, b_v, 8);
}

// Four packed source rows (32 bytes) against four reference rows.
__m128i sad_8x8_against(const uint8_t *fenc, const uint8_t *ref, int stride) {
  return add_halves32(
      add32(sad32(load32(fenc), load8x4(ref, stride)), sad32(load32(fenc + 32), load8x4(ref + 4 * stride, stride))));
}

int sad_chroma_8x8(const uint8_t *fenc_u, const uint8_t *fenc_v, const uint8_t *ref_u, const uint8_t *ref_v,
                   int ref_stride) {
  return sad_total(_mm_add_epi32(sad_8x8_against(fenc_u, ref_u, ref_stride), sad_8x8_against(fenc_v, ref_v, ref_stride)));
}

template <int N>
void sad_refs_8x8_packed(const uint8_t *fenc, const uint8_t *const *ref, int stride, int32_t *scores) {
  __m128i sum[N];
  for (int i = 0; i < N; i++) sum[i] = sad_8x8_against(fenc, ref[i], stride);
  store_scores<N>(scores, sum);
}
void sad_x4_8x8_packed(const uint8_t *fenc, const uint8_t *ref0, const uint8_t *ref1, const uint8_t *ref2,
                       const uint8_t *ref3, int stride, int32_t *scores) {
  const uint8_t *const ref[4] = {ref0, ref1, ref2, ref3};
  sad_refs_8x8_packed<4>(fenc, ref, stride, scores);
}
void sad_x3_8x8_packed(const uint8_t *fenc, const uint8_t *ref0, const uint8_t *ref1, const uint8_t *ref2,
                       int stride, int32_t *scores) {
  const uint8_t *const ref[3] = {ref0, ref1, ref2};
  sad_refs_8x8_packed<3>(fenc, ref, stride, scores);
}

// Each source row in both halves against the same row of references 0 and
// 2, and of 1 and 3. Every 64-bit partial sum stays below 32768.
template <int H>
void sad_x4_16(const uint8_t *fenc, const uint8_t *ref0, const uint8_t *ref1, const uint8_t *ref2,
               const uint8_t *ref3, int stride, int32_t *scores) {
  __m256i sum02 = _mm256_setzero_si256(), sum13 = _mm256_setzero_si256();
  for (int y = 0; y < H; y++) {
    const __m256i f = _mm256_broadcastsi128_si256(load16(fenc + 16 * y));
    const int o = y * stride;
    sum02 = add32(sum02, sad32(f, load16x2(ref0 + o, ref2 + o)));
    sum13 = add32(sum13, sad32(f, load16x2(ref1 + o, ref3 + o)));
  }
  // 32-bit lanes: 0 lo, 1 lo, 0 hi, 1 hi | 2 lo, 3 lo, 2 hi, 3 hi
  const __m256i both = _mm256_or_si256(sum02, _mm256_slli_epi64(sum13, 32));
  const __m256i totals = add32(both, _mm256_shuffle_epi32(both, _MM_SHUFFLE(1, 0, 3, 2)));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(scores),
                   _mm_unpacklo_epi64(_mm256_castsi256_si128(totals), _mm256_extracti128_si256(totals, 1)));
}

// Two source rows (32 contiguous bytes) against the same two rows of each
// reference. Exactly three scores are written: the encoder's callers pass
// arrays of three.
template <int H>
void sad_x3_16(const uint8_t *fenc, const uint8_t *ref0, const uint8_t *ref1, const uint8_t *ref2, int stride,
               int32_t *scores) {
  const uint8_t *const ref[3] = {ref0, ref1, ref2};
  __m256i sum[3];
  for (int i = 0; i < 3; i++) sum[i] = _mm256_setzero_si256();
#pragma GCC unroll 4
  for (int y = 0; y < H; y += 2) {
    const __m256i f = load32(fenc + 16 * y);
    for (int i = 0; i < 3; i++)
      sum[i] = add32(sum[i], sad32(f, load16x2(ref[i] + y * stride, ref[i] + (y + 1) * stride)));
  }
  const __m128i halves[3] = {add_halves32(sum[0]), add_halves32(sum[1]), add_halves32(sum[2])};
  store_scores<3>(scores, halves);
}

// ---- SSD and block statistics ----

__m256i squared_differences16(const uint8_t *a, const uint8_t *b) {
  const __m256i d = _mm256_sub_epi16(_mm256_cvtepu8_epi16(load16(a)), _mm256_cvtepu8_epi16(load16(b)));
  return _mm256_madd_epi16(d, d);
}
int ssd_16x16(const uint8_t *pix1, int stride1, const uint8_t *pix2, int stride2) {
  __m256i sum = _mm256_setzero_si256();
  for (int y = 0; y < 16; y++) sum = add32(sum, squared_differences16(pix1 + y * stride1, pix2 + y * stride2));
  return sum32(add_halves32(sum));
}
int ssd_chroma_8x8(const uint8_t *a_u, const uint8_t *a_v, const uint8_t *b_u, const uint8_t *b_v) {
  __m256i sum = _mm256_setzero_si256();
  for (int i = 0; i < 64; i += 16)
    sum = add32(add32(sum, squared_differences16(a_u + i, b_u + i)), squared_differences16(a_v + i, b_v + i));
  return sum32(add_halves32(sum));
}

// 256 contiguous bytes; the mean is taken modulo 256 as in the other layers.
int mad_16x16(const uint8_t *pix, int mean) {
  const __m256i m = _mm256_set1_epi8(static_cast<char>(mean));
  __m256i sum = _mm256_setzero_si256();
  for (int i = 0; i < 256; i += 32) sum = add32(sum, sad32(load32(pix + i), m));
  return sad_total(add_halves32(sum)) >> 8;
}
int mean_16x16(const uint8_t *pix) { return mad_16x16(pix, 0); }

// ---- Hadamard costs ----

// A 16-sample row in both halves: the byte multiply-add gives its pair sums
// in the low half and its pair differences in the high half.
__m256i row16(const uint8_t *p) { return _mm256_broadcastsi128_si256(load16(p)); }
// (A constant of a function, not of the unit: no AVX2 code may run at start-up.)
__m256i first_stage_16() {
  return _mm256_setr_epi8(1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  //
                          1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1);
}
// Rows y and y + 4 of an 8-wide block, each as row8 forms it, in the two
// halves: each half gives sums in words 0..3 and differences in 4..7.
__m256i rows8_4_apart(const uint8_t *p, int stride) { return join(row8(p), row8(p + 4 * stride)); }
__m256i first_stage_8() {
  return _mm256_setr_epi8(1, 1, 1, 1, 1, 1, 1, 1, 1, -1, 1, -1, 1, -1, 1, -1,  //
                          1, 1, 1, 1, 1, 1, 1, 1, 1, -1, 1, -1, 1, -1, 1, -1);
}

// Maxima of four row registers of a (pred(r) those of b), at most 4080 per lane.
template <typename Src, typename Pred>
__m256i satd_rows(Src src, Pred pred, __m256i first_stage) {
  __m256i d[4];
  for (int r = 0; r < 4; r++)
    d[r] = sub16(_mm256_maddubs_epi16(src(r), first_stage), _mm256_maddubs_epi16(pred(r), first_stage));
  return satd_finish(d);
}
// Both halves' lanes added (at most 32640) and summed.
int sum_lanes16(__m256i v) {
  return sum16(_mm_add_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
}

// A 16-wide block of H rows against the prediction rows pred(y).
template <int H, typename Pred>
int satd_16_against(const uint8_t *pix, int stride, Pred pred) {
  __m256i sum = _mm256_setzero_si256();
  for (int y = 0; y < H; y += 4)
    sum = add16(sum, satd_rows([&](int r) { return row16(pix + (y + r) * stride); },
                               [&](int r) { return pred(y + r); }, first_stage_16()));
  return sum_lanes16(sum);
}
template <int H>
int satd_16(const uint8_t *pix1, int stride1, const uint8_t *pix2, int stride2) {
  return satd_16_against<H>(pix1, stride1, [&](int y) { return row16(pix2 + y * stride2); });
}

template <int H>
int satd_8(const uint8_t *pix1, int stride1, const uint8_t *pix2, int stride2) {
  __m256i sum = _mm256_setzero_si256();
  for (int y = 0; y < H; y += 8)
    sum = add16(sum, satd_rows([&](int r) { return rows8_4_apart(pix1 + (y + r) * stride1, stride1); },
                               [&](int r) { return rows8_4_apart(pix2 + (y + r) * stride2, stride2); },
                               first_stage_8()));
  return sum_lanes16(sum);
}

// Per-4x4 values. A 16-wide band of 4 rows holds block j's maxima in words
// 2j and 2j + 1 of both lanes (pair sums in one, differences in the other);
// an 8-wide pair of bands, per lane, the left block in 32-bit words 0 and 2
// of the sums and the right one in 1 and 3. pred_row(y) gives the second
// block's row y in the form of the first's (row16, rows8_4_apart).
template <int H, typename PredRow>
int satd_grid_16_rows(const uint8_t *pix1, int stride1, PredRow pred_row, uint16_t *out, int out_stride) {
  __m128i total = _mm_setzero_si128();
  for (int y = 0; y < H; y += 8, out += 2 * out_stride) {
    __m128i lanes[2];
    for (int b = 0; b < 2; b++) {
      const int top = y + 4 * b;
      const __m256i m = satd_rows([&](int r) { return row16(pix1 + (top + r) * stride1); },
                                  [&](int r) { return pred_row(top + r); }, first_stage_16());
      lanes[b] = _mm_add_epi16(_mm256_castsi256_si128(m), _mm256_extracti128_si256(m, 1));
    }
    // The four blocks of the first band, then those of the second; each at
    // most 32640.
    const __m128i sums = _mm_hadd_epi16(lanes[0], lanes[1]);
    total = _mm_add_epi32(total, widen_sum16(sums));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out), sums);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out + out_stride), _mm_unpackhi_epi64(sums, sums));
  }
  return sum32(total);
}
template <int H, typename PredRow>
int satd_grid_8_rows(const uint8_t *pix1, int stride1, PredRow pred_row, uint16_t *out, int out_stride) {
  __m128i total = _mm_setzero_si128();
  for (int y = 0; y < H; y += 8, out += 2 * out_stride) {
    const __m256i m = widen_sum16(satd_rows([&](int r) { return rows8_4_apart(pix1 + (y + r) * stride1, stride1); },
                                            [&](int r) { return pred_row(y + r); }, first_stage_8()));
    const __m128i top = _mm256_castsi256_si128(m), bottom = _mm256_extracti128_si256(m, 1);
    const __m128i sums = _mm_add_epi32(_mm_unpacklo_epi64(top, bottom), _mm_unpackhi_epi64(top, bottom));
    total = _mm_add_epi32(total, sums);
    const __m128i packed = _mm_packs_epi32(sums, sums);
    store4(out, packed);
    store4(out + out_stride, _mm_srli_si128(packed, 4));
  }
  return sum32(total);
}

template <int H>
int satd_grid_16(const uint8_t *pix1, int stride1, const uint8_t *pix2, int stride2, uint16_t *out, int out_stride) {
  return satd_grid_16_rows<H>(pix1, stride1, [&](int y) { return row16(pix2 + y * stride2); }, out, out_stride);
}
template <int H>
int satd_grid_8(const uint8_t *pix1, int stride1, const uint8_t *pix2, int stride2, uint16_t *out, int out_stride) {
  return satd_grid_8_rows<H>(
      pix1, stride1, [&](int y) { return rows8_4_apart(pix2 + y * stride2, stride2); }, out, out_stride);
}
template <int H>
int satd_avg_grid_16(const uint8_t *fenc, const uint8_t *ref1, const uint8_t *ref2, int stride, uint16_t *out,
                     int out_stride) {
  return satd_grid_16_rows<H>(
      fenc, 16,
      [&](int y) { return _mm256_broadcastsi128_si256(_mm_avg_epu8(load16(ref1 + y * stride), load16(ref2 + y * stride))); },
      out, out_stride);
}
template <int H>
int satd_avg_grid_8(const uint8_t *fenc, const uint8_t *ref1, const uint8_t *ref2, int stride, uint16_t *out,
                    int out_stride) {
  return satd_grid_8_rows<H>(
      fenc, 16,
      [&](int y) {
        return _mm256_avg_epu8(rows8_4_apart(ref1 + y * stride, stride), rows8_4_apart(ref2 + y * stride, stride));
      },
      out, out_stride);
}

template <int Mode>
int intra_satd_16x16(const uint8_t *fenc, int stride, const uint8_t *edge) {
  if constexpr (Mode == 0) {
    const __m256i top = row16(edge + 32);
    return satd_16_against<16>(fenc, stride, [top](int) { return top; });
  } else if constexpr (Mode == 1) {
    return satd_16_against<16>(fenc, stride,
                               [edge](int y) { return _mm256_set1_epi8(static_cast<char>(edge[8 + y])); });
  } else {
    const __m256i flat = _mm256_set1_epi8(static_cast<char>(intra_16x16_flat_value<Mode>(edge)));
    return satd_16_against<16>(fenc, stride, [flat](int) { return flat; });
  }
}

// Chroma DC, H and V costs of the 8x8 source, rows y and y + 4 together.
void intra_satd_x3_8x8c(const uint8_t *left, const uint8_t *top, const uint8_t *fenc, int stride,
                        int32_t *scores) {
  const auto src = [&](int r) { return rows8_4_apart(fenc + r * stride, stride); };
  __m128i dc_rows[2];
  chroma_dc_rows(left, top, dc_rows);
  const __m256i dc = join(dc_rows[0], dc_rows[1]);
  scores[0] = sum_lanes16(satd_rows(src, [dc](int) { return dc; }, first_stage_8()));
  scores[1] = sum_lanes16(satd_rows(
      src,
      [left](int r) {
        return join(_mm_set1_epi8(static_cast<char>(left[r])), _mm_set1_epi8(static_cast<char>(left[r + 4])));
      },
      first_stage_8()));
  const __m256i v = _mm256_broadcastsi128_si256(row8(top));
  scores[2] = sum_lanes16(satd_rows(src, [v](int) { return v; }, first_stage_8()));
}

// Left and right 8x8 blocks of each 8-row half side by side, one per lane.
int sa8d_16x16(const uint8_t *pix1, int stride1, const uint8_t *pix2, int stride2) {
  __m256i sum = _mm256_setzero_si256();
  for (int y = 0; y < 16; y += 8) {
    __m256i v[8];
    for (int r = 0; r < 8; r++)
      v[r] = sub16(_mm256_cvtepu8_epi16(load16(pix1 + (y + r) * stride1)),
                   _mm256_cvtepu8_epi16(load16(pix2 + (y + r) * stride2)));
    sum = add32(sum, widen_sum16(sa8d_half_sums(v)));
  }
  return (sum32(add_halves32(sum)) + 1) >> 1;
}

}  // namespace

void setup_pixel_avx2(DspFunctions *t) {
  // This unit's 16-byte kernels, the SSE2 copies and SADs; then the 32-byte
  // kernels and the SSE4.1 4x4 SATD over them.
  store_pixel_kernels(t);
  t->copy_packed_16x16 = copy_packed<256>;
  t->copy_packed_8x8 = copy_packed<64>;
  t->satd[PIXEL_16x16] = satd_16<16>;
  t->satd[PIXEL_16x8] = satd_16<8>;
  t->satd[PIXEL_8x16] = satd_8<16>;
  t->satd[PIXEL_8x8] = satd_8<8>;
  t->satd[PIXEL_4x4] = satd_4x4_sse4;
  t->satd_grid[PIXEL_16x16] = satd_grid_16<16>;
  t->satd_grid[PIXEL_16x8] = satd_grid_16<8>;
  t->satd_grid[PIXEL_8x16] = satd_grid_8<16>;
  t->satd_grid[PIXEL_8x8] = satd_grid_8<8>;
  t->satd_avg_grid[PIXEL_16x16] = satd_avg_grid_16<16>;
  t->satd_avg_grid[PIXEL_16x8] = satd_avg_grid_16<8>;
  t->satd_avg_grid[PIXEL_8x16] = satd_avg_grid_8<16>;
  t->satd_avg_grid[PIXEL_8x8] = satd_avg_grid_8<8>;
  t->sa8d[PIXEL_16x16] = sa8d_16x16;
  t->ssd[PIXEL_16x16] = ssd_16x16;
  t->sad[PIXEL_16x8] = sad_16x8;
  t->sad_x4[PIXEL_16x16] = sad_x4_16<16>;
  t->sad_x4[PIXEL_16x8] = sad_x4_16<8>;
  t->sad_x3[PIXEL_16x16] = sad_x3_16<16>;
  t->sad_x3[PIXEL_16x8] = sad_x3_16<8>;
  t->sad_x4_8x8_packed = sad_x4_8x8_packed;
  t->sad_x3_8x8_packed = sad_x3_8x8_packed;
  t->sad_8x8_packed = sad_8x8_packed;
  t->sad_chroma_8x8 = sad_chroma_8x8;
  t->sad_chroma_8x8_packed = sad_chroma_8x8_packed;
  t->sad_16x16_fenc = sad_16x16_fenc;
  static const IntraSatd16x16Fn intra_16x16[7] = {intra_satd_16x16<0>, intra_satd_16x16<1>, intra_satd_16x16<2>,
                                                  nullptr,             intra_satd_16x16<4>, intra_satd_16x16<5>,
                                                  intra_satd_16x16<6>};
  for (int mode = 0; mode < 7; mode++) t->intra_satd_16x16[mode] = intra_16x16[mode];
  t->mean_16x16 = mean_16x16;
  t->mad_16x16 = mad_16x16;
  t->mean_8x8 = mean_xmm<8>;
  t->mad_8x8 = mad_xmm<8>;
  t->intra_satd_x3_8x8c = intra_satd_x3_8x8c;
  t->ssd_chroma_8x8 = ssd_chroma_8x8;
  t->copy_16x16_save_edges = copy_save_edges_xmm<16>;
  t->copy_8x8_save_edges = copy_save_edges_xmm<8>;
  t->copy_8x8_to_stride16 = copy_8x8_to_stride16_xmm;
}

}  // namespace oriel_ns
