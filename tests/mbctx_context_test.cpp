/*
 * Tests the per-macroblock context. A Context builds the parameters, geometry, an input frame
 * whose planes view synthetic test samples, a reconstruction frame, the macroblock context and its
 * line buffer, then starts a frame. The neighbourhood tests run each macroblock in raster order
 * through mb_load, then decide (which fills the cache as a decision would), then mb_store_context.
 * They then check what the next mb_load reads back through the line buffer. The other tests check
 * how a requested QP becomes coded QP, lambdas, chroma weight and trellis lambdas, along with the
 * table anchors, swap buffer layout and edge padding.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "cabac_cost.h"
#include "common/dsp.h"
#include "frame.h"
#include "geometry.h"
#include "inter_context.h"
#include "lowres.h"
#include "mb_context.h"
#include "mb_decide.h"
#include "param_sets.h"
#include "slice.h"
#include "tool_config.h"

using namespace oriel_ns;

namespace {

// Each plane is offset by 50 and each sample depends on x and y, so the padding test can tell
// which source sample was copied; the cast wraps modulo 256, e.g. plane 1 at (2, 1) gives 50 + 14
// + 13 = 77.
uint8_t source_sample(int plane, int x, int y) { return static_cast<uint8_t>(plane * 50 + 7 * x + 13 * y); }

// A macroblock context over a width x height picture whose source planes the
// input frame views.
struct Context {
  oriel_param *param = oriel_param_alloc();
  std::unique_ptr<EncSizeAndPos> geometry;
  PartitionTree tree;
  PicParamSet pps{};
  SliceContext slice{};
  RefLists reflists{};
  InputFrame *input = nullptr;
  ComFdec *recon = nullptr;
  // The input frame's views point into these vectors, so they must outlive every use of input; the
  // destructor body destroys input before the members themselves go.
  std::vector<uint8_t> planes[3];
  EncMb mb{};
  LineBuffer lb{};

  // The chroma planes are half width and half height, so a 48x48 picture has 24x24 chroma.
  Context(int width, int height, int slice_type) {
    oriel_param_default(param);
    param->width = width;
    param->height = height;
    dsp_table_build_once(param);
    geometry = std::make_unique<EncSizeAndPos>(width, height, width / 2, height / 2);
    input = input_frame_create(param, geometry.get());
    recon = recon_frame_create(param, geometry.get());
    for (int p = 0; p < 3; p++) {
      const int w = geometry->plane_width[p], h = geometry->plane_height[p];
      planes[p].resize(static_cast<size_t>(w * h));
      for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) planes[p][y * w + x] = source_sample(p, x, y);
      // The view's own buffer is replaced by the test plane, with a stride of exactly the plane
      // width.
      input->view[p]->data = planes[p].data();
      input->view[p]->stride = w;
    }
    // The context keeps the tree and pps by address; tests that change pps destroy and recreate it
    // before starting a frame.
    mb_ctx_create(&mb, param, &tree, geometry.get(), &pps, nullptr);
    line_buffer_create(&lb, geometry->mb_width, geometry->mb_height);
    // Every context starts its frame at slice QP 30, the QP the neighbourhood and QP tests take as
    // the first predictor.
    frame_start(slice_type, 30);
  }
  // Rebinds input, reconstruction, slice and reference lists for a new frame; tests call it again
  // after recreating the context.
  void frame_start(int slice_type, int slice_qp) {
    slice.slice_type = slice_type;
    slice.slice_qp = slice_qp;
    mb_ctx_frame_start(&mb, input, recon, &slice, &reflists);
  }
  // Teardown runs in reverse order of creation, with param freed last because the other objects
  // were built from it.
  ~Context() {
    line_buffer_destroy(&lb);
    mb_ctx_destroy(&mb);
    recon_frame_destroy(recon);
    input_frame_destroy(input);
    oriel_param_free(param);
  }
  EncToolConfig &tools() { return *param->cfg; }
};

// What the decision leaves in the cache of the macroblock at position pos:
// every value derived from pos and the grid cell, so that each neighbour's
// contribution can be told apart.
struct Decided {
  uint8_t mb_type;
  uint8_t partition;
  uint32_t cbp_luma;
  int cbp_chroma;
};

// Every cached value is a function of the position and grid cell, so a value read from a neighbour
// shows which macroblock and cell it came from; modes fall in 0..8.
uint8_t cell_mode(int pos, int row, int col) { return static_cast<uint8_t>((pos + row * 5 + col) % 9); }
// Counts are distinct per cell: position 1, row 4, column 2 gives 16 + 16 + 2 = 34.
uint8_t cell_count(int pos, int row, int col) { return static_cast<uint8_t>(pos * 16 + row * 4 + col); }
// Only codes 0 and 1 are written, keeping 3 free for the unavailable border the first-macroblock
// test expects.
uint64_t cell_code(int pos, int row, int col) { return (pos + row + col) & 1; }
int8_t cell_ref(int pos, int row, int col) { return static_cast<int8_t>((pos + row + col) % 3); }
// The horizontal component encodes position and column, the vertical one position and row.
MotionVector cell_mv(int pos, int row, int col) { return MotionVector(100 * pos + col, -10 * pos - row); }

// Writes into the cache what a decision would leave, covering the 4x4 luma grid and the 2x2 grid
// of each chroma plane.
void decide(EncMb &mb, int pos, const Decided &d) {
  MbCache *c = mb.cache;
  c->mb_type = d.mb_type;
  c->partition = d.partition;
  c->cbp_luma = d.cbp_luma;
  c->cbp_chroma = d.cbp_chroma;
  c->transform_8x8 = 0;
  c->skip_sad = 1000 + pos;
  // This slot of the stored macroblock is what the centre test later finds at rows 2 and 3 of
  // column 5 as left % 4 and top % 4.
  c->intra_mode_cache[grid6(1, 5)] = static_cast<uint8_t>(pos % 4);
  // The masks are cleared first because the loop only ORs bits in.
  for (int p = 0; p < 3; p++) c->nz_mask[p] = 0;
  for (int row = 1; row <= 4; row++)
    for (int col = 1; col <= 4; col++) {
      uint8_t m = cell_mode(pos, row, col);
      // The low nibble is the mode and the high nibble 8 - mode % 8, e.g. mode 3 gives 0x53, so a
      // test can tell which nibble a neighbour passed on.
      c->intra_mode_cache[grid6(row, col)] = static_cast<uint8_t>(m | (8 - m % 8) << 4);
      c->nz_mask[0] |= cell_code(pos, row, col) << nz_bit(row, col);
      c->nz_count_cache[0][grid6(row, col)] = cell_count(pos, row, col);
      c->ref_cache[0][grid8(row, col)] = cell_ref(pos, row, col);
      c->mv_cache[0][grid8(row, col)] = cell_mv(pos, row, col);
      c->mvd_cache[0][grid6(row, col)][0] = static_cast<uint8_t>(pos + col);
      c->mvd_cache[0][grid6(row, col)][1] = static_cast<uint8_t>(pos + row);
      // Chroma uses pos + p so that the two chroma planes and luma all carry different values.
      if (row <= 2 && col <= 2)
        for (int p = 1; p < 3; p++) {
          c->nz_mask[p] |= cell_code(pos + p, row, col) << nz_bit(row, col);
          c->nz_count_cache[p][grid6(row, col)] = cell_count(pos + p, row, col);
        }
    }
}

// Reads the two-bit code of a grid cell, giving 0..3.
int code(uint64_t mask, int row, int col) { return static_cast<int>((mask >> nz_bit(row, col)) & 3); }

// A P frame of 3x3 macroblocks with a mix of types, stored one after the
// other and loaded again in raster order.
class NeighbourhoodTest : public ::testing::Test {
 protected:
  static constexpr int kW = 3, kH = 3;
  // Raster order: row 0 holds P 16x16, I 4x4 and P 8x8, row 1 holds I 16x16, P skip and I 8x8, and
  // row 2 holds P 16x8, P 8x16 and I 4x4.
  const Decided kDecided[kW * kH] = {
      {kMbP16x16, kPart16x16, 0x5, 1}, {kMbI4x4, kPartNone, 0xf, 2},  {kMbP8x8, kPart8x8, 0x0, 0},
      {kMbI16x16, kPartNone, 0x0, 0},  {kMbPSkip, kPart16x16, 0, 0}, {kMbI8x8, kPartNone, 0x9, 0},
      {kMbP16x16, kPart16x8, 0x2, 2},  {kMbP16x16, kPart8x16, 0, 1}, {kMbI4x4, kPartNone, 0x1, 0},
  };
  const int kRequestedQp[kW * kH] = {30, 33, 36, 28, 40, 25, 26, 31, 29};
  Context ctx{16 * kW, 16 * kH, kSliceP};

  // Loads every macroblock before (x, y), storing each, and loads (x, y).
  void run_to(int x, int y) {
    // For example run_to(1, 1) loads, decides and stores positions 0 to 3 and only loads position
    // 4, leaving its cache as the load built it.
    for (int pos = 0; pos <= y * kW + x; pos++) {
      mb_load(&ctx.mb, pos % kW, pos / kW, kRequestedQp[pos], &ctx.lb);
      if (pos == y * kW + x) return;
      decide(ctx.mb, pos, kDecided[pos]);
      mb_store_context(&ctx.mb, &ctx.lb);
    }
  }
};

TEST_F(NeighbourhoodTest, FirstMacroblockSeesNoNeighbour) {
  run_to(0, 0);
  const MbCache *c = ctx.mb.cache;
  // With no neighbour present, every border slot must hold its unavailable marker: 0xff modes,
  // kRefAbsent references, code 3 and a coded-block pattern of -1.
  EXPECT_EQ(ctx.mb.neighbour_flags, 0);
  EXPECT_EQ(ctx.mb.skip_ctx, 0);
  for (uint8_t cls : {c->class_left, c->class_top, c->class_topleft, c->class_topright}) EXPECT_EQ(cls, kMbNone);
  EXPECT_EQ(c->cbp_bits_left, -1);
  EXPECT_EQ(c->cbp_bits_top, -1);
  EXPECT_EQ(c->partition_left, kPartNone);
  EXPECT_EQ(c->partition_top, kPartNone);
  for (int col = 0; col < 6; col++) EXPECT_EQ(c->intra_mode_cache[grid6(0, col)], 0xff) << col;
  for (int row = 1; row < 5; row++) EXPECT_EQ(c->intra_mode_cache[grid6(row, 0)], 0xff) << row;
  for (int e : {grid8(0, 0), grid8(0, 1), grid8(0, 4), grid8(0, 5), grid8(1, 0), grid8(4, 0)})
    EXPECT_EQ(c->ref_cache[0][e], kRefAbsent) << e;
  for (int p = 0; p < 3; p++) {
    for (int col = 0; col < 6; col++) EXPECT_EQ(code(c->nz_mask[p], 0, col), 3) << p << "/" << col;
    for (int row = 0; row < 5; row++) EXPECT_EQ(code(c->nz_mask[p], row, 0), 3) << p << "/" << row;
    // Inside cells are reset to code 0, not left at the border's 3.
    EXPECT_EQ(code(c->nz_mask[p], 1, 1), 0);
  }
  EXPECT_EQ(c->transform_8x8_ctx, 0);
}

TEST_F(NeighbourhoodTest, CentreMacroblockSeesWhatItsNeighboursStored) {
  run_to(1, 1);
  const MbCache *c = ctx.mb.cache;
  // Positions of the four neighbours of (1, 1) in raster order.
  const int left = 3, top = 1, topleft = 0, topright = 2;
  EXPECT_EQ(ctx.mb.neighbour_flags, kNeighbourLeft | kNeighbourTop | kNeighbourTopLeft | kNeighbourTopRight);
  EXPECT_EQ(c->class_left, kMbI16x16);
  EXPECT_EQ(c->class_top, 0) << "I 4x4 is seen as class 0";
  EXPECT_EQ(c->class_topleft, kMbP16x16);
  EXPECT_EQ(c->class_topright, kMbP8x8);
  // The two non-skipped neighbours, left and top, both count.
  EXPECT_EQ(ctx.mb.skip_ctx, 2);
  // Statistics: intra neighbours (I 16x16, I 4x4), no skip, one P 8x8.
  EXPECT_EQ(ctx.mb.neighbour_stats[0], 2);
  EXPECT_EQ(ctx.mb.neighbour_stats[1], 0);
  EXPECT_EQ(ctx.mb.neighbour_stats[2], 1);

  // Packed coded-block patterns; an I 16x16 without coefficients codes no DC.
  EXPECT_EQ(c->cbp_bits_top, 0xf | 2 << 4);
  EXPECT_EQ(c->cbp_bits_left, 0);
  EXPECT_EQ(c->partition_left, kPartNone);

  // Intra modes: the I 4x4 neighbour above passes the low nibble of its
  // bottom row in both nibbles; the I 16x16 on the left passes mode 2 and its
  // own chroma mode.
  for (int col = 1; col <= 4; col++) {
    uint8_t m = cell_mode(top, 4, col);
    EXPECT_EQ(c->intra_mode_cache[grid6(0, col)], m << 4 | m) << col;
  }
  // The I 16x16's stored column carries mode 2 in both nibbles.
  for (int row = 1; row <= 4; row++) EXPECT_EQ(c->intra_mode_cache[grid6(row, 0)], 0x22) << row;
  EXPECT_EQ(c->intra_mode_cache[grid6(2, 5)], left % 4);
  EXPECT_EQ(c->intra_mode_cache[grid6(3, 5)], top % 4);

  // Non-zero codes and CAVLC counts of the adjacent blocks.
  for (int k = 1; k <= 4; k++) {
    EXPECT_EQ(code(c->nz_mask[0], 0, k), static_cast<int>(cell_code(top, 4, k))) << k;
    EXPECT_EQ(code(c->nz_mask[0], k, 0), static_cast<int>(cell_code(left, k, 4))) << k;
    EXPECT_EQ(c->nz_count_cache[0][grid6(0, k)], cell_count(top, 4, k)) << k;
    EXPECT_EQ(c->nz_count_cache[0][grid6(k, 0)], cell_count(left, k, 4)) << k;
  }
  for (int p = 1; p < 3; p++)
    for (int k = 1; k <= 2; k++) {
      EXPECT_EQ(code(c->nz_mask[p], 0, k), static_cast<int>(cell_code(top + p, 2, k)));
      EXPECT_EQ(code(c->nz_mask[p], k, 0), static_cast<int>(cell_code(left + p, k, 2)));
      EXPECT_EQ(c->nz_count_cache[p][grid6(0, k)], cell_count(top + p, 2, k));
      EXPECT_EQ(c->nz_count_cache[p][grid6(k, 0)], cell_count(left + p, k, 2));
    }
  // The corner cell of the mask is 0, not a border 3, since both left and top exist.
  EXPECT_EQ(code(c->nz_mask[0], 0, 0), 0);

  // Motion: intra neighbours give reference -1 and zero vectors; the top-left
  // corner is the bottom-right block of the P 16x16, the top-right the
  // bottom-left block of the P 8x8.
  for (int k = 1; k <= 4; k++) {
    EXPECT_EQ(c->ref_cache[0][grid8(0, k)], kRefNone);
    EXPECT_EQ(c->ref_cache[0][grid8(k, 0)], kRefNone);
    EXPECT_EQ(c->mv_cache[0][grid8(0, k)], MotionVector(0, 0));
    EXPECT_EQ(c->mvd_cache[0][grid6(0, k)][0], 0);
  }
  // References come in pairs per 8-sample half, taken from the first cell of the half, so the
  // corner's reference is from column 3 while its vector is from column 4.
  EXPECT_EQ(c->ref_cache[0][grid8(0, 0)], cell_ref(topleft, 4, 3));
  EXPECT_EQ(c->mv_cache[0][grid8(0, 0)], cell_mv(topleft, 4, 4));
  EXPECT_EQ(c->ref_cache[0][grid8(0, 5)], cell_ref(topright, 4, 1));
  EXPECT_EQ(c->mv_cache[0][grid8(0, 5)], cell_mv(topright, 4, 1));
  EXPECT_EQ(c->skip_sad_topleft, 1000 + topleft);
  EXPECT_EQ(c->skip_sad_topright, 1000 + topright);
  EXPECT_EQ(c->skip_sad_left, 1000 + left);
}

TEST_F(NeighbourhoodTest, InterNeighboursPassReferencesVectorsAndDifferences) {
  // Position 7's neighbours: left is position 6 (P 16x8) and top is position 4 (P skip).
  run_to(1, 2);  // left: the P 16x8 at (0,2); top: the P skip at (1,1)
  const MbCache *c = ctx.mb.cache;
  const int left = 6, top = 4;
  EXPECT_EQ(c->class_top, kMbPSkip);
  EXPECT_EQ(ctx.mb.skip_ctx, 1) << "the skipped top neighbour does not count";
  EXPECT_EQ(ctx.mb.neighbour_stats[1], 1);
  for (int k = 1; k <= 4; k++) {
    EXPECT_EQ(c->mv_cache[0][grid8(0, k)], cell_mv(top, 4, k));
    EXPECT_EQ(c->mv_cache[0][grid8(k, 0)], cell_mv(left, k, 4));
    EXPECT_EQ(c->mvd_cache[0][grid6(0, k)][0], 0) << "a skip codes no vector difference";
    // The left neighbour's right column is column 4, so its stored differences are pos + 4 and pos
    // + row.
    EXPECT_EQ(c->mvd_cache[0][grid6(k, 0)][0], left + 4);
    EXPECT_EQ(c->mvd_cache[0][grid6(k, 0)][1], left + k);
  }
  // Each reference of the top row appears twice, from columns 1 and 3 of the top neighbour's
  // bottom row; the left column reads rows 1 and 3 likewise.
  EXPECT_EQ(c->ref_cache[0][grid8(0, 1)], cell_ref(top, 4, 1));
  EXPECT_EQ(c->ref_cache[0][grid8(0, 2)], cell_ref(top, 4, 1));
  EXPECT_EQ(c->ref_cache[0][grid8(0, 3)], cell_ref(top, 4, 3));
  EXPECT_EQ(c->ref_cache[0][grid8(0, 4)], cell_ref(top, 4, 3));
  EXPECT_EQ(c->ref_cache[0][grid8(1, 0)], cell_ref(left, 1, 4));
  EXPECT_EQ(c->ref_cache[0][grid8(2, 0)], cell_ref(left, 1, 4));
  EXPECT_EQ(c->ref_cache[0][grid8(3, 0)], cell_ref(left, 3, 4));
  EXPECT_EQ(c->ref_cache[0][grid8(4, 0)], cell_ref(left, 3, 4));
}

TEST_F(NeighbourhoodTest, LastMacroblockOfARowHasNoTopRight) {
  // Position 5 is the last of its row, so the top-right neighbour would lie outside the picture.
  run_to(2, 1);
  const MbCache *c = ctx.mb.cache;
  EXPECT_FALSE(ctx.mb.neighbour_flags & kNeighbourTopRight);
  EXPECT_EQ(c->class_topright, kMbNone);
  EXPECT_EQ(c->ref_cache[0][grid8(0, 5)], kRefAbsent);
  for (int row = 1; row < 5; row++) EXPECT_EQ(c->ref_cache[0][grid8(row, 5)], kRefAbsent);
  EXPECT_TRUE(ctx.mb.inter->row_limits_valid);
  // Storing the last macroblock of a row is expected to clear the inter row limits and setup flag.
  decide(ctx.mb, 5, kDecided[5]);
  mb_store_context(&ctx.mb, &ctx.lb);
  EXPECT_FALSE(ctx.mb.inter->row_limits_valid);
  EXPECT_FALSE(ctx.mb.inter->mb_setup);
}

// The QP predictor through the frame: macroblocks without a coded QP delta
// keep the predicted QP (requests 30, 33, 36, 28, 40, ...).
TEST_F(NeighbourhoodTest, QpStateFollowsCodedDeltas) {
  struct Step {
    int pos;
    int last_qp, last_qp_delta;  // after the store of pos
  } steps[] = {
      {0, 30, 0},    // slice QP 30, coded at 30
      {1, 33, 3},    // I 4x4 with coefficients
      {2, 33, 0},    // P 8x8 without coefficients keeps 33
      {3, 28, -5},   // I 16x16 always codes its delta
      {4, 28, 0},    // P skip
      {5, 25, -3},
  };
  for (const Step &s : steps) {
    mb_load(&ctx.mb, s.pos % kW, s.pos / kW, kRequestedQp[s.pos], &ctx.lb);
    decide(ctx.mb, s.pos, kDecided[s.pos]);
    mb_store_context(&ctx.mb, &ctx.lb);
    EXPECT_EQ(ctx.mb.cache->last_qp, s.last_qp) << s.pos;
    EXPECT_EQ(ctx.mb.cache->last_qp_delta, s.last_qp_delta) << s.pos;
  }
  // Position (0, 2) has position 3 above it.
  mb_load(&ctx.mb, 0, 2, 26, &ctx.lb);
  EXPECT_EQ(ctx.mb.cache->qp_top, 28) << "an I 16x16 keeps its own QP";
}

// Requested QP -> coded QP, lambdas and chroma weight.
TEST(MbLoadQp, LambdasAndChromaWeightFollowTheRequestedQp) {
  struct Case {
    const char *name;
    int last_qp, requested;
    bool aq;
    int qp, lambda, lambda2;
  } cases[] = {
      {"plain", 30, 30, false, 30, 8, 14745},
      {"smoothed up", 30, 31, true, 30, 8, 14745},
      {"two steps", 30, 32, true, 32, 10, 23407},
      {"smoothed down", 30, 29, true, 30, 8, 14745},
      {"no aq: one step kept", 30, 31, false, 31, 9, 18578},
      {"above 51", 51, 55, false, 51, 144, 4756042},
      {"lowest", 0, 0, false, 0, 1, 14},
      {"beyond the tables", 51, 500, false, 51, 2896, 134217727},
      {"negative", 0, -7, false, 0, 1, 14},
  };
  for (const Case &k : cases) {
    Context ctx(32, 32, kSliceI);
    ctx.param->aq_mode = k.aq;
    ctx.tools().Mbtree = 0;
    ctx.mb.cache->last_qp = static_cast<uint8_t>(k.last_qp);
    mb_load(&ctx.mb, 0, 0, k.requested, &ctx.lb);
    EXPECT_EQ(ctx.mb.qp, k.qp) << k.name;
    EXPECT_EQ(ctx.mb.cache->qp, k.qp) << k.name;
    EXPECT_EQ(ctx.mb.lambda, k.lambda) << k.name;
    EXPECT_EQ(ctx.mb.lambda2, k.lambda2) << k.name;
    // The chroma QP table is indexed from QP -12.
    EXPECT_EQ(ctx.mb.chroma_qp, kChromaQpTable[k.qp + 12]) << k.name;
  }
}

TEST(MbQpDecide, PFrameFloorsAndFlatMacroblocksOfLowMotion) {
  // Important areas: a macroblock above the energy threshold (1000) is
  // detailed and floored at qpmin-cplx 28, one at or below it flat and
  // floored at qpmin-flat 34, after the QP is truncated. A low-motion
  // frame's macroblock of lowres intra cost 5 .. 150 at QP 34 or more is
  // lowered by 6 to no less than 32 above intra cost 100, else by 8 to no
  // less than 30. Key frames take none of it, only qpmin-i .. qpmax-i.
  struct Case {
    const char *what;
    float frame_qp;
    bool importance, keyframe, low_motion, boost;
    int32_t energy, intra;
    int qp, category;
  };
  const Case cases[] = {
      {"plain", 30.7f, false, false, false, false, 1000, 500, 31, 0},
      {"flat", 30.7f, true, false, false, false, 1000, 500, 34, 0},
      {"detailed: truncated, not floored", 30.7f, true, false, false, false, 1001, 500, 30, 0},
      {"detailed: floored", 26.2f, true, false, false, false, 1001, 500, 28, 0},
      {"key frame: no floor", 30.7f, true, true, false, false, 1000, 500, 31, 0},
      {"low motion, intra 150", 40, false, false, true, false, 0, 150, 34, 1},
      {"low motion, intra 101", 37, false, false, true, false, 0, 101, 32, 1},
      {"low motion, intra 100", 40, false, false, true, false, 0, 100, 32, 1},
      {"low motion, intra 5", 36, false, false, true, false, 0, 5, 30, 1},
      {"low motion, intra 4", 40, false, false, true, false, 0, 4, 40, 0},
      {"low motion, intra 151", 40, false, false, true, false, 0, 151, 40, 0},
      {"low motion at QP 34", 34, false, false, true, false, 0, 50, 30, 1},
      {"low motion below QP 34", 33.9f, false, false, true, false, 0, 50, 34, 0},
      {"low motion, after the flat floor", 33.9f, true, false, true, false, 0, 50, 34, 0},
      {"low motion key frame", 40, false, true, true, false, 0, 50, 40, 1},
      {"boost frame, moving", 40, false, false, true, true, 0, 50, 40, 2},
  };
  for (const Case &c : cases) {
    Context ctx(32, 32, kSliceP);
    oriel_param *p = ctx.param;
    p->importarea_on = c.importance;
    p->aqcost_thres = 1000;
    p->qpmin_flat = 34;
    p->qpmin_cplx = 28;
    p->qpmin = p->qpmin_i = 10;
    p->qpmax = p->qpmax_i = 51;
    ComLowres *lr = lowres_frame_create(ctx.geometry.get());
    // Every lowres macroblock gets the same energy and intra cost, and a nonzero vector with zero
    // cost.
    for (int32_t i = 0; i < lr->mb_count; i++) {
      lr->ac_energy[i] = c.energy;
      lr->intra_cost[i] = c.intra;
      lr->mv_costs[0][i] = 0;
      lr->mvs[0][i] = MotionVector(8, 0);
    }
    ctx.input->lowres = lr;
    ctx.input->keyframe = c.keyframe;
    ctx.input->low_motion = c.low_motion;
    ctx.input->boost = c.boost;
    EXPECT_EQ(mb_qp_decide(&ctx.mb, c.frame_qp, 1, 1), c.qp) << c.what;
    EXPECT_EQ(ctx.mb.mb_category, c.category) << c.what;
    // The frame's pointer is cleared before the lowres frame is freed, so the frame never points
    // at freed memory.
    ctx.input->lowres = nullptr;
    lowres_frame_destroy(lr);
  }
}

TEST(MbLoadQp, ChromaWeightIndexStaysInsideItsTable) {
  struct Case {
    const char *name;
    int chroma_offset, last_qp, requested;
    bool aq;
    int weight;
  } cases[] = {
      {"equal QPs", 0, 20, 20, false, 256},
      {"chroma QP below luma", 0, 40, 40, false, kChromaWeightTable[40 - 36 + 12]},
      {"request above the coded QP", 0, 30, 31, true, kChromaWeightTable[31 - 29 + 12]},
      {"chroma QP 13 above the request", 12, 1, 0, true, kChromaWeightTable[0]},
      {"far above 51", 0, 51, 81, false, kChromaWeightTable[36]},
  };
  for (const Case &k : cases) {
    Context ctx(32, 32, kSliceI);
    ctx.pps.chroma_qp_index_offset = k.chroma_offset;
    // The context is recreated so that it is built with the changed chroma offset.
    mb_ctx_destroy(&ctx.mb);
    mb_ctx_create(&ctx.mb, ctx.param, &ctx.tree, ctx.geometry.get(), &ctx.pps, nullptr);
    ctx.frame_start(kSliceI, k.last_qp);
    ctx.param->aq_mode = k.aq;
    ctx.tools().ChromaWeight = 1;
    // A threshold of 51 keeps every QP tested here inside the range where chroma weighting
    // applies.
    ctx.tools().ChromaWeightQpThres = 51;
    mb_load(&ctx.mb, 0, 0, k.requested, &ctx.lb);
    EXPECT_EQ(ctx.mb.chroma_weight, k.weight) << k.name;
  }
}

// The cost state knows the cache, and with trellis quantisation on every
// macroblock gets the lambdas of its coded luma and chroma QPs.
TEST(MbLoadQp, TrellisLambdasFollowTheCodedQps) {
  struct Case {
    const char *name;
    int trellis, chroma_offset, requested;
    int luma_qp, chroma_qp;  // 0 when nothing is loaded
  } cases[] = {
      {"off", 0, 0, 30, 0, 0},
      {"equal QPs", 1, 0, 20, 20, 20},
      {"chroma offset", 2, 6, 30, 30, 34},
      {"request above 51", 1, -3, 60, 51, 39},
  };
  for (const Case &k : cases) {
    Context ctx(32, 32, kSliceI);
    ctx.pps.chroma_qp_index_offset = k.chroma_offset;
    mb_ctx_destroy(&ctx.mb);
    mb_ctx_create(&ctx.mb, ctx.param, &ctx.tree, ctx.geometry.get(), &ctx.pps, nullptr);
    ctx.frame_start(kSliceI, 30);
    ctx.tools().Trellis = k.trellis;
    mb_load(&ctx.mb, 0, 0, k.requested, &ctx.lb);
    const CabacCostState *cost = ctx.mb.cost;
    EXPECT_EQ(cost->cache, ctx.mb.cache) << k.name;
    // With trellis off all four lambdas stay 0; otherwise they are inter and intra luma, then
    // inter and intra chroma.
    const int32_t expected[4] = {k.luma_qp ? trellis_lambda_inter[k.luma_qp] : 0,
                                 k.luma_qp ? trellis_lambda_intra[k.luma_qp] : 0,
                                 k.luma_qp ? trellis_lambda_inter[k.chroma_qp] : 0,
                                 k.luma_qp ? trellis_lambda_intra[k.chroma_qp] : 0};
    for (int i = 0; i < 4; i++) EXPECT_EQ(cost->trellis_lambda[i], expected[i]) << k.name << " lambda " << i;
  }
}

TEST(MbContextTables, LambdaTablesHoldTheirAnchors) {
  EXPECT_EQ(lambda_table[15], 1);
  EXPECT_EQ(lambda_table[16], 2);
  EXPECT_EQ(lambda_table[19], 2);
  EXPECT_EQ(lambda_table[20], 3);
  EXPECT_EQ(lambda_table[22], 3);
  EXPECT_EQ(lambda_table[50], 81);
  EXPECT_EQ(lambda_table[51], 91);
  EXPECT_EQ(lambda_table[81], 2896);
  EXPECT_EQ(lambda2_table[0], 14);
  EXPECT_EQ(lambda2_table[12], 230);
  EXPECT_EQ(lambda2_table[51], 1887436);
  EXPECT_EQ(lambda2_table[69], 120795955);
  // The largest lambda2 value is 2^27 - 1, which the table already holds at index 70.
  EXPECT_EQ(lambda2_table[70], (1 << 27) - 1);
  // Trellis lambdas: within 1 of 0.7225 (inter) and 0.4225 (intra) x 2^(q/3 + 6).
  for (int q = 0; q < 52; q++) {
    EXPECT_NEAR(trellis_lambda_inter[q], 0.7225 * std::exp2(q / 3.0 + 6), 1.0) << q;
    EXPECT_NEAR(trellis_lambda_intra[q], 0.4225 * std::exp2(q / 3.0 + 6), 1.0) << q;
  }
  // The standard's chroma QP mapping at its corners.
  struct {
    int qpi, qpc;
  } chroma[] = {{-12, 0}, {0, 0}, {29, 29}, {30, 29}, {34, 32}, {39, 35}, {43, 37}, {51, 39}, {63, 39}};
  for (auto k : chroma) EXPECT_EQ(kChromaQpTable[k.qpi + 12], k.qpc) << k.qpi;
}

TEST(MbContext, SwapBufferRegionsFollowThePartitionTree) {
  Context ctx(16, 16, kSliceI);
  const SwapBuffer *s = ctx.mb.swap;
  const uint16_t *t = ctx.tree.buffer_total;
  // Region offsets are running sums of the tree's buffer totals.
  EXPECT_EQ(s->region_offset[1], t[0]);
  EXPECT_EQ(s->region_offset[2], t[0] + t[1]);
  EXPECT_EQ(s->region_offset[3], t[0] + t[1] + t[2]);
  // For argument 32 the luma pointer is 64 past region 2 and the chroma pointer 128 past region 3.
  EXPECT_EQ(swap_buffer_luma(ctx.mb.swap, 2, 32), s->block + s->region_offset[2] + 64);
  EXPECT_EQ(swap_buffer_chroma(ctx.mb.swap, 2, 32), s->block + s->region_offset[3] + 128);
  SwapBuffer *w = ctx.mb.swap;
  swap_buffer_swap_candidate_best(w);
  // After the first swap the candidate holds chroma index 1 and best 0; the second swap then gives
  // best 2 and decided 0.
  EXPECT_EQ(w->chroma_candidate, 1);
  EXPECT_EQ(w->chroma_best, 0);
  swap_buffer_swap_best_decided(w);
  EXPECT_EQ(w->chroma_best, 2);
  EXPECT_EQ(w->chroma_decided, 0);
}

// Whole macroblocks are copied as they are; one past the right and bottom
// edges of a 20x20 picture repeats its last visible column and row.
TEST(MbLoadSource, PartialMacroblocksArePadded) {
  Context ctx(20, 20, kSliceI);
  struct Case {
    int mb_x, mb_y;
    int visible;  // luma samples visible in each direction
  } cases[] = {{0, 0, 16}, {1, 0, 4}, {0, 1, 4}, {1, 1, 4}};
  for (const Case &c : cases) {
    mb_load(&ctx.mb, c.mb_x, c.mb_y, 30, &ctx.lb);
    for (int p = 0; p < 3; p++) {
      const int size = p ? 8 : 16, shift = p ? 1 : 0;
      const int vis_x = c.mb_x ? c.visible >> shift : size, vis_y = c.mb_y ? c.visible >> shift : size;
      for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
          // Positions past the visible edge are clamped to the last visible column and row of the
          // same macroblock.
          const int sx = c.mb_x * size + std::min(x, vis_x - 1), sy = c.mb_y * size + std::min(y, vis_y - 1);
          ASSERT_EQ(ctx.mb.fenc[p][y * size + x], source_sample(p, sx, sy))
              << "mb " << c.mb_x << "," << c.mb_y << " plane " << p << " at " << x << "," << y;
        }
    }
  }
}

}  // namespace
