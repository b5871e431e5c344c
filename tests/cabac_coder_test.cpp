#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <tuple>
#include <random>
#include <vector>

#include "cabac.h"
#include "cabac_decoder.h"
#include "common/cpu.h"
#include "common/cpu_detect.h"
#include "common/dsp.h"

using namespace oriel_ns;
using cabac_test::ArithmeticDecoder;
using cabac_test::DecoderContext;

namespace {

enum class BinKind { Decision, Bypass, Terminate };

struct Bin {
  BinKind kind;
  int ctx;
  int value;
};

// Output buffer with one byte in front of the slice data: the coder adds a
// carry into the byte before its cursor, which must never reach that byte.
struct Output {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(1 << 20);
  CabacCoder coder{};
  Output() {
    bytes[0] = 0xa5;
    coder.cur = coder.start = bytes.data() + 1;
    cabac_coder_reset(&coder);
  }
  size_t size() const { return static_cast<size_t>(coder.cur - coder.start); }
};

// The coder kernels of the primitive table that a flag word builds: the
// portable ones, the SSE2 layer's and the BMI2 ones.
struct CoderKernels {
  const char *name;
  uint32_t flags;
};
const CoderKernels kCoders[] = {{"portable", 0}, {"sse2", CPU_SSE2}, {"bmi2", CPU_BMI2}};
void PrintTo(const CoderKernels &k, std::ostream *os) { *os << k.name; }

// The table for the kernels, or null when this processor cannot run them.
std::unique_ptr<DspFunctions> coder_table(const CoderKernels &k) {
  if ((cpu_detect_flags(kProcessorRegisters) & k.flags) != k.flags) return nullptr;
  auto t = std::make_unique<DspFunctions>();
  dsp_table_build(t.get(), k.flags, 0);
  return t;
}

void encode(const DspFunctions &t, Output &out, uint8_t *states, const Bin &b) {
  switch (b.kind) {
    case BinKind::Decision: t.cabac_encode_decision(&out.coder, b.ctx, b.value, states); break;
    case BinKind::Bypass: t.cabac_encode_bypass(&out.coder, -b.value); break;
    case BinKind::Terminate: t.cabac_encode_terminal(&out.coder); break;
  }
}

int decode(ArithmeticDecoder &d, std::vector<DecoderContext> &ctxs, const Bin &b) {
  switch (b.kind) {
    case BinKind::Decision: return d.decision(ctxs[b.ctx]);
    case BinKind::Bypass: return d.bypass();
    case BinKind::Terminate: return d.terminate();
  }
  return -1;
}

struct Mix {
  const char *name;
  int contexts;
  double p_one;        // probability of a 1 for decision bins
  double p_bypass;     // share of bypass bins
  double p_terminate;  // share of terminating bins
  int count;
  bool expect_carried_runs;  // some carry must land on held-back 0xff bytes
};

void PrintTo(const Mix &mix, std::ostream *os) { *os << mix.name; }

// Random bins are written with each set of coder kernels, the slice is
// flushed, and the decoder reads every bin back; each bin's bit cost seen by
// the encoder equals the bits the decoder consumed for it.
class CabacRoundTrip : public ::testing::TestWithParam<std::tuple<Mix, CoderKernels>> {};

TEST_P(CabacRoundTrip, DecoderReadsBackEveryBinWithTheSameBitCount) {
  const Mix &mix = std::get<0>(GetParam());
  const std::unique_ptr<DspFunctions> table = coder_table(std::get<1>(GetParam()));
  if (!table) GTEST_SKIP() << "this processor lacks the kernels' instruction set";
  int carried_runs = 0;
  for (uint32_t seed = 1; seed <= 8; seed++) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<uint8_t> states(1024);
    for (int i = 0; i < mix.contexts; i++) states[i] = static_cast<uint8_t>(rng() % 126);
    std::vector<DecoderContext> ctxs(mix.contexts);
    for (int i = 0; i < mix.contexts; i++) ctxs[i] = cabac_test::context_from_state(states[i]);

    std::vector<Bin> bins(mix.count);
    for (Bin &b : bins) {
      double k = u(rng);
      b.kind = k < mix.p_terminate ? BinKind::Terminate
               : k < mix.p_terminate + mix.p_bypass ? BinKind::Bypass
                                                    : BinKind::Decision;
      b.ctx = static_cast<int>(rng() % mix.contexts);
      b.value = b.kind == BinKind::Terminate ? 0 : u(rng) < mix.p_one;
    }

    Output out;
    std::vector<int> bit_cost;
    for (const Bin &b : bins) {
      int before = cabac_bits_written(&out.coder);
      int held_back = out.coder.outstanding;
      uint8_t *cur = out.coder.cur;
      uint8_t last = cur[-1];
      encode(*table, out, states.data(), b);
      bit_cost.push_back(cabac_bits_written(&out.coder) - before);
      if (held_back > 0 && cur[-1] != last) carried_runs++;
    }
    cabac_encode_flush(&out.coder);
    EXPECT_EQ(out.bytes[0], 0xa5) << "a carry left the slice data";

    ArithmeticDecoder dec(out.coder.start, out.size());
    for (size_t i = 0; i < bins.size(); i++) {
      size_t before = dec.bits_read();
      int v = decode(dec, ctxs, bins[i]);
      ASSERT_EQ(v, bins[i].value) << mix.name << " seed " << seed << " bin " << i;
      ASSERT_EQ(static_cast<int>(dec.bits_read() - before), bit_cost[i])
          << mix.name << " seed " << seed << " bin " << i;
    }
    EXPECT_EQ(dec.terminate(), 1) << "end of slice";
    EXPECT_TRUE(dec.stop_bit_ok());
    EXPECT_EQ(out.size(), (dec.bits_read() + 7) / 8) << "no byte beyond the stop bit";
    for (int i = 0; i < mix.contexts; i++)
      EXPECT_EQ(cabac_test::context_from_state(states[i]).p_state, ctxs[i].p_state);
  }
  if (mix.expect_carried_runs) {
    EXPECT_GT(carried_runs, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Mixes, CabacRoundTrip,
    ::testing::Combine(::testing::Values(Mix{"balanced", 16, 0.5, 0.2, 0.01, 20000, false},
                                         Mix{"skewed", 4, 0.05, 0.05, 0.0, 20000, false},
                                         // Mostly ones: runs of 0xff bytes that later carries
                                         // must turn into zeros.
                                         Mix{"carry_heavy", 2, 0.97, 0.3, 0.0, 20000, true},
                                         Mix{"bypass_only", 1, 0.5, 1.0, 0.0, 5000, false},
                                         Mix{"terminate_heavy", 8, 0.5, 0.2, 0.3, 5000, false},
                                         Mix{"tiny", 1, 0.5, 0.3, 0.0, 1, false}),
                       ::testing::ValuesIn(kCoders)),
    [](const auto &info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

TEST(CabacCoder, ResetCountsMinusNineAndABypassBinAddsOne) {
  Output out;
  EXPECT_EQ(cabac_bits_written(&out.coder), -9);
  cabac_encode_bypass_c(&out.coder, 0);
  EXPECT_EQ(cabac_bits_written(&out.coder), -8);
}

// The byte output step in isolation: the carry out of `low` lands on the
// byte before the held-back 0xff run and turns the run into zeros.
TEST(CabacCoder, HeldBack0xffBytesTakeTheCarry) {
  struct Case {
    const char *name;
    int final_out;  // 9-bit value leaving low after two 0xff bytes
    std::vector<uint8_t> expect;
  } cases[] = {
      {"carry", 0x100 | 0x3c, {0x13, 0x00, 0x00, 0x3c}},
      {"no carry", 0x3c, {0x12, 0xff, 0xff, 0x3c}},
  };
  for (const Case &c : cases) {
    uint8_t buf[8] = {0x12};
    CabacCoder coder{};
    coder.cur = coder.start = buf + 1;
    for (int out : {0xff, 0xff, c.final_out}) {
      coder.queue = 0;
      coder.low = out << 10;
      cabac_put_byte(&coder);
    }
    EXPECT_EQ(std::vector<uint8_t>(buf, coder.cur), c.expect) << c.name;
    EXPECT_EQ(coder.outstanding, 0) << c.name;
  }
}

// Every set of coder kernels leaves a due byte to the next bin, and shifts
// only below a range of 256 after the bin.
TEST(CabacCoder, TerminalBinNeverWritesAByte) {
  struct Case {
    int range, range_after, queue_after;
  } cases[] = {{256, 254, 0}, {257, 255, 0}, {258, 256, -1}, {510, 508, -1}};
  for (const CoderKernels &k : kCoders) {
    const std::unique_ptr<DspFunctions> table = coder_table(k);
    if (!table) continue;
    for (const Case &c : cases) {
      Output out;
      out.coder.queue = -1;
      out.coder.range = c.range;
      out.coder.low = 0x2ff;
      table->cabac_encode_terminal(&out.coder);
      const int shift = c.queue_after + 1;
      EXPECT_EQ(out.coder.range, c.range_after << shift) << k.name << " range " << c.range;
      EXPECT_EQ(out.coder.low, 0x2ff << shift) << k.name << " range " << c.range;
      EXPECT_EQ(out.coder.queue, c.queue_after) << k.name << " range " << c.range;
      EXPECT_EQ(out.size(), 0u) << k.name << " range " << c.range;
      table->cabac_encode_bypass(&out.coder, -1);
      EXPECT_EQ(out.size(), 1u) << k.name << ": the pending byte goes out with the next bin";
    }
  }
}

TEST(CabacTables, StateTransitionsFollowTheStandard) {
  struct Case {
    int p_state, mps, bin, next_p_state, next_mps;
  } cases[] = {
      {0, 0, 1, 0, 1},     // LPS in pStateIdx 0 flips valMPS
      {0, 1, 0, 0, 0},
      {0, 1, 1, 1, 1},     // MPS moves up
      {61, 0, 0, 62, 0},
      {62, 0, 0, 62, 0},   // MPS saturates at 62
      {62, 1, 0, 38, 1},   // LPS from the most probable state
      {20, 1, 0, 16, 1},
      {63, 0, 1, 63, 0},   // terminating state never moves
      {63, 0, 0, 63, 0},
  };
  for (const Case &c : cases) {
    uint8_t s = static_cast<uint8_t>(((63 - c.p_state) << 1) | c.mps);
    uint8_t next = cabac_tables.transition[s][c.bin];
    EXPECT_EQ(63 - (next >> 1), c.next_p_state) << c.p_state << "/" << c.bin;
    EXPECT_EQ(next & 1, c.next_mps) << c.p_state << "/" << c.bin;
  }
}

TEST(CabacTables, RangeAndRenormTablesHoldTheirAnchors) {
  EXPECT_EQ(std::vector<int>(cabac_tables.range_lps[0], cabac_tables.range_lps[0] + 4),
            (std::vector<int>{2, 2, 2, 2}));
  EXPECT_EQ(std::vector<int>(cabac_tables.range_lps[63], cabac_tables.range_lps[63] + 4),
            (std::vector<int>{128, 176, 208, 240}));
  // Every range the coder can hold is brought to 256..510 by one shift.
  for (int range = 6; range < 512; range++) {
    int r = range << cabac_tables.renorm_shift[range >> 3];
    EXPECT_GE(r, 256) << range;
    EXPECT_LT(r, 1024) << range;
    if (range >= 256) {
      EXPECT_EQ(cabac_tables.renorm_shift[range >> 3], 0) << range;
    }
  }
}

// Initial states for a few (model, QP, ctxIdx) points of the standard's
// initialisation tables, computed by hand from their (m, n) pairs.
TEST(CabacContextInit, StatesFollowTheInitialisationTables) {
  struct Case {
    int slice_type, cabac_init_idc, qp, ctx;
    int m, n;
  } cases[] = {
      {2, 0, 26, 0, 20, -15},     // mb_type I, s = 17: state byte 34
      {2, 0, 51, 6, -28, 127},    // I 16x16 suffix bin
      {2, 0, 0, 73, -17, 127},    // luma cbp
      {2, 0, 30, 105, -7, 93},    // significance, I
      {2, 0, 30, 166, 24, 0},     // last significance, I
      {2, 0, 30, 227, -3, 71},    // level, I
      {2, 0, 30, 399, 31, 21},    // transform_size_8x8_flag, I
      {2, 0, 30, 402, -17, 120},  // 8x8 significance, I
      {0, 0, 26, 11, 23, 33},     // mb_skip_flag P, idc 0
      {0, 1, 26, 11, 22, 25},     // idc 1
      {0, 2, 26, 11, 29, 16},     // idc 2
      {0, 0, 40, 14, 1, 9},       // P mb_type
      {0, 0, 20, 40, -3, 69},     // mvd x
      {0, 0, 20, 54, -7, 67},     // ref_idx
      {0, 0, 20, 60, 0, 41},      // mb_qp_delta
      {0, 0, 20, 64, -9, 83},     // chroma pred mode
      {0, 2, 45, 165, -22, 127},  // significance, idc 2
      {0, 1, 12, 178, 102, -94},  // last significance, idc 1: clipped at 126
      {0, 0, 33, 426, -6, 66},    // 8x8 level, idc 0
  };
  cabac_context_tables_init();
  for (const Case &c : cases) {
    int s = ((c.m * c.qp) >> 4) + c.n;
    s = s < 1 ? 1 : s > 126 ? 126 : s;
    int expect = ((s <= 63 ? s : 127 - s) << 1) | (s >= 64);
    uint8_t states[1024];
    cabac_context_load(states, c.slice_type, c.qp, c.cabac_init_idc);
    EXPECT_EQ(states[c.ctx], expect) << "ctx " << c.ctx << " idc " << c.cabac_init_idc;
  }
  uint8_t states[1024];
  cabac_context_load(states, 2, 26, 0);
  EXPECT_EQ(states[0], 34);
}

TEST(CabacContextInit, OutOfRangeQpAndIdcAreClampedIntoTheTable) {
  uint8_t low[1024], zero[1024], high[1024], top[1024];
  cabac_context_load(low, 0, -12, -1);
  cabac_context_load(zero, 0, 0, 0);
  cabac_context_load(high, 0, 69, 7);
  cabac_context_load(top, 0, 51, 2);
  EXPECT_EQ(0, std::memcmp(low, zero, kCabacContextCount));
  EXPECT_EQ(0, std::memcmp(high, top, kCabacContextCount));
}

}  // namespace
