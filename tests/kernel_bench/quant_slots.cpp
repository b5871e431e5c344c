// Bench entries of quantisation, dequantisation, the coefficient scans and
// the decimation scores.
#include <algorithm>
#include <cstdlib>

#include "common/quant_tables.h"
#include "kernel_bench/harness.h"

namespace bench {

using namespace oriel_ns;

namespace {

// sign(c) * (((|c| + bias) * mf) >> 16).
int16_t ref_quant(int c, int mf, int bias) {
  // The magnitude plus bias is scaled in 64 bits, so a 32767 coefficient with a large multiplier
  // cannot overflow before the shift. Example: c = -100, bias 10, mf 13107 gives 110 * 13107 =
  // 1441770, and 1441770 >> 16 = 21.
  long long level = ((long long)(abs(c) + bias) * mf) >> 16;
  // The sign goes back on after the shift, so -100 above becomes -21 and both signs round the same
  // way; the cast keeps the level as 16 bits.
  return (int16_t)(c < 0 ? -level : level);
}

// Two unowned pointers into the quantisation tables: a multiplier row and the bias row of the same
// list and qp, indexed with the same position.
struct QuantRows {
  const uint16_t *mf, *bias;
};
// count is the row length, not the block size. 64 draws from the 8x8 tables (lists 0..1) and
// anything else from the 4x4 tables (lists 0..3), so quant_4x4x4 gets 16-entry rows although its
// block holds 64 coefficients.
QuantRows random_rows(Rng &rng, int count) {
  // range is inclusive, as its use for the three guard choices shows, so qp covers 0..51.
  int qp = rng.range(0, 51);
  if (count == 64) {
    int list = rng.range(0, 1);
    return {quant8_mf[list][qp], quant8_bias[list][qp]};
  }
  int list = rng.range(0, 3);
  return {quant4_mf[list][qp], quant4_bias[list][qp]};
}

// quant_8x8, quant_4x4, quant_4x4x4 (blocks of 16 sharing one row).
SlotEntry quant_slot(std::string name, std::function<const void *(const DspFunctions &)> field,
                     std::function<QuantFn(const DspFunctions &)> get, int count, int row_length) {
  // name and field identify the slot; each call of make draws a fresh random trial whose kernel
  // comes from get applied to the table under test.
  SlotEntry e;
  e.name = name;
  e.field = field;
  e.make = [=](const DspFunctions &t, Rng &rng, Fill fill) {
    struct State {
      Guarded<int16_t> input, expect, got;
      QuantRows rows;
      int result = 0;
      Side side = Side::After;
      // Picks which of the three buffers lies against the unmapped page in this trial; the other
      // two are passed unguarded.
      int guarded = 0;  // 0 coefficients, 1 multipliers, 2 biases
    };
    // Shared because the run and check closures both hold the state and outlive make.
    auto st = std::make_shared<State>();
    st->input = random_coefs(rng, count, 32767, fill, true);
    // Only quant_4x4x4 (64 coefficients in rows of 16) zeroes whole 16-coefficient blocks, 32
    // bytes each, so each bit of its result is seen both set and clear.
    if (count == 64 && row_length == 16)  // leave some of the four blocks empty
      for (int b = 0; b < 4; b++)
        if (rng.coin()) memset(st->input.data() + 16 * b, 0, 32);
    st->rows = random_rows(rng, row_length);
    st->side = random_side(rng);
    st->guarded = rng.range(0, 2);
    QuantFn fn = get(t);
    // Reads and writes nothing outside the block and the two rows.
    return Trial{[st, fn, count, row_length] {
                   // The kernel works in place, so each run starts from a fresh copy of the input
                   // and repeated runs all see the same block.
                   st->got = st->input;
                   int16_t *c = st->got.data();
                   const QuantRows r = st->rows;
                   // The kernel takes uint16_t pointers to the rows, so the table pointers lose
                   // their const; with_guard_page hands the lambda the pointer to use in place of
                   // the one given.
                   uint16_t *mf = const_cast<uint16_t *>(r.mf), *bias = const_cast<uint16_t *>(r.bias);
                   if (st->guarded == 0)
                     with_guard_page(c, 0, count, st->side, [&](int16_t *p) { st->result = fn(p, mf, bias); });
                   else if (st->guarded == 1)
                     with_guard_page(mf, 0, row_length, st->side, [&](uint16_t *p) { st->result = fn(c, p, bias); });
                   else
                     with_guard_page(bias, 0, row_length, st->side, [&](uint16_t *p) { st->result = fn(c, mf, p); });
                 },
                 [st, count, row_length] {
                   // The reference is rebuilt from the untouched input, not from got.
                   st->expect = st->input;
                   int result = 0;
                   for (int i = 0; i < count; i++) {
                     // j restarts every row_length entries: for quant_4x4x4 each of the four
                     // blocks uses the same 16-entry row, for the other two j equals i.
                     int j = i % row_length;
                     st->expect[i] = ref_quant(st->input[i], st->rows.mf[j], st->rows.bias[j]);
                     // A single block returns 1 if any level survives; quant_4x4x4 sets bit i / 16
                     // for each nonzero block. Example: only coefficient 37 nonzero gives bit 2,
                     // result 4.
                     if (st->expect[i]) result |= row_length == count ? 1 : 1 << (i / 16);
                   }
                   // Coefficients are compared first; the return value is checked only once they
                   // match.
                   std::string d = diff_guarded(st->expect, st->got);
                   return d.empty() ? diff_value(result, st->result) : d;
                 }};
  };
  return e;
}

// Same shape as quant_slot, but one multiplier and one bias serve all count coefficients (16 or 4)
// and only the block is guarded.
SlotEntry quant_dc_slot(std::string name, std::function<const void *(const DspFunctions &)> field,
                        std::function<QuantDcFn(const DspFunctions &)> get, int count) {
  SlotEntry e;
  e.name = name;
  e.field = field;
  e.make = [=](const DspFunctions &t, Rng &rng, Fill fill) {
    struct State {
      Guarded<int16_t> input, expect, got;
      int mf = 0, bias = 0, result = 0;
      Side side = Side::After;
    };
    auto st = std::make_shared<State>();
    st->input = random_coefs(rng, count, 32767, fill, true);
    int list = rng.range(0, 3), qp = rng.range(0, 51);
    // The scalar multiplier is the first entry of a 4x4 row halved and the bias that entry
    // doubled; a row starting with 13107 would give 6553.
    st->mf = quant4_mf[list][qp][0] >> 1;
    st->bias = quant4_bias[list][qp][0] << 1;
    st->side = random_side(rng);
    QuantDcFn fn = get(t);
    return Trial{[st, fn, count] {
                   st->got = st->input;
                   with_guard_page(st->got.data(), 0, count, st->side,
                                   [&](int16_t *c) { st->result = fn(c, st->mf, st->bias); });
                 },
                 [st, count] {
                   st->expect = st->input;
                   int result = 0;
                   for (int i = 0; i < count; i++) {
                     st->expect[i] = ref_quant(st->input[i], st->mf, st->bias);
                     // Result is 1 if any level is nonzero, 0 for an all-zero output.
                     result |= st->expect[i] != 0;
                   }
                   std::string d = diff_guarded(st->expect, st->got);
                   return d.empty() ? diff_value(result, st->result) : d;
                 }};
  };
  return e;
}

// The standard's scaling: LevelScale * c, shifted by qp / 6 - shift_base
// (rounded to nearest when the shift is to the right), kept as 16 bits.
int16_t ref_dequant(int c, int scale, int qp, int shift_base) {
  // q6 picks the shift. Example with shift_base 6: qp 40 gives q6 6 and a left shift of 0; qp 20
  // gives q6 3 and a right shift of 3.
  int q6 = qp / 6;
  long long v = (long long)c * scale;
  // At or above shift_base the product is scaled up by 2^(q6 - shift_base); the cast keeps only
  // the low 16 bits, as the extreme trials expect.
  if (q6 >= shift_base) return (int16_t)(v * (1LL << (q6 - shift_base)));
  int s = shift_base - q6;
  // Below shift_base half of the divisor is added before shifting. Example: v = -20, s = 3 gives
  // (-20 + 4) >> 3 = -2, the shift rounding down as C++20 defines it for negatives.
  return (int16_t)((v + (1LL << (s - 1))) >> s);
}

// shift_base is 6 for the 8x8 and DC kernels and 4 for the 4x4 one; dc makes every coefficient use
// the row's first multiplier.
SlotEntry dequant_slot(std::string name, std::function<const void *(const DspFunctions &)> field,
                       std::function<DequantFn(const DspFunctions &)> get, int count, int shift_base,
                       bool dc) {
  SlotEntry e;
  e.name = name;
  e.field = field;
  e.make = [=](const DspFunctions &t, Rng &rng, Fill fill) {
    struct State {
      Guarded<int16_t> input, expect, got;
      const int32_t *row = nullptr;
      int qp = 0;
      Side side = Side::After;
      bool guard_row = false;
    };
    auto st = std::make_shared<State>();
    // The extreme trials take the whole 16-bit range: results that leave 16
    // bits keep their low half, as the portable kernels keep it. The rows
    // are the encoder's (multipliers 160..928).
    st->input = random_coefs(rng, count, fill == Fill::Extreme ? 32767 : 2047, fill, true);
    st->qp = rng.range(0, 51);
    // The row is chosen by qp % 6 alone; qp / 6 enters through the shift in ref_dequant. 8x8 rows
    // come from lists 0..1, 4x4 rows from lists 0..3.
    st->row =
        count == 64 ? dequant8_mf[rng.range(0, 1)][st->qp % 6] : dequant4_mf[rng.range(0, 3)][st->qp % 6];
    st->side = random_side(rng);
    // Half the trials guard the multiplier row, the others the coefficients.
    st->guard_row = rng.coin();
    DequantFn fn = get(t);
    // The 8x8 kernels may read 16 bytes past the block; the DC kernel reads
    // the row's first multiplier only.
    const int coefs_read = count == 64 ? count + 8 : count, row_read = dc ? 1 : count;
    return Trial{[st, fn, coefs_read, row_read] {
                   st->got = st->input;
                   // with_guard_page works on a mutable int32_t pointer, so the table row loses
                   // its const here.
                   int32_t *row = const_cast<int32_t *>(st->row);
                   if (st->guard_row)
                     with_guard_page(row, 0, row_read, st->side, [&](int32_t *r) { fn(st->got.data(), r, st->qp); });
                   else
                     with_guard_page(st->got.data(), 0, coefs_read, st->side, [&](int16_t *c) { fn(c, row, st->qp); });
                 },
                 [st, count, shift_base, dc] {
                   st->expect = st->input;
                   for (int i = 0; i < count; i++)
                     st->expect[i] = ref_dequant(st->input[i], st->row[dc ? 0 : i], st->qp, shift_base);
                   // The dequant kernels return nothing, so only the coefficient buffer is
                   // compared.
                   return diff_guarded(st->expect, st->got);
                 }};
  };
  return e;
}

// Blocks of levels as the scans see them: mostly small levels, some whose
// low byte is 0 or that do not fit a byte, now and then an empty block or
// one whose only level is its last coefficient. Entry -1 (the DC place in
// front of an AC block) is readable and random.
Guarded<int16_t> random_levels(Rng &rng, int count, Fill fill) {
  static const int16_t kWide[] = {256, -256, 128, -129, 0x7f00, -32768};
  // One extra entry is allocated and origin moved past it, so entry -1 lies inside mem and
  // mem[origin + i] addresses coefficient i.
  Guarded<int16_t> g = make_guarded<int16_t>(rng, count + 1, 8);
  g.origin += 1;
  g.count = count;
  // A place is filled when a draw in 0..4 reaches zeros, so the chance is (5 - zeros) / 5: every
  // place with zeros 0, one in five with zeros 4.
  int zeros = rng.range(0, 4);
  for (int i = -1; i < count; i++) {
    int16_t v = 0;
    // Ordinary trials take a level in -3..3 (itself sometimes 0) seven times in eight, else one of
    // kWide; extreme ones take only 32767 or -32768.
    if (rng.range(0, 4) >= zeros) {
      if (fill == Fill::Extreme)
        v = rng.coin() ? 32767 : -32768;
      else
        v = rng.range(0, 7) ? (int16_t)rng.range(-3, 3) : kWide[rng.range(0, 5)];
    }
    g.mem[g.origin + i] = v;
  }
  // Eight outcomes, so each of the two special shapes replaces about one block in eight.
  switch (rng.range(0, 7)) {
    case 0:  // empty
      for (int i = 0; i < count; i++) g[i] = 0;
      break;
    case 1:  // only the last coefficient
      for (int i = 0; i < count; i++) g[i] = 0;
      // Only coefficients 0..count-1 are cleared; entry -1 keeps its random value, so
      // 15-coefficient scans still see noise in front of the block.
      g[count - 1] = (int16_t)(rng.coin() ? 1 : -2);
      break;
    default:
      break;
  }
  return g;
}

int ref_last(const int16_t *c, int count) {
  // Index of the highest nonzero coefficient, -1 for an empty block.
  int last = -1;
  for (int i = 0; i < count; i++)
    if (c[i]) last = i;
  return last;
}

// A batch of blocks for one scan slot, so that the time per call is the
// kernel's and its branches meet blocks of every shape. The scans read their
// block and, for the 15-coefficient blocks, the entry in front of it;
// nothing else.
constexpr int kScanBatch = 16;
// Sixteen blocks with their own guard sides; first_read is the lowest index a scan of this size
// may read.
struct ScanBatch {
  Guarded<int16_t> blocks[kScanBatch];
  Side sides[kScanBatch];
  int first_read = 0;
};
void fill_batch(ScanBatch &b, Rng &rng, int count, Fill fill) {
  b.first_read = count == 15 ? -1 : 0;
  for (int i = 0; i < kScanBatch; i++) {
    b.blocks[i] = random_levels(rng, count, fill);
    b.sides[i] = random_side(rng);
  }
}
template <typename F>
void run_scan(ScanBatch &b, int i, F kernel) {
  // The guarded range starts at first_read, so a 15-coefficient scan reading its DC place stays
  // inside it while any read past count faults.
  with_guard_page(b.blocks[i].data(), b.first_read, (ptrdiff_t)b.blocks[i].count, b.sides[i], kernel);
}

SlotEntry last_slot(std::string name, int category, int count) {
  SlotEntry e;
  e.name = name;
  // category indexes both the coeff_last table and the categories and sizes arrays in
  // add_quant_slots.
  e.field = [category](const DspFunctions &t) -> const void * { return &t.coeff_last[category]; };
  e.make = [=](const DspFunctions &t, Rng &rng, Fill fill) {
    struct State {
      ScanBatch in;
      int result[kScanBatch] = {};
    };
    auto st = std::make_shared<State>();
    fill_batch(st->in, rng, count, fill);
    CoeffLastFn fn = t.coeff_last[category];
    // One run calls the kernel once per block; calls records that count.
    Trial trial{[st, fn] {
                  for (int i = 0; i < kScanBatch; i++)
                    run_scan(st->in, i, [&](const int16_t *c) { st->result[i] = fn(c); });
                },
                [st, count] {
                  std::string d;
                  for (int i = 0; i < kScanBatch && d.empty(); i++)
                    d = diff_value(ref_last(st->in.blocks[i].data(), count), st->result[i]);
                  return d;
                }};
    trial.calls = kScanBatch;
    return trial;
  };
  return e;
}

// The levels from the last one down; the vector kernels may also write the
// entries from the count up to 16, never further and never for an empty block.
SlotEntry level_run_slot(std::string name, int category, int count) {
  SlotEntry e;
  e.name = name;
  e.field = [category](const DspFunctions &t) -> const void * { return &t.coeff_level_run[category]; };
  e.make = [=](const DspFunctions &t, Rng &rng, Fill fill) {
    struct State {
      ScanBatch in;
      // untouched holds random levels; each got[i] is reset to it before the call, so entries the
      // kernel must not write are recognisable afterwards.
      RunLevel untouched{}, got[kScanBatch];
      int result[kScanBatch] = {};
    };
    auto st = std::make_shared<State>();
    fill_batch(st->in, rng, count, fill);
    for (int16_t &v : st->untouched.levels) v = (int16_t)rng.next();
    CoeffLevelRunFn fn = t.coeff_level_run[category];
    Trial trial{[st, fn] {
                  for (int i = 0; i < kScanBatch; i++) {
                    st->got[i] = st->untouched;
                    run_scan(st->in, i, [&](const int16_t *c) { st->result[i] = fn(c, &st->got[i]); });
                  }
                },
                [st, count] {
                  std::string d;
                  for (int b = 0; b < kScanBatch && d.empty(); b++) {
                    const int16_t *c = st->in.blocks[b].data();
                    const RunLevel &got = st->got[b];
                    // Expected output, traced from last down over nonzero places. Example: a
                    // 16-block with -1 at 3 and 2 at 1 gives last 3, levels -1 then 2, mask bits 3
                    // and 1 (0xA) and a count of 2.
                    int last = ref_last(c, count), n = 0;
                    uint32_t mask = 0;
                    d = diff_value(last, got.last, "last");
                    for (int i = last; i >= 0 && d.empty(); i--) {
                      if (!c[i]) continue;
                      // Bit i % 32 of the 32-bit mask, so position i maps to bit i for blocks of
                      // up to 32 coefficients.
                      mask |= 1u << (i % 32);
                      d = diff_value(c[i], got.levels[n], ("level " + std::to_string(n)).c_str());
                      n++;
                    }
                    if (d.empty()) d = diff_value(mask, got.mask, "mask");
                    if (d.empty()) d = diff_value(n, st->result[b], "count");
                    // Entries below 16 past the levels may be written unless the block is empty:
                    // with n = 3 entries 16..63 must be untouched, with n = 20 entries 20..63,
                    // with n = 0 all 64.
                    for (int i = n ? std::max(n, 16) : 0; i < 64 && d.empty(); i++)
                      d = diff_value(st->untouched.levels[i], got.levels[i],
                                     ("entry " + std::to_string(i) + " past the levels").c_str());
                  }
                  return d;
                }};
    trial.calls = kScanBatch;
    return trial;
  };
  return e;
}

// The kernel returns the number of nonzero levels and writes the last index through its pointer.
SlotEntry count_slot() {
  SlotEntry e;
  e.name = "coeff_count_luma_4x4";
  e.field = [](const DspFunctions &t) -> const void * { return &t.coeff_count_luma_4x4; };
  e.make = [](const DspFunctions &t, Rng &rng, Fill fill) {
    struct State {
      ScanBatch in;
      int last[kScanBatch] = {}, result[kScanBatch] = {};
    };
    auto st = std::make_shared<State>();
    fill_batch(st->in, rng, 16, fill);
    CoeffCountFn fn = t.coeff_count_luma_4x4;
    Trial trial{[st, fn] {
                  for (int i = 0; i < kScanBatch; i++)
                    run_scan(st->in, i, [&](const int16_t *c) { st->result[i] = fn(c, &st->last[i]); });
                },
                [st] {
                  std::string d;
                  for (int b = 0; b < kScanBatch && d.empty(); b++) {
                    const int16_t *c = st->in.blocks[b].data();
                    int n = 0;
                    for (int i = 0; i < 16; i++) n += c[i] != 0;
                    d = diff_value(ref_last(c, 16), st->last[b], "last");
                    if (d.empty()) d = diff_value(n, st->result[b], "count");
                  }
                  return d;
                }};
    trial.calls = kScanBatch;
    return trial;
  };
  return e;
}

// Score of dropping a block: 9 if any level exceeds 1, else the weights of
// the zero runs below each level.
int ref_decimate(const int16_t *c, int first, int count) {
  int score = 0;
  int run = 0;
  bool seen = false;
  // Walk upwards: the run below each level is the zeros since the previous one.
  for (int i = first; i < count; i++) {
    if (!c[i]) {
      run++;
      continue;
    }
    // Any level beyond 1 ends the walk with 9, whatever score has built up.
    if (abs(c[i]) > 1) return 9;
    // Example for 16 entries from 0: levels at 0 and 3 give runs 0 and 2, so 3 + 2 = 5; zeros
    // after the last level are never scored. The 64-entry bands are wider: up to 3 zeros scores 3,
    // up to 11 scores 2, up to 23 scores 1.
    if (count == 64)
      score += run <= 3 ? 3 : run <= 11 ? 2 : run <= 23 ? 1 : 0;
    else
      score += run == 0 ? 3 : run <= 2 ? 2 : run <= 5 ? 1 : 0;
    run = 0;
    seen = true;
  }
  return seen ? score : 0;
}

SlotEntry decimate_slot(std::string name, std::function<const void *(const DspFunctions &)> field,
                        std::function<DecimateFn(const DspFunctions &)> get, int first, int count) {
  SlotEntry e;
  e.name = name;
  e.field = field;
  e.make = [=](const DspFunctions &t, Rng &rng, Fill fill) {
    struct State {
      Guarded<int16_t> levels;
      int result = 0;
      Side side = Side::After;
    };
    auto st = std::make_shared<State>();
    // Always random fill; the extreme set changes only the planted large levels below.
    st->levels = random_levels(rng, count, Fill::Random);
    // Half the blocks hold levels of 1 alone, so that their runs are scored;
    // in both trial sets the other half hold one or two levels above 1 at
    // any index (the 15-level kernel must pass over index 0): mostly 2, the
    // edge of the rule, else larger ones, or the 16-bit extremes.
    for (int i = 0; i < count; i++)
      if (st->levels[i]) st->levels[i] = (int16_t)(st->levels[i] > 0 ? 1 : -1);
    // Half the blocks get one or two large levels, the rest keep only levels of 1.
    for (int n = rng.coin() ? rng.range(1, 2) : 0; n > 0; n--) {
      // Three in four planted magnitudes are 2; otherwise 32767 in the extreme set or 3..300.
      const int magnitude = rng.range(0, 3) ? 2 : fill == Fill::Extreme ? 32767 : rng.range(3, 300);
      // A negative 32767 becomes -32768, the lowest 16-bit value.
      const int level = rng.coin() ? magnitude : -magnitude - (magnitude == 32767);
      st->levels[rng.range(0, count - 1)] = (int16_t)level;
    }
    st->side = random_side(rng);
    DecimateFn fn = get(t);
    return Trial{
        [st, fn, count] {
          // The guard covers all count entries from 0, also for the 15-level kernel.
          with_guard_page(st->levels.data(), 0, count, st->side, [&](int16_t *c) { st->result = fn(c); });
        },
        [st, first, count] { return diff_value(ref_decimate(st->levels.data(), first, count), st->result); }};
  };
  return e;
}

// Turns a pointer to a DspFunctions member into a getter; Fn is deduced from the member's type.
template <typename Fn>
std::function<Fn(const DspFunctions &)> get(Fn DspFunctions::*member) {
  return [member](const DspFunctions &t) { return t.*member; };
}

}  // namespace

// Appends every quant, dequant, scan and decimation entry in a fixed order.
void add_quant_slots(std::vector<SlotEntry> &slots) {
  slots.push_back(
      quant_slot("quant_8x8", at(&DspFunctions::quant_8x8), get(&DspFunctions::quant_8x8), 64, 64));
  slots.push_back(
      quant_slot("quant_4x4", at(&DspFunctions::quant_4x4), get(&DspFunctions::quant_4x4), 16, 16));
  slots.push_back(
      quant_slot("quant_4x4x4", at(&DspFunctions::quant_4x4x4), get(&DspFunctions::quant_4x4x4), 64, 16));
  slots.push_back(
      quant_dc_slot("quant_4x4_dc", at(&DspFunctions::quant_4x4_dc), get(&DspFunctions::quant_4x4_dc), 16));
  slots.push_back(
      quant_dc_slot("quant_2x2_dc", at(&DspFunctions::quant_2x2_dc), get(&DspFunctions::quant_2x2_dc), 4));
  slots.push_back(dequant_slot("dequant_8x8", at(&DspFunctions::dequant_8x8), get(&DspFunctions::dequant_8x8),
                               64, 6, false));
  slots.push_back(dequant_slot("dequant_4x4", at(&DspFunctions::dequant_4x4), get(&DspFunctions::dequant_4x4),
                               16, 4, false));
  slots.push_back(dequant_slot("dequant_4x4_dc", at(&DspFunctions::dequant_4x4_dc),
                               get(&DspFunctions::dequant_4x4_dc), 16, 6, true));

  // Parallel arrays: entry c names category c of coeff_last and coeff_level_run and gives its
  // block size.
  static const char *const categories[14] = {"luma_dc",  "luma_ac", "luma_4x4", "chroma_dc", "chroma_ac",
                                             "luma_8x8", "cb_dc",   "cb_ac",    "cb_4x4",    "cb_8x8",
                                             "cr_dc",    "cr_ac",   "cr_4x4",   "cr_8x8"};
  static const int sizes[14] = {16, 15, 16, 4, 15, 64, 16, 15, 16, 64, 16, 15, 16, 64};
  for (int c = 0; c < 14; c++)
    slots.push_back(last_slot(std::string("coeff_last_") + categories[c], c, sizes[c]));
  // Only the first six categories get level-run entries.
  for (int c = 0; c < 6; c++)
    slots.push_back(level_run_slot(std::string("coeff_level_run_") + categories[c], c, sizes[c]));
  slots.push_back(count_slot());
  // The 15-level kernel gets a 16-entry block with scoring starting at index 1.
  slots.push_back(decimate_slot("decimate_score15", at(&DspFunctions::decimate_score15),
                                get(&DspFunctions::decimate_score15), 1, 16));
  slots.push_back(decimate_slot("decimate_score16", at(&DspFunctions::decimate_score16),
                                get(&DspFunctions::decimate_score16), 0, 16));
  slots.push_back(decimate_slot("decimate_score64", at(&DspFunctions::decimate_score64),
                                get(&DspFunctions::decimate_score64), 0, 64));
}

}  // namespace bench
