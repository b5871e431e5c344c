// The process-wide table of pixel and coefficient primitives. Every pixel
// operation of the encoder goes through one of these slots; the table is
// filled once per process (portable kernels first, then the instruction-set
// layers the CPU flags allow) and only read afterwards.
#ifndef ORIEL_COMMON_DSP_H
#define ORIEL_COMMON_DSP_H

#include <cstdint>
#include <mutex>

#include "oriel.h"

namespace oriel_ns {

// Block-size index k shared by every size-indexed family (width x height).
enum BlockSize {
  PIXEL_16x16 = 0,
  PIXEL_16x8 = 1,
  PIXEL_8x16 = 2,
  PIXEL_8x8 = 3,
  PIXEL_8x4 = 4,
  PIXEL_4x8 = 5,
  PIXEL_4x4 = 6,
  PIXEL_4x2 = 7,
  PIXEL_2x4 = 8,
  PIXEL_2x2 = 9,
};
// Widths and heights of the partition sizes, 16x16 .. 4x4.
inline constexpr int kBlockWidth[7] = {16, 16, 8, 8, 8, 4, 4};
inline constexpr int kBlockHeight[7] = {16, 8, 16, 8, 4, 8, 4};

// Block categories (ctxBlockCat) that index the coefficient-scan families.
enum BlockCategory {
  CAT_LUMA_DC = 0,
  CAT_LUMA_AC = 1,
  CAT_LUMA_4x4 = 2,
  CAT_CHROMA_DC = 3,
  CAT_CHROMA_AC = 4,
  CAT_LUMA_8x8 = 5,
  CAT_CB_DC = 6,
  CAT_CB_AC = 7,
  CAT_CB_4x4 = 8,
  CAT_CB_8x8 = 9,
  CAT_CR_DC = 10,
  CAT_CR_AC = 11,
  CAT_CR_4x4 = 12,
  CAT_CR_8x8 = 13,
};

// Output of the level/run kernels: last nonzero index (-1 if none), bit i of
// mask set when coefficient i (mod 32) is nonzero, the nonzero levels from the
// last one downwards.
struct RunLevel {
  int32_t last;
  uint32_t mask;
  int16_t levels[64];
};

struct CabacCoder;

// Slot signatures. "fenc" is the macroblock's source copy at stride 16.
using PixelCmpFn = int (*)(const uint8_t *pix1, int stride1, const uint8_t *pix2, int stride2);
using PixelCopyFn = void (*)(uint8_t *dst, int dst_stride, const uint8_t *src, int src_stride);
using SadX4Fn = void (*)(const uint8_t *fenc, const uint8_t *ref0, const uint8_t *ref1, const uint8_t *ref2,
                         const uint8_t *ref3, int ref_stride, int32_t *scores);
using SadX3Fn = void (*)(const uint8_t *fenc, const uint8_t *ref0, const uint8_t *ref1, const uint8_t *ref2,
                         int ref_stride, int32_t *scores);
using SadHscanFn = void (*)(const uint8_t *fenc, const uint8_t *ref, int ref_stride, uint16_t *sads);
using SadChromaFn = int (*)(const uint8_t *fenc_u, const uint8_t *fenc_v, const uint8_t *ref_u,
                            const uint8_t *ref_v, int ref_stride);
using ChromaPairCmpFn = int (*)(const uint8_t *a_u, const uint8_t *a_v, const uint8_t *b_u,
                                const uint8_t *b_v);
// A metric of each 4x4 block of a block: out[] in raster order of the 4x4
// blocks, rows of width / 4 values out_stride apart; returns their sum, the
// block's metric.
using PixelGridFn = int (*)(const uint8_t *pix1, int stride1, const uint8_t *pix2, int stride2, uint16_t *out,
                            int out_stride);
// The same between fenc (stride 16) and the rounded average of two blocks
// sharing one stride.
using SatdAvgGridFn = int (*)(const uint8_t *fenc, const uint8_t *ref1, const uint8_t *ref2, int stride,
                              uint16_t *out, int out_stride);
using MeanFn = int (*)(const uint8_t *pix);
using MadFn = int (*)(const uint8_t *pix, int mean);
using CopySaveEdgesFn = void (*)(uint8_t *dst, int dst_stride, const uint8_t *src, int src_stride,
                                 uint8_t *right_col, uint8_t *bottom_row);
using CopyToStride16Fn = void (*)(uint8_t *dst, const uint8_t *src, int src_stride, uint8_t *right_col);

using IntraPredFn = void (*)(const uint8_t *edge, uint8_t *dst);
using IntraPred4x4Fn = void (*)(const uint8_t *left, const uint8_t *top, uint8_t *dst);
using IntraSatd16x16Fn = int (*)(const uint8_t *fenc, int fenc_stride, const uint8_t *edge);
using IntraSadMultiFn = void (*)(const uint8_t *edge, const uint8_t *fenc, int32_t *scores);
using IntraFilterEdgeFn = void (*)(const uint8_t *left, const uint8_t *top, int avail, int want,
                                   uint8_t *edge);
using IntraSatdX3ChromaFn = void (*)(const uint8_t *left, const uint8_t *top, const uint8_t *fenc,
                                     int fenc_stride, int32_t *scores);
using IntraSatdX9Fn = void (*)(const uint8_t *left, const uint8_t *top, const uint8_t *fenc, int32_t *scores);

using IdctAddFn = void (*)(uint8_t *dst, int dst_stride, const uint8_t *pred, int pred_stride,
                           int16_t *coefs);
using IdctAddFixedFn = void (*)(uint8_t *dst, const uint8_t *pred, const int16_t *coefs);
using IdctDcFn = void (*)(void *unused0, void *unused1, int16_t *dc);
using DctSubFn = void (*)(int16_t *coefs, const uint8_t *src, int src_stride, const uint8_t *pred,
                          int pred_stride);
using DctSubFixedFn = void (*)(int16_t *coefs, const uint8_t *src, const uint8_t *pred);
using DctDcFn = void (*)(int16_t *dc);
using ZigzagFn = void (*)(int16_t *dst, const int16_t *src);
using ZigzagInterleaveFn = void (*)(int16_t *dst, const int16_t *src, uint32_t *nz_mask, int block);

using QuantFn = int (*)(int16_t *coefs, const uint16_t *mf, const uint16_t *bias);
using QuantDcFn = int (*)(int16_t *coefs, int mf, int bias);
using DequantFn = void (*)(int16_t *coefs, const int32_t *dequant_mf, int qp);
using CoeffLastFn = int (*)(const int16_t *coefs);
using CoeffCountFn = int (*)(const int16_t *coefs, int *last);
using CoeffLevelRunFn = int (*)(const int16_t *coefs, RunLevel *out);
using DecimateFn = int (*)(const int16_t *coefs);

using AvgFn = void (*)(uint8_t *dst, int dst_stride, const uint8_t *src1, int stride1, const uint8_t *src2,
                       int stride2);
using AvgWxhFn = void (*)(uint8_t *dst, int dst_stride, const uint8_t *src1, int stride1, const uint8_t *src2,
                          int stride2, int width, int height);
using SadAvgFn = int (*)(const uint8_t *src, int src_stride, const uint8_t *ref1, int stride1,
                         const uint8_t *ref2, int stride2);
using HpelFilterFn = void (*)(uint8_t *dsth, uint8_t *dstv, uint8_t *dstc, const uint8_t *src, int stride,
                              int width, int height, int16_t *tmp);
using McChromaFn = void (*)(uint8_t *dst, int dst_stride, const uint8_t *src, int src_stride, int frac);
using McChromaPackedFn = void (*)(uint8_t *dst, const uint8_t *src, int src_stride, int frac);
using MvListClampFn = int (*)(int32_t *dst, const int32_t *mvs, int count, uint32_t mv_min, uint32_t mv_max,
                              uint32_t skip_value);
using CacheFillFn = void (*)(int32_t *dst, int32_t value);

using DeblockEdgeFn = void (*)(uint8_t *pix, int stride, int alpha, int beta, const int8_t *tc);
using DeblockIntraEdgeFn = void (*)(uint8_t *pix, int stride, int alpha, int beta);
using DeblockStrengthFn = void (*)(uint8_t bs[2][16], const uint32_t nnz[2], const int8_t ref[40],
                                   const int16_t mv[40][2]);
using NnzUnpackFn = void (*)(const uint32_t nnz[2], uint8_t out[5][8]);

using AcEnergyFn = uint32_t (*)(const uint8_t *luma, const uint8_t *u, const uint8_t *v, int luma_stride,
                                int chroma_stride);
using LowresDownscaleHpelFn = void (*)(const uint8_t *src, uint8_t *dst0, uint8_t *dsth, uint8_t *dstv,
                                       uint8_t *dstc, int src_stride, int dst_stride, int width, int height);
using LowresDownscaleFn = void (*)(const uint8_t *src, uint8_t *dst, int src_stride, int dst_stride,
                                   int width, int height);

using CabacDecisionFn = void (*)(CabacCoder *coder, int ctx, int bin, uint8_t *states);
using CabacBypassFn = void (*)(CabacCoder *coder, int bin_mask);
using CabacTerminalFn = void (*)(CabacCoder *coder);

// Families indexed by k hold the sizes 16x16 .. 4x4 (k 0..6) unless noted;
// array entries that no layer fills stay null.
struct DspFunctions {
  int32_t built = 0;  // set to 1 by the one-time build, never cleared
  std::mutex lock;    // guards the build and the built flag

