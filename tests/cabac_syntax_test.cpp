/*
 * Checks that the CABAC syntax writer emits the standard's bins for single elements, residual
 * blocks and whole macroblocks. SetUp points the portable table's three coder slots at recording
 * functions that append each bin to the fixture's vector and then call the portable kernels, so
 * the written data stay decodable. expect_bins compares the recorded decisions and terminating
 * bins with a text bin list, then flushes the coder and decodes every expected bin, bypass bins
 * included, from the contexts loaded at slice start. Further tests cover QP prediction, recorded
 * motion vector differences, grouped Exp-Golomb bypass bins and bit writer growth.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bitwriter.h"
#include "cabac.h"
#include "cabac_decoder.h"
#include "common/dsp.h"
#include "geometry.h"
#include "mb_context.h"
#include "mb_syntax_cabac.h"
#include "reflist.h"

using namespace oriel_ns;
using cabac_test::ArithmeticDecoder;
using cabac_test::DecoderContext;

namespace {

// A bin as the standard's binarisation gives it: a decision at a ctxIdx, a
// bypass bin or a terminating bin.
struct Bin {
  // Terminating bins always carry value 0 here: the recorder stores 0 and parse() produces 0 for
  // "t".
  enum Kind { Decision, Bypass, Terminate } kind;
  int ctx;
  int value;
  bool operator==(const Bin &o) const { return kind == o.kind && ctx == o.ctx && value == o.value; }
};

// Prints a bin in the same token syntax parse() reads, so failure messages can be compared
// directly with the expected strings.
std::ostream &operator<<(std::ostream &os, const Bin &b) {
  if (b.kind == Bin::Decision) return os << b.ctx << "=" << b.value;
  if (b.kind == Bin::Bypass) return os << "b" << b.value;
  return os << "t";
}

// "14=0 15=1" decisions, "b1" bypass bins, "t" a terminating bin 0;
// "6*63=1" repeats a token.
std::vector<Bin> parse(const std::string &text) {
  std::vector<Bin> bins;
  std::istringstream in(text);
  std::string tok;
  while (in >> tok) {
    int repeat = 1;
    // A count before '*' repeats the token, so "13*252=1" gives thirteen decisions 1 at ctxIdx
    // 252.
    if (size_t star = tok.find('*'); star != std::string::npos) {
      repeat = std::stoi(tok.substr(0, star));
      tok = tok.substr(star + 1);
    }
    Bin b{};
    if (tok == "t") {
      b = {Bin::Terminate, 0, 0};
    } else if (tok[0] == 'b') {
      // The bypass value is the single digit after 'b': "b1" gives 1.
      b = {Bin::Bypass, 0, tok[1] - '0'};
    } else {
      size_t eq = tok.find('=');
      // "134=1" splits at '=' into ctxIdx 134 and value 1.
      b = {Bin::Decision, std::stoi(tok.substr(0, eq)), std::stoi(tok.substr(eq + 1))};
    }
    bins.insert(bins.end(), repeat, b);
  }
  return bins;
}

// The recording functions take only the coder's own arguments, so they reach the fixture's vector
// through this pointer, which SetUp sets.
std::vector<Bin> *g_recorded;

void record_decision(CabacCoder *c, int ctx, int bin, uint8_t *states) {
  // The bin is recorded before the portable kernel codes it, so the recorded order is the coding
  // order through this slot.
  g_recorded->push_back({Bin::Decision, ctx, bin});
  cabac_encode_decision_c(c, ctx, bin, states);
}
void record_bypass(CabacCoder *c, int mask) {
  // The writer passes bypass bins as a mask: 0 codes a 0 and -1 (all bits set) codes a 1, so the
  // low bit gives the value.
  g_recorded->push_back({Bin::Bypass, 0, mask & 1});
  cabac_encode_bypass_c(c, mask);
}
void record_terminal(CabacCoder *c) {
  g_recorded->push_back({Bin::Terminate, 0, 0});
  cabac_encode_terminal_c(c);
}

// Grouped Exp-Golomb bypass bins do not pass through the recording slot, so lists are compared
// without any bypass bins; the decoder checks those instead.
std::vector<Bin> without_bypass(const std::vector<Bin> &bins) {
  std::vector<Bin> out;
  for (const Bin &b : bins)
    if (b.kind != Bin::Bypass) out.push_back(b);
  return out;
}

// A CABAC writer over a macroblock cache, a coefficient store and a bit
// writer. Decisions and terminating bins are recorded as they reach the
// coder slots; bypass bins, some of which go straight into the coder in
// groups, are checked by decoding the flushed data with the test's own
// arithmetic decoder.
class SyntaxBench : public ::testing::Test {
 public:
  PartitionTree tree;
  SwapBuffer swap{};
  RefLists reflists{};
  BitWriter bw{};
  std::unique_ptr<CabacWriter> w = std::make_unique<CabacWriter>();
  MbCache cache{};
  // The contexts as loaded at slice start; writing changes w->states, and the decoder must start
  // from this copy.
  uint8_t initial_states[1024];
  std::vector<Bin> recorded;

  void SetUp() override {
    setup_dsp_c(&g_dsp);
    // Bins coded through these slots are recorded while still going to the portable kernels that
    // setup_dsp_c installed.
    g_dsp.cabac_encode_decision = record_decision;
    g_dsp.cabac_encode_bypass = record_bypass;
    g_dsp.cabac_encode_terminal = record_terminal;
    g_recorded = &recorded;
    swap_buffer_create(&swap, tree.buffer_total);
    // Zeroes every region up to the end of region 3, so each coefficient store starts with no
    // levels and cases set only the levels they need.
    std::memset(swap.block, 0, swap.region_offset[3] + tree.buffer_total[3]);
    // One list-0 reference by default, so ref_idx is not coded; MacroblockBins overrides this with
    // its ref_count.
    reflists.count[0] = 1;
    bitwriter_init(&bw, 1 << 16);
    *w = CabacWriter{};
    w->partition_tree = &tree;
    w->swap_buffer = &swap;
    w->mb_cache = &cache;
    w->reflists = &reflists;
    w->writer = &bw;
    start_slice(kSliceI);
    reset_cache();
  }
  void TearDown() override {
    swap_buffer_destroy(&swap);
    bitwriter_free(&bw);
  }

  void start_slice(int slice_type) {
    bitwriter_reset(&bw);
    // All contexts come from the slice type at QP 26 and cabac_init_idc 0; the copy must be taken
    // before any bin is written, and the coder is started only after the load.
    cabac_context_load(w->states, slice_type, 26, 0);
    std::memcpy(initial_states, w->states, sizeof initial_states);
    cabac_writer_init(w.get());
    // Drops anything recorded before this slice so only the case's own bins are compared.
    recorded.clear();
  }

  // A macroblock with every neighbour present, coded and intra-free.
  void reset_cache() {
    cache = MbCache{};
    // Left and top cbp bits are 0 rather than -1, so both neighbours are present and have nothing
    // coded, which the expected contexts assume.
    cache.cbp_bits = 0;
    cache.cbp_bits_left = cache.cbp_bits_top = 0;
    cache.class_left = cache.class_top = kMbP16x16;
    cache.partition = kPart16x16;
    for (uint8_t &s : cache.sub_type) s = kSub8x8;
    cache.qp = cache.last_qp = 26;
    std::memset(cache.intra_mode_cache, 0x22, sizeof cache.intra_mode_cache);
    // Column 5 of both reference lists is absent for rows 0 to 4, except that list 0 gets
    // reference 0 at row 0, column 5.
    for (int list = 0; list < 2; list++)
      for (int row = 0; row < 5; row++) cache.ref_cache[list][grid8(row, 5)] = kRefAbsent;
    cache.ref_cache[0][grid8(0, 5)] = 0;
  }

  int16_t *luma() {
    // Each luma candidate holds 272 values, and the candidate not named by luma_candidate (1 -
    // luma_candidate) is the one filled.
    return reinterpret_cast<int16_t *>(swap.block + swap.region_offset[1] + tree.special[0].coef_offset) +
           272 * (1 - swap.luma_candidate);
  }
  int16_t *chroma(int plane) {
    // Chroma sets are 136 values apart, indexed by chroma_decided, with 68 values per plane;
    // planes are numbered 1 and 2.
    return reinterpret_cast<int16_t *>(swap.block + swap.region_offset[1] + tree.special[1].coef_offset) +
           136 * swap.chroma_decided + 68 * (plane - 1);
  }

  // Checks the recorded decisions against the expected bins and decodes
  // every expected bin from the written data.
  void expect_bins(const std::string &expected_text, const std::string &name) {
    const std::vector<Bin> expected = parse(expected_text);
    EXPECT_EQ(without_bypass(recorded), without_bypass(expected)) << name;

    // The coder must be flushed before decoding; the decoder reads exactly the bytes between start
    // and cur.
    cabac_encode_flush(&w->coder);
    ArithmeticDecoder dec(w->coder.start, static_cast<size_t>(w->coder.cur - w->coder.start));
    std::vector<DecoderContext> ctxs(1024);
    for (int i = 0; i < 1024; i++) ctxs[i] = cabac_test::context_from_state(initial_states[i]);
    for (size_t i = 0; i < expected.size(); i++) {
      const Bin &b = expected[i];
      // Each expected bin is decoded with its own kind, so bypass bins left out of the recorded
      // comparison are still checked against the data.
      int v = b.kind == Bin::Decision ? dec.decision(ctxs[b.ctx]) : b.kind == Bin::Bypass ? dec.bypass() : dec.terminate();
      ASSERT_EQ(v, b.value) << name << ": bin " << i << " (" << b << ")";
    }
    // One more terminating bin must read 1; any extra bin written after the expected ones would
    // break this.
    EXPECT_EQ(dec.terminate(), 1) << name << ": bins beyond the expected ones";
  }
};

// setup edits the cache after start_slice and reset_cache, and write calls one element writer.
struct ElementCase {
  const char *name;
  std::function<void(MbCache &)> setup;
  std::function<void(CabacWriter *)> write;
  const char *bins;
};

void PrintTo(const ElementCase &c, std::ostream *os) { *os << c.name; }

class ElementBins : public SyntaxBench, public ::testing::WithParamInterface<ElementCase> {};

TEST_P(ElementBins, MatchTheStandardsBinarisation) {
  const ElementCase &c = GetParam();
  // Element cases run with P-slice contexts, since several elements, like mb_skip_flag and
  // sub_mb_type, occur only in inter slices.
  start_slice(kSliceP);
  c.setup(cache);
  c.write(w.get());
  expect_bins(c.bins, c.name);
}

auto no_setup = [](MbCache &) {};

const ElementCase kElementCases[] = {
    // mb_skip_flag: ctxIdx 11 + number of available, non-skipped neighbours.
    {"skip flag P, inc 0", no_setup, [](CabacWriter *w) { cabac_write_skip_flag(w, 0, kSliceP, 1); }, "11=1"},
    {"skip flag P, inc 2", no_setup, [](CabacWriter *w) { cabac_write_skip_flag(w, 2, kSliceP, 0); }, "13=0"},
    {"skip flag B, inc 1", no_setup, [](CabacWriter *w) { cabac_write_skip_flag(w, 1, kSliceB, 1); }, "25=1"},
    // sub_mb_type in P slices.
    {"sub 8x8", no_setup, [](CabacWriter *w) { cabac_write_sub_mb_type(w, kSub8x8); }, "21=1"},
    {"sub 8x4", no_setup, [](CabacWriter *w) { cabac_write_sub_mb_type(w, kSub8x4); }, "21=0 22=0"},
    {"sub 4x8", no_setup, [](CabacWriter *w) { cabac_write_sub_mb_type(w, kSub4x8); }, "21=0 22=1 23=1"},
    {"sub 4x4", no_setup, [](CabacWriter *w) { cabac_write_sub_mb_type(w, kSub4x4); }, "21=0 22=1 23=0"},
    // prev_intra_pred_mode_flag and rem_intra_pred_mode, least significant bit first.
    {"pred mode = predicted", no_setup, [](CabacWriter *w) { cabac_write_intra_pred_mode(w, 4, 4); }, "68=1"},
    {"pred mode above", no_setup, [](CabacWriter *w) { cabac_write_intra_pred_mode(w, 2, 5); },
     "68=0 69=0 69=0 69=1"},
    {"pred mode below", no_setup, [](CabacWriter *w) { cabac_write_intra_pred_mode(w, 2, 1); },
     "68=0 69=1 69=0 69=0"},
    {"pred mode 8, predicted 0", no_setup, [](CabacWriter *w) { cabac_write_intra_pred_mode(w, 0, 8); },
     "68=0 69=1 69=1 69=1"},
    // intra_chroma_pred_mode: truncated unary, cMax 3.
    {"chroma mode 0, no neighbours", [](MbCache &c) { c.intra_mode_cache[grid6(1, 5)] = 0; },
     [](CabacWriter *w) { cabac_write_chroma_pred_mode(w, 0); }, "64=0"},
    {"chroma mode 3, both neighbours non-zero",
     [](MbCache &c) {
       // Entry (1, 5) holds the mode written, (2, 5) the left and (3, 5) the top neighbour's mode.
       // Both neighbours non-zero give ctxInc 2 (context 66), and mode 3 equals cMax, so no
       // closing 0 bin follows.
       c.intra_mode_cache[grid6(1, 5)] = 3;
       c.intra_mode_cache[grid6(2, 5)] = 1;
       c.intra_mode_cache[grid6(3, 5)] = 2;
     },
     [](CabacWriter *w) { cabac_write_chroma_pred_mode(w, kNeighbourLeft | kNeighbourTop); },
     "66=1 67=1 67=1"},
    {"chroma mode 2, top absent",
     [](MbCache &c) {
       // The top mode 2 is ignored because only kNeighbourLeft is passed, and the left mode 0
       // leaves ctxInc 0, so the first bin uses 64; mode 2 then gives 1 and 0 at 67.
       c.intra_mode_cache[grid6(1, 5)] = 2;
       c.intra_mode_cache[grid6(2, 5)] = 0;
       c.intra_mode_cache[grid6(3, 5)] = 2;
     },
     [](CabacWriter *w) { cabac_write_chroma_pred_mode(w, kNeighbourLeft); }, "64=1 67=1 67=0"},
    {"chroma mode 1, left non-zero",
     [](MbCache &c) {
       // Only the left mode is non-zero, so ctxInc is 1 (context 65); mode 1 is a 1 then a 0.
       c.intra_mode_cache[grid6(1, 5)] = 1;
       c.intra_mode_cache[grid6(2, 5)] = 3;
       c.intra_mode_cache[grid6(3, 5)] = 0;
     },
     [](CabacWriter *w) { cabac_write_chroma_pred_mode(w, kNeighbourLeft | kNeighbourTop); }, "65=1 67=0"},
    // coded_block_pattern luma: condN is 1 when the neighbouring 8x8 block
    // has no coefficients; absent neighbours count as coded.
    {"cbp luma 0101, no neighbours",
     [](MbCache &c) {
       // Blocks 0 to 2 see only absent or coded neighbours, so each uses 73; block 3 has block 2
       // coded on its left and block 1 uncoded above, so ctxInc is 2 and the context is 75.
       c.cbp_luma = 0x5;
       c.cbp_bits_left = c.cbp_bits_top = -1;
     },
     cabac_write_cbp_luma, "73=1 73=0 73=1 75=0"},
    {"cbp luma 0000, empty left, absent top",
     [](MbCache &c) {
       // The present but empty left neighbour sets condA for blocks 0 and 2, and the absent top
       // counts as coded; uncoded blocks 0 and 1 then set both conditions for blocks 2 and 3, so
       // the contexts run 74, 74, 76, 76.
       c.cbp_luma = 0;
       c.cbp_bits_left = 0;
       c.cbp_bits_top = -1;
     },
     cabac_write_cbp_luma, "74=0 74=0 76=0 76=0"},
    {"cbp luma 1010, left 1000, top 0100",
     [](MbCache &c) {
       // Block 0: left block 1 uncoded, top block 2 coded gives 74. Block 1: block 0 uncoded, top
       // block 3 uncoded gives 76. Block 2: left block 3 coded, block 0 uncoded gives 75. Block 3:
       // block 2 uncoded, block 1 coded gives 74.
       c.cbp_luma = 0xa;
       c.cbp_bits_left = 0x8;
       c.cbp_bits_top = 0x4;
     },
     cabac_write_cbp_luma, "74=0 76=1 75=0 74=1"},
    // coded_block_pattern chroma.
    {"cbp chroma 0, neighbours coded",
     [](MbCache &c) {
       // Chroma cbp sits at bit 4 of the cbp words. Both neighbours non-zero give ctxInc 1 + 2 =
       // 3, so context 80.
       c.cbp_chroma = 0;
       c.cbp_bits_left = 1 << 4;
       c.cbp_bits_top = 2 << 4;
     },
     cabac_write_cbp_chroma, "80=0"},
    {"cbp chroma 2, left DC only, top absent",
     [](MbCache &c) {
       // The first bin has only the left neighbour non-zero (78). The second bin counts neighbours
       // equal to 2 and adds 4: neither qualifies, so context 81.
       c.cbp_chroma = 2;
       c.cbp_bits_left = 1 << 4;
       c.cbp_bits_top = -1;
     },
     cabac_write_cbp_chroma, "78=1 81=1"},
    {"cbp chroma 1, both neighbours 2",
     [](MbCache &c) {
       // The first bin uses 77 + 3; the second uses 77 + 4 + 1 + 2 = 84 because both neighbours
       // hold 2.
       c.cbp_chroma = 1;
       c.cbp_bits_left = c.cbp_bits_top = 2 << 4;
     },
     cabac_write_cbp_chroma, "80=1 84=0"},
    // mb_qp_delta: mapped to 2|d| - (d > 0), unary with contexts 60 + inc, 62, 63.
    {"qp delta 0", no_setup, cabac_write_qp_delta, "60=0"},
    {"qp delta +1", [](MbCache &c) { c.qp = 27; }, cabac_write_qp_delta, "60=1 62=0"},
    {"qp delta -1", [](MbCache &c) { c.qp = 25; }, cabac_write_qp_delta, "60=1 62=1 63=0"},
    {"qp delta +2, previous delta after coefficients",
     [](MbCache &c) {
       // Delta +2 maps to 2 * 2 - 1 = 3, four bins 1 1 1 0. A non-zero previous delta with coded
       // bits in the macroblock gives ctxInc 1 (context 61).
       c.qp = 28;
       c.last_qp_delta = -3;
       c.cbp_bits = 0x1;
     },
     cabac_write_qp_delta, "61=1 62=1 63=1 63=0"},
    {"qp delta after an empty I 16x16 with a delta",
     [](MbCache &c) {
       // An I 16x16 macroblock with no coded bits still counts as having a delta before it, so
       // ctxInc is 1; qp equals last_qp, so the value is 0.
       c.last_qp_delta = 2;
       c.mb_class = kMbI16x16;
     },
     cabac_write_qp_delta, "61=0"},
    {"qp delta after an empty macroblock with a delta",
     [](MbCache &c) {
       c.last_qp_delta = 2;
       c.cbp_bits = 0x700;  // DC bits alone do not count
     },
     cabac_write_qp_delta, "60=0"},
    {"qp delta +26 codes like -26",
     [](MbCache &c) {
       // +26 equals -26 modulo 52, which maps to 2 * 26 = 52 ones: one at 60, one at 62 and 50 at
       // 63, then a 0.
       c.last_qp = 10;
       c.qp = 36;
     },
     cabac_write_qp_delta, "60=1 62=1 50*63=1 63=0"},
    {"qp delta +27 codes like -25",
     [](MbCache &c) {
       // 27 - 0 = +27 wraps to -25, mapped to 50 ones: 60, 62 and 48 at 63.
       c.last_qp = 0;
       c.qp = 27;
     },
     cabac_write_qp_delta, "60=1 62=1 48*63=1 63=0"},
    {"qp delta -27 codes like +25",
     [](MbCache &c) {
       // 24 - 51 = -27 wraps to +25, mapped to 2 * 25 - 1 = 49 ones: 60, 62 and 47 at 63.
       c.last_qp = 51;
       c.qp = 24;
     },
     cabac_write_qp_delta, "60=1 62=1 47*63=1 63=0"},
    // ref_idx: unary with contexts 54 + inc, 58, 59; inc from the left and
    // top references above 0.
    {"ref 0, neighbours 0", no_setup, [](CabacWriter *w) { cabac_write_ref_idx(w, 9); }, "54=0"},
    {"ref 2, left 1", [](MbCache &c) {
       // The left entry (8) holds 1, above 0, while the top stays 0, so ctxInc is 1 (context 55);
       // value 2 is 1 1 0 at 55, 58, 59.
       c.ref_cache[0][9] = 2;
       c.ref_cache[0][8] = 1;
     },
     [](CabacWriter *w) { cabac_write_ref_idx(w, 9); }, "55=1 58=1 59=0"},
    {"ref 1 of block 3, both inner neighbours above 0",
     [](MbCache &c) {
       // Both the left (26) and top (19) references are above 0, so ctxInc is 1 + 2 = 3 (context
       // 57); value 1 is 1 then 0.
       c.ref_cache[0][27] = 1;
       c.ref_cache[0][26] = 3;
       c.ref_cache[0][19] = 1;
     },
     [](CabacWriter *w) { cabac_write_ref_idx(w, 27); }, "57=1 58=0"},
    {"ref 3, absent and intra neighbours", [](MbCache &c) {
       // An absent left and a kRefNone top both count as 0, so the first bin uses 54; value 3 is 1
       // 1 1 0 at 54, 58, 59, 59.
       c.ref_cache[0][11] = 3;
       c.ref_cache[0][10] = kRefAbsent;
       c.ref_cache[0][3] = kRefNone;
     },
     [](CabacWriter *w) { cabac_write_ref_idx(w, 11); }, "54=1 58=1 59=1 59=0"},
    // mvd components: prefix TU with cut-off 9 (contexts base + inc, then
    // +3, +4, +5, +6...), EG3 suffix, sign.
    {"mvd x 0", no_setup, [](CabacWriter *w) { cabac_write_mvd_x(w, 0, 1); }, "41=0"},
    {"mvd x +1", no_setup, [](CabacWriter *w) { cabac_write_mvd_x(w, 1, 0); }, "40=1 43=0 b0"},
    {"mvd y -3", no_setup, [](CabacWriter *w) { cabac_write_mvd_y(w, -3, 2); }, "49=1 50=1 51=1 52=0 b1"},
    {"mvd x +8", no_setup, [](CabacWriter *w) { cabac_write_mvd_x(w, 8, 0); },
     "40=1 43=1 44=1 45=1 46=1 46=1 46=1 46=1 46=0 b0"},
    {"mvd x -9: nine prefix ones, EG3 of 0", no_setup, [](CabacWriter *w) { cabac_write_mvd_x(w, -9, 2); },
     "42=1 43=1 44=1 45=1 46=1 46=1 46=1 46=1 46=1 b0 b0 b0 b0 b1"},
    {"mvd y +20: EG3 of 11", no_setup, [](CabacWriter *w) { cabac_write_mvd_y(w, 20, 0); },
     "47=1 50=1 51=1 52=1 53=1 53=1 53=1 53=1 53=1 b1 b0 b0 b0 b1 b1 b0"},
    {"mvd x -2000: EG3 of 1991", no_setup, [](CabacWriter *w) { cabac_write_mvd_x(w, -2000, 1); },
     "41=1 43=1 44=1 45=1 46=1 46=1 46=1 46=1 46=1 7*b1 b0 4*b1 2*b0 4*b1 b1"},
};

INSTANTIATE_TEST_SUITE_P(Elements, ElementBins, ::testing::ValuesIn(kElementCases),
                         [](const auto &info) {
                           std::string n = info.param.name;
                           // Non-alphanumerics become '_' and the index is appended, so the names
                           // are valid test names and stay distinct even when two case names map
                           // to the same text.
                           for (char &ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n + "_" + std::to_string(info.index);
                         });

struct ResidualCase {
  const char *name;
  int category;
  std::vector<int16_t> levels;
  const char *bins;
};

void PrintTo(const ResidualCase &c, std::ostream *os) { *os << c.name; }

class ResidualBins : public SyntaxBench, public ::testing::WithParamInterface<ResidualCase> {};

TEST_P(ResidualBins, MatchTheStandardsBinarisation) {
  const ResidualCase &c = GetParam();
  std::vector<int16_t> levels = c.levels;
  // Padding to 64 zeros lets every category, the 8x8 block included, read a whole block whatever
  // the case lists.
  levels.resize(64);
  cabac_write_residual_block(w.get(), c.category, levels.data());
  expect_bins(c.bins, c.name);
}

// Significance map (significant, last), then the levels from the last one
// back with their first-bin and prefix contexts, EG0 suffixes and signs.
const ResidualCase kResidualCases[] = {
    {"luma 4x4, two levels", 2, {3, 0, -1},
     "134=1 195=0 135=0 136=1 197=1 248=0 b1 249=1 252=1 252=0 b0"},
    {"luma 4x4, level 2 alone", 2, {0, 0, 2}, "134=0 135=0 136=1 197=1 248=1 252=0 b0"},
    {"luma 4x4, level 15 at the inferred end", 2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 15},
     "134=0 135=0 136=0 137=0 138=0 139=0 140=0 141=0 142=0 143=0 144=0 145=0 146=0 147=0 148=0 "
     "248=1 13*252=1 b0 b0"},
    {"luma DC, level 1", 0, {1}, "105=1 166=1 228=0 b0"},
    {"luma AC, -1 at the first position", 1, {-1}, "120=1 181=1 238=0 b1"},
    {"chroma DC, four ones", 3, {1, 1, 1, 1},
     "149=1 210=0 150=1 211=0 151=1 212=0 258=0 b0 259=0 b0 260=0 b0 261=0 b0"},
    {"chroma DC, four twos: prefix contexts stop at 8", 3, {2, -2, 2, 2},
     "149=1 210=0 150=1 211=0 151=1 212=0 258=1 262=0 b0 257=1 263=0 b0 257=1 264=0 b1 257=1 265=0 b0"},
    {"chroma DC, last level only", 3, {0, 0, 0, -2}, "149=0 150=0 151=0 258=1 262=0 b1"},
    {"chroma AC, level 16: EG0 of 1", 4, {16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1},
     "152=1 213=0 153=0 154=0 155=0 156=0 157=0 158=0 159=0 160=0 161=0 162=0 163=0 164=0 165=0 "
     "267=0 b1 268=1 13*271=1 b1 b0 b0 b0"},
    {"luma AC, five levels above 1", 1, {2, 2, 2, 2, 2, 2},
     "120=1 181=0 121=1 182=0 122=1 183=0 123=1 184=0 124=1 185=0 125=1 186=1 "
     "238=1 242=0 b0 237=1 243=0 b0 237=1 244=0 b0 237=1 245=0 b0 237=1 246=0 b0 237=1 246=0 b0"},
    {"luma 8x8, frame-coded map", 5, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -3},
     "402=1 417=0 403=0 404=0 405=0 406=0 407=0 407=0 406=0 406=0 405=0 405=0 406=0 406=0 406=0 407=0 "
     "407=0 406=0 406=0 406=0 406=0 405=1 419=1 427=1 431=1 431=0 b1 426=0 b0"},
};

INSTANTIATE_TEST_SUITE_P(Residual, ResidualBins, ::testing::ValuesIn(kResidualCases),
                         [](const auto &info) { return "case" + std::to_string(info.index); });

struct MacroblockCase {
  const char *name;
  int slice_type;
  int neighbour_flags;
  int transform_8x8_mode;
  int ref_count;
  std::function<void(SyntaxBench &, MbCache &)> setup;
  const char *bins;
};

void PrintTo(const MacroblockCase &c, std::ostream *os) { *os << c.name; }

class MacroblockBins : public SyntaxBench, public ::testing::WithParamInterface<MacroblockCase> {};

TEST_P(MacroblockBins, FollowTheSyntaxOrder) {
  const MacroblockCase &c = GetParam();
  // The slice type's contexts are loaded first, and the reference count is set before setup, which
  // may also fill coefficients through the bench.
  start_slice(c.slice_type);
  reflists.count[0] = c.ref_count;
  c.setup(*this, cache);
  cabac_write_macroblock(w.get(), c.slice_type, c.neighbour_flags, c.transform_8x8_mode);
  expect_bins(c.bins, c.name);
}

// No left neighbour; the top one is inter and has no coefficients. The
// macroblock codes one level in its first 4x4 block and one Cb DC level.
void left_edge(SyntaxBench &b, MbCache &c) {
  // Left cbp -1 and class kMbNone mark the left macroblock as absent; column 0 of the non-zero,
  // intra mode and reference caches is marked absent for rows 0 to 4.
  c.cbp_bits_left = -1;
  c.class_left = kMbNone;
  for (int row = 0; row < 5; row++) {
    c.nz_mask[0] |= kNzAbsent << nz_bit(row, 0);
    c.intra_mode_cache[grid6(row, 0)] = kIntraModeAbsent;
    c.ref_cache[0][grid8(row, 0)] = kRefAbsent;
  }
  // Block 0 is marked coded, with one level 1 at its first position, matching cbp_luma 0x1.
  c.nz_mask[0] |= kNzCoded << block_nz_bit_table[0];
  c.intra_mode_cache[grid6(1, 5)] = c.intra_mode_cache[grid6(3, 5)] = 0;
  c.cbp_luma = 0x1;
  b.luma()[0] = 1;
  c.cbp_chroma = 1;
  // The DC bit in plane 1's mask with level 1 at Cb DC position 0 gives the single Cb DC level; Cr
  // stays empty.
  c.nz_mask[1] = 1ull << kNzDcBit;
  b.chroma(1)[0] = 1;
}

constexpr int kAll = kNeighbourLeft | kNeighbourTop | kNeighbourTopLeft | kNeighbourTopRight;

const MacroblockCase kMacroblockCases[] = {
    {"I 16x16 without coefficients, QP above the predictor", kSliceI, kAll, 0, 1,
     [](SyntaxBench &, MbCache &c) {
       // Class 0 on the left does not count for the mb_type context but the top I 16x16 does, so
       // the first bin uses 3 + 1 = 4. Entry (0, 5) holds the 16x16 prediction mode, here 1, coded
       // as 9=0 10=1. With no coefficients, QP 30 above the predictor 26 codes delta 0.
       c.mb_type = kMbI16x16;
       c.class_left = 0;
       c.class_top = kMbI16x16;
       c.intra_mode_cache[grid6(0, 5)] = 1;
       c.intra_mode_cache[grid6(1, 5)] = c.intra_mode_cache[grid6(2, 5)] = c.intra_mode_cache[grid6(3, 5)] = 0;
       c.qp = 30;
     },
     "4=1 t 6=0 7=0 9=0 10=1 64=0 60=0 85=0"},
    {"I 16x16 without coefficients, QP below the predictor", kSliceI, kAll, 0, 1,
     [](SyntaxBench &, MbCache &c) {
       c.mb_type = kMbI16x16;
       c.class_left = c.class_top = 0;
       c.intra_mode_cache[grid6(0, 5)] = 0;
       c.intra_mode_cache[grid6(1, 5)] = c.intra_mode_cache[grid6(2, 5)] = c.intra_mode_cache[grid6(3, 5)] = 0;
       // QP 24 below the predictor is coded: -2 maps to 4, four ones then a 0 at 60, 62, 63, 63,
       // 63.
       c.qp = 24;
     },
     "3=1 t 6=0 7=0 9=0 10=0 64=0 60=1 62=1 63=1 63=1 63=0 85=0"},
    {"I 4x4 with the 8x8 transform allowed, no neighbours", kSliceI, 0, 1, 1,
     [](SyntaxBench &, MbCache &c) {
       c.mb_type = kMbI4x4;
       c.cbp_bits_left = c.cbp_bits_top = -1;
       // With no neighbours, the mb_type bin uses 3 and the transform flag (399) follows it; each
       // of the 16 blocks codes its mode as predicted, and the empty cbp brings no QP delta.
       c.intra_mode_cache[grid6(1, 5)] = 0;
     },
     "3=0 399=0 16*68=1 64=0 73=0 74=0 75=0 76=0 77=0"},
    {"I 16x16 in a P slice with luma AC and chroma DC", kSliceP, kAll, 0, 1,
     [](SyntaxBench &b, MbCache &c) {
       c.mb_type = kMbI16x16;
       c.cbp_luma = 0xf;
       c.cbp_chroma = 1;
       c.intra_mode_cache[grid6(0, 5)] = 3;
       c.intra_mode_cache[grid6(1, 5)] = 2;
       c.intra_mode_cache[grid6(2, 5)] = c.intra_mode_cache[grid6(3, 5)] = 0;
       // Luma DC level 1, one AC level -1 in the first 4x4 block, and Cr DC level -2 at position
       // 3; Cb has no DC level, so its coded_block_flag 97=0 comes before Cr's 97=1.
       c.nz_mask[0] = 1ull << kNzDcBit | 1ull << block_nz_bit_table[0];
       c.nz_mask[2] = 1ull << kNzDcBit;
       b.luma()[0] = 1;
       b.luma()[17] = -1;
       b.chroma(2)[3] = -2;
     },
     "14=1 17=1 t 18=1 19=1 19=0 20=1 20=1 64=1 67=1 67=0 60=0 85=1 105=1 166=1 228=0 b0 "
     "89=1 120=1 181=1 238=0 b1 90=0 91=0 13*89=0 97=0 97=1 149=0 150=0 151=0 258=1 262=0 b1"},
    {"P 16x16, second reference, 8x8 transform", kSliceP, kAll, 1, 2,
     [](SyntaxBench &b, MbCache &c) {
       c.mb_type = kMbP16x16;
       c.partition = kPart16x16;
       c.cbp_luma = 0x1;
       c.transform_8x8 = 1;
       for (int row = 1; row <= 4; row++)
         for (int col = 1; col <= 4; col++) {
           // Every block uses reference 1 with vector (5, -2); the references to code (two) make
           // ref_idx appear, and the differences give a prefix of five ones for x and two for y,
           // with their signs.
           c.ref_cache[0][grid8(row, col)] = 1;
           c.mv_cache[0][grid8(row, col)] = MotionVector(5, -2);
         }
       // With the 8x8 transform the transform flag (399) follows the cbp in an inter macroblock,
       // and block 0's level is coded as an 8x8 block.
       b.luma()[0] = 1;
     },
     "14=0 15=0 16=0 54=1 58=0 40=1 43=1 44=1 45=1 46=1 46=0 b0 47=1 50=1 51=0 b1 "
     "76=1 75=0 74=0 76=0 77=0 399=1 60=0 402=1 417=1 427=0 b0"},
    {"P 8x8 with an 8x4 block: no transform flag", kSliceP, kAll, 1, 1,
     [](SyntaxBench &b, MbCache &c) {
       c.mb_type = kMbP8x8;
       c.partition = kPart8x8;
       // Block 1's 8x4 split gives five motion vector differences in all, and a block smaller than
       // 8x8 leaves out the transform flag even though the mode allows it.
       c.sub_type[1] = kSub8x4;
       c.cbp_luma = 0x2;
       c.nz_mask[0] = 1ull << block_nz_bit_table[5];
       b.luma()[16 * 5 + 2] = 2;
     },
     "14=0 15=0 16=1 21=1 21=0 22=0 21=1 21=1 40=0 47=0 40=0 47=0 40=0 47=0 40=0 47=0 40=0 47=0 "
     "76=0 76=1 76=0 74=0 77=0 60=0 93=0 93=1 134=0 135=0 136=1 197=1 248=1 252=0 b0 93=0 95=0"},
    {"P 16x8 with one reference: no ref_idx, nothing coded", kSliceP, kAll, 1, 1,
     [](SyntaxBench &, MbCache &c) {
       c.mb_type = kMbP16x16;
       // Only one reference, so no ref_idx; each 16x8 half codes a zero difference, and the empty
       // cbp codes no QP delta.
       c.partition = kPart16x8;
     },
     "14=0 15=1 17=1 40=0 47=0 40=0 47=0 76=0 76=0 76=0 76=0 77=0"},
    // On the left picture edge the absent neighbour counts as coded for an
    // intra macroblock and as not coded for an inter one.
    {"I 4x4 on the left edge", kSliceI, kNeighbourTop, 0, 1,
     [](SyntaxBench &b, MbCache &c) {
       left_edge(b, c);
       // The cbp bins match the inter case, but the coded_block_flag contexts differ by one: the
       // absent left counts as coded here (94, 98) and as not coded for P 16x16 (93, 97).
       c.mb_type = kMbI4x4;
     },
     "4=0 16*68=1 64=0 75=1 75=0 73=0 76=0 77=1 81=0 60=0 94=1 134=1 195=1 248=0 b0 94=0 96=0 93=0 "
     "98=1 149=1 210=1 258=0 b0 98=0"},
    {"P 16x16 on the left edge", kSliceP, kNeighbourTop, 0, 1,
     [](SyntaxBench &b, MbCache &c) {
       left_edge(b, c);
       c.mb_type = kMbP16x16;
     },
     "14=0 15=0 16=0 40=0 47=0 75=1 75=0 73=0 76=0 77=1 81=0 60=0 93=1 134=1 195=1 248=0 b0 94=0 95=0 93=0 "
     "97=1 149=1 210=1 258=0 b0 97=0"},
};

INSTANTIATE_TEST_SUITE_P(Macroblocks, MacroblockBins, ::testing::ValuesIn(kMacroblockCases),
                         [](const auto &info) { return "case" + std::to_string(info.index); });

TEST_F(SyntaxBench, EmptyIntra16x16KeepsThePredictedQp) {
  cache.mb_type = kMbI16x16;
  // With no coefficients, a QP above the predictor 26 is brought back to 26, while one below it is
  // kept.
  cache.qp = 30;
  cabac_write_qp_delta(w.get());
  EXPECT_EQ(cache.qp, 26);
  cache.qp = 24;
  cabac_write_qp_delta(w.get());
  EXPECT_EQ(cache.qp, 24);
}

TEST_F(SyntaxBench, PartitionMvdIsRecordedForLaterNeighbours) {
  start_slice(kSliceP);
  cache.partition = kPart8x16;
  for (int row = 1; row <= 4; row++) {
    cache.mv_cache[0][grid8(row, 1)] = cache.mv_cache[0][grid8(row, 2)] = MotionVector(-70, 3);
    cache.mv_cache[0][grid8(row, 3)] = cache.mv_cache[0][grid8(row, 4)] = MotionVector(4, 4);
  }
  // The two calls write the 8x16 partitions starting at cache entries 9 and 11; the stored
  // absolute differences are what later partitions read.
  cabac_write_partition_mvd(w.get(), 9, 2, 4, false);
  cabac_write_partition_mvd(w.get(), 11, 2, 4, false);
  for (int row = 1; row <= 4; row++) {
    EXPECT_EQ(cache.mvd_cache[0][grid6(row, 1)][0], 66) << "capped";
    EXPECT_EQ(cache.mvd_cache[0][grid6(row, 2)][1], 3);
    // Right half: predicted from the left partition (8x16 rule falls back
    // to the median of A (-70, 3), B (0, 0) and C (0, 0)).
    EXPECT_EQ(cache.mvd_cache[0][grid6(row, 3)][0], 4);
    EXPECT_EQ(cache.mvd_cache[0][grid6(row, 4)][1], 4);
  }
}

// Grouped Exp-Golomb bypass bins count the same bits and give the same slice
// data as coding them one by one, from any coder state (a carry may reach
// the held-back bytes at a different moment, so low itself may differ).
TEST(CabacUeBypass, GroupsEqualSingleBins) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 3000; trial++) {
    const int k = static_cast<int>(rng() % 4);
    // The first 40 trials take the values 0 to 39 in order; later ones stay below a random power
    // of two up to 2^16.
    const uint32_t value = trial < 40 ? static_cast<uint32_t>(trial) : rng() % (1u << (rng() % 17));
    uint8_t grouped_buf[64] = {0x5a}, single_buf[64] = {0x5a};
    CabacCoder grouped{};
    // A random coder state within the ranges a coder holds between bins: range 256..510, queue
    // -1..-8, low below 2^(queue + 18) and up to two held-back bytes.
    grouped.range = 256 + static_cast<int>(rng() % 255);
    grouped.queue = -1 - static_cast<int>(rng() % 8);
    grouped.low = static_cast<int32_t>(rng() % (1u << (grouped.queue + 18)));
    grouped.outstanding = static_cast<int>(rng() % 3);
    // Both coders are copied from the same state before their cursors are set, each into its own
    // buffer.
    CabacCoder single = grouped;
    grouped.cur = grouped.start = grouped_buf + 1;
    single.cur = single.start = single_buf + 1;

    cabac_write_ue_bypass(&grouped, k, value);
    // The standard's k-th order Exp-Golomb bin string, one bin at a time.
    uint32_t v = value;
    int kk = k;
    // k-th order prefix: for k 0 and value 3, 3 >= 1 codes 1 leaving 2 and k 1, 2 >= 2 codes 1
    // leaving 0 and k 2, then the 0 separator and two suffix bits 00.
    while (v >= (1u << kk)) {
      cabac_encode_bypass_c(&single, -1);
      v -= 1u << kk;
      kk++;
    }
    cabac_encode_bypass_c(&single, 0);
    while (kk--) cabac_encode_bypass_c(&single, -static_cast<int>((v >> kk) & 1));

    // Compared before flushing by bit count, since a carry may reach the held-back bytes at
    // different times and leave low different.
    ASSERT_EQ(cabac_bits_written(&grouped), cabac_bits_written(&single)) << k << " " << value;
    cabac_encode_flush(&grouped);
    cabac_encode_flush(&single);
    ASSERT_EQ(grouped.cur - grouped.start, single.cur - single.start) << k << " " << value;
    // The whole buffers are compared, sentinel byte included, so a carry reaching the byte before
    // the slice data would also show up as a mismatch.
    ASSERT_EQ(0, std::memcmp(grouped_buf, single_buf, sizeof grouped_buf)) << k << " " << value;
  }
}

// A slice far larger than the bit writer's buffer: the buffer grows before
// each macroblock and the data equal those written into a large buffer.
TEST_F(SyntaxBench, BufferGrowsBeforeEachMacroblock) {
  auto write_slice = [&](int capacity) {
    bitwriter_free(&bw);
    // The bit writer is recreated at the given capacity so the same slice is written once into a
    // small buffer and once into a large one.
    bitwriter_init(&bw, capacity);
    bitwriter_put_bits(&bw, 8, 0xff);
    bitwriter_flush(&bw);
    start_slice(kSliceI);
    // One header byte before the slice data; the coder is initialised again afterwards, and the
    // compared data start at bw.buffer.
    bitwriter_put_bits(&bw, 8, 0xff);  // header byte before the slice data
    bitwriter_flush(&bw);
    cabac_writer_init(w.get());
    cache.mb_type = kMbI16x16;
    cache.intra_mode_cache[grid6(0, 5)] = 2;
    cache.cbp_luma = 0xf;
    cache.cbp_chroma = 2;
    // Every bit but the top four is set in each plane's non-zero mask, so nearly all blocks are
    // coded.
    for (int p = 0; p < 3; p++) cache.nz_mask[p] = ~0ull >> 4;
    int16_t *l = luma();
    // Levels spread over -15000..15000 need long Exp-Golomb suffixes, so twenty macroblocks yield
    // more than 20000 bytes.
    for (int i = 0; i < 272; i++) l[i] = static_cast<int16_t>((i * 7919) % 30001 - 15000);
    for (int p = 1; p < 3; p++)
      for (int i = 0; i < 68; i++) chroma(p)[i] = static_cast<int16_t>(i * 401 - 13000);
    for (int mb = 0; mb < 20; mb++) {
      // Resets qp to last_qp each time, so every macroblock codes the same QP delta.
      cache.qp = cache.last_qp;
      cabac_write_macroblock(w.get(), kSliceI, kAll, 0);
    }
    cabac_encode_flush(&w->coder);
    // The slice must end within the buffer's capacity however small the buffer started.
    EXPECT_LE(w->coder.cur - bw.buffer, bw.capacity);
    return std::vector<uint8_t>(bw.buffer, w->coder.cur);
  };
  std::vector<uint8_t> small = write_slice(64);
  std::vector<uint8_t> large = write_slice(1 << 20);
  EXPECT_GT(small.size(), 20000u);
  // The data written with growth must match, byte for byte, those written into the large buffer.
  EXPECT_EQ(small, large);
}

}  // namespace
