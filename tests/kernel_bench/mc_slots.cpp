// Bench entries of averaging, the half-pel filter, chroma interpolation,
// the candidate clamps and the cache fill.
#include <cstdlib>

#include "kernel_bench/harness.h"

namespace bench {

using namespace oriel_ns;

namespace {

int clip1(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

SlotEntry avg_slot(std::string name, std::function<const void *(const DspFunctions &)> field,
                   std::function<AvgFn(const DspFunctions &)> get, int w, int h) {
  SlotEntry e;
  e.name = name;
  e.field = field;
  e.make = [=](const DspFunctions &t, Rng &rng, Fill fill) {
    struct State {
      Area a, b, expect, got;
    };
    auto st = std::make_shared<State>();
    st->a = make_area(rng, w, h, 0, fill);
    st->b = make_area(rng, w, h, 0, fill);
    st->expect = make_area(rng, w, h, 0, Fill::Random);
    st->got = st->expect;
    AvgFn fn = get(t);
    return Trial{
        [st, fn] { fn(st->got.at(), st->got.stride, st->a.at(), st->a.stride, st->b.at(), st->b.stride); },
        [st, w, h] {
          for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
              *st->expect.at(x, y) = (uint8_t)((*st->a.at(x, y) + *st->b.at(x, y) + 1) / 2);
          return diff_area(st->expect, st->got);
        }};
  };
  return e;
}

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
    st->w = 4 * rng.range(1, 8);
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
                   for (int y = 0; y < st->h; y++)
                     for (int x = 0; x < st->w; x++)
                       *st->expect.at(x, y) = (uint8_t)((*st->a.at(x, y) + *st->b.at(x, y) + 1) / 2);
                   return diff_area(st->expect, st->got);
                 }};
  };
  return e;
}

SlotEntry sad_avg_slot(std::string name, int index, int w, int h) {
  SlotEntry e;
  e.name = name;
  e.field = [index](const DspFunctions &t) -> const void * { return &t.sad_avg[index]; };
  e.make = [=](const DspFunctions &t, Rng &rng, Fill fill) {
    struct State {
      Area src, r1, r2;
      int result = 0;
    };
    auto st = std::make_shared<State>();
    st->src = make_area(rng, w, h, 0, fill);
    st->r1 = make_area(rng, w, h, 0, fill);
    st->r2 = make_area(rng, w, h, 0, fill);
    SadAvgFn fn = t.sad_avg[index];
    return Trial{[st, fn] {
                   st->result = fn(st->src.at(), st->src.stride, st->r1.at(), st->r1.stride, st->r2.at(),
                                   st->r2.stride);
                 },
                 [st, w, h] {
                   int sum = 0;
                   for (int y = 0; y < h; y++)
                     for (int x = 0; x < w; x++)
                       sum += abs(*st->src.at(x, y) - (*st->r1.at(x, y) + *st->r2.at(x, y) + 1) / 2);
                   return diff_value(sum, st->result);
                 }};
  };
  return e;
}