  PixelCopyFn copy[7]{};
  PixelCopyFn copy_packed_16x16{}, copy_packed_8x8{}, copy_packed_4x4{};
  PixelCmpFn satd[7]{};
  PixelCmpFn sa8d[4]{};  // entries 0 (16x16) and 3 (8x8)
  PixelCmpFn ssd[7]{};   // entries 0, 3 and 6
  PixelCmpFn sad[7]{};
  SadX4Fn sad_x4[7]{};
  SadX3Fn sad_x3[7]{};
  SadHscanFn sad_hscan8_8x8{}, sad_hscan16_8x8{};
  SadX4Fn sad_x4_8x8_packed{};
  SadX3Fn sad_x3_8x8_packed{};
  PixelCmpFn sad_8x8_packed{};
  SadChromaFn sad_chroma_8x8{};
  ChromaPairCmpFn sad_chroma_8x8_packed{};
  PixelCmpFn sad_16x16_fenc{};
  PixelCmpFn me_cmp[7]{};  // the motion-search metric, chosen by the builder
  PixelGridFn satd_grid[7]{}, sad_grid[7]{};
  SatdAvgGridFn satd_avg_grid[7]{};
  PixelGridFn me_cmp_grid[7]{};  // the grid form of me_cmp

  IntraPredFn intra_pred_16x16[7]{};       // V, H, DC, plane, DC-left, DC-top, DC-128
  IntraSatd16x16Fn intra_satd_16x16[7]{};  // same order; plane stays null
  IntraPredFn intra_pred_8x8[12]{};        // nine H.264 modes, DC-left, DC-top, DC-128
  IntraPred4x4Fn intra_pred_4x4[12]{};     // same order
  IntraPredFn intra_pred_8x8c[7]{};        // DC, H, V, plane, DC-left, DC-top, DC-128
  IntraSadMultiFn intra_sad_x4_8x8c{}, intra_sad_x2_8x8c{}, intra_sad_x3_16x16{};
  IntraFilterEdgeFn intra_8x8_filter_edge{};

