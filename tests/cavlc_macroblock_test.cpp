#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "bitwriter.h"
#include "cavlc.h"
#include "common/dsp.h"
#include "geometry.h"
#include "mb_context.h"
#include "reflist.h"
#include "written_bits.h"

using namespace oriel_ns;

namespace {

// A CAVLC writer over a macroblock cache whose neighbours are all absent, so
// every motion vector is predicted as zero and every intra mode as DC.
class MacroblockBench : public ::testing::Test {
 public:
  PartitionTree tree;
  SwapBuffer swap{};
  RefLists reflists{};
  BitWriter bw{};
  MbCache cache{};
  CavlcWriter w{};

  void SetUp() override {
    setup_dsp_c(&g_dsp);
    cavlc_init_level_tables();
    swap_buffer_create(&swap, tree.buffer_total);
    std::memset(swap.block, 0, swap.region_offset[3] + tree.buffer_total[3]);
    reflists.count[0] = 1;
    bitwriter_init(&bw, 1 << 16);
    w = CavlcWriter{kSliceP, &tree, &swap, &cache, &reflists, &bw, 0};
    cache.qp = cache.last_qp = 26;
    cache.mb_type = kMbP16x16;
    cache.partition = kPart16x16;
    for (uint8_t &s : cache.sub_type) s = kSub8x8;
    std::memset(cache.intra_mode_cache, 0x22, sizeof cache.intra_mode_cache);
    std::memset(cache.ref_cache, kRefAbsent, sizeof cache.ref_cache);
    for (int row = 1; row <= 4; row++)
      for (int col = 1; col <= 4; col++) cache.ref_cache[0][grid8(row, col)] = 0;
  }
  void TearDown() override {
    swap_buffer_destroy(&swap);
    bitwriter_free(&bw);
  }

