// Intra searches: each luma kind finds its best predictions by a cheap cost
// (SAD or SATD plus lambda-weighted mode bits) and codes them. In the
// analysis-only regime the 8x8 and 4x4 kinds keep their coded result aside
// and the refinement makes the kind that the mode decision chose the
// macroblock's coding; in the full regime every coded kind is priced by
// rate and distortion as it is found. The trellis re-encoding codes the
// decided kind once more with trellis quantisation.
#include "intra.h"

#include <algorithm>
#include <cstring>

#include "cabac_cost.h"
#include "chroma_residual.h"
#include "common/quant_tables.h"
#include "mb_context.h"
#include "mb_syntax_common.h"
#include "tool_config.h"
#include "trellis.h"

namespace oriel_ns {
namespace {

// Index of the intra luma list in the quantisation and dequantisation tables, shared by every luma
// quant and dequant call in this file.
constexpr int kIntraLumaList = 0;

// Predictor indexes of the families.
enum Pred16 { P16_V, P16_H, P16_DC, P16_PLANE, P16_DC_LEFT, P16_DC_TOP, P16_DC_128 };
// Chroma numbers its modes DC, H, V, plane, unlike the 16x16 order V, H, DC, plane. The
// edge-limited DC forms after index 3 are coded as plain DC, which is 0 here (coded_chroma) and 2
// for 16x16 (coded_16x16).
enum PredC { PC_DC, PC_H, PC_V, PC_PLANE, PC_DC_LEFT, PC_DC_TOP, PC_DC_128 };
// Indexes 0 to 8 are the nine coded NxN modes. The three DC forms after them are coded as DC (2)
// by coded_nxn.
enum PredNxN { PN_V, PN_H, PN_DC, PN_DDL, PN_DDR, PN_VR, PN_HD, PN_VL, PN_HU, PN_DC_LEFT, PN_DC_TOP, PN_DC_128 };

// Only the first count entries of pred are read. Nine is the most any list holds: class 4 of
// kNxNLists.
struct CandidateList {
  int count;
  int8_t pred[9];
};
// By availability class: 0 none, 1 left only, 2 top only, 3 left and top, 4 all with top-left.
constexpr CandidateList k16x16Lists[5] = {
    {1, {P16_DC_128}}, {2, {P16_DC_LEFT, P16_H}}, {2, {P16_DC_TOP, P16_V}},
    {3, {P16_V, P16_H, P16_DC}}, {4, {P16_V, P16_H, P16_DC, P16_PLANE}}};
constexpr CandidateList kChromaLists[5] = {
    {1, {PC_DC_128}}, {2, {PC_DC_LEFT, PC_H}}, {2, {PC_DC_TOP, PC_V}},
    {3, {PC_V, PC_H, PC_DC}}, {4, {PC_V, PC_H, PC_DC, PC_PLANE}}};
// With left only, the modes that read only the left samples (H, HU). With top only, those that
// read above and above-right (V, DDL, VL). With left and top but no top-left, DDR, VR and HD are
// left out, since H.264 defines them from the corner sample.
constexpr CandidateList kNxNLists[5] = {
    {1, {PN_DC_128}},
    {3, {PN_DC_LEFT, PN_H, PN_HU}},
    {4, {PN_DC_TOP, PN_V, PN_DDL, PN_VL}},
    {6, {PN_DC, PN_H, PN_V, PN_DDL, PN_VL, PN_HU}},
    {9, {PN_DC, PN_H, PN_V, PN_DDL, PN_DDR, PN_VR, PN_HD, PN_VL, PN_HU}}};

// Bits 0x01 and 0x02 give classes 1 and 2; class 4 needs 0x08 with both of them, and bit 0x04 is
// ignored. For example, 0x0b and 0x0f give 4, 0x03 (no 0x08) gives 3, and 0x06 gives 2.
int availability_class(int n) { return (n & 0x0b) == 0x0b ? 4 : n & 3; }
// Maps a predictor index to the mode number written in the stream. P16_DC_LEFT (4) and the other
// DC forms become DC (2).
int coded_16x16(int pred) { return pred < 4 ? pred : 2; }
int coded_chroma(int pred) { return pred < 4 ? pred : 0; }
int coded_nxn(int pred) { return pred < 9 ? pred : 2; }
// Length of the unsigned Exp-Golomb code of a 16x16 or chroma mode.
int mode_bits(int mode) { return mode == 0 ? 1 : mode == 3 ? 5 : 3; }

// Raster position of H.264 4x4 block i of a 16x16 area.
constexpr uint8_t kRaster4x4[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};

// Keeps the lowest cost offered. Since c >= cost is refused, an equal later cost never displaces
// an earlier one. offer returns true only on a replacement, which is when callers flip
// pred_toggle.
struct Best {
  int cost = kCostMax;
  int pred = -1;
  bool offer(int c, int p) {
    if (c >= cost) return false;
    cost = c;
    pred = p;
    return true;
  }
};

// Each record has two prediction areas of r.area bytes. pred_area is the one the toggle points at,
// where the next candidate is written. best_pred_area is the other, which holds the current
// winner. Flipping the toggle after a win keeps the winner, and the next candidate then overwrites
// the loser.
uint8_t *pred_area(EncIntra *t, int record) {
  const PartitionRecord &r = t->tree->records[record];
  return t->swap->block + t->swap->region_offset[0] + r.coef_offset + t->pred_toggle[record] * r.area;
}
uint8_t *best_pred_area(EncIntra *t, int record) {
  const PartitionRecord &r = t->tree->records[record];
  return t->swap->block + t->swap->region_offset[0] + r.coef_offset + (t->pred_toggle[record] ^ 1) * r.area;
}

// Clears the two-bit entries of rows 1 to 4, columns 1 to 5 of the luma non-zero grid. The other
// entries, row 0 and column 0, stay as they were.
uint64_t own_luma_cleared(const MbCache *c) {
  uint64_t m = c->nz_mask[0];
  for (int row = 1; row <= 4; row++)
    for (int col = 1; col <= 5; col++) m &= ~(uint64_t{3} << nz_bit(row, col));
  return m;
}

// Each mode cache cell holds two modes: the 8x8 mode in the high nibble and the 4x4 mode in the
// low one. Writing one leaves the other intact, and the coded modes 0 to 8 fit in four bits.
void set_mode_nibble(MbCache *c, int cell, int mode, bool high) {
  uint8_t &v = c->intra_mode_cache[cell];
  v = high ? static_cast<uint8_t>((v & 0x0f) | mode << 4) : static_cast<uint8_t>((v & 0xf0) | mode);
}

uint8_t *candidate_recon(EncIntra *t) { return swap_buffer_luma_recon(t->swap, t->swap->luma_candidate); }
int16_t *candidate_levels(EncIntra *t) {
  return swap_buffer_luma_levels(t->swap, t->tree, t->swap->luma_candidate);
}

// Trellis quantisation prices levels on the cost state. Each trellis coding pass starts from the
// writer's current states.
void copy_writer_states(EncIntra *t) { cabac_cost_start(t->cost_state, t->writer_states); }

// Intra 16x16 coding of the best 16x16 prediction into the candidate half,
// with trellis quantisation on the cost state's copied states when asked.
void code_16x16(EncIntra *t, bool trellis) {
  const DspFunctions &d = g_dsp;
  const int qp = t->qp;
  // The winner of intra_search_16x16, or the prediction intra_encode has just formed, lies in the
  // area the toggle does not point at.
  const uint8_t *pred = best_pred_area(t, t->tree->first_16x16);
  uint8_t *recon = candidate_recon(t);
  int16_t *levels = candidate_levels(t);
  alignas(64) int16_t coef[16][16];
  d.dct4x4_sub_16x16(&coef[0][0], t->fenc[0], pred);
  alignas(64) int16_t dc[16];
  // The sixteen transforms come in H.264 block order. Each DC goes to its raster place in dc; for
  // example, block 2 goes to place 4. It is then zeroed, so the AC quantiser sees only the fifteen
  // AC coefficients.
  for (int i = 0; i < 16; i++) {
    dc[kRaster4x4[i]] = coef[i][0];
    coef[i][0] = 0;
  }
  uint64_t nz = own_luma_cleared(t->mb_cache);
  const uint16_t *mf = quant4_mf[kIntraLumaList][qp];
  const uint16_t *bias = quant4_bias[kIntraLumaList][qp];
  const int32_t *dq = dequant4_mf[kIntraLumaList][qp % 6];
  bool any_ac = false;
  // Four blocks are quantised per call. Bit j of coded tells whether block 4*group+j kept levels.
  for (int group = 0; group < 4; group++) {
    int coded = 0;
    if (trellis) {
      for (int j = 0; j < 4; j++)
        coded |= trellis_quant_4x4(t->cost_state, coef[4 * group + j], CAT_LUMA_AC, kIntraLumaList, qp,
                                   kTrellisLumaIntra)
                 << j;
    } else {
      coded = d.quant_4x4x4(coef[4 * group], mf, bias);
    }
    for (int j = 0; j < 4; j++) {
      if (!((coded >> j) & 1)) continue;
      const int i = 4 * group + j;
      // The first 16 levels belong to the DC block, and block i's AC levels follow at 16+16*i.
      d.zigzag_scan_4x4(levels + 16 + 16 * i, coef[i]);
      d.dequant_4x4(coef[i], dq, qp);
      nz |= kNzCoded << 2 * t->tree->records[t->tree->first_4x4 + i].grid6;
      any_ac = true;
    }
  }
  d.dct4x4_dc(dc);
  const bool dc_coded =
      (trellis ? trellis_quant_luma_dc(t->cost_state, dc, qp) : d.quant_4x4_dc(dc, mf[0] >> 1, bias[0] << 1)) != 0;
  if (dc_coded) {
    nz |= kNzCoded << kNzDcBit;
    d.zigzag_scan_4x4(levels, dc);
    // The DC is inverse-transformed and dequantised. It goes back into the AC blocks only when a
    // full inverse follows; otherwise the DC-only add reads dc directly.
    d.idct4x4_dc(nullptr, nullptr, dc);
    d.dequant_4x4_dc(dc, dq, qp);
    if (any_ac)
      for (int i = 0; i < 16; i++) coef[i][0] = dc[kRaster4x4[i]];
  }
  // Three reconstructions: the full inverse when any AC block is coded, the DC-only add when only
  // the DC is coded, and a plain copy of the prediction when nothing is coded.
  if (any_ac)
    d.idct4x4_add_16x16(recon, pred, &coef[0][0]);
  else if (dc_coded)
    d.idct4x4_dc_add_16x16(recon, pred, dc);
  else
    d.copy_packed_16x16(recon, 16, pred, 16);
  t->nz_16x16 = nz;
  MbCache *c = t->mb_cache;
  c->nz_mask[0] = nz;
  // Intra 16x16 luma CBP is all or nothing and depends on the AC blocks alone. A coded DC shows
  // only in the nz bit at kNzDcBit.
  c->cbp_luma = any_ac ? 15 : 0;
  c->mb_type = kMbI16x16;
}

// One 8x8 (size 8) or 4x4 (size 4) block of the candidate half from the
// best prediction of its record; returns whether it has levels. Trellis
// quantisation reads the cost state, which holds the writer's states.
template <int kSize>
bool code_block(EncIntra *t, int record, int b, uint64_t *nz, bool trellis) {
  const DspFunctions &d = g_dsp;
  const PartitionRecord &r = t->tree->records[record];
  const int qp = t->qp;
  // The source rows are 16 samples apart. The prediction area is packed kSize samples wide.
  const uint8_t *src = t->fenc[0] + r.y * 16 + r.x;
  const uint8_t *pred = best_pred_area(t, record);
  uint8_t *recon = candidate_recon(t) + r.y * 16 + r.x;
  alignas(64) int16_t coef[kSize * kSize];
  bool coded;
  if (kSize == 8) {
    d.dct8x8_sub(coef, src, pred);
    coded = trellis ? trellis_quant_8x8(t->cost_state, coef, kIntraLumaList, qp, kTrellisLumaIntra) != 0
                    : d.quant_8x8(coef, quant8_mf[kIntraLumaList][qp], quant8_bias[kIntraLumaList][qp]) != 0;
  } else {
    d.dct4x4_sub(coef, src, 16, pred, 4);
    coded = trellis ? trellis_quant_4x4(t->cost_state, coef, CAT_LUMA_4x4, kIntraLumaList, qp, kTrellisLumaIntra) != 0
                    : d.quant_4x4(coef, quant4_mf[kIntraLumaList][qp], quant4_bias[kIntraLumaList][qp]) != 0;
  }
  // An uncoded block takes its prediction as reconstruction. Its levels and nz bits are left as
  // they were.
  if (!coded) {
    d.copy[kSize == 8 ? PIXEL_8x8 : PIXEL_4x4](recon, 16, pred, kSize);
    return false;
  }
  // There are 64 levels per 8x8 block and 16 per 4x4 block, so both sizes fill the same 256
  // entries.
  int16_t *levels = candidate_levels(t) + kSize * kSize * b;
  if (kSize == 8) {
    d.zigzag_scan_8x8(levels, coef);
    d.dequant_8x8(coef, dequant8_mf[kIntraLumaList][qp % 6], qp);
    d.idct8x8_add(recon, 16, pred, 8, coef);
    // The cache grid rows are six cells wide, so the cells 0, 1, 6 and 7 from grid6 are the four
    // 4x4 cells that an 8x8 block covers.
    for (int cell : {0, 1, 6, 7}) *nz |= kNzCoded << 2 * (r.grid6 + cell);
  } else {
    d.zigzag_scan_4x4(levels, coef);
    d.dequant_4x4(coef, dequant4_mf[kIntraLumaList][qp % 6], qp);
    d.idct4x4_add(recon, 16, pred, 4, coef);
    *nz |= kNzCoded << 2 * r.grid6;
  }
  return true;
}

// The filtered neighbour samples of 8x8 block b: the macroblock's edge, or
// the reconstruction of the blocks coded before it.
void edge_8x8(EncIntra *t, int b, uint8_t *edge) {
  // Left samples sit at 8+y and top samples at 32+x. Blocks in the right column (b odd) read their
  // left samples from edge_work1, and blocks in the bottom row read their top samples from there.
  // For example, block 3 reads edge_work1+16 and edge_work1+40.
  const PartitionRecord &r = t->tree->records[t->tree->first_8x8 + b];
  const uint8_t *left = ((b & 1) ? t->edge_work1 : t->edge_mb) + 8 + r.y;
  const uint8_t *top = ((b & 2) ? t->edge_work1 : t->edge_mb) + 32 + r.x;
  g_dsp.intra_8x8_filter_edge(left, top, t->blk8_neighbours[b], 15, edge);
}

// Codes 8x8 block b from its best prediction and hands its reconstructed
// edges to the blocks after it.
bool code_8x8_block(EncIntra *t, int b, int pred, uint64_t *nz, bool trellis) {
  MbCache *c = t->mb_cache;
  const int record = t->tree->first_8x8 + b;
  const PartitionRecord &r = t->tree->records[record];
  const int x = r.x, y = r.y;
  const bool coded = code_block<8>(t, record, b, nz, trellis);
  const uint8_t *recon = candidate_recon(t);
  // A top-row block leaves its bottom row as the top edge of the block below it.
  if (b < 2) std::memcpy(t->edge_work1 + 32 + x, recon + (y + 7) * 16 + x, 8);
  // A left-column block leaves its right column as the left edge of the block beside it.
  if (!(b & 1))
    for (int i = 0; i < 8; i++) t->edge_work1[8 + y + i] = recon[(y + i) * 16 + x + 7];
  // The top-left sample of block 2 is the left neighbour's sample of row 7. It sits at edge_mb[15]
  // and is placed just before block 2's top edge in edge_work1.
  if (b == 0) t->edge_work1[31] = t->edge_mb[8 + 7];
  // Later blocks read this mode through predicted_intra_mode, so it must be in the cache before
  // the next block is chosen.
  for (int cell : {0, 1, 6, 7}) set_mode_nibble(c, r.grid6 + cell, coded_nxn(pred), true);
  t->pred_8x8[b] = pred;
  return coded;
}

// Edge buffer whose row above serves the 4x4 blocks of block row `row`.
uint8_t *row_above_4x4(EncIntra *t, int row) {
  // Block row r reads its top samples from rows[r] and writes its bottom samples into rows[r+1].
  // Rows 1 and 2 therefore need different buffers. Row 3 can reuse edge_work1 because row 1 has
  // finished reading it by the time row 2 writes.
  uint8_t *const rows[4] = {t->edge_mb, t->edge_work1, t->edge_work2, t->edge_work1};
  return rows[row];
}

struct Edges4x4 {
  const uint8_t *left;
  uint8_t *top;
};
// The neighbour samples of 4x4 block b; without a top-right neighbour the
// last sample above stands in for the four above-right.
Edges4x4 edges_4x4(EncIntra *t, int b) {
  const PartitionRecord &r = t->tree->records[t->tree->first_4x4 + b];
  // The block in column 0 reads the macroblock's left edge. The others read the right columns left
  // in edge_work1 by code_4x4_block.
  const Edges4x4 e{(r.x ? t->edge_work1 : t->edge_mb) + 8 + r.y, row_above_4x4(t, r.y / 4) + 32 + r.x};
  const int flags = t->blk4_neighbours[b];
  // This write lands in the shared row buffer, at the four places after the block's top samples.
  if ((flags & kNeighbourTop) && !(flags & kNeighbourTopRight)) std::memset(e.top + 4, e.top[3], 4);
  return e;
}

// Codes 4x4 block b from its best prediction and hands its reconstructed
// edges to the blocks after it.
bool code_4x4_block(EncIntra *t, int b, int pred, uint64_t *nz, bool trellis) {
  const int record = t->tree->first_4x4 + b;
  const PartitionRecord &r = t->tree->records[record];
  const int x = r.x, y = r.y;
  const bool coded = code_block<4>(t, record, b, nz, trellis);
  const uint8_t *recon = candidate_recon(t);
  // Every block except those in the bottom row hands its bottom samples to the next block row. The
  // block in column 0 also gives that row its top-left sample, the left neighbour's sample at y+3.
  if (y != 12) {
    uint8_t *below = row_above_4x4(t, y / 4 + 1);
    std::memcpy(below + 32 + x, recon + (y + 3) * 16 + x, 4);
    if (x == 0) below[31] = t->edge_mb[8 + y + 3];
  }
  // Every block except those in the right column hands its right column on as the left edge of the
  // next block in its row.
  if (x != 12)
    for (int i = 0; i < 4; i++) t->edge_work1[8 + y + i] = recon[(y + i) * 16 + x + 3];
  set_mode_nibble(t->mb_cache, r.grid6, coded_nxn(pred), false);
  t->pred_4x4[b] = pred;
  return coded;
}

// A chroma pair holds Cb at offset 0 and Cr at offset 64, each 8x8 packed.
void predict_chroma(EncIntra *t, int pred, uint8_t *pair) {
  g_dsp.intra_pred_8x8c[pred](t->edge_cb, pair);
  g_dsp.intra_pred_8x8c[pred](t->edge_cr, pair + 64);
}

int chroma_cost(EncIntra *t, const uint8_t *pair) {
  return (*t->cost_fn_chroma)(pair + 64, 8, t->fenc[2], 8) + (*t->cost_fn_chroma)(pair, 8, t->fenc[1], 8);
}

// Codes the chroma residual of the chosen prediction in place in the pair,
// its levels into the pair's record.
void code_chroma(EncIntra *t, MbDecision *decision, int selector, bool trellis) {
  SwapBuffer *s = t->swap;
  uint8_t *pair = swap_buffer_chroma_pair(s, selector);
  int16_t *levels = swap_buffer_chroma_levels(s, t->tree, selector);
  const uint8_t *src[3] = {nullptr, t->fenc[1], t->fenc[2]};
  uint8_t *rec[3] = {nullptr, pair, pair + 64};
  int16_t *lv[3] = {nullptr, levels, levels + kChromaPlaneLevels};
  if (trellis)
    chroma_residual_encode_trellis(decision, t->mb_cache, t->cost_state, t->cfg->OptTrellisQuant, src, t->qp_chroma,
                                   rec, rec, lv);
  else
    chroma_residual_encode(decision, t->mb_cache, src, t->qp_chroma, rec, rec, lv);
}

// The luma kind the search has coded: the full regime prices it at once.
void finish_luma_kind(EncIntra *t, MbDecision *decision, uint64_t nz, int cbp, int kind_type) {
  // Only the full regime comes here. The chroma is searched once, by the first luma kind that gets
  // this far, and before the kind is priced.
  MbCache *c = t->mb_cache;
  c->mb_type = static_cast<uint8_t>(kind_type);
  c->cbp_luma = static_cast<uint32_t>(cbp);
  c->nz_mask[0] = nz;
  const int dist = g_dsp.ssd[PIXEL_16x16](candidate_recon(t), 16, t->fenc[0], 16);
  if (kind_type == kMbI8x8)
    t->dist_8x8 = dist;
  else
    t->dist_4x4 = dist;
  if (!t->chroma_done) intra_search_chroma(t, decision);
  (kind_type == kMbI8x8 ? intra_rd_8x8 : intra_rd_4x4)(t, decision);
}

// The 8x8 blocks: with every neighbour there and Intra8x8SAD, the SAD of all
// nine modes at once, else the cost function mode by mode. The screen tools
// stop on a cost of their own in P pictures.
struct Luma8x8 {
  // Luma8x8 and Luma4x4 supply the size-specific parts of search_nxn. The member pointers let it
  // write this size's own cost, abandon flag, nz mask and saved results. kStartLambdas is the
  // number of lambdas the running cost begins with.
  static constexpr int kBlocks = 4;
  static constexpr int kStartLambdas = 4;
  static constexpr bool kHighNibble = true;
  static constexpr bool kPredictedAtOnce = false;
  static constexpr MbTypeCode kType = kMbI8x8;
  static constexpr int32_t EncIntra::*kCost = &EncIntra::cost_8x8;
  static constexpr uint8_t EncIntra::*kAbandon = &EncIntra::abandon_8x8;
  static constexpr uint64_t EncIntra::*kNz = &EncIntra::nz_8x8;
  static constexpr int32_t EncIntra::*kCbpSaved = &EncIntra::cbp_8x8_saved;
  static constexpr uint8_t *EncIntra::*kReconSaved = &EncIntra::recon_8x8_saved;
  static constexpr int16_t *EncIntra::*kCoefSaved = &EncIntra::coef_8x8_saved;

