// Bench entries of the deblocking slots: each layer's kernel against the
// portable kernel of its slot, on near-flat edges (where the filters act),
// steps, and the extremes.
#include <array>

#include "common/deblock_kernels.h"
#include "kernel_bench/harness.h"

namespace bench {

using namespace oriel_ns;

namespace {

const DspFunctions &portable() {
  static DspFunctions *t = [] {
    auto *table = new DspFunctions;
    setup_deblock_c(table);
    return table;
  }();
  return *t;
}

// Samples of a base level with small noise and, now and then, a step at the
// edge, so that every branch of the filters is taken.
Area edge_area(Rng &rng, Fill fill, bool vertical, int lines) {
  const int across = 8, margin = 4;
  Area a = make_area(rng, vertical ? across : lines, vertical ? lines : across, margin, fill);
  if (fill == Fill::Extreme) return a;
  const int base = rng.range(0, 255), noise = rng.range(0, 6), step = rng.coin() ? rng.range(-40, 40) : 0;
  for (int y = 0; y < a.height; y++)
    for (int x = 0; x < a.width; x++) {
      const bool far_side = (vertical ? x : y) >= across / 2;
      const int v = base + rng.range(-noise, noise) + (far_side ? step : 0);
      *a.at(x, y) = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  return a;
}

enum class EdgeKind { Normal, Strong };

struct EdgeSlot {
  const char *name;
  bool vertical, luma;
  EdgeKind kind;
  DeblockEdgeFn DspFunctions::*normal;
  DeblockIntraEdgeFn DspFunctions::*strong;
};

SlotEntry edge_slot(const EdgeSlot &s) {
  SlotEntry e;
  e.name = s.name;
  e.field = [s](const DspFunctions &t) -> const void * {
    return s.kind == EdgeKind::Normal ? (const void *)&(t.*s.normal) : (const void *)&(t.*s.strong);
  };
  e.make = [s](const DspFunctions &t, Rng &rng, Fill fill) {
    struct State {
      Area expect, got;
      int alpha = 0, beta = 0;
      int8_t tc[4] = {};
    };
    auto st = std::make_shared<State>();
    st->expect = edge_area(rng, fill, s.vertical, s.luma ? 16 : 8);
    st->got = st->expect;
    const int index = rng.range(kDeblockIndexMin, kDeblockIndexMax);
    st->alpha = rng.range(0, 3) ? deblock_alpha(index) : rng.range(0, 255);
    st->beta = rng.range(0, 3) ? deblock_beta(index) : rng.range(0, 18);
    for (int8_t &v : st->tc) v = static_cast<int8_t>(s.luma ? rng.range(-1, 25) : rng.range(-1, 26));
    auto edge_of = [s](Area &a) { return s.vertical ? a.at(4, 0) : a.at(0, 4); };
    auto call = [s, st, edge_of](const DspFunctions &table, Area &a) {
      if (s.kind == EdgeKind::Normal)
        (table.*s.normal)(edge_of(a), a.stride, st->alpha, st->beta, st->tc);
      else
        (table.*s.strong)(edge_of(a), a.stride, st->alpha, st->beta);
    };
    const DspFunctions *tested = &t;
    return Trial{[st, call, tested] { call(*tested, st->got); },
                 [st, call] {
                   call(portable(), st->expect);
                   return diff_area(st->expect, st->got);
                 }};
  };
  return e;
}

SlotEntry strength_slot() {
  SlotEntry e;
  e.name = "deblock_strength";
  e.field = [](const DspFunctions &t) -> const void * { return &t.deblock_strength; };
  e.make = [](const DspFunctions &t, Rng &rng, Fill fill) {
    struct State {
      uint32_t nnz[2] = {};
      int8_t ref[40];
      int16_t mv[40][2];
      Guarded<uint8_t> expect, got;
    };
    auto st = std::make_shared<State>();
    // Sparse codes and mostly equal references and close vectors, so that
    // all three strengths occur.
    uint64_t packed = 0;
    for (int cell = 0; cell < 30; cell++)
      if (!rng.range(0, 3)) packed |= static_cast<uint64_t>(rng.range(1, 3)) << (2 * cell);
    if (fill == Fill::Extreme) packed = rng.coin() ? 0 : 0x0fffffffffffffffull;
    st->nnz[0] = static_cast<uint32_t>(packed);
    st->nnz[1] = static_cast<uint32_t>(packed >> 32);
    for (int i = 0; i < 40; i++) {
      st->ref[i] = static_cast<int8_t>(rng.range(0, 7) ? 0 : rng.range(-2, 3));
      for (int c = 0; c < 2; c++)
        st->mv[i][c] = static_cast<int16_t>(fill == Fill::Extreme ? (rng.coin() ? 32767 : -32768) : rng.range(-6, 6));
    }
    st->expect = make_guarded<uint8_t>(rng, 32);
    st->got = st->expect;
    DeblockStrengthFn fn = t.deblock_strength;
    auto as_rows = [](Guarded<uint8_t> &g) { return reinterpret_cast<uint8_t(*)[16]>(g.data()); };
    return Trial{[st, fn, as_rows] { fn(as_rows(st->got), st->nnz, st->ref, st->mv); },
                 [st, as_rows] {
                   portable().deblock_strength(as_rows(st->expect), st->nnz, st->ref, st->mv);
                   return diff_guarded(st->expect, st->got);
                 }};
  };
  return e;
}

SlotEntry unpack_slot() {
  SlotEntry e;
  e.name = "nnz_unpack";
  e.field = [](const DspFunctions &t) -> const void * { return &t.nnz_unpack; };
  e.make = [](const DspFunctions &t, Rng &rng, Fill) {
    struct State {
      uint32_t nnz[2] = {};
      Guarded<uint8_t> expect, got;
    };
    auto st = std::make_shared<State>();
    st->nnz[0] = rng.next();
    st->nnz[1] = rng.next() & 0x0fffffff;
    st->expect = make_guarded<uint8_t>(rng, 40);
    st->got = st->expect;
    NnzUnpackFn fn = t.nnz_unpack;
    auto as_rows = [](Guarded<uint8_t> &g) { return reinterpret_cast<uint8_t(*)[8]>(g.data()); };
    return Trial{[st, fn, as_rows] { fn(st->nnz, as_rows(st->got)); },
                 [st, as_rows] {
                   portable().nnz_unpack(st->nnz, as_rows(st->expect));
                   // Columns 6 and 7 of each row are free for wider stores.
                   for (int row = 0; row < 5; row++)
                     for (int col = 6; col < 8; col++) st->got[8 * row + col] = st->expect[8 * row + col];
                   return diff_guarded(st->expect, st->got);
                 }};
  };
  return e;
}

}  // namespace

void add_deblock_slots(std::vector<SlotEntry> &slots) {
  using D = DspFunctions;
  const EdgeSlot edges[] = {
      {"deblock_luma_vedge", true, true, EdgeKind::Normal, &D::deblock_luma_vedge, nullptr},
      {"deblock_luma_hedge", false, true, EdgeKind::Normal, &D::deblock_luma_hedge, nullptr},
      {"deblock_chroma_vedge", true, false, EdgeKind::Normal, &D::deblock_chroma_vedge, nullptr},
      {"deblock_chroma_hedge", false, false, EdgeKind::Normal, &D::deblock_chroma_hedge, nullptr},
      {"deblock_luma_intra_vedge", true, true, EdgeKind::Strong, nullptr, &D::deblock_luma_intra_vedge},
      {"deblock_luma_intra_hedge", false, true, EdgeKind::Strong, nullptr, &D::deblock_luma_intra_hedge},
      {"deblock_chroma_intra_vedge", true, false, EdgeKind::Strong, nullptr, &D::deblock_chroma_intra_vedge},
      {"deblock_chroma_intra_hedge", false, false, EdgeKind::Strong, nullptr, &D::deblock_chroma_intra_hedge},
  };
  for (const EdgeSlot &s : edges) slots.push_back(edge_slot(s));
  slots.push_back(strength_slot());
  slots.push_back(unpack_slot());
}

}  // namespace bench