  std::string take_bits() { return take_written_bits(&bw); }
};

struct ElementCase {
  const char *name;
  std::function<void(MbCache &, RefLists &)> setup;
  std::function<void(CavlcWriter *)> write;
  const char *bits;  // spaces only separate the elements
};

void PrintTo(const ElementCase &c, std::ostream *os) { *os << c.name; }

class ElementCodes : public MacroblockBench, public ::testing::WithParamInterface<ElementCase> {};

TEST_P(ElementCodes, MatchTheStandardsSyntax) {
  const ElementCase &c = GetParam();
  c.setup(cache, reflists);
  c.write(&w);
  EXPECT_EQ(take_bits(), without_spaces(c.bits));
}

void set_mv(MbCache &c, int block, int x, int y) { c.mv_cache[0][block] = MotionVector(x, y); }

void intra_16x16(MbCache &c, int mode, int cbp_luma, int cbp_chroma, int chroma_mode) {
  c.mb_type = kMbI16x16;
  c.intra_mode_cache[grid6(0, 5)] = uint8_t(mode);
  c.intra_mode_cache[grid6(1, 5)] = uint8_t(chroma_mode);
  c.cbp_luma = uint32_t(cbp_luma);
  c.cbp_chroma = cbp_chroma;
}

auto intra_i = [](CavlcWriter *w) { cavlc_write_intra_header(w, 0, 1); };
auto p_header = [](CavlcWriter *w) { cavlc_write_p_header(w, 0); };
auto qp_delta = [](CavlcWriter *w) { cavlc_write_qp_delta(w); };

const ElementCase kElementCases[] = {
    // mb_type 1 + mode + 4 cbp_chroma + 12 (cbp_luma != 0), then the chroma mode.
    {"I16x16 in an I slice", [](MbCache &c, RefLists &) { intra_16x16(c, 2, 15, 1, 3); }, intra_i,
     "000010100 00100"},
    {"intra types in P slices start at 5", [](MbCache &c, RefLists &) { intra_16x16(c, 0, 0, 0, 0); }, p_header,
     "00111 1"},
    // Modes equal to the predicted one take one bit; others a 0 and three
    // bits of the mode, minus one when above the prediction.
    {"I4x4 modes against DC prediction",
     [](MbCache &c, RefLists &) {
       c.mb_type = kMbI4x4;
       c.intra_mode_cache[grid6(1, 1)] = 5;  // block 0
       c.intra_mode_cache[grid6(4, 4)] = 1;  // block 15
       c.intra_mode_cache[grid6(1, 5)] = 1;
     },
     intra_i, "1 0 0100 1111111111111 1 0001 010"},
    {"I8x8 modes use the high nibbles",
     [](MbCache &c, RefLists &) {
       c.mb_type = kMbI8x8;
       c.transform_8x8 = 1;
       for (int row = 3; row <= 4; row++)
         for (int col = 1; col <= 2; col++) c.intra_mode_cache[grid6(row, col)] = 0x82;  // block 2: 8
       c.intra_mode_cache[grid6(1, 5)] = 0;
     },
     intra_i, "1 1 1 1 0111 1 1"},
    // P 16x16 with one reference: no ref_idx, vector against a zero prediction.
    {"P 16x16, one reference", [](MbCache &c, RefLists &) { set_mv(c, 9, 3, -2); }, p_header, "1 00110 00101"},
    // te() with range 1 is one inverted bit.
    {"P 16x16, two references",
     [](MbCache &c, RefLists &l) {
       l.count[0] = 2;
       c.ref_cache[0][9] = 1;
     },
     p_header, "1 0 1 1"},
    {"P 16x8, three references",
     [](MbCache &c, RefLists &l) {
       l.count[0] = 3;
       c.mb_type = kMbP16x16;
       c.partition = kPart16x8;
       c.ref_cache[0][25] = 2;
       set_mv(c, 9, 1, 0);
     },
     p_header, "010 1 011 010 1 1 1"},
    {"P 8x16", [](MbCache &c, RefLists &) {
       c.partition = kPart8x16;
       set_mv(c, 11, 0, -1);
     },
     p_header, "011 1 1 1 011"},
    // All references 0: P_8x8ref0 and no ref_idx at all.
    {"P 8x8 without references",
     [](MbCache &c, RefLists &l) {
       l.count[0] = 2;
       c.mb_type = kMbP8x8;
       c.partition = kPart8x8;
       c.sub_type[1] = kSub4x4;
     },
     p_header, "00101 1 00100 1 1 11 11111111 11 11"},
    {"P 8x8 with a reference",
     [](MbCache &c, RefLists &l) {
       l.count[0] = 2;
       c.mb_type = kMbP8x8;
       c.partition = kPart8x8;
       c.sub_type[0] = kSub8x4;
       c.sub_type[3] = kSub4x8;
       c.ref_cache[0][25] = 1;
     },
     p_header, "00100 010 1 1 011 1 1 0 1 1111 11 11 1111"},
    {"QP delta", [](MbCache &c, RefLists &) { c.qp = 30; }, qp_delta, "0001000"},
    // Deltas are taken modulo 52 into -26..25.
    {"QP delta +26 is sent as -26",
     [](MbCache &c, RefLists &) {
       c.last_qp = 10;
       c.qp = 36;
     },
     qp_delta, "00000110101"},
    {"QP delta -27 is sent as +25",
     [](MbCache &c, RefLists &) {
       c.last_qp = 40;
       c.qp = 13;
     },
     qp_delta, "00000110010"},
    {"skip run of five", [](MbCache &, RefLists &) {},
     [](CavlcWriter *w) {
       w->skip_run = 5;
       cavlc_write_skip_run(w);
       cavlc_write_skip_run(w);  // the run is gone
     },
     "00110"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ElementCodes, ::testing::ValuesIn(kElementCases));

// An Intra 16x16 macroblock without coefficients keeps the predicted QP
// rather than raising it; lowering it is still sent.
TEST_F(MacroblockBench, EmptyIntra16x16KeepsTheQpPredictor) {
  intra_16x16(cache, 0, 0, 0, 0);
  cache.qp = 30;
  cavlc_write_qp_delta(&w);
  EXPECT_EQ(take_bits(), "1");
  EXPECT_EQ(cache.qp, 26);

  cache.qp = 20;
  cavlc_write_qp_delta(&w);
  EXPECT_EQ(take_bits(), "0001101");
  EXPECT_EQ(cache.qp, 20);

  cache.qp = 30;
  cache.nz_mask[1] = kNzCoded << kNzDcBit;  // a coded chroma DC block keeps the change
  cavlc_write_qp_delta(&w);
  EXPECT_EQ(take_bits(), "0001000");
}

// A whole inter macroblock: header, coded_block_pattern from the inter
// column, the 8x8 transform flag, then the 8x8 block as four interleaved
// 4x4 blocks, each with its own count for the blocks after it.
TEST_F(MacroblockBench, InterMacroblockWithThe8x8Transform) {
  cache.cbp_luma = 1;
  cache.transform_8x8 = 1;
  // No neighbour present: row 0 and column 0 of the grid are absent.
  cache.nz_mask[0] = 0xfff | kNzAbsent << 12 | kNzAbsent << 24 | kNzAbsent << 36 | kNzAbsent << 48;
  for (int n = 0; n < 4; n++) cache.nz_mask[0] |= kNzCoded << block_nz_bit_table[n];
  int16_t *levels = reinterpret_cast<int16_t *>(swap.block + swap.region_offset[1] + tree.special[0].coef_offset) +
                    272 * (1 - swap.luma_candidate);
  levels[0] = 1;   // 4x4 block 0, level 0
  levels[5] = -1;  // 4x4 block 1, level 1
  cavlc_write_mb(&w, kSliceP, 1);
  const std::string header = "1" "1" "1" "011" "1" "1";  // mb_type, mvd, cbp codeNum 2, transform, QP delta
  const std::string blocks = "01" "0" "1"                 // block 0, nC 0
                             "01" "1" "011"               // block 1, nC 1 from the left
                             "1" "1";                     // blocks 2 and 3 empty
  EXPECT_EQ(take_bits(), header + blocks);
  EXPECT_EQ(cache.nz_count_cache[0][block_nz_bit_table[0] / 2], 1);
  EXPECT_EQ(cache.nz_count_cache[0][block_nz_bit_table[1] / 2], 1);
  EXPECT_EQ((cache.nz_mask[0] >> block_nz_bit_table[2]) & 3, 0u);
}

}  // namespace
