/*
 * Creates, frees and prepares per frame the macroblock context of a frame thread, along with its
 * candidate store and the frame thread's neighbour store. Each of the three owns one arena. Sizes
 * are reserved first, the block is committed once, and pointers are then taken with get in the
 * same order as the reservations, so the reserve and get lists must change together. mb_ctx_create
 * builds the cache and packed source before the cost, intra and inter contexts, because those
 * contexts are handed these pointers. mb_ctx_frame_start binds each frame's input, reconstruction
 * and slice state before its macroblocks are loaded.
 */
#include "mb_context.h"

#include <algorithm>
#include <cstring>

#include "cabac_cost.h"
#include "chroma_residual.h"
#include "deblock.h"
#include "frame.h"
#include "geometry.h"
#include "inter_context.h"
#include "intra.h"
#include "lowres.h"
#include "param_sets.h"
#include "slice.h"

namespace oriel_ns {

// The DC block of 16 levels plus sixteen 4x4 blocks of 16: 16 + 256 = 272 int16 per luma half.
constexpr int kLumaHalfLevels = 272;

// Offsets are running sums of the totals. For totals {a, b, c, d} they are 0, a, a+b and a+b+c, in
// one block of a+b+c+d bytes. The chroma indices start as 0, 1 and 2, and the swaps below only
// permute them.
void swap_buffer_create(SwapBuffer *swap, const uint16_t buffer_total[4]) {
  *swap = SwapBuffer{};
  int32_t offset = 0;
  for (int r = 0; r < 4; r++) {
    swap->region_offset[r] = offset;
    offset += buffer_total[r];
  }
  swap->arena.reserve(offset);
  swap->arena.commit("SwapBuffer");
  swap->block = swap->arena.get<uint8_t>();
  swap->chroma_candidate = 0;
  swap->chroma_best = 1;
  swap->chroma_decided = 2;
}

void swap_buffer_destroy(SwapBuffer *swap) {
  aligned_free(swap->arena.base);
  swap->arena.base = nullptr;
  swap->block = nullptr;
}

// Swapping indices promotes a candidate to best, or best to decided, without moving any samples.
void swap_buffer_swap_candidate_best(SwapBuffer *swap) { std::swap(swap->chroma_candidate, swap->chroma_best); }
void swap_buffer_swap_best_decided(SwapBuffer *swap) { std::swap(swap->chroma_best, swap->chroma_decided); }

uint8_t *swap_buffer_luma(SwapBuffer *swap, int slot, int record_bytes) {
  return swap->block + swap->region_offset[2] + slot * record_bytes;
}

// Each chroma slot holds Cb then Cr, so it spans two records. With 64-byte records, slot 1 starts
// 128 bytes into region 3 and its Cr starts at 192.
uint8_t *swap_buffer_chroma(SwapBuffer *swap, int slot, int record_bytes) {
  return swap->block + swap->region_offset[3] + 2 * slot * record_bytes;
}

// A luma half is one 16x16 block of 256 bytes.
uint8_t *swap_buffer_luma_recon(SwapBuffer *swap, int half) { return swap_buffer_luma(swap, half, 256); }
// Half 1 lies 272 levels (544 bytes) after half 0, from the tree's luma coefficient offset in
// region 1.
int16_t *swap_buffer_luma_levels(SwapBuffer *swap, const PartitionTree *tree, int half) {
  auto *base = reinterpret_cast<int16_t *>(swap->block + swap->region_offset[1] + tree->special[0].coef_offset);
  return base + kLumaHalfLevels * half;
}
uint8_t *swap_buffer_chroma_pair(SwapBuffer *swap, int selector) { return swap_buffer_chroma(swap, selector, 64); }
int16_t *swap_buffer_chroma_levels(SwapBuffer *swap, const PartitionTree *tree, int selector) {
  auto *base = reinterpret_cast<int16_t *>(swap->block + swap->region_offset[1] + tree->special[1].coef_offset);
  return base + 2 * kChromaPlaneLevels * selector;
}

// The gets below take edges, corners, then three top rows, three left columns and three top-left
// samples, matching this reservation order. Chroma rows and columns take 8 samples per macroblock.
void line_buffer_create(LineBuffer *lb, int32_t mb_width, int32_t mb_height) {
  *lb = LineBuffer{};
  lb->mb_width = mb_width;
  lb->mb_height = mb_height;
  EncMemory &a = lb->arena;
  a.reserve<MbEdge>(mb_width);
  a.reserve<MbEdge>(mb_height);
  a.reserve<MbCorner>(mb_height);
  a.reserve(16 * mb_width + 8);  // luma row plus the samples above-right of the last column
  a.reserve(8 * mb_width);
  a.reserve(8 * mb_width);
  a.reserve(16 * mb_height);
  a.reserve(8 * mb_height);
  a.reserve(8 * mb_height);
  for (int p = 0; p < 3; p++) a.reserve(mb_height);
  a.commit("LineBuffer");
  lb->top = a.get<MbEdge>();
  lb->left = a.get<MbEdge>();
  lb->topleft = a.get<MbCorner>();
  for (int p = 0; p < 3; p++) lb->top_pixels[p] = a.get<uint8_t>();
  for (int p = 0; p < 3; p++) lb->left_pixels[p] = a.get<uint8_t>();
  for (int p = 0; p < 3; p++) lb->topleft_pixels[p] = a.get<uint8_t>();
}

// Resetting to an empty LineBuffer leaves every pointer null after the arena is freed.
void line_buffer_destroy(LineBuffer *lb) {
  aligned_free(lb->arena.base);
  *lb = LineBuffer{};
}

void mb_ctx_create(EncMb *mb, const oriel_param *param, const PartitionTree *tree, const EncSizeAndPos *geometry,
                   const PicParamSet *pps, const MvCostTable *mv_costs) {
  *mb = EncMb{};
  mb->param = param;
  mb->tools = param->cfg;
  mb->partition_tree = tree;
  mb->geometry = geometry;
  mb->pps = pps;

  // Each chroma block side is 16 >> shift, so a shift of 1 gives 8x8. fenc then holds 256 luma
  // bytes followed by two chroma blocks.
  const int cw = 16 >> geometry->log2_subsample[1];
  const int ch = 16 >> geometry->log2_subsample[1];
  mb->arena.reserve(kMbCacheBytes);
  mb->arena.reserve(256 + 2 * cw * ch);
  mb->arena.reserve(64);
  mb->arena.commit("EncMb");
  mb->cache = mb->arena.get<MbCache>();
  // Only the cache and the 64 neighbour-statistics bytes are zeroed; the packed source is filled
  // per macroblock.
  std::memset(mb->cache, 0, sizeof(MbCache));
  uint8_t *fenc = mb->arena.get<uint8_t>();
  mb->fenc[0] = fenc;
  mb->fenc[1] = fenc + 256;
  mb->fenc[2] = fenc + 256 + cw * ch;
  mb->neighbour_stats = mb->arena.get<uint8_t>();
  std::memset(mb->neighbour_stats, 0, 64);

  mb->chroma_weight = 256;
  // load_position computes the reconstruction and deblocking pointers with these strides. For
  // example, mb_width 120 gives a luma stride of 1984 and a chroma stride of 992.
  mb->luma_stride = (geometry->mb_width + 4) * 16;
  mb->chroma_stride = mb->luma_stride >> 1;

  // The bit-cost state, the intra context and the deblocking context attach
  // here: cost and its shared tables first, intra next to inter, deblocking last.
  mb->cost = new CabacCostState{};
  mb->cost->cache = mb->cache;
  cabac_cost_tables_init();
  mb->swap = new SwapBuffer;
  swap_buffer_create(mb->swap, tree->buffer_total);
  mb->intra = intra_ctx_create(param, tree, pps, mb->cache, mb->swap, mb->fenc, mb->cost);
  mb->inter = inter_ctx_create(param, tree, geometry, pps, mb->cache, mb->swap, mb->fenc, mb->neighbour_stats,
                               mb->cost, mv_costs);
  mb->deblock = deblock_ctx_create(mb->luma_stride, mb->chroma_stride);

  // The row is taken at entry 12 + offset, so row[qp] is the table's entry for qPI = qp + offset.
  // For example, offset -2 and qp 30 read index 40, which is qPI 28. With qp 0..51 and offset
  // -12..12, the index stays within the 76 entries.
  const int offset = std::clamp(pps->chroma_qp_index_offset, -12, 12);
  mb->chroma_qp_row = kChromaQpTable + 12 + offset;

  // Blocks to the right of the macroblock's own blocks are never available;
  // only the top-right neighbour (row 0) is reloaded per macroblock.
  for (int list = 0; list < 2; list++)
    for (int row = 0; row < 5; row++) mb->cache->ref_cache[list][grid8(row, 5)] = kRefAbsent;
}

// Each sub-context is destroyed only if it was created, and all pointers are cleared so nothing
// stale is left behind.
void mb_ctx_destroy(EncMb *mb) {
  if (mb->intra) intra_ctx_destroy(mb->intra);
  if (mb->inter) inter_ctx_destroy(mb->inter);
  if (mb->deblock) deblock_ctx_destroy(mb->deblock);
  delete mb->cost;
  if (mb->swap) {
    swap_buffer_destroy(mb->swap);
    delete mb->swap;
  }
  aligned_free(mb->arena.base);
  mb->arena.base = nullptr;
  mb->intra = nullptr;
  mb->inter = nullptr;
  mb->deblock = nullptr;
  mb->cost = nullptr;
  mb->swap = nullptr;
  mb->cache = nullptr;
}

void mb_ctx_frame_start(EncMb *mb, const InputFrame *input, ComFdec *recon, const SliceContext *slice,
                        const RefLists *reflists) {
  mb->input = input;
  mb->recon = recon;
  mb->slice_type = slice->slice_type;
  // Without a lowres copy the moving fraction is 0, so skip_threshold falls to 0 when FastPskip3
  // applies.
  mb->moving_fraction = input->lowres ? input->lowres->moving_fraction : 0.0f;
  // The one-step QP smoothing in the load compares against last_qp, so each frame starts from its
  // slice QP.
  mb->cache->last_qp = static_cast<uint8_t>(std::clamp(slice->slice_qp, 0, 51));
  mb->cache->last_qp_delta = 0;
  mb->intra->slice_type = slice->slice_type;
  inter_frame_start(mb->inter, input, recon, slice, reflists);
  deblock_frame_start(mb->deblock, mb->cache, recon, mb->chroma_qp_row, mb->pps, slice->alpha_offset2,
                      slice->beta_offset2);
}

}  // namespace oriel_ns