  IdctAddFn idct4x4_add_8x8{}, idct8x8_add{}, idct4x4_add{};
  IdctAddFixedFn idct4x4_dc_add_8x8{}, idct4x4_dc_add_16x16{}, idct4x4_add_16x16{};
  IdctDcFn idct4x4_dc{};
  DctSubFn dct4x4_sub{}, dct4x4_sub_8x8{};
  DctSubFixedFn dct4x4_sub_16x16{}, dct8x8_sub{};
  DctDcFn dct4x4_dc{};
  DctSubFixedFn dct8x8_sub_16x16{};
  ZigzagFn zigzag_scan_4x4{}, zigzag_scan_8x8{}, zigzag_unscan_4x4{};

  QuantFn quant_8x8{}, quant_4x4{}, quant_4x4x4{};
  QuantDcFn quant_4x4_dc{}, quant_2x2_dc{};
  DequantFn dequant_8x8{}, dequant_4x4{}, dequant_4x4_dc{};
  CoeffLastFn coeff_last[14]{};  // by BlockCategory; 6..13 have no portable kernel
  CoeffCountFn coeff_count_luma_4x4{};
  CoeffLevelRunFn coeff_level_run[6]{};  // by BlockCategory 0..5
  ZigzagInterleaveFn zigzag_interleave_8x8_cavlc{};

