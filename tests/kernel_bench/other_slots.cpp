// Bench entries of the slots whose portable kernels come with other parts of
// the encoder: the lowres reductions and the macroblock energy (checked
// against the bench's own formulas) and the CABAC coder kernels (decoded back
// by the test-side arithmetic decoder and checked, bin by bin, against the
// portable coder).
#include <cstdlib>

#include "cabac.h"
#include "cabac_decoder.h"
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
// right and (i >> 1) rows down. Every kernel reads only source rows 0 to
// 2 height - 1 (to 2 height for the four phases) from column 0: the plain
// reduction also of a source without any border (a small picture read in
// place), up to column 2 width - 1 of the row last in memory; the four
// phases up to 64 (width / 32 + 1) of theirs. That row is the last, or the
// first of a bottom-up source (a negative stride, as a caller's bottom-up
// picture gives it). The planes are written exactly, but for the plain
// reduction's rows above its last, which may take up to 31 bytes past the
// row.
SlotEntry downscale_slot(bool hpel) {
  SlotEntry e;
  e.name = hpel ? "lowres_downscale_hpel" : "lowres_downscale";
  e.field = [hpel](const DspFunctions &t) -> const void * {
    return hpel ? (const void *)&t.lowres_downscale_hpel : (const void *)&t.lowres_downscale;
  };
  e.make = [hpel](const DspFunctions &t, Rng &rng, Fill fill) {
    struct State {
      Area src, expect[4], got[4];
      int w = 0, h = 0, guarded = 0;
      Side side = Side::After;
    };
    auto st = std::make_shared<State>();
    const int planes = hpel ? 4 : 1;
    st->w = rng.range(0, 3) ? rng.range(1, 40) : rng.range(41, 140);
    st->h = rng.range(1, 6);
    if (g_timing) {  // a band of a 640-sample-wide picture's lowres plane
      st->w = 320;
      st->h = 16;
    }
    if (hpel)
      st->src = make_area(rng, 2 * st->w + 1, 2 * st->h + 1, 66, fill);
    else
      st->src = make_area(rng, 2 * st->w, 2 * st->h, 0, fill, rng.coin() ? 2 * st->w : 0);
    if (rng.coin()) turn_bottom_up(st->src);
    int dst_stride = st->w + 31 + rng.range(0, 16);
    for (int i = 0; i < planes; i++) {
      st->expect[i] = make_area(rng, st->w, st->h, 0, Fill::Random, dst_stride);
      st->got[i] = st->expect[i];
    }
    // One buffer per trial against an unmapped page: the source or a plane.
    st->guarded = rng.range(0, planes);
    st->side = random_side(rng);
    LowresDownscaleFn plain = t.lowres_downscale;
    LowresDownscaleHpelFn four = t.lowres_downscale_hpel;
    return Trial{[st, hpel, plain, four] {
                   Area &s = st->src;
                   uint8_t *p[4] = {st->got[0].at(), hpel ? st->got[1].at() : nullptr,
                                    hpel ? st->got[2].at() : nullptr, hpel ? st->got[3].at() : nullptr};
                   auto run = [&](const uint8_t *src) {
                     if (hpel)
                       four(src, p[0], p[1], p[2], p[3], s.stride, st->got[0].stride, st->w, st->h);
                     else
                       plain(src, p[0], s.stride, st->got[0].stride, st->w, st->h);
                   };
                   if (st->guarded == 0) {
                     const int last_col = hpel ? 64 * (st->w / 32 + 1) : 2 * st->w - 1;
                     const int last_row = hpel ? 2 * st->h : 2 * st->h - 1;
                     with_guard_page(s, 0, 0, last_col, last_row, st->side, run);
                     return;
                   }
                   Area &d = st->got[st->guarded - 1];
                   with_guard_page(d, 0, 0, st->w - 1, st->h - 1, st->side, [&](uint8_t *plane) {
                     p[st->guarded - 1] = plane;
                     run(s.at());
                   });
                 },
                 [st, hpel, planes] {
                   for (int i = 0; i < planes; i++) {
                     for (int y = 0; y < st->h; y++) {
                       for (int x = 0; x < st->w; x++)
                         *st->expect[i].at(x, y) =
                             (uint8_t)reduce(st->src, 2 * x + (i & 1), 2 * y + (i >> 1));
                       if (!hpel && y < st->h - 1)
                         for (int x = st->w; x < st->w + 31; x++) *st->expect[i].at(x, y) = *st->got[i].at(x, y);
                     }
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
      int guarded = 0;
      Side side = Side::After;
    };
    auto st = std::make_shared<State>();
    st->luma = make_area(rng, 16, 16, 0, fill);
    int chroma_stride = 8 + rng.range(0, 40);
    st->u = make_area(rng, 8, 8, 0, fill, chroma_stride);
    st->v = make_area(rng, 8, 8, 0, fill, chroma_stride);
    // Blocks of a caller's bottom-up planes: luma, chroma (one stride for
    // both), either or neither.
    if (rng.coin()) turn_bottom_up(st->luma);
    if (rng.coin()) {
      turn_bottom_up(st->u);
      turn_bottom_up(st->v);
    }
    // The three blocks are read where they lie (one against an unmapped page per trial).
    st->guarded = rng.range(0, 2);
    st->side = random_side(rng);
    AcEnergyFn fn = t.ac_energy_mb;
    return Trial{
        [st, fn] {
          uint8_t *blocks[3] = {st->luma.at(), st->u.at(), st->v.at()};
          Area *areas[3] = {&st->luma, &st->u, &st->v};
          Area &g = *areas[st->guarded];
          with_guard_page(g, 0, 0, g.width - 1, g.height - 1, st->side, [&](uint8_t *block) {
            blocks[st->guarded] = block;
            st->result = fn(blocks[0], blocks[1], blocks[2], st->luma.stride, st->u.stride);
          });
        },
        [st] {
          uint32_t expect = block_energy(st->luma, 16) + block_energy(st->u, 8) + block_energy(st->v, 8);
          return diff_value(expect, st->result);
        }};
  };
  return e;
}

enum class CoderOp { Decision, Bypass, Terminal };

struct CoderKernels {
  CabacDecisionFn decision;
  CabacBypassFn bypass;
  CabacTerminalFn terminal;
};
const CoderKernels kPortableCoder = {cabac_encode_decision_c, cabac_encode_bypass_c, cabac_encode_terminal_c};

struct CoderRun {
  CabacCoder coder{};
  Guarded<uint8_t> out;
  uint8_t states[1024];
};

struct CodedBin {
  CoderOp kind;
  int ctx, bin;
};

void code_bin(CoderRun &run, const CoderKernels &k, const CodedBin &b) {
  if (b.kind == CoderOp::Decision)
    k.decision(&run.coder, b.ctx, b.bin, run.states);
  else if (b.kind == CoderOp::Bypass)
    k.bypass(&run.coder, -b.bin);
  else
    k.terminal(&run.coder);
}

void start_run(CoderRun &run) {
  run.coder.cur = run.coder.start = run.out.data();
  cabac_coder_reset(&run.coder);
}

std::string diff_coders(const CabacCoder &a, const CabacCoder &b) {
  std::string d = diff_value(a.low, b.low, "low");
  if (d.empty()) d = diff_value(a.range, b.range, "range");
  if (d.empty()) d = diff_value(a.queue, b.queue, "queue");
  if (d.empty()) d = diff_value(a.outstanding, b.outstanding, "outstanding");
  if (d.empty()) d = diff_value(a.cur - a.start, b.cur - b.start, "bytes written");
  return d;
}

// Flushes run and reads its bins back with the test-side arithmetic decoder:
// every bin as coded, terminating bins 0, then the end of slice and its stop bit.
std::string decode_back(CoderRun &run, const uint8_t *initial_states, const std::vector<CodedBin> &bins) {
  cabac_encode_flush(&run.coder);
  cabac_test::ArithmeticDecoder dec(run.coder.start, (size_t)(run.coder.cur - run.coder.start));
  cabac_test::DecoderContext ctx[1024];
  for (int i = 0; i < 1024; i++) ctx[i] = cabac_test::context_from_state(initial_states[i]);
  for (size_t i = 0; i < bins.size(); i++) {
    const CodedBin &b = bins[i];
    int got = b.kind == CoderOp::Decision ? dec.decision(ctx[b.ctx])
              : b.kind == CoderOp::Bypass ? dec.bypass()
                                          : dec.terminate();
    int want = b.kind == CoderOp::Terminal ? 0 : b.bin;
    if (got != want) return "bin " + std::to_string(i) + " decodes as " + std::to_string(got);
  }
  if (dec.terminate() != 1 || !dec.stop_bit_ok()) return "end of slice not decoded";
  return "";
}

// A run of random bins from a reset coder, mostly of the slot's own kind,
// coded through the table's three coder slots. The check decodes them back,
// and codes them again beside the portable coder: after every bin both
// coders must hold the same fields (a byte written early shows), and at the
// end the same bytes and context states.
SlotEntry coder_slot(std::string name, CoderOp tested) {
  SlotEntry e;
  e.name = name;
  e.field = [tested](const DspFunctions &t) -> const void * {
    return tested == CoderOp::Decision ? (const void *)&t.cabac_encode_decision
           : tested == CoderOp::Bypass ? (const void *)&t.cabac_encode_bypass
                                       : (const void *)&t.cabac_encode_terminal;
  };
  e.make = [tested](const DspFunctions &t, Rng &rng, Fill fill) {
    struct State {
      CoderRun initial, got;
      std::vector<CodedBin> bins;
    };
    auto st = std::make_shared<State>();
    st->initial.out = make_guarded<uint8_t>(rng, 4096);
    // pStateIdx 0..62: state 63 (bytes 0 and 1) belongs to the terminating bin alone.
    for (uint8_t &s : st->initial.states) s = (uint8_t)rng.range(2, 127);
    int count = rng.range(1, 600);
    for (int i = 0; i < count; i++) {
      // Extremes repeat one context to drive it to its most probable state,
      // with the rare least probable bin renormalising by six.
      CoderOp kind = rng.range(0, 3) ? tested : (CoderOp)rng.range(0, 2);
      int ctx = fill == Fill::Extreme ? 5 : rng.range(0, 459);
      int bin = fill == Fill::Extreme ? (rng.range(0, 15) != 0) : rng.coin();
      st->bins.push_back({kind, ctx, bin});
    }
    const CoderKernels slots = {t.cabac_encode_decision, t.cabac_encode_bypass, t.cabac_encode_terminal};
    st->got = st->initial;
    Trial trial{[st, slots] {
                  memcpy(st->got.states, st->initial.states, sizeof(st->got.states));
                  start_run(st->got);
                  for (const CodedBin &b : st->bins) code_bin(st->got, slots, b);
                },
                [st, slots] {
                  CoderRun a = st->initial, b = st->initial;
                  start_run(a);
                  start_run(b);
                  for (size_t i = 0; i < st->bins.size(); i++) {
                    code_bin(a, kPortableCoder, st->bins[i]);
                    code_bin(b, slots, st->bins[i]);
                    std::string d = diff_coders(a.coder, b.coder);
                    if (!d.empty()) return "after bin " + std::to_string(i) + ", " + d;
                  }
                  std::string d = diff_guarded(a.out, st->got.out);
                  if (d.empty() && memcmp(a.states, st->got.states, sizeof(a.states))) d = "context states differ";
                  return d.empty() ? decode_back(st->got, st->initial.states, st->bins) : d;
                }};
    trial.calls = (int)st->bins.size();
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