// The three half-pel planes straight from the 6-tap definitions; the centre
// from unrounded horizontal sums of six rows (the kernel goes through the
// vertical sums: both orders give the same exact value).
SlotEntry hpel_slot() {
  SlotEntry e;
  e.name = "hpel_filter";
  e.field = [](const DspFunctions &t) -> const void * { return &t.hpel_filter; };
  e.make = [](const DspFunctions &t, Rng &rng, Fill fill) {
    struct State {
      Area src, eh, ev, ec, gh, gv, gc;
      Guarded<int16_t> tmp;
      int w = 0, h = 0;
    };
    auto st = std::make_shared<State>();
    st->w = 8 * rng.range(1, 6);
    st->h = rng.range(1, 6);
    int stride = st->w + 8 + rng.range(0, 24);
    st->src = make_area(rng, st->w, st->h, 3, fill, stride);
    st->eh = make_area(rng, st->w, st->h, 3, Fill::Random, stride);
    st->ev = make_area(rng, st->w, st->h, 3, Fill::Random, stride);
    st->ec = make_area(rng, st->w, st->h, 3, Fill::Random, stride);
    st->gh = st->eh;
    st->gv = st->ev;
    st->gc = st->ec;
    st->tmp = make_guarded<int16_t>(rng, st->w + 5, 8);
    HpelFilterFn fn = t.hpel_filter;
    return Trial{[st, fn] {
                   fn(st->gh.at(), st->gv.at(), st->gc.at(), st->src.at(), st->src.stride, st->w, st->h,
                      st->tmp.data());
                 },
                 [st] {
                   auto S = [&](int x, int y) { return (int)*st->src.at(x, y); };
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
                     for (int x = -2; x <= st->w + 2; x++)
                       *st->ev.at(x, y) = (uint8_t)clip1((vsum(x, y) + 16) >> 5);
                     for (int x = 0; x < st->w; x++) {
                       *st->eh.at(x, y) = (uint8_t)clip1((hsum(x, y) + 16) >> 5);
                       int j1 = tap(hsum(x, y - 2), hsum(x, y - 1), hsum(x, y), hsum(x, y + 1),
                                    hsum(x, y + 2), hsum(x, y + 3));
                       *st->ec.at(x, y) = (uint8_t)clip1((j1 + 512) >> 10);
                     }
                   }
                   std::string d = diff_area(st->eh, st->gh);
                   if (!d.empty()) return "horizontal " + d;
                   d = diff_area(st->ev, st->gv);
                   if (!d.empty()) return "vertical " + d;
                   d = diff_area(st->ec, st->gc);
                   return d.empty() ? d : "centre " + d;
                 }};
  };
  return e;
}

using McCall =
    std::function<void(uint8_t *dst, int dst_stride, const uint8_t *src, int src_stride, int frac)>;

