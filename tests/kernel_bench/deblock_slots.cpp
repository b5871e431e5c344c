// Bench entries of the deblocking slots, checked against the standard's
// rules written out line by line: the normal filter of boundary strengths 1
// to 3 with its tC0 and the ap/aq extensions, the strong filter of strength
// 4, the alpha/beta gates, the boundary strengths of inter blocks and the
// unpacking of the nonzero grid.
#include <algorithm>
#include <cstdlib>

#include "common/deblock_kernels.h"
#include "kernel_bench/harness.h"

namespace bench {

using namespace oriel_ns;

namespace {

int clip3(int lo, int hi, int v) { return v < lo ? lo : v > hi ? hi : v; }

// One line of samples across an edge: p[0] and q[0] next to it.
struct EdgeLine {
  int p[4], q[4];
};

// The standard's filtering of one line with boundary strength bs (0 to 4);
// tc0 is the table's tC0 of that strength (unused for 0 and 4).
void ref_filter_line(EdgeLine &l, bool chroma, int bs, int alpha, int beta, int tc0) {
  const int p0 = l.p[0], p1 = l.p[1], p2 = l.p[2], p3 = l.p[3];
  const int q0 = l.q[0], q1 = l.q[1], q2 = l.q[2], q3 = l.q[3];
  const bool filter_samples = bs > 0 && abs(p0 - q0) < alpha && abs(p1 - p0) < beta && abs(q1 - q0) < beta;
  if (!filter_samples) return;
  // Chroma lines never take the luma-only branches.
  const bool ap = !chroma && abs(p2 - p0) < beta, aq = !chroma && abs(q2 - q0) < beta;
  if (bs < 4) {
    const int tc = chroma ? tc0 + 1 : tc0 + ap + aq;
    const int delta = clip3(-tc, tc, ((q0 - p0) * 4 + (p1 - q1) + 4) >> 3);
    l.p[0] = clip3(0, 255, p0 + delta);
    l.q[0] = clip3(0, 255, q0 - delta);
    if (ap) l.p[1] = p1 + clip3(-tc0, tc0, (p2 + ((p0 + q0 + 1) >> 1) - 2 * p1) >> 1);
    if (aq) l.q[1] = q1 + clip3(-tc0, tc0, (q2 + ((p0 + q0 + 1) >> 1) - 2 * q1) >> 1);
    return;
  }
  const bool small_gap = abs(p0 - q0) < ((alpha >> 2) + 2);
  if (ap && small_gap) {
    l.p[0] = (p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3;
    l.p[1] = (p2 + p1 + p0 + q0 + 2) >> 2;
    l.p[2] = (2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3;
  } else {
    l.p[0] = (2 * p1 + p0 + q1 + 2) >> 2;
  }
  if (aq && small_gap) {
    l.q[0] = (p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3;
    l.q[1] = (p0 + q0 + q1 + q2 + 2) >> 2;
    l.q[2] = (2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3;
  } else {
    l.q[0] = (2 * q1 + q0 + p1 + 2) >> 2;
  }
}

// Lines of an edge area whose edge lies between column (or row) 3 and 4.
EdgeLine read_line(Area &a, bool vertical, int i) {
  EdgeLine l;
  for (int k = 0; k < 4; k++) {
    l.p[k] = vertical ? *a.at(3 - k, i) : *a.at(i, 3 - k);
    l.q[k] = vertical ? *a.at(4 + k, i) : *a.at(i, 4 + k);
  }
  return l;
}
void write_line(Area &a, bool vertical, int i, const EdgeLine &l) {
  for (int k = 0; k < 4; k++) {
    (vertical ? *a.at(3 - k, i) : *a.at(i, 3 - k)) = static_cast<uint8_t>(l.p[k]);
    (vertical ? *a.at(4 + k, i) : *a.at(i, 4 + k)) = static_cast<uint8_t>(l.q[k]);
  }
}

// Near-flat samples with small noise and, now and then, a step at the edge,
// so that every branch of the filters is taken; extreme trials put the
// level next to 0 or 255 (where the clipping works) or fill the area with
// 0 and 255 alone.
Area edge_area(Rng &rng, Fill fill, bool vertical, int lines, int alpha) {
  const int across = 8, margin = 4;
  Area a = make_area(rng, vertical ? across : lines, vertical ? lines : across, margin, fill);
  if (fill == Fill::Extreme && rng.coin()) return a;
  const bool clipping = fill == Fill::Extreme;
  const int base = clipping ? (rng.coin() ? rng.range(0, 4) : rng.range(251, 255)) : rng.range(0, 255);
  const int noise = rng.range(0, clipping ? 12 : 6);
  // Steps around the strong filter's gap limit (alpha >> 2) + 2, or anywhere.
  const int gap = (alpha >> 2) + 2 + rng.range(-1, 0);
  const int step = rng.range(0, 2) == 0 ? 0 : rng.coin() ? gap * (rng.coin() ? 1 : -1) : rng.range(-40, 40);
  for (int y = 0; y < a.height; y++)
    for (int x = 0; x < a.width; x++) {
      const bool far_side = (vertical ? x : y) >= across / 2;
      *a.at(x, y) = static_cast<uint8_t>(clip3(0, 255, base + rng.range(-noise, noise) + (far_side ? step : 0)));
    }
  return a;
}

// The rows or columns a kernel may touch: four on each side of a luma edge,
// two of a chroma one (the normal luma filters read three, the vertical ones
// load four).
struct EdgeReach {
  int before, after;
};

struct EdgeSlot {
  const char *name;
  bool vertical, chroma, strong;
  DeblockEdgeFn DspFunctions::*normal;
  DeblockIntraEdgeFn DspFunctions::*intra;
  EdgeReach reach;
};

SlotEntry edge_slot(const EdgeSlot &s) {
  SlotEntry e;
  e.name = s.name;
  e.field = [s](const DspFunctions &t) -> const void * {
    return s.strong ? (const void *)&(t.*s.intra) : (const void *)&(t.*s.normal);
  };
  e.make = [s](const DspFunctions &t, Rng &rng, Fill fill) {
    struct State {
      Area expect, got;
      int alpha = 0, beta = 0;
      int bs[4] = {}, tc0[4] = {};
      int8_t tc[4] = {};  // the kernel's argument
      Side side = Side::After;
    };
    auto st = std::make_shared<State>();
    const int lines = s.chroma ? 8 : 16;
    // indexA and indexB as the filter derives them (0..51, an offset apart);
    // extreme trials favour the largest tC0. Now and then thresholds off
    // the table.
    const int index_a = fill == Fill::Extreme ? rng.range(36, 51) : rng.range(0, 51);
    const int index_b = clip3(0, 51, index_a + rng.range(-12, 12));
    st->alpha = rng.range(0, 3) ? deblock_alpha(index_a) : rng.range(0, 255);
    st->beta = rng.range(0, 3) ? deblock_beta(index_b) : rng.range(0, 24);
    for (int g = 0; g < 4; g++) {
      st->bs[g] = s.strong ? 4 : rng.range(0, 3);
      st->tc0[g] = deblock_tc0(index_a)[s.strong ? 0 : st->bs[g]];
      // Luma: tC0, -1 for strength 0. Chroma: tC0 + 1, 0 for strength 0.
      st->tc[g] = static_cast<int8_t>(st->bs[g] == 0 ? (s.chroma ? 0 : -1) : st->tc0[g] + s.chroma);
    }
    st->expect = edge_area(rng, fill, s.vertical, lines, st->alpha);
    st->got = st->expect;
    st->side = random_side(rng);
    auto call = [s, st](const DspFunctions &table, uint8_t *q0, int stride) {
      if (s.strong)
        (table.*s.intra)(q0, stride, st->alpha, st->beta);
      else
        (table.*s.normal)(q0, stride, st->alpha, st->beta, st->tc);
    };
    const DspFunctions *tested = &t;
    return Trial{[s, st, call, tested, lines] {
                   Area &a = st->got;
                   const int last = lines - 1, lo = 4 - s.reach.before, hi = 3 + s.reach.after;
                   auto run = [&](uint8_t *origin) {
                     call(*tested, origin + (s.vertical ? 4 : 4 * a.stride), a.stride);
                   };
                   // With a threshold of 0 no line passes and nothing may be touched.
                   if (!st->alpha || !st->beta)
                     with_guard_page(a.at(), 0, 0, st->side, run);
                   else if (s.vertical)
                     with_guard_page(a, lo, 0, hi, last, st->side, run);
                   else
                     with_guard_page(a, 0, lo, last, hi, st->side, run);
                 },
                 [s, st, lines] {
                   const int per_group = lines / 4;
                   for (int i = 0; i < lines; i++) {
                     EdgeLine l = read_line(st->expect, s.vertical, i);
                     const int g = i / per_group;
                     ref_filter_line(l, s.chroma, st->bs[g], st->alpha, st->beta, st->tc0[g]);
                     write_line(st->expect, s.vertical, i, l);
                   }
                   return diff_area(st->expect, st->got);
                 }};
  };
  return e;
}

// The strength of one inter edge between blocks p and q (5 x 8 grid cells).
int ref_strength(const uint32_t nnz[2], const int8_t ref[40], const int16_t mv[40][2], int p_row, int p_col, int q_row,
                 int q_col) {
  auto coded = [nnz](int row, int col) {
    const int bit = 12 * row + 2 * col;
    const uint32_t word = nnz[bit / 32];
    return ((word >> (bit % 32)) & 3) != 0;
  };
  if (coded(p_row, p_col) || coded(q_row, q_col)) return 2;
  const int p = 8 * p_row + p_col, q = 8 * q_row + q_col;
  if (ref[p] != ref[q]) return 1;
  for (int c = 0; c < 2; c++)
    if (abs(mv[p][c] - mv[q][c]) >= 4) return 1;
  return 0;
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
      Side side = Side::After;
      bool guard_ref = false;
    };
    auto st = std::make_shared<State>();
    // Sparse codes and mostly equal references and close vectors, so that
    // all three strengths occur; extremes: no codes or every code (the
    // unread sixth column too), and vectors at the ends of the 16-bit range.
    uint64_t packed = 0;
    for (int cell = 0; cell < 30; cell++)
      if (!rng.range(0, 3)) packed |= static_cast<uint64_t>(rng.range(1, 3)) << (2 * cell);
    if (fill == Fill::Extreme) packed = rng.coin() ? 0 : 0x0fffffffffffffffull;
    if (rng.range(0, 3) == 0) packed = 0;
    st->nnz[0] = static_cast<uint32_t>(packed);
    st->nnz[1] = static_cast<uint32_t>(packed >> 32);
    for (int i = 0; i < 40; i++) {
      st->ref[i] = static_cast<int8_t>(rng.range(0, 7) ? 0 : rng.range(-2, 3));
      for (int c = 0; c < 2; c++)
        st->mv[i][c] = static_cast<int16_t>(fill == Fill::Extreme
                                                ? (rng.coin() ? rng.range(32700, 32767) : rng.range(-32768, -32700))
                                            : rng.range(0, 7) ? rng.range(-6, 6)
                                                              : rng.range(-400, 400));
    }
    st->expect = make_guarded<uint8_t>(rng, 32);
    st->got = st->expect;
    st->side = random_side(rng);
    st->guard_ref = rng.coin();
    DeblockStrengthFn fn = t.deblock_strength;
    auto as_rows = [](Guarded<uint8_t> &g) { return reinterpret_cast<uint8_t(*)[16]>(g.data()); };
    return Trial{[st, fn, as_rows] {
                   // The caches are read inside their arrays only (one guarded per trial).
                   if (st->guard_ref)
                     with_guard_page(st->ref, 0, 40, st->side,
                                     [&](int8_t *ref) { fn(as_rows(st->got), st->nnz, ref, st->mv); });
                   else
                     with_guard_page(&st->mv[0][0], 0, 80, st->side, [&](int16_t *mv) {
                       fn(as_rows(st->got), st->nnz, st->ref, reinterpret_cast<const int16_t(*)[2]>(mv));
                     });
                 },
                 [st] {
                   for (int dir = 0; dir < 2; dir++)
                     for (int edge = 0; edge < 4; edge++)
                       for (int k = 0; k < 4; k++) {
                         // Vertical edges: block (1 + k, 1 + edge) and its left
                         // neighbour; horizontal: block (1 + edge, 1 + k) and the one above.
                         const int q_row = dir ? 1 + edge : 1 + k, q_col = dir ? 1 + k : 1 + edge;
                         st->expect[16 * dir + 4 * edge + k] = static_cast<uint8_t>(ref_strength(
                             st->nnz, st->ref, st->mv, dir ? q_row - 1 : q_row, dir ? q_col : q_col - 1, q_row, q_col));
                       }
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
                 [st] {
                   // Row r, column c: the two bits at 12r + 2c of the 60-bit word.
                   for (int row = 0; row < 5; row++)
                     for (int col = 0; col < 6; col++) {
                       const int bit = 12 * row + 2 * col;
                       st->expect[8 * row + col] = static_cast<uint8_t>((st->nnz[bit / 32] >> (bit % 32)) & 3);
                     }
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
  const EdgeReach luma_normal_vertical{4, 4}, luma_normal{3, 3}, luma_strong{4, 4}, chroma{2, 2};
  const EdgeSlot edges[] = {
      {"deblock_luma_vedge", true, false, false, &D::deblock_luma_vedge, nullptr, luma_normal_vertical},
      {"deblock_luma_hedge", false, false, false, &D::deblock_luma_hedge, nullptr, luma_normal},
      {"deblock_chroma_vedge", true, true, false, &D::deblock_chroma_vedge, nullptr, chroma},
      {"deblock_chroma_hedge", false, true, false, &D::deblock_chroma_hedge, nullptr, chroma},
      {"deblock_luma_intra_vedge", true, false, true, nullptr, &D::deblock_luma_intra_vedge, luma_strong},
      {"deblock_luma_intra_hedge", false, false, true, nullptr, &D::deblock_luma_intra_hedge, luma_strong},
      {"deblock_chroma_intra_vedge", true, true, true, nullptr, &D::deblock_chroma_intra_vedge, chroma},
      {"deblock_chroma_intra_hedge", false, true, true, nullptr, &D::deblock_chroma_intra_hedge, chroma},
  };
  for (const EdgeSlot &s : edges) slots.push_back(edge_slot(s));
  slots.push_back(strength_slot());
  slots.push_back(unpack_slot());
}

}  // namespace bench
