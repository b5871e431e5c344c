// Bench entries of the slots whose portable kernels come with other parts of
// the encoder: the lowres reductions and the macroblock energy (checked
// against the bench's own formulas) and the CABAC coder kernels (checked, bin
// by bin, against the portable coder).
#include <cstdlib>

#include "cabac.h"
#include "kernel_bench/harness.h"

namespace bench {

using namespace oriel_ns;

namespace {

// Rounded average of the two rounded vertical-pair averages of a 2x2 square.
int reduce(Area &src, int x, int y) {
  int a = *src.at(x, y), b = *src.at(x + 1, y), c = *src.at(x, y + 1), d = *src.at(x + 1, y + 1);
  return (((a + c + 1) >> 1) + ((b + d + 1) >> 1) + 1) >> 1;
}

// One or four reduced planes; phase p of plane i starts (i & 1) samples
// right and (i >> 1) rows down.
SlotEntry downscale_slot(bool hpel) {
  SlotEntry e;
  e.name = hpel ? "lowres_downscale_hpel" : "lowres_downscale";
  e.field = [hpel](const DspFunctions &t) -> const void * {
    return hpel ? (const void *)&t.lowres_downscale_hpel : (const void *)&t.lowres_downscale;
  };
  e.make = [hpel](const DspFunctions &t, Rng &rng, Fill fill) {
    struct State {
      Area src, expect[4], got[4];
      int w = 0, h = 0;
    };
    auto st = std::make_shared<State>();
    st->w = rng.range(1, 40);
    st->h = rng.range(1, 6);
    // Room around the planes for kernels that read and write past the rows.
    st->src = make_area(rng, 2 * st->w + 1, 2 * st->h + 1, 64, fill);
    int dst_stride = st->w + 64 + rng.range(0, 16);
    for (int i = 0; i < (hpel ? 4 : 1); i++) {
      st->expect[i] = make_area(rng, st->w, st->h, 32, Fill::Random, dst_stride);
      st->got[i] = st->expect[i];
    }
    LowresDownscaleFn plain = t.lowres_downscale;
    LowresDownscaleHpelFn four = t.lowres_downscale_hpel;
    return Trial{[st, hpel, plain, four] {
                   if (hpel)
                     four(st->src.at(), st->got[0].at(), st->got[1].at(), st->got[2].at(), st->got[3].at(),
                          st->src.stride, st->got[0].stride, st->w, st->h);
                   else
                     plain(st->src.at(), st->got[0].at(), st->src.stride, st->got[0].stride, st->w, st->h);
                 },
                 [st, hpel] {
                   for (int i = 0; i < (hpel ? 4 : 1); i++) {
                     for (int y = 0; y < st->h; y++)
                       for (int x = 0; x < st->w; x++)
                         *st->expect[i].at(x, y) =
                             (uint8_t)reduce(st->src, 2 * x + (i & 1), 2 * y + (i >> 1));
                     std::string d = diff_area(st->expect[i], st->got[i]);
                     if (!d.empty()) return "plane " + std::to_string(i) + " " + d;
                   }
                   return std::string();
                 }};
  };
  return e;
}

// Sum of squares minus the squared sum over the block size, per block.
uint32_t block_energy(Area &a, int n) {
  uint32_t sum = 0, sq = 0;
  for (int y = 0; y < n; y++)
    for (int x = 0; x < n; x++) {
      uint32_t v = *a.at(x, y);
      sum += v;
      sq += v * v;
    }
  return sq - (sum * sum) / (uint32_t)(n * n);
}

SlotEntry energy_slot() {
  SlotEntry e;
  e.name = "ac_energy_mb";
  e.field = [](const DspFunctions &t) -> const void * { return &t.ac_energy_mb; };
  e.make = [](const DspFunctions &t, Rng &rng, Fill fill) {
    struct State {
      Area luma, u, v;
      uint32_t result = 0;
    };
    auto st = std::make_shared<State>();
    st->luma = make_area(rng, 16, 16, 0, fill);
    int chroma_stride = 8 + rng.range(0, 40);
    st->u = make_area(rng, 8, 8, 0, fill, chroma_stride);
    st->v = make_area(rng, 8, 8, 0, fill, chroma_stride);
    AcEnergyFn fn = t.ac_energy_mb;
    return Trial{
        [st, fn] { st->result = fn(st->luma.at(), st->u.at(), st->v.at(), st->luma.stride, st->u.stride); },
        [st] {
          uint32_t expect = block_energy(st->luma, 16) + block_energy(st->u, 8) + block_energy(st->v, 8);
          return diff_value(expect, st->result);
        }};
  };
  return e;
}

enum class CoderOp { Decision, Bypass, Terminal };

// A run of random bins from a reset coder; the slot under test codes its
// kind of bin on one coder, the portable kernel on the other, and the two
// must agree in every field, every output byte and every context state.
SlotEntry coder_slot(std::string name, CoderOp tested) {
  SlotEntry e;
  e.name = name;
  e.field = [tested](const DspFunctions &t) -> const void * {
    return tested == CoderOp::Decision ? (const void *)&t.cabac_encode_decision
           : tested == CoderOp::Bypass ? (const void *)&t.cabac_encode_bypass
                                       : (const void *)&t.cabac_encode_terminal;
  };
  e.make = [tested](const DspFunctions &t, Rng &rng, Fill fill) {
    struct Side {
      CabacCoder coder{};
      Guarded<uint8_t> out;
      uint8_t states[1024];
    };
    struct State {
      Side expect, got;
      std::vector<int> ops;  // kind * 4096 + context * 2 + bin
    };
    auto st = std::make_shared<State>();
    st->expect.out = make_guarded<uint8_t>(rng, 2048);
    // pStateIdx 0..62: state 63 (bytes 0 and 1) belongs to the terminating bin alone.
    for (uint8_t &s : st->expect.states) s = (uint8_t)rng.range(2, 127);
    st->got = st->expect;
    int count = rng.range(1, 600);
    for (int i = 0; i < count; i++) {
      // Mostly the tested kind; extremes repeat one context to drive it to
      // its most probable state.
      int kind = rng.range(0, 3) ? (int)tested : rng.range(0, 2);
      int ctx = fill == Fill::Extreme ? 5 : rng.range(0, 459);
      int bin = fill == Fill::Extreme ? (rng.range(0, 15) != 0) : rng.coin();
      st->ops.push_back(kind * 4096 + ctx * 2 + bin);
    }
    auto run = [st, tested](Side &side, CabacDecisionFn decision, CabacBypassFn bypass,
                            CabacTerminalFn terminal) {
      side.coder.cur = side.coder.start = side.out.data();
      cabac_coder_reset(&side.coder);
      for (int op : st->ops) {
        CoderOp kind = (CoderOp)(op / 4096);
        bool use_slot = kind == tested;
        int ctx = op % 4096 / 2, bin = op & 1;
        if (kind == CoderOp::Decision)
          (use_slot ? decision : cabac_encode_decision_c)(&side.coder, ctx, bin, side.states);
        else if (kind == CoderOp::Bypass)
          (use_slot ? bypass : cabac_encode_bypass_c)(&side.coder, -bin);
        else
          (use_slot ? terminal : cabac_encode_terminal_c)(&side.coder);
      }
    };
    CabacDecisionFn decision = t.cabac_encode_decision;
    CabacBypassFn bypass = t.cabac_encode_bypass;
    CabacTerminalFn terminal = t.cabac_encode_terminal;
    Trial trial{[st, run, decision, bypass, terminal] { run(st->got, decision, bypass, terminal); },
                [st, run] {
                  run(st->expect, cabac_encode_decision_c, cabac_encode_bypass_c, cabac_encode_terminal_c);
                  const CabacCoder &a = st->expect.coder, &b = st->got.coder;
                  std::string d = diff_value(a.low, b.low, "low");
                  if (d.empty()) d = diff_value(a.range, b.range, "range");
                  if (d.empty()) d = diff_value(a.queue, b.queue, "queue");
                  if (d.empty()) d = diff_value(a.outstanding, b.outstanding, "outstanding");
                  if (d.empty()) d = diff_value(a.cur - a.start, b.cur - b.start, "bytes");
                  if (d.empty()) d = diff_guarded(st->expect.out, st->got.out);
                  if (d.empty() && memcmp(st->expect.states, st->got.states, sizeof(st->expect.states)))
                    d = "context states differ";
                  return d;
                }};
    trial.calls = (int)st->ops.size();
    return trial;
  };
  return e;
}

}  // namespace

void add_other_family_slots(std::vector<SlotEntry> &slots) {
  slots.push_back(energy_slot());
  slots.push_back(downscale_slot(true));
  slots.push_back(downscale_slot(false));
  slots.push_back(coder_slot("cabac_encode_decision", CoderOp::Decision));
  slots.push_back(coder_slot("cabac_encode_bypass", CoderOp::Bypass));
  slots.push_back(coder_slot("cabac_encode_terminal", CoderOp::Terminal));
}

}  // namespace bench
