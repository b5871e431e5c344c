// Bench entries of averaging, the half-pel filter, chroma interpolation,
// the candidate clamps and the cache fill.
#include <algorithm>
#include <cstdlib>

#include "kernel_bench/harness.h"

namespace bench {

using namespace oriel_ns;

namespace {

// Clamps a filter result to the byte range, so 300 becomes 255 and -7 becomes 0; the half-pel
// expectations use it after their rounding shifts.
int clip1(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Bytes per row that an averaging kernel may read of each source and write:
// the block's width, or more where a layer's kernel loads or stores wider
// (dst_zero: the columns past the width may be set to 0).
struct AvgReach {
  // Widths in bytes of the rectangle placed against the guard page for each buffer; the 8-wide
  // averages of add_mc_slots use {16, 16, 8}.
  int src1, src2, dst;
  // When set, each column from w to dst - 1 of the result may either keep its starting byte or
  // read 0; any other value fails the check.
  bool dst_zero;
};

// The average of two w x h blocks; one of the three buffers lies against an
// unmapped page.
SlotEntry avg_slot(std::string name, std::function<const void *(const DspFunctions &)> field,
                   std::function<AvgFn(const DspFunctions &)> get, int w, int h, AvgReach reach) {
  SlotEntry e;
  e.name = name;
  e.field = field;
  // Every call builds fresh buffers from rng, so each trial of check_table draws new blocks, a new
  // guarded buffer and a new side.
  e.make = [=](const DspFunctions &t, Rng &rng, Fill fill) {
    struct State {
      Area a, b, expect, got;
      int guarded = 0;
      Side side = Side::After;
    };
    // The state is shared by the run and check closures, so the check sees the bytes the kernel
    // wrote, and the buffers live as long as the Trial.
    auto st = std::make_shared<State>();
    st->a = make_area(rng, w, h, 0, fill);
    st->b = make_area(rng, w, h, 0, fill);
    // Destination rows keep room for the widest store.
    st->expect = make_area(rng, reach.dst, h, 0, Fill::Random);
    // got starts as a copy of expect, so every byte the kernel must not touch already matches; the
    // check only recomputes what the kernel may write.
    st->got = st->expect;
    // Index into the three arrays built in the run closure: 0 is the destination, 1 and 2 are the
    // sources.
    st->guarded = rng.range(0, 2);
    st->side = random_side(rng);
    // The kernel is read from this table now, so the trial exercises the pointer of the layer
    // under test.
    AvgFn fn = get(t);
    return Trial{[st, fn, reach, h] {
                   uint8_t *p[3] = {st->got.at(), st->a.at(), st->b.at()};
                   Area *areas[3] = {&st->got, &st->a, &st->b};
                   // Kept in the same order as p and areas, so the guarded buffer gets the width
                   // its kernel is allowed to touch.
                   const int widths[3] = {reach.dst, reach.src1, reach.src2};
                   const int g = st->guarded;
                   // The guarded rectangle spans the full reach, not the block width: a kernel
                   // that stays within the reach fits, and one byte further lands on the unmapped
                   // page.
                   with_guard_page(*areas[g], 0, 0, widths[g] - 1, h - 1, st->side, [&](uint8_t *q) {
                     p[g] = q;
                     // The strides stay those of the original areas, since q only replaces the
                     // guarded buffer's base pointer.
                     fn(p[0], st->got.stride, p[1], st->a.stride, p[2], st->b.stride);
                   });
                 },
                 [st, w, h, reach] {
                   // Rounded average, so 3 and 4 give 4.
                   for (int y = 0; y < h; y++) {
                     for (int x = 0; x < w; x++)
                       *st->expect.at(x, y) = (uint8_t)((*st->a.at(x, y) + *st->b.at(x, y) + 1) / 2);
                     // The condition also tests dst_zero, so without it this loop does not run and
                     // those columns must keep their starting bytes.
                     for (int x = w; x < reach.dst && reach.dst_zero; x++)
                       if (*st->got.at(x, y) == 0) *st->expect.at(x, y) = 0;
                   }
                   return diff_area(st->expect, st->got);
                 }};
  };
  return e;
}

// Arbitrary-size averaging without a guard page; all three areas are exactly w x h.
SlotEntry avg_wxh_slot() {
  SlotEntry e;
  e.name = "avg_wxh";
  e.field = [](const DspFunctions &t) -> const void * { return &t.avg_wxh; };
  e.make = [](const DspFunctions &t, Rng &rng, Fill fill) {
    struct State {
      Area a, b, expect, got;
      int w = 0, h = 0;
    };
    auto st = std::make_shared<State>();
    // Half the trials use a multiple of 4 as the width, the others any width, so widths that are
    // not multiples of 4 are covered too.
    st->w = rng.coin() ? 4 * rng.range(1, 8) : rng.range(1, 40);
    st->h = rng.range(1, 17);
    st->a = make_area(rng, st->w, st->h, 0, fill);
    st->b = make_area(rng, st->w, st->h, 0, fill);
    st->expect = make_area(rng, st->w, st->h, 0, Fill::Random);
    st->got = st->expect;
    AvgWxhFn fn = t.avg_wxh;
    return Trial{[st, fn] {
                   fn(st->got.at(), st->got.stride, st->a.at(), st->a.stride, st->b.at(), st->b.stride, st->w,
                      st->h);
                 },
                 [st] {
                   // Only the w x h block is recomputed; the rest of expect stays equal to got's
                   // starting contents.
                   for (int y = 0; y < st->h; y++)
                     for (int x = 0; x < st->w; x++)
                       *st->expect.at(x, y) = (uint8_t)((*st->a.at(x, y) + *st->b.at(x, y) + 1) / 2);
                   return diff_area(st->expect, st->got);
                 }};
  };
  return e;
}

// Sum of absolute differences between the source and the rounded average of two references; with
// src 10, r1 3 and r2 4 the average is 4 and the term is 6.
SlotEntry sad_avg_slot(std::string name, int index, int w, int h) {
  SlotEntry e;
  e.name = name;
  e.field = [index](const DspFunctions &t) -> const void * { return &t.sad_avg[index]; };
  e.make = [=](const DspFunctions &t, Rng &rng, Fill fill) {
    struct State {
      Area src, r1, r2;
      int result = 0, guarded = 0;
      Side side = Side::After;
    };
    auto st = std::make_shared<State>();
    st->src = make_area(rng, w, h, 0, fill);
    st->r1 = make_area(rng, w, h, 0, fill);
    st->r2 = make_area(rng, w, h, 0, fill);
    // The kernels read the block rows only.
    st->guarded = rng.range(0, 2);
    st->side = random_side(rng);
    SadAvgFn fn = t.sad_avg[index];
    return Trial{[st, fn, w, h] {
                   const uint8_t *p[3] = {st->src.at(), st->r1.at(), st->r2.at()};
                   Area *areas[3] = {&st->src, &st->r1, &st->r2};
                   const int g = st->guarded;
                   with_guard_page(*areas[g], 0, 0, w - 1, h - 1, st->side, [&](uint8_t *q) {
                     p[g] = q;
                     // The result is kept in the state so the check closure can compare it.
                     st->result = fn(p[0], st->src.stride, p[1], st->r1.stride, p[2], st->r2.stride);
                   });
                 },
                 [st, w, h] {
                   // An int holds the largest sum: 16 x 16 x 255.
                   int sum = 0;
                   for (int y = 0; y < h; y++)
                     for (int x = 0; x < w; x++)
                       sum += abs(*st->src.at(x, y) - (*st->r1.at(x, y) + *st->r2.at(x, y) + 1) / 2);
                   return diff_value(sum, st->result);
                 }};
  };
  return e;
}

// Rounds up to a multiple of 32: 21 and 32 give 32, 33 gives 64.
int round_up_32(int v) { return (v + 31) / 32 * 32; }

// Columns past the portable extents that a layer's kernel may write (with
// any values) or read: whole steps of 32 columns from column -2 for the
// vertical plane and the scratch row, from column 0 for the others.
struct HpelReach {
  // Plane column indices, inclusive.
  int v_last, hc_last;    // last plane columns written
  int tmp_written;        // scratch entries written from entry 0
  int tmp_read;           // scratch entries read
  int src_first, src_last;  // source columns read
};
// For w = 16: v_last = -2 + 32 - 1 = 29, hc_last = 31, tmp_written = 32, tmp_read = max(37, 28) =
// 37, source columns -2 to max(29, 34, 25) = 34.
HpelReach hpel_reach(int w) {
  const int v_last = -2 + round_up_32(w + 5) - 1, hc_last = round_up_32(w) - 1;
  return {v_last, hc_last, round_up_32(w + 5), std::max(round_up_32(w) + 5, w + 12), -2,
          std::max({v_last, hc_last + 3, w + 9})};
}

// A source whose columns hold, repeated every six rows, one of the two
// patterns with the extreme vertical sums, 10710 (255 0 255 255 0 255 from
// two rows up) and -2550 (0 255 0 0 255 0), with the run max, min, max,
// max, min, max or its opposite somewhere in row 0: centre values whose
// sums overflow 16 bits on the way, upwards or downwards.
void fill_extreme_columns(Area &src, int w, int h, Rng &rng) {
  // The six-column run covers columns at to at + 5 and starts between column -2 and w - 3, so it
  // lies within the columns the filters use.
  const int at = rng.range(-2, w - 3);
  const int run = rng.coin() ? 0x2d : 0x12;  // 1 0 1 1 0 1 or 0 1 0 0 1 0
  // Columns -5 to w + 39 are rewritten, covering the margin that the widest reads reach.
  for (int x = -5; x < w + 40; x++) {
    const int k = x - at;
    // Columns outside the run are bright-led or dark-led at random.
    const bool high = k >= 0 && k < 6 ? (run >> k) & 1 : rng.coin();
    for (int y = -3; y < h + 4; y++) {
      // The phase is taken modulo 6 and made non-negative for the margin rows above row 0: y = -3
      // gives 5.
      const int phase = ((y + 2) % 6 + 6) % 6;
      const bool bright_in_high = phase != 1 && phase != 4;
      *src.at(x, y) = (uint8_t)(bright_in_high == high ? 255 : 0);
    }
  }
}

// The three half-pel planes straight from the 6-tap definitions; the centre
// from unrounded horizontal sums of six rows (the kernel goes through the
// vertical sums: both orders give the same exact value). One of the source,
// the planes and the scratch row lies against an unmapped page.
SlotEntry hpel_slot() {
  SlotEntry e;
  e.name = "hpel_filter";
  e.field = [](const DspFunctions &t) -> const void * { return &t.hpel_filter; };
  e.make = [](const DspFunctions &t, Rng &rng, Fill fill) {
    struct State {
      Area src, eh, ev, ec, gh, gv, gc;
      Guarded<int16_t> tmp, tmp_before;
      int w = 0, h = 0, guarded = 0;
      Side side = Side::After;
    };
    auto st = std::make_shared<State>();
    // Half the widths are multiples of 16 from 32 up; the others are any width, for the partial
    // steps.
    st->w = rng.coin() ? 16 * rng.range(2, 8) : rng.range(1, 80);
    st->h = rng.range(1, 6);
    if (g_timing) {  // a macroblock row of a 640-sample-wide picture with its filter margins
      st->w = 656;
      st->h = 16;
    }
    // One stride serves the source and all three planes, since the kernel takes a single stride;
    // the 44-column margin holds the wider reads and writes beside the block.
    const int margin = 44, stride = st->w + 2 * margin + rng.range(0, 24);
    st->src = make_area(rng, st->w, st->h, margin, fill, stride);
    // Half the extreme trials replace the random bytes with the column patterns that push the
    // vertical sums to their limits.
    if (fill == Fill::Extreme && rng.coin()) fill_extreme_columns(st->src, st->w, st->h, rng);
    st->eh = make_area(rng, st->w, st->h, margin, Fill::Random, stride);
    st->ev = make_area(rng, st->w, st->h, margin, Fill::Random, stride);
    st->ec = make_area(rng, st->w, st->h, margin, Fill::Random, stride);
    st->gh = st->eh;
    st->gv = st->ev;
    st->gc = st->ec;
    const HpelReach reach = hpel_reach(st->w);
    // The scratch row is sized for the larger of its written and read extents.
    st->tmp = make_guarded<int16_t>(rng, std::max(reach.tmp_written, reach.tmp_read), 8);
    // Snapshot of the scratch row, kept so that changes outside the written part can be detected.
    st->tmp_before = st->tmp;
    // Values 0 to 3 guard a plane or the source; any other value guards the scratch row.
    st->guarded = rng.range(0, 4);
    st->side = random_side(rng);
    HpelFilterFn fn = t.hpel_filter;
    return Trial{[st, fn, reach] {
                   uint8_t *p[4] = {st->gh.at(), st->gv.at(), st->gc.at(), st->src.at()};
                   int16_t *tmp = st->tmp.data();
                   // run captures p and tmp by reference, so the pointer a guard callback
                   // substitutes is the one the kernel receives.
                   auto run = [&] { fn(p[0], p[1], p[2], p[3], st->src.stride, st->w, st->h, tmp); };
                   const int last = st->h - 1;
                   switch (st->guarded) {
                     case 0:
                       return with_guard_page(st->gh, 0, 0, reach.hc_last, last, st->side, [&](uint8_t *q) {
                         p[0] = q;
                         run();
                       });
                     case 1:
                       // The vertical plane's rectangle starts at column -2 because its kernel
                       // writes from there.
                       return with_guard_page(st->gv, -2, 0, reach.v_last, last, st->side, [&](uint8_t *q) {
                         p[1] = q;
                         run();
                       });
                     case 2:
                       return with_guard_page(st->gc, 0, 0, reach.hc_last, last, st->side, [&](uint8_t *q) {
                         p[2] = q;
                         run();
                       });
                     case 3:
                       // Source rows -2 to h + 2 are the six-tap reach: two rows above the block
                       // and three below.
                       return with_guard_page(st->src, reach.src_first, -2, reach.src_last, st->h + 2, st->side,
                                              [&](uint8_t *q) {
                                                p[3] = q;
                                                run();
                                              });
                     default:
                       // The scratch row is guarded as a flat run of entries rather than a
                       // rectangle.
                       return with_guard_page(tmp, 0, std::max(reach.tmp_written, reach.tmp_read), st->side,
                                              [&](int16_t *q) {
                                                tmp = q;
                                                run();
                                              });
                   }
                 },
                 [st, reach] {
                   auto S = [&](int x, int y) { return (int)*st->src.at(x, y); };
                   // Six-tap weights summing to 32: a flat run of 100 gives 3200, and (3200 + 16)
                   // >> 5 = 100.
                   auto tap = [](int a, int b, int c, int d, int e2, int f) {
                     return a - 5 * b + 20 * c + 20 * d - 5 * e2 + f;
                   };
                   auto hsum = [&](int x, int y) {
                     return tap(S(x - 2, y), S(x - 1, y), S(x, y), S(x + 1, y), S(x + 2, y), S(x + 3, y));
                   };
                   auto vsum = [&](int x, int y) {
                     return tap(S(x, y - 2), S(x, y - 1), S(x, y), S(x, y + 1), S(x, y + 2), S(x, y + 3));
                   };
                   for (int y = 0; y < st->h; y++) {
                     // Expected vertical values run from column -2 to w + 2, beyond the horizontal
                     // and centre planes.
                     for (int x = -2; x <= st->w + 2; x++)
                       *st->ev.at(x, y) = (uint8_t)clip1((vsum(x, y) + 16) >> 5);
                     for (int x = 0; x < st->w; x++) {
                       *st->eh.at(x, y) = (uint8_t)clip1((hsum(x, y) + 16) >> 5);
                       // The centre applies the taps again to six horizontal sums; for a flat 100,
                       // j1 = 102400 and (102400 + 512) >> 10 = 100.
                       int j1 = tap(hsum(x, y - 2), hsum(x, y - 1), hsum(x, y), hsum(x, y + 1),
                                    hsum(x, y + 2), hsum(x, y + 3));
                       *st->ec.at(x, y) = (uint8_t)clip1((j1 + 512) >> 10);
                     }
                     // What the widest steps may leave past the extents.
                     for (int x = st->w + 3; x <= reach.v_last; x++) *st->ev.at(x, y) = *st->gv.at(x, y);
                     // Horizontal and centre columns from w to hc_last take whatever the kernel
                     // left there.
                     for (int x = st->w; x <= reach.hc_last; x++) {
                       *st->eh.at(x, y) = *st->gh.at(x, y);
                       *st->ec.at(x, y) = *st->gc.at(x, y);
                     }
                   }
                   // The planes are compared in a fixed order, and the first difference is
                   // reported under its plane's name.
                   std::string d = diff_area(st->eh, st->gh);
                   if (!d.empty()) return "horizontal " + d;
                   d = diff_area(st->ev, st->gv);
                   if (!d.empty()) return "vertical " + d;
                   d = diff_area(st->ec, st->gc);
                   if (!d.empty()) return "centre " + d;
                   // The scratch row holds anything in its written part, nothing changes around it.
                   for (int i = 0; i < reach.tmp_written; i++) st->tmp_before[i] = st->tmp[i];
                   // The written entries were copied into the snapshot, so only a change outside
                   // them shows as a difference.
                   d = diff_guarded(st->tmp_before, st->tmp);
                   return d.empty() ? d : "scratch " + d;
                 }};
  };
  return e;
}

using McCall =
    std::function<void(uint8_t *dst, int dst_stride, const uint8_t *src, int src_stride, int frac)>;

// Source bytes per row that a layer's kernel may read: 16 for 8-wide
// blocks, 8 for 4-wide, 4 for 2-wide, always of h + 1 rows.
SlotEntry mc_chroma_slot(std::string name, std::function<const void *(const DspFunctions &)> field,
                         std::function<McCall(const DspFunctions &)> get, int w, int h, bool packed) {
  SlotEntry e;
  e.name = name;
  e.field = field;
  e.make = [=](const DspFunctions &t, Rng &rng, Fill fill) {
    struct State {
      Area src, expect, got;
      int frac = 0;
      bool guard_src = false;
      Side side = Side::After;
    };
    auto st = std::make_shared<State>();
    // The source is 2w wide with h + 1 rows: the bilinear taps use column x + 1 and row y + 1, and
    // the extra width covers the wider loads.
    st->src = make_area(rng, 2 * w, h + 1, 0, fill);
    // The packed form writes rows 8 bytes apart, so its destination area is built with stride 8.
    st->expect = make_area(rng, w, h, 0, Fill::Random, packed ? 8 : 0);
    st->got = st->expect;
    // Usually any fraction; otherwise the vertical part is 0 to 7 and the horizontal part is 0 or
    // 7, the extreme weights.
    st->frac = rng.range(0, 3) ? rng.range(0, 63) : 8 * rng.range(0, 7) + (rng.coin() ? 0 : 7);
    // Either the source or the destination lies against the unmapped page.
    st->guard_src = rng.coin();
    st->side = random_side(rng);
    McCall fn = get(t);
    return Trial{[st, fn, w, h] {
                   if (st->guard_src)
                     with_guard_page(st->src, 0, 0, 2 * w - 1, h, st->side, [&](uint8_t *q) {
                       fn(st->got.at(), st->got.stride, q, st->src.stride, st->frac);
                     });
                   else
                     with_guard_page(st->got, 0, 0, w - 1, h - 1, st->side, [&](uint8_t *q) {
                       fn(q, st->got.stride, st->src.at(), st->src.stride, st->frac);
                     });
                 },
                 [st, w, h] {
                   // The low three bits are the horizontal fraction and the next bits the vertical
                   // one. With xf 2 and yf 0, a = 10 and b = 50 give (480 + 800 + 32) >> 6 = 20.
                   int xf = st->frac & 7, yf = st->frac >> 3;
                   for (int y = 0; y < h; y++)
                     for (int x = 0; x < w; x++) {
                       int a = *st->src.at(x, y), b = *st->src.at(x + 1, y), c = *st->src.at(x, y + 1),
                           d = *st->src.at(x + 1, y + 1);
                       *st->expect.at(x, y) = (uint8_t)(((8 - xf) * (8 - yf) * a + xf * (8 - yf) * b +
                                                         (8 - xf) * yf * c + xf * yf * d + 32) >>
                                                        6);
                     }
                   return diff_area(st->expect, st->got);
                 }};
  };
  return e;
}

int16_t lo16(uint32_t v) { return (int16_t)(v & 0xffff); }
int16_t hi16(uint32_t v) { return (int16_t)(v >> 16); }
// x goes in the low half and y in the high half, each truncated to 16 bits: pack(-1, 2) is
// 0x0002ffff.
uint32_t pack(int x, int y) { return (uint32_t)(uint16_t)x | (uint32_t)(uint16_t)y << 16; }

SlotEntry mv_clamp_slot(std::string name, bool round) {
  SlotEntry e;
  e.name = name;
  e.field = [round](const DspFunctions &t) -> const void * {
    return round ? &t.mv_list_round_clamp : &t.mv_list_clamp;
  };
  e.make = [=](const DspFunctions &t, Rng &rng, Fill fill) {
    struct State {
      Guarded<int32_t> mvs, expect, got;
      int count = 0, result = 0;
      uint32_t mv_min = 0, mv_max = 0, skip = 0;
      bool guard_input = false;
      Side side = Side::After;
    };
    auto st = std::make_shared<State>();
    // The count can be zero or negative; n treats both as an empty list, and n is the result the
    // check expects.
    st->count = rng.range(-2, 12);
    int n = st->count > 0 ? st->count : 0;
    // Whole groups of four entries may be read and written.
    const int groups = (n + 3) / 4 * 4;
    st->mvs = make_guarded<int32_t>(rng, groups, 4);
    // The bounds and ordinary components stay within a few multiples of span; extreme trials widen
    // span so the scaled bounds can wrap.
    int span = fill == Fill::Extreme ? 8191 : 600;
    // Extremes also hold components at the ends of the 16-bit range.
    const int reach = fill == Fill::Extreme && rng.coin() ? 32767 : 4 * span;
    for (int i = 0; i < n; i++) {
      // About one candidate in six is the zero vector, which the check expects to be cleared.
      int kind = rng.range(0, 5);
      st->mvs[i] = kind == 0 ? 0 : (int32_t)pack(rng.range(-reach, reach), rng.range(-reach, reach));
    }
    int x0 = rng.range(-span, span), y0 = rng.range(-span, span);
    st->mv_min = pack(x0, y0);
    // Each component of mv_max is at least the matching component of mv_min.
    st->mv_max = pack(rng.range(x0, span), rng.range(y0, span));
    // Now and then the skip value matches a candidate (rounded for the full-pel form).
    uint32_t pick = n ? (uint32_t)st->mvs[rng.range(0, n - 1)] : 0;
    // Otherwise skip is a random word that rarely matches.
    st->skip =
        !rng.range(0, 2) ? (round ? pack((lo16(pick) + 2) >> 2, (hi16(pick) + 2) >> 2) : pick) : rng.next();
    st->expect = make_guarded<int32_t>(rng, groups, 4);
    st->got = st->expect;
    st->guard_input = rng.coin();
    st->side = random_side(rng);
    MvListClampFn fn = round ? t.mv_list_round_clamp : t.mv_list_clamp;
    return Trial{
        [st, fn, groups] {
          auto run = [&](int32_t *dst, const int32_t *mvs) {
            st->result = fn(dst, mvs, st->count, st->mv_min, st->mv_max, st->skip);
          };
          if (st->guard_input)
            with_guard_page(st->mvs.data(), 0, groups, st->side, [&](int32_t *mvs) { run(st->got.data(), mvs); });
          else
            with_guard_page(st->got.data(), 0, groups, st->side, [&](int32_t *dst) { run(dst, st->mvs.data()); });
        },
        [st, n, round, groups] {
          // The plain form holds quarter-sample vectors, so its full-sample bounds are scaled by 4
          // and truncated to 16 bits: an x bound of -600 becomes -2400.
          int scale = round ? 1 : 4;
          int min_x = (int16_t)(lo16(st->mv_min) * scale), max_x = (int16_t)(lo16(st->mv_max) * scale);
          int min_y = (int16_t)(hi16(st->mv_min) * scale), max_y = (int16_t)(hi16(st->mv_max) * scale);
          for (int i = 0; i < n; i++) {
            uint32_t mv = (uint32_t)st->mvs[i];
            int x = lo16(mv), y = hi16(mv);
            if (round) {
              // Rounds to full samples: 5 gives 1, 6 gives 2, -6 gives -1.
              x = (x + 2) >> 2;
              y = (y + 2) >> 2;
            }
            uint32_t v = pack(x, y);
            // A vector that is zero, or equal to skip after rounding, becomes 0 and is not
            // clamped.
            if (v == 0 || v == st->skip) {
              st->expect[i] = 0;
              continue;
            }
            x = x < min_x ? min_x : x > max_x ? max_x : x;
            y = y < min_y ? min_y : y > max_y ? max_y : y;
            st->expect[i] = (int32_t)pack(x, y);
          }
          // Entries between n and the end of the last group may hold anything the kernel stored.
          for (int i = n; i < groups; i++) st->expect[i] = st->got[i];
          std::string d = diff_guarded(st->expect, st->got);
          // The returned count is compared only once the lists match.
          return d.empty() ? diff_value(n, st->result) : d;
        }};
  };
  return e;
}

SlotEntry cache_fill_slot() {
  SlotEntry e;
  e.name = "cache_fill_4x4";
  e.field = [](const DspFunctions &t) -> const void * { return &t.cache_fill_4x4; };
  e.make = [](const DspFunctions &t, Rng &rng, Fill) {
    struct State {
      Guarded<int32_t> expect, got;
      int32_t value = 0;
    };
    auto st = std::make_shared<State>();
    // Four rows 8 entries apart: 3 x 8 + 4 = 28 entries end right after the last written one.
    st->expect = make_guarded<int32_t>(rng, 3 * 8 + 4, 4);
    st->got = st->expect;
    st->value = (int32_t)rng.next();
    CacheFillFn fn = t.cache_fill_4x4;
    const Side side = random_side(rng);
    return Trial{[st, fn, side] {
                   with_guard_page(st->got.data(), 0, 3 * 8 + 4, side, [&](int32_t *dst) { fn(dst, st->value); });
                 },
                 [st] {
                   // Only columns 0 to 3 of each row are set; entries 4 to 7 must keep their
                   // starting values.
                   for (int r = 0; r < 4; r++)
                     for (int c = 0; c < 4; c++) st->expect[8 * r + c] = st->value;
                   return diff_guarded(st->expect, st->got);
                 }};
  };
  return e;
}

}  // namespace

// W and H have an eighth entry, 4 x 2, which only the avg_ext loop reaches, through k = 7.
void add_mc_slots(std::vector<SlotEntry> &slots) {
  static const char *const sizes[7] = {"16x16", "16x8", "8x16", "8x8", "8x4", "4x8", "4x4"};
  static const int W[8] = {16, 16, 8, 8, 8, 4, 4, 4}, H[8] = {16, 8, 16, 8, 4, 8, 4, 2};
  for (int k = 0; k < 7; k++) {
    // The 8-wide kernels of one layer load 16 bytes of each source row.
    const int read = W[k] == 8 ? 16 : W[k];
    slots.push_back(avg_slot(
        std::string("avg_") + sizes[k], [k](const DspFunctions &t) -> const void * { return &t.avg[k]; },
        [k](const DspFunctions &t) { return t.avg[k]; }, W[k], H[k], {read, read, W[k], false}));
    slots.push_back(sad_avg_slot(std::string("sad_avg_") + sizes[k], k, W[k], H[k]));
  }
  // Entries 7 and 8 of sad_avg are checked as 16 x 16 blocks.
  slots.push_back(sad_avg_slot("sad_avg_unused_7", 7, 16, 16));
  slots.push_back(sad_avg_slot("sad_avg_16x16_alt", 8, 16, 16));
  // Even i is the tall variant with one extra row, odd i the variant 4 columns wider: i = 5 is
  // "avg_ext_8x16" at 12 x 16, and i = 14 is "avg_ext_4x2_tall" at 4 x 3.
  for (int i = 0; i < 16; i++) {
    int k = i / 2;
    bool tall = i % 2 == 0;
    std::string name = std::string("avg_ext_") + (k == 7 ? "4x2" : sizes[k]) +
                       (tall     ? "_tall"
                        : k >= 5 ? "_wide"
                                 : "");
    const int w = tall ? W[k] : W[k] + 4;
    // One layer reads 32 bytes of the second source's rows of the 20-wide
    // blocks and stores 16-byte rows, zero past column 11, of the 12-wide ones.
    const AvgReach reach = w == 20   ? AvgReach{20, 32, 20, false}
                           : w == 12 ? AvgReach{12, 12, 16, true}
                                     : AvgReach{w, w, w, false};
    slots.push_back(avg_slot(
        name, [i](const DspFunctions &t) -> const void * { return &t.avg_ext[i]; },
        [i](const DspFunctions &t) { return t.avg_ext[i]; }, w, tall ? H[k] + 1 : H[k], reach));
  }
  slots.push_back(avg_wxh_slot());
  slots.push_back(hpel_slot());
  // Chroma blocks are half the luma sizes, from 8 x 8 down to 2 x 2.
  static const int CW[7] = {8, 8, 4, 4, 4, 2, 2}, CH[7] = {8, 4, 8, 4, 2, 4, 2};
  for (int k = 0; k < 7; k++)
    slots.push_back(mc_chroma_slot(
        "mc_chroma_" + std::to_string(CW[k]) + "x" + std::to_string(CH[k]),
        [k](const DspFunctions &t) -> const void * { return &t.mc_chroma[k]; },
        [k](const DspFunctions &t) { return McCall(t.mc_chroma[k]); }, CW[k], CH[k], false));
  slots.push_back(mc_chroma_slot(
      "mc_chroma_8x8_packed", at(&DspFunctions::mc_chroma_8x8_packed),
      [](const DspFunctions &t) {
        // The packed form has no destination stride: it is 8.
        McChromaPackedFn fn = t.mc_chroma_8x8_packed;
        // The adapter drops the destination stride, which the packed area fixes at 8 so that the
        // check reads the same layout.
        return McCall([fn](uint8_t *dst, int, const uint8_t *src, int src_stride, int frac) {
          fn(dst, src, src_stride, frac);
        });
      },
      8, 8, true));
  // The plain and the rounding forms share one builder and differ only in the round flag.
  slots.push_back(mv_clamp_slot("mv_list_clamp", false));
  slots.push_back(mv_clamp_slot("mv_list_round_clamp", true));
  slots.push_back(cache_fill_slot());
}

}  // namespace bench