  struct Edges {
    alignas(16) uint8_t samples[48];
  };
  static int record(const EncIntra *t, int b) { return t->tree->first_8x8 + b; }
  static int neighbours(const EncIntra *t, int b) { return t->blk8_neighbours[b]; }
  static void edges(EncIntra *t, int b, Edges &e) { edge_8x8(t, b, e.samples); }
  static bool all_modes(const EncIntra *t, const Edges &e, const uint8_t *src, int32_t *costs) {
    if (!t->cfg->Intra8x8SAD) return false;
    g_dsp.intra_sad_x9_8x8(e.samples, src, costs);
    return true;
  }
  static void predict(const Edges &e, int pred, uint8_t *area) { g_dsp.intra_pred_8x8[pred](e.samples, area); }
  static int cost(const EncIntra *t, const uint8_t *area, const uint8_t *src) {
    return (*t->cost_fn_8x8)(area, 8, src, 16);
  }
  // Only in P and B slices: with FastI8x8Screen s, the search stops once the running cost exceeds
  // lambda times 2^s. For example, with s = 3 and lambda 10, it stops above 80.
  static bool stops_early(const EncIntra *t, int32_t cost) {
    const int screen = t->cfg->FastI8x8Screen;
    return screen && t->slice_type != kSliceI && cost > t->lambda * (1 << screen);
  }
  static bool code(EncIntra *t, int b, int pred, uint64_t *nz, bool trellis) {
    return code_8x8_block(t, b, pred, nz, trellis);
  }
  // One CBP bit per 8x8 block.
  static int cbp_bit(int b) { return 1 << b; }
};

// The 4x4 blocks: SATD, of all nine modes at once with every neighbour
// there; the predicted mode is taken at once when its cost, less the bits it
// saves, is not above 0, even against an equal earlier cost.
struct Luma4x4 {
  static constexpr int kBlocks = 16;
  static constexpr int kStartLambdas = 40;
  static constexpr bool kHighNibble = false;
  static constexpr bool kPredictedAtOnce = true;
  static constexpr MbTypeCode kType = kMbI4x4;
  static constexpr int32_t EncIntra::*kCost = &EncIntra::cost_4x4;
  static constexpr uint8_t EncIntra::*kAbandon = &EncIntra::abandon_4x4;
  static constexpr uint64_t EncIntra::*kNz = &EncIntra::nz_4x4;
  static constexpr int32_t EncIntra::*kCbpSaved = &EncIntra::cbp_4x4_saved;
  static constexpr uint8_t *EncIntra::*kReconSaved = &EncIntra::recon_4x4_saved;
  static constexpr int16_t *EncIntra::*kCoefSaved = &EncIntra::coef_4x4_saved;