  AvgFn avg[7]{};
  SadAvgFn sad_avg[9]{};  // k 0..6; entry 8 is the second 16x16 kernel
  AvgWxhFn avg_wxh{};
  AvgFn avg_ext[16]{};  // 2k: w x (h+1); 2k+1: (w+4) x h (width 8 for k 5..7)
  HpelFilterFn hpel_filter{};

  DeblockEdgeFn deblock_luma_vedge{}, deblock_luma_hedge{}, deblock_chroma_vedge{}, deblock_chroma_hedge{};
  DeblockIntraEdgeFn deblock_luma_intra_vedge{}, deblock_luma_intra_hedge{}, deblock_chroma_intra_vedge{},
      deblock_chroma_intra_hedge{};
  DeblockStrengthFn deblock_strength{};

  McChromaFn mc_chroma[7]{};  // indexed by the luma size k: chroma block of size k + 3
  McChromaPackedFn mc_chroma_8x8_packed{};

  AcEnergyFn ac_energy_mb{};
  LowresDownscaleHpelFn lowres_downscale_hpel{};
  LowresDownscaleFn lowres_downscale{};

  DecimateFn decimate_score15{}, decimate_score16{}, decimate_score64{};
  MeanFn mean_16x16{};
  MadFn mad_16x16{};
  MeanFn mean_8x8{};
  MadFn mad_8x8{};
  IntraSatdX3ChromaFn intra_satd_x3_8x8c{};
  ChromaPairCmpFn ssd_chroma_8x8{}, ssd_chroma_4x4{};
  MvListClampFn mv_list_clamp{}, mv_list_round_clamp{};
  NnzUnpackFn nnz_unpack{};
  IntraSadMultiFn intra_sad_x3_8x8c{}, intra_sad_x9_8x8{};
  CabacDecisionFn cabac_encode_decision{};
  CabacBypassFn cabac_encode_bypass{};
  CabacTerminalFn cabac_encode_terminal{};
  CacheFillFn cache_fill_4x4{};
  CopySaveEdgesFn copy_16x16_save_edges{}, copy_8x8_save_edges{};
  CopyToStride16Fn copy_8x8_to_stride16{};
  IntraSatdX9Fn intra_satd_x9_4x4{};
};

// The one table of the process.
extern DspFunctions g_dsp;

// Fills table: the portable layer, then every instruction-set layer that
// cpu_flags selects, then the motion-search metric (SAD when chroma_me_sad is
// nonzero and any layer was applied, else SATD). Only stores pointers.
void dsp_table_build(DspFunctions *table, uint32_t cpu_flags, int chroma_me_sad);

// The same from the opening encoder's parameters (cpu_flags, ChromaMeSAD).
// The caller holds table->lock and finds table->built still 0.
void dsp_table_init(const oriel_param *param, DspFunctions *table);

// Encoder open's step: under g_dsp.lock, the first call of the process fills
// the quantisation tables and builds g_dsp from param, then sets the built
// flag; every later call, concurrent ones included, changes nothing.
void dsp_table_build_once(const oriel_param *param);

// Layer drivers: the portable layer here, the instruction-set layers and
// their order in x86/cpu_layers.cpp.
void setup_dsp_c(DspFunctions *table);
void setup_dsp_simd(uint32_t cpu_flags, DspFunctions *table);
void setup_dsp_sse2(DspFunctions *table);
void setup_dsp_sse4(DspFunctions *table);
void setup_dsp_avx2(DspFunctions *table);

// Portable setters.
void setup_pixel_c(DspFunctions *table);
void setup_intra_pred_c(DspFunctions *table);
void setup_quant_c(DspFunctions *table);
void setup_mc_c(DspFunctions *table);

}  // namespace oriel_ns

#endif