SlotEntry mc_chroma_slot(std::string name, std::function<const void *(const DspFunctions &)> field,
                         std::function<McCall(const DspFunctions &)> get, int w, int h, bool packed) {
  SlotEntry e;
  e.name = name;
  e.field = field;
  e.make = [=](const DspFunctions &t, Rng &rng, Fill fill) {
    struct State {
      Area src, expect, got;
      int frac = 0;
    };
    auto st = std::make_shared<State>();
    st->src = make_area(rng, w + 1, h + 1, 0, fill);
    st->expect = make_area(rng, w, h, 0, Fill::Random, packed || w == 8 ? 8 : 0);
    st->got = st->expect;
    st->frac = rng.range(0, 63);
    McCall fn = get(t);
    return Trial{[st, fn] { fn(st->got.at(), st->got.stride, st->src.at(), st->src.stride, st->frac); },
                 [st, w, h] {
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
    };
    auto st = std::make_shared<State>();
    st->count = rng.range(-2, 12);
    int n = st->count > 0 ? st->count : 0;
    st->mvs = make_guarded<int32_t>(rng, n + 1, 4);
    int span = fill == Fill::Extreme ? 8191 : 600;
    for (int i = 0; i < n; i++) {
      int kind = rng.range(0, 5);
      st->mvs[i] =
          kind == 0 ? 0 : (int32_t)pack(rng.range(-4 * span, 4 * span), rng.range(-4 * span, 4 * span));
    }
    int x0 = rng.range(-span, span), y0 = rng.range(-span, span);
    st->mv_min = pack(x0, y0);
    st->mv_max = pack(rng.range(x0, span), rng.range(y0, span));
    // Now and then the skip value matches a candidate (rounded for the full-pel form).
    uint32_t pick = n ? (uint32_t)st->mvs[rng.range(0, n - 1)] : 0;
    st->skip =
        !rng.range(0, 2) ? (round ? pack((lo16(pick) + 2) >> 2, (hi16(pick) + 2) >> 2) : pick) : rng.next();
    st->expect = make_guarded<int32_t>(rng, n, 4);
    st->got = st->expect;
    MvListClampFn fn = round ? t.mv_list_round_clamp : t.mv_list_clamp;
    return Trial{
        [st, fn] {
          st->result = fn(st->got.data(), st->mvs.data(), st->count, st->mv_min, st->mv_max, st->skip);
        },
        [st, n, round] {
          int scale = round ? 1 : 4;
          int min_x = (int16_t)(lo16(st->mv_min) * scale), max_x = (int16_t)(lo16(st->mv_max) * scale);
          int min_y = (int16_t)(hi16(st->mv_min) * scale), max_y = (int16_t)(hi16(st->mv_max) * scale);
          for (int i = 0; i < n; i++) {
            uint32_t mv = (uint32_t)st->mvs[i];
            int x = lo16(mv), y = hi16(mv);
            if (round) {
              x = (x + 2) >> 2;
              y = (y + 2) >> 2;
            }
            uint32_t v = pack(x, y);
            if (v == 0 || v == st->skip) {
              st->expect[i] = 0;
              continue;
            }
            x = x < min_x ? min_x : x > max_x ? max_x : x;
            y = y < min_y ? min_y : y > max_y ? max_y : y;
            st->expect[i] = (int32_t)pack(x, y);
          }
          std::string d = diff_guarded(st->expect, st->got);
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
    st->expect = make_guarded<int32_t>(rng, 3 * 8 + 4, 4);
    st->got = st->expect;
    st->value = (int32_t)rng.next();
    CacheFillFn fn = t.cache_fill_4x4;
    return Trial{[st, fn] { fn(st->got.data(), st->value); },
                 [st] {
                   for (int r = 0; r < 4; r++)
                     for (int c = 0; c < 4; c++) st->expect[8 * r + c] = st->value;
                   return diff_guarded(st->expect, st->got);
                 }};
  };
  return e;
}

}  // namespace

void add_mc_slots(std::vector<SlotEntry> &slots) {
  static const char *const sizes[7] = {"16x16", "16x8", "8x16", "8x8", "8x4", "4x8", "4x4"};
  static const int W[8] = {16, 16, 8, 8, 8, 4, 4, 4}, H[8] = {16, 8, 16, 8, 4, 8, 4, 2};
  for (int k = 0; k < 7; k++) {
    slots.push_back(avg_slot(
        std::string("avg_") + sizes[k], [k](const DspFunctions &t) -> const void * { return &t.avg[k]; },
        [k](const DspFunctions &t) { return t.avg[k]; }, W[k], H[k]));
    slots.push_back(sad_avg_slot(std::string("sad_avg_") + sizes[k], k, W[k], H[k]));
  }
  slots.push_back(sad_avg_slot("sad_avg_unused_7", 7, 16, 16));
  slots.push_back(sad_avg_slot("sad_avg_16x16_alt", 8, 16, 16));
  for (int i = 0; i < 16; i++) {
    int k = i / 2;
    bool tall = i % 2 == 0;
    std::string name = std::string("avg_ext_") + (k == 7 ? "4x2" : sizes[k]) +
                       (tall     ? "_tall"
                        : k >= 5 ? "_wide"
                                 : "");
    slots.push_back(avg_slot(
        name, [i](const DspFunctions &t) -> const void * { return &t.avg_ext[i]; },
        [i](const DspFunctions &t) { return t.avg_ext[i]; }, tall ? W[k] : W[k] + 4, tall ? H[k] + 1 : H[k]));
  }
  slots.push_back(avg_wxh_slot());
  slots.push_back(hpel_slot());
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
        return McCall([fn](uint8_t *dst, int, const uint8_t *src, int src_stride, int frac) {
          fn(dst, src, src_stride, frac);
        });
      },
      8, 8, true));
  slots.push_back(mv_clamp_slot("mv_list_clamp", false));
  slots.push_back(mv_clamp_slot("mv_list_round_clamp", true));
  slots.push_back(cache_fill_slot());
}

}  // namespace bench