  using Edges = Edges4x4;
  static int record(const EncIntra *t, int b) { return t->tree->first_4x4 + b; }
  static int neighbours(const EncIntra *t, int b) { return t->blk4_neighbours[b]; }
  static void edges(EncIntra *t, int b, Edges &e) { e = edges_4x4(t, b); }
  static bool all_modes(const EncIntra *, const Edges &e, const uint8_t *src, int32_t *costs) {
    g_dsp.intra_satd_x9_4x4(e.left, e.top, src, costs);
    return true;
  }
  static void predict(const Edges &e, int pred, uint8_t *area) { g_dsp.intra_pred_4x4[pred](e.left, e.top, area); }
  static int cost(const EncIntra *, const uint8_t *area, const uint8_t *src) {
    return g_dsp.satd[PIXEL_4x4](area, 4, src, 16);
  }
  static bool stops_early(const EncIntra *, int32_t) { return false; }
  static bool code(EncIntra *t, int b, int pred, uint64_t *nz, bool trellis) {
    return code_4x4_block(t, b, pred, nz, trellis);
  }
  // 4x4 blocks come four to an 8x8 quadrant in H.264 order. Block 5, for example, sets bit 1.
  static int cbp_bit(int b) { return 1 << (b / 4); }
};

// The best mode of NxN block b, its prediction left in the block's area: the
// cost of each of the class's modes, less three lambdas for the predicted
// mode, whose bits it saves.
template <typename Size>
Best choose_nxn_mode(EncIntra *t, int b) {
  const int L = t->lambda;
  const int record = Size::record(t, b);
  const PartitionRecord &r = t->tree->records[record];
  const int cls = availability_class(Size::neighbours(t, b));
  // The predicted mode comes from the neighbours' nibbles in the mode cache, read at this block's
  // cell.
  const int predicted = predicted_intra_mode(t->mb_cache, r.grid6, Size::kHighNibble);
  typename Size::Edges e;
  Size::edges(t, b, e);
  const uint8_t *src = t->fenc[0] + r.y * 16 + r.x;
  Best best;
  int32_t all[9];
  if (cls == 4 && Size::all_modes(t, e, src, all)) {
    // all is indexed by coded mode 0 to 8, the same as the class 4 list, so the bonus falls on the
    // predicted mode's own cost.
    all[predicted] -= 3 * L;
    // The 4x4 shortcut takes the predicted mode alone. Otherwise all nine are offered in list
    // order, starting with DC, and on equal cost the earlier one stays.
    if (Size::kPredictedAtOnce && all[predicted] <= 0) {
      best.offer(all[predicted], predicted);
    } else {
      for (int i = 0; i < kNxNLists[4].count; i++) best.offer(all[kNxNLists[4].pred[i]], kNxNLists[4].pred[i]);
    }
    // Only the winner is predicted here. Flipping the toggle makes it the best area that
    // code_block reads.
    Size::predict(e, best.pred, pred_area(t, record));
    t->pred_toggle[record] ^= 1;
    return best;
  }
  const CandidateList &list = kNxNLists[cls];
  for (int i = 0; i < list.count; i++) {
    const int pred = list.pred[i];
    uint8_t *area = pred_area(t, record);
    Size::predict(e, pred, area);
    // Coded modes are compared, so an edge-limited DC form counts as the predicted DC. For
    // example, PN_DC_LEFT codes as 2.
    const bool is_predicted = coded_nxn(pred) == predicted;
    const int cost = Size::cost(t, area, src) - (is_predicted ? 3 * L : 0);
    if (Size::kPredictedAtOnce && is_predicted && cost <= 0) {
      // Best is reset, so the predicted mode replaces any earlier candidate, even one of lower
      // cost.
      best = Best{};
      best.offer(cost, pred);
      t->pred_toggle[record] ^= 1;
      break;
    }
    if (best.offer(cost, pred)) t->pred_toggle[record] ^= 1;
  }
  return best;
}

// Both NxN sizes: each block's mode, its cost (three lambdas for the mode
// bits) added to the running total, which abandons the size once above
// threshold, then its coding. The coded size is priced at once in the full
// regime and kept aside for intra_refine in the analysis-only one.
template <typename Size>
void search_nxn(EncIntra *t, MbDecision *decision, int threshold) {
  const int L = t->lambda;
  // The writer's states are copied once per size search, and all of that size's blocks are
  // quantised with them.
  const bool trellis = trellis_in_analysis(t->cfg->Trellis);
  if (trellis) copy_writer_states(t);
  uint64_t nz = own_luma_cleared(t->mb_cache);
  int cbp = 0;
  int32_t &cost = t->*Size::kCost;
  // With lambda 10, the 4x4 search starts at 400 and the 8x8 search at 40. Each block then adds
  // its mode cost plus 30.
  cost = Size::kStartLambdas * L;
  for (int b = 0; b < Size::kBlocks; b++) {
    const Best best = choose_nxn_mode<Size>(t, b);
    cost += best.cost + 3 * L;
    // An abandoned size keeps the partial total as its cost and saves nothing. Blocks before this
    // one have already been coded into the candidate half.
    if (t->cfg->EarlyTerminate && (cost > threshold || Size::stops_early(t, cost))) {
      t->*Size::kAbandon = 1;
      return;
    }
    // Blocks are coded as they are chosen, because each later block's edges and predicted mode
    // come from the blocks before it.
    if (Size::code(t, b, best.pred, &nz, trellis)) cbp |= Size::cbp_bit(b);
  }
  t->*Size::kNz = nz;
  if (!t->analysis_only) {
    finish_luma_kind(t, decision, nz, cbp, Size::kType);
    return;
  }
  // Both NxN sizes and code_16x16 reuse the candidate half. The result is therefore copied aside
  // so intra_refine can restore it if this kind is decided.
  t->*Size::kCbpSaved = cbp;
  std::memcpy(t->*Size::kReconSaved, candidate_recon(t), 256);
  std::memcpy(t->*Size::kCoefSaved, candidate_levels(t), 256 * sizeof(int16_t));
}

}  // namespace

EncIntra *intra_ctx_create(const oriel_param *param, const PartitionTree *tree, const PicParamSet *pps,
                           MbCache *mb_cache, SwapBuffer *swap, uint8_t *const fenc[3], CabacCostState *cost_state) {
  auto *t = new EncIntra{};
  t->cfg = param->cfg;
  t->tree = tree;
  t->pps = pps;
  t->mb_cache = mb_cache;
  t->swap = swap;
  t->cost_state = cost_state;
  for (int p = 0; p < 3; p++) t->fenc[p] = fenc[p];
  // The four reservations match the four get calls below: three 56-byte luma edge buffers, two
  // 32-byte chroma edges, two 256-byte saved reconstructions and 2x256 saved levels.
  EncMemory &a = t->arena;
  a.reserve(3 * 56);
  a.reserve(2 * 32);
  a.reserve(2 * 256);
  a.reserve<int16_t>(2 * 256);
  a.commit("EncIntra");
  t->edge_mb = a.get<uint8_t>();
  // A luma edge buffer holds the left column at 8 to 23 with its corner at 7, and the top row at
  // 32 to 55, which is 16 samples above plus 8 above-right, with its corner at 31.
  t->edge_work1 = t->edge_mb + 56;
  t->edge_work2 = t->edge_mb + 112;
  t->edge_cb = a.get<uint8_t>();
  // A chroma edge buffer holds its corner at 7 and 23, the left column at 8 to 15, and the top row
  // at 24 to 31.
  t->edge_cr = t->edge_cb + 32;
  t->recon_4x4_saved = a.get<uint8_t>();
  t->recon_8x8_saved = t->recon_4x4_saved + 256;
  t->coef_4x4_saved = a.get<int16_t>();
  t->coef_8x8_saved = t->coef_4x4_saved + 256;

  // These blocks have all their neighbours inside the macroblock, so their flags never change.
  // 0x0b leaves out the bit that 0x0f adds, because the block up and right of them is coded later
  // or lies past the macroblock's right edge.
  t->blk8_neighbours[3] = 0x0b;
  for (int b : {3, 7, 11, 13, 15}) t->blk4_neighbours[b] = 0x0b;
  for (int b : {6, 9, 12, 14}) t->blk4_neighbours[b] = 0x0f;

  const DspFunctions &d = g_dsp;
  // IntraChromaP16x16Sad selects SAD instead of SATD for the 16x16 and chroma costs, and it also
  // enables their three-mode shortcuts. Intra8x8SAD selects SAD instead of SA8D.
  const bool sad = t->cfg->IntraChromaP16x16Sad != 0;
  t->cost_fn_16x16 = sad ? &d.sad_16x16_fenc : &d.satd[PIXEL_16x16];
  t->cost_fn_chroma = sad ? &d.sad_8x8_packed : &d.satd[PIXEL_8x8];
  t->cost_fn_8x8 = t->cfg->Intra8x8SAD ? &d.sad[PIXEL_8x8] : &d.sa8d[PIXEL_8x8];
  return t;
}

void intra_ctx_destroy(EncIntra *intra) {
  aligned_free(intra->arena.base);
  delete intra;
}

void intra_mb_load(EncIntra *t, const IntraMbInputs &in, const LineBuffer *lb) {
  t->qp = static_cast<int8_t>(in.qp);
  t->qp_chroma = static_cast<int8_t>(in.chroma_qp);
  t->lambda = in.lambda;
  t->lambda2 = in.lambda2;
  t->writer_states = in.writer_states;
  t->mb_neighbours = static_cast<uint8_t>(in.neighbour_flags);
  t->analysis_only = in.simple_rdo;
  t->no_bits_rdo = in.no_bits_rdo;
  t->chroma_weight = in.chroma_weight;

  const int m = in.neighbour_flags;
  const bool left = m & kNeighbourLeft, top = m & kNeighbourTop;
  // Blocks on the macroblock's top or left edge take their flags from the macroblock's flags m.
  // For example, block 0 keeps m's 0x0b bits and gains 4 when the top exists, since the top
  // neighbour then holds what lies up and right of it.
  t->blk8_neighbours[0] = t->blk4_neighbours[0] = static_cast<uint8_t>((m & 0x0b) | (top ? 4 : 0));
  t->blk8_neighbours[1] = t->blk4_neighbours[5] = static_cast<uint8_t>((top ? 0x0b : 0x01) | (m & 4));
  // The left-column blocks below the top have their top and top-right inside: 0x06. The left
  // neighbour adds the left and the corner: 0x0f.
  t->blk8_neighbours[2] = t->blk4_neighbours[2] = t->blk4_neighbours[8] = t->blk4_neighbours[10] =
      left ? 0x0f : 0x06;
  t->blk4_neighbours[1] = t->blk4_neighbours[4] = top ? 0x0f : 0x01;

  // Unfiltered neighbour pixels; those of absent neighbours are never predicted from.
  const uint8_t *top_luma = lb->top_pixels[0] + 16 * in.mb_x;
  // The corner is stored both before the left column and before the top row, so readers of either
  // edge find it adjacent.
  t->edge_mb[7] = t->edge_mb[31] = lb->topleft_pixels[0][in.mb_y];
  std::memcpy(t->edge_mb + 8, lb->left_pixels[0] + 16 * in.mb_y, 16);
  std::memcpy(t->edge_mb + 32, top_luma, 24);
  uint8_t *chroma_edges[3] = {nullptr, t->edge_cb, t->edge_cr};
  for (int p = 1; p < 3; p++) {
    uint8_t *e = chroma_edges[p];
    e[7] = e[23] = lb->topleft_pixels[p][in.mb_y];
    std::memcpy(e + 8, lb->left_pixels[p] + 8 * in.mb_y, 8);
    std::memcpy(e + 24, lb->top_pixels[p] + 8 * in.mb_x, 8);
  }

  // A kind that is not searched keeps kCostMax, so intra_best_cost passes over it. chroma_done
  // makes the next luma kind search the chroma.
  t->cost_16x16 = t->cost_8x8 = t->cost_4x4 = t->cost_chroma = kCostMax;
  t->chroma_done = 0;
  t->abandon_16x16 = t->abandon_8x8 = t->abandon_4x4 = 0;
}

void intra_search_chroma(EncIntra *t, MbDecision *decision) {
  const DspFunctions &d = g_dsp;
  SwapBuffer *s = t->swap;
  MbCache *c = t->mb_cache;
  const int L = t->lambda;
  t->chroma_done = 1;
  c->cbp_chroma = 0;
  const int cls = availability_class(t->mb_neighbours);
  Best best;
  if (cls == 4 && t->cfg->IntraChromaP16x16Sad) {
    int32_t cb[3], cr[3];  // DC, H, V
    d.intra_sad_x3_8x8c(t->edge_cb, t->fenc[1], cb);
    d.intra_sad_x3_8x8c(t->edge_cr, t->fenc[2], cr);
    // The mode bits follow mode_bits: V (2) and H (1) cost 3 lambdas, DC (0) costs 1 lambda and
    // plane 5. V is offered first, so it wins ties.
    best.offer(cb[2] + cr[2] + 3 * L, PC_V);
    best.offer(cb[1] + cr[1] + 3 * L, PC_H);
    best.offer(cb[0] + cr[0] + L, PC_DC);
    uint8_t *pair = swap_buffer_chroma_pair(s, s->chroma_candidate);
    bool plane_won = false;
    if (!t->cfg->FastIntra4x4) {
      predict_chroma(t, PC_PLANE, pair);
      plane_won = best.offer(chroma_cost(t, pair) + 5 * L, PC_PLANE);
    }
    // If plane was not tried or lost, the winner is predicted into the same candidate pair. The
    // pair therefore always holds the winner when it is swapped to best.
    if (!plane_won) predict_chroma(t, best.pred, pair);
    swap_buffer_swap_candidate_best(s);
  } else {
    const CandidateList &list = kChromaLists[cls];
    for (int i = 0; i < list.count; i++) {
      const int pred = list.pred[i];
      uint8_t *pair = swap_buffer_chroma_pair(s, s->chroma_candidate);
      predict_chroma(t, pred, pair);
      // A winning pair is swapped to best at once, so the next candidate is written into the other
      // pair.
      if (best.offer(chroma_cost(t, pair) + L * mode_bits(coded_chroma(pred)), pred))
        swap_buffer_swap_candidate_best(s);
    }
  }
  t->cost_chroma = best.cost;
  t->pred_chroma = best.pred;
  c->intra_mode_cache[grid6(1, 5)] = static_cast<uint8_t>(coded_chroma(best.pred));

  const bool trellis = trellis_in_analysis(t->cfg->Trellis);
  if (trellis) copy_writer_states(t);
  code_chroma(t, decision, s->chroma_best, trellis);
  // In the analysis-only regime no distortion is measured and the chroma bits count as zero.
  if (t->analysis_only) {
    t->bits_chroma = t->bits_chroma_cbp = 0;
    return;
  }
  const uint8_t *pair = swap_buffer_chroma_pair(s, s->chroma_best);
  t->dist_chroma = d.ssd_chroma_8x8(pair, pair + 64, t->fenc[1], t->fenc[2]);
  intra_chroma_bits(t);
}

void intra_search_16x16(EncIntra *t, MbDecision *decision, int threshold) {
  const DspFunctions &d = g_dsp;
  const int L = t->lambda;
  const int record = t->tree->first_16x16;
  const int cls = availability_class(t->mb_neighbours);
  Best best;
  if (cls == 4 && t->cfg->IntraChromaP16x16Sad) {
    int32_t sad[3];  // V, H, DC
    d.intra_sad_x3_16x16(t->edge_mb, t->fenc[0], sad);
    // V (coded 0) costs 1 lambda, H and DC (1 and 2) cost 3 lambdas, and plane (3) costs 5, as
    // mode_bits gives.
    best.offer(sad[0] + L, P16_V);
    best.offer(sad[1] + 3 * L, P16_H);
    best.offer(sad[2] + 3 * L, P16_DC);
    uint8_t *area = pred_area(t, record);
    d.intra_pred_16x16[P16_PLANE](t->edge_mb, area);
    // If plane loses, the winner is predicted over it in the same area. Either way the area holds
    // the winner, so the toggle flips once.
    if (!best.offer((*t->cost_fn_16x16)(t->fenc[0], 16, area, 16) + 5 * L, P16_PLANE))
      d.intra_pred_16x16[best.pred](t->edge_mb, area);
    t->pred_toggle[record] ^= 1;
  } else {
    const CandidateList &list = k16x16Lists[cls];
    for (int i = 0; i < list.count; i++) {
      const int pred = list.pred[i];
      uint8_t *area = pred_area(t, record);
      d.intra_pred_16x16[pred](t->edge_mb, area);
      if (best.offer((*t->cost_fn_16x16)(t->fenc[0], 16, area, 16) + L * mode_bits(coded_16x16(pred)), pred))
        t->pred_toggle[record] ^= 1;
    }
  }
  t->cost_16x16 = best.cost;
  t->pred_16x16 = best.pred;
  const int screen = t->cfg->FastI16x16Screen;
  // With FastI16x16Screen s, the kind is also dropped when its cost exceeds lambda times 2^s, in
  // any slice type.
  if (t->cfg->EarlyTerminate && (best.cost > threshold || (screen && best.cost > L * (1 << screen)))) {
    t->abandon_16x16 = 1;
    return;
  }
  if (t->analysis_only) {
    // Nothing is coded now: intra_refine codes the winner later from the best area.
    t->mode_16x16_saved = coded_16x16(best.pred);
    return;
  }
  const bool trellis = trellis_in_analysis(t->cfg->Trellis);
  if (trellis) copy_writer_states(t);
  code_16x16(t, trellis);
  t->mb_cache->intra_mode_cache[grid6(0, 5)] = static_cast<uint8_t>(coded_16x16(best.pred));
  t->dist_16x16 = d.ssd[PIXEL_16x16](candidate_recon(t), 16, t->fenc[0], 16);
  if (!t->chroma_done) intra_search_chroma(t, decision);
  intra_rd_16x16(t, decision);
}

void intra_search_8x8(EncIntra *t, MbDecision *decision, int threshold) {
  search_nxn<Luma8x8>(t, decision, threshold);
}

void intra_search_4x4(EncIntra *t, MbDecision *decision, int threshold) {
  search_nxn<Luma4x4>(t, decision, threshold);
}

void intra_refine(EncIntra *t, MbDecision *decision, MbTypeCode type) {
  MbCache *c = t->mb_cache;
  // 16x16 is coded again from its best prediction without trellis. The NxN kinds restore the
  // result that search_nxn set aside.
  if (type == kMbI16x16) {
    code_16x16(t, false);
    c->intra_mode_cache[grid6(0, 5)] = static_cast<uint8_t>(t->mode_16x16_saved);
  } else {
    const bool is_8x8 = type == kMbI8x8;
    c->mb_type = is_8x8 ? kMbI8x8 : kMbI4x4;
    c->cbp_luma = static_cast<uint32_t>(is_8x8 ? t->cbp_8x8_saved : t->cbp_4x4_saved);
    c->nz_mask[0] = is_8x8 ? t->nz_8x8 : t->nz_4x4;
    std::memcpy(candidate_recon(t), is_8x8 ? t->recon_8x8_saved : t->recon_4x4_saved, 256);
    std::memcpy(candidate_levels(t), is_8x8 ? t->coef_8x8_saved : t->coef_4x4_saved, 256 * sizeof(int16_t));
  }
  if (!t->chroma_done) intra_search_chroma(t, decision);
  (type == kMbI16x16 ? intra_rd_16x16 : type == kMbI8x8 ? intra_rd_8x8 : intra_rd_4x4)(t, decision);
  // The refined candidate becomes the decided reconstruction.
  swap_buffer_swap_best_decided(t->swap);
}

void intra_encode(EncIntra *t, MbDecision *decision) {
  const DspFunctions &d = g_dsp;
  MbCache *c = t->mb_cache;
  const int type = decision->mb_type;
  // With OptIntraTrellis, in P slices the 16x16 and 8x8 kinds keep their earlier coding and the
  // chroma is not coded again.
  if (t->cfg->OptIntraTrellis && t->slice_type == kSliceP && (type == kMbI16x16 || type == kMbI8x8)) return;
  copy_writer_states(t);
  if (type == kMbI16x16) {
    const int record = t->tree->first_16x16;
    // The decided mode is predicted again and the toggle flipped, so code_16x16 reads it as the
    // best area.
    d.intra_pred_16x16[t->pred_16x16](t->edge_mb, pred_area(t, record));
    t->pred_toggle[record] ^= 1;
    code_16x16(t, true);
    c->intra_mode_cache[grid6(0, 5)] = static_cast<uint8_t>(coded_16x16(t->pred_16x16));
  } else {
    uint64_t nz = own_luma_cleared(c);
    int cbp = 0;
    if (type == kMbI8x8) {
      for (int b = 0; b < 4; b++) {
        const int record = t->tree->first_8x8 + b;
        alignas(16) uint8_t edge[48];
        // Edges are rebuilt block by block, since each block's edges come from the blocks just
        // coded again.
        edge_8x8(t, b, edge);
        d.intra_pred_8x8[t->pred_8x8[b]](edge, pred_area(t, record));
        t->pred_toggle[record] ^= 1;
        if (code_8x8_block(t, b, t->pred_8x8[b], &nz, true)) cbp |= 1 << b;
      }
    } else {
      for (int b = 0; b < 16; b++) {
        const int record = t->tree->first_4x4 + b;
        const Edges4x4 e = edges_4x4(t, b);
        d.intra_pred_4x4[t->pred_4x4[b]](e.left, e.top, pred_area(t, record));
        t->pred_toggle[record] ^= 1;
        if (code_4x4_block(t, b, t->pred_4x4[b], &nz, true)) cbp |= 1 << (b / 4);
      }
    }
    c->mb_type = static_cast<uint8_t>(type);
    c->cbp_luma = static_cast<uint32_t>(cbp);
    c->nz_mask[0] = nz;
  }
  intra_encode_chroma(t, decision);
  intra_install_kind(t, decision);
}

void intra_encode_chroma(EncIntra *t, MbDecision *decision) {
  SwapBuffer *s = t->swap;
  // The chroma is predicted into the decided pair and coded there in place with trellis.
  predict_chroma(t, t->pred_chroma, swap_buffer_chroma_pair(s, s->chroma_decided));
  t->mb_cache->intra_mode_cache[grid6(1, 5)] = static_cast<uint8_t>(coded_chroma(t->pred_chroma));
  code_chroma(t, decision, s->chroma_decided, true);
}

int intra_best_cost(const EncIntra *t) {
  // A kind never searched still holds kCostMax from intra_mb_load, so the minimum is taken over
  // the searched kinds.
  return std::min({t->cost_16x16, t->cost_8x8, t->cost_4x4}) + t->cost_chroma;
}

}  // namespace oriel_ns
