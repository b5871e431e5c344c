// Bench entries of the intra predictors, the 8x8 reference filter and the
// intra cost kernels, with the standard's prediction equations.
#include <cstdlib>

#include "kernel_bench/harness.h"
#include "kernel_bench/references.h"

namespace bench {

using namespace oriel_ns;

namespace {

// Neighbours as the standard names them: p(x, -1) for x = -1 .. 15 and
// p(-1, y) for y = 0 .. 15.
struct Nb {
  // top[0] holds the corner p(-1, -1) and top[x + 1] holds p(x, -1). Entries a reader does not
  // fill stay 0.
  int top[17] = {};
  int left[16] = {};
  // A negative y selects the top row at x + 1, so p(-1, -1) lands on the corner in top[0]. Any y
  // of 0 or more reads left[y] whatever x is, so callers pass x = -1 for left samples.
  int p(int x, int y) const { return y < 0 ? top[x + 1] : left[y]; }
};

// Mode names in table order; Intra_4x4 and Intra_8x8 share theirs.
const char *const k16x16ModeNames[7] = {"v", "h", "dc", "plane", "dc_left", "dc_top", "dc_128"};
// The nine directional modes come first, in the order of ref_pred_nxn's cases 0..8. The three DC
// variants (cases 9..11) follow.
const char *const kNxNModeNames[12] = {"v",  "h",  "dc", "ddl",     "ddr",    "vr",
                                       "hd", "vl", "hu", "dc_left", "dc_top", "dc_128"};
// Chroma order differs from luma: DC comes first, and H comes before V.
const char *const kChromaModeNames[7] = {"dc", "h", "v", "plane", "dc_left", "dc_top", "dc_128"};

// Only plane prediction can leave 0..255, because its gradients can push a sample past either end.
int clip1(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// DC of an n x n block (n 4, 8 or 16) for the given neighbour availability.
int ref_dc(const Nb &nb, int n, bool left, bool top) {
  // shift is log2(n), so a one-sided sum of n samples divides exactly by n.
  int shift = n == 4 ? 2 : n == 8 ? 3 : 4;
  int sl = 0, st = 0;
  for (int i = 0; i < n; i++) {
    sl += nb.p(-1, i);
    st += nb.p(i, -1);
  }
  // 2n samples are averaged with rounding. For n 4 and all samples 255: sl = st = 1020, and (2040
  // + 4) >> 3 = 255.
  if (left && top) return (sl + st + n) >> (shift + 1);
  if (left) return (sl + n / 2) >> shift;
  if (top) return (st + n / 2) >> shift;
  // With neither neighbour, every sample is the mid value 128.
  return 128;
}

// Intra_4x4 / Intra_8x8 sample prediction; index as the table orders it
// (nine modes, then DC with only the left, only the top, no neighbours).
void ref_pred_nxn(const Nb &nb, int n, int index, uint8_t *pred) {
  auto P = [&](int x, int y) { return nb.p(x, y); };
  for (int y = 0; y < n; y++)
    for (int x = 0; x < n; x++) {
      int v = 0;
      // Cases 0..8 are the standard's directional modes. Any index above 10 falls to the default,
      // which is DC-128.
      switch (index) {
        case 0:
          v = P(x, -1);
          break;
        case 1:
          v = P(-1, y);
          break;
        case 2:
          v = ref_dc(nb, n, true, true);
          break;
        case 3:
          // Diagonal down-left reads the top row up to x = 2n - 1. The bottom-right sample would
          // need P(2n, -1), which is past the row, so it weights the last sample three times
          // instead. For n 4 at (3, 3): (P(6, -1) + 3 * P(7, -1) + 2) >> 2.
          v = (x == n - 1 && y == n - 1) ? (P(2 * n - 2, -1) + 3 * P(2 * n - 1, -1) + 2) >> 2
                                         : (P(x + y, -1) + 2 * P(x + y + 1, -1) + P(x + y + 2, -1) + 2) >> 2;
          break;
        case 4:
          // Diagonal down-right takes samples above the diagonal from the top row and below it
          // from the left column. An index of -1 in either reaches the corner through p(-1, -1).
          if (x > y)
            v = (P(x - y - 2, -1) + 2 * P(x - y - 1, -1) + P(x - y, -1) + 2) >> 2;
          else if (x < y)
            v = (P(-1, y - x - 2) + 2 * P(-1, y - x - 1) + P(-1, y - x) + 2) >> 2;
          else
            v = (P(0, -1) + 2 * P(-1, -1) + P(-1, 0) + 2) >> 2;
          break;
        case 5: {
          // Vertical-right picks its filter by z = 2x - y. Even z gives a 2-tap average and odd z
          // a 3-tap one, both on the top row; z = -1 filters around the corner, and lower z read
          // the left column. For example, (0, 1) gives z = -1, the corner filter.
          int z = 2 * x - y;
          if (z >= 0 && z % 2 == 0)
            v = (P(x - (y >> 1) - 1, -1) + P(x - (y >> 1), -1) + 1) >> 1;
          else if (z >= 0)
            v = (P(x - (y >> 1) - 2, -1) + 2 * P(x - (y >> 1) - 1, -1) + P(x - (y >> 1), -1) + 2) >> 2;
          else if (z == -1)
            v = (P(-1, 0) + 2 * P(-1, -1) + P(0, -1) + 2) >> 2;
          else
            v = (P(-1, y - 2 * x - 1) + 2 * P(-1, y - 2 * x - 2) + P(-1, y - 2 * x - 3) + 2) >> 2;
          break;
        }
        case 6: {
          // Horizontal-down is vertical-right mirrored: z = 2y - x, with the left column and the
          // top row exchanging roles.
          int z = 2 * y - x;
          if (z >= 0 && z % 2 == 0)
            v = (P(-1, y - (x >> 1) - 1) + P(-1, y - (x >> 1)) + 1) >> 1;
          else if (z >= 0)
            v = (P(-1, y - (x >> 1) - 2) + 2 * P(-1, y - (x >> 1) - 1) + P(-1, y - (x >> 1)) + 2) >> 2;
          else if (z == -1)
            v = (P(-1, 0) + 2 * P(-1, -1) + P(0, -1) + 2) >> 2;
          else
            v = (P(x - 2 * y - 1, -1) + 2 * P(x - 2 * y - 2, -1) + P(x - 2 * y - 3, -1) + 2) >> 2;
          break;
        }
        case 7:
          // Vertical-left uses 2-tap averages on even rows and 3-tap on odd rows. It reads as far
          // as x + (y >> 1) + 2, which is 6 at n 4.
          if (y % 2 == 0)
            v = (P(x + (y >> 1), -1) + P(x + (y >> 1) + 1, -1) + 1) >> 1;
          else
            v = (P(x + (y >> 1), -1) + 2 * P(x + (y >> 1) + 1, -1) + P(x + (y >> 1) + 2, -1) + 2) >> 2;
          break;
        case 8: {
          // Horizontal-up runs down the left column until z = x + 2y reaches 2n - 3. At that z it
          // blends the last two left samples, and past it it repeats the last one. For n 4, (1, 2)
          // gives z = 5 and (2, 2) gives the plain p(-1, 3).
          int z = x + 2 * y, top_z = 2 * n - 3;
          if (z < top_z && z % 2 == 0)
            v = (P(-1, y + (x >> 1)) + P(-1, y + (x >> 1) + 1) + 1) >> 1;
          else if (z < top_z)
            v = (P(-1, y + (x >> 1)) + 2 * P(-1, y + (x >> 1) + 1) + P(-1, y + (x >> 1) + 2) + 2) >> 2;
          else if (z == top_z)
            v = (P(-1, n - 2) + 3 * P(-1, n - 1) + 2) >> 2;
          else
            v = P(-1, n - 1);
          break;
        }
        case 9:
          v = ref_dc(nb, n, true, false);
          break;
        case 10:
          v = ref_dc(nb, n, false, true);
          break;
        default:
          v = ref_dc(nb, n, false, false);
          break;
      }
      // The prediction is packed row by row at stride n.
      pred[y * n + x] = (uint8_t)v;
    }
}

// Plane prediction of an n x n block (16 luma, 8 chroma).
void ref_plane(const Nb &nb, int n, uint8_t *pred) {
  // h and v are the weighted top-row and left-column gradients. For i = half - 1 the subtracted
  // sample is p(-1, -1), the corner.
  int half = n / 2, h = 0, v = 0;
  for (int i = 0; i < half; i++) {
    h += (i + 1) * (nb.p(half + i, -1) - nb.p(half - 2 - i, -1));
    v += (i + 1) * (nb.p(-1, half + i) - nb.p(-1, half - 2 - i));
  }
  int a = 16 * (nb.p(-1, n - 1) + nb.p(n - 1, -1));
  // The gradient multipliers are 5 for the 16x16 block and 34 for the 8x8 chroma block.
  int mul = n == 16 ? 5 : 34;
  int b = (mul * h + 32) >> 6, c = (mul * v + 32) >> 6;
  // Each sample is (a + b * (x - (half - 1)) + c * (y - (half - 1)) + 16) >> 5. With every
  // neighbour 100, h = v = 0 and a = 3200, so every sample is (3200 + 16) >> 5 = 100.
  for (int y = 0; y < n; y++)
    for (int x = 0; x < n; x++)
      pred[y * n + x] = (uint8_t)clip1((a + b * (x - (half - 1)) + c * (y - (half - 1)) + 16) >> 5);
}

// Intra_16x16 by table index: V, H, DC, plane, DC-left, DC-top, DC-128.
void ref_pred_16x16(const Nb &nb, int index, uint8_t *pred) {
  if (index == 3) return ref_plane(nb, 16, pred);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) {
      // Index 2 uses both sides, 4 only the left and 5 only the top. Index 6 uses neither, so
      // ref_dc returns 128.
      int v = index == 0   ? nb.p(x, -1)
              : index == 1 ? nb.p(-1, y)
                           : ref_dc(nb, 16, index == 2 || index == 4, index == 2 || index == 5);
      pred[y * 16 + x] = (uint8_t)v;
    }
}

// Chroma DC of one 4x4 block at (xo, yo): both neighbours for the corner
// blocks on the diagonal, else the top row (top-right block) or the left
// column (bottom-left block) when available.
int ref_chroma_dc(const Nb &nb, int xo, int yo, bool left, bool top) {
  // Only the four left samples on this block's rows and the four top samples above its columns are
  // summed.
  int sl = 0, st = 0;
  for (int i = 0; i < 4; i++) {
    sl += nb.p(-1, yo + i);
    st += nb.p(xo + i, -1);
  }
  // The diagonal blocks are the ones at (0, 0) and (4, 4).
  bool diagonal = (xo == 0) == (yo == 0);
  if (left && top && diagonal) return (sl + st + 4) >> 3;
  // The top-right block prefers the top row, and any block uses the top row when the left column
  // is missing. The bottom-left block therefore falls through to the left column whenever that
  // column exists.
  if (top && (xo > 0 || !left)) return (st + 2) >> 2;
  if (left) return (sl + 2) >> 2;
  return 128;
}

// Chroma 8x8 by table index: DC, H, V, plane, DC-left, DC-top, DC-128.
void ref_pred_chroma(const Nb &nb, int index, uint8_t *pred) {
  if (index == 3) return ref_plane(nb, 8, pred);
  // Index 0 uses both sides, 4 only the left and 5 only the top; 6 leaves both false, giving 128.
  bool left = index == 0 || index == 4, top = index == 0 || index == 5;
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) {
      int v = index == 1   ? nb.p(-1, y)
              : index == 2 ? nb.p(x, -1)
                           : ref_chroma_dc(nb, x & 4, y & 4, left, top);
      pred[y * 8 + x] = (uint8_t)v;
    }
}

// Neighbours read out of the three edge layouts. The n x n luma and chroma
// edges hold the left column from 8 and the corner and top row from 15 + n.
Nb from_edge(const uint8_t *edge, int n) {
  // For n 16 the corner is edge[31], the top row edge[32..47] and the left column edge[8..23]. For
  // n 8 they are edge[23], edge[24..31] and edge[8..15].
  Nb nb;
  nb.top[0] = edge[15 + n];
  for (int i = 0; i < n; i++) {
    nb.top[i + 1] = edge[16 + n + i];
    nb.left[i] = edge[8 + i];
  }
  return nb;
}
// The top row here runs 16 samples from edge[16], top-right included, with the corner at edge[15].
// The left column runs backwards: p(-1, y) is edge[14 - y].
Nb from_filtered_edge(const uint8_t *edge) {
  Nb nb;
  nb.top[0] = edge[15];
  for (int i = 0; i < 16; i++) nb.top[i + 1] = edge[16 + i];
  for (int i = 0; i < 8; i++) nb.left[i] = edge[14 - i];
  return nb;
}
// top is indexed from -1, so 2n + 1 bytes are read: the corner, then the top and top-right rows.
Nb from_left_top(const uint8_t *left, const uint8_t *top, int n) {
  Nb nb;
  for (int i = -1; i < 2 * n; i++) nb.top[i + 1] = top[i];
  for (int i = 0; i < n; i++) nb.left[i] = left[i];
  return nb;
}

enum class EdgeKind { Luma16, Chroma, Filtered8x8 };

// An edge buffer of the given layout with random samples; the duplicated
// corner positions agree, as the callers fill them.
Guarded<uint8_t> make_edge(Rng &rng, EdgeKind kind, Fill fill) {
  // The sizes match the layouts: 56 bytes for 16x16 luma, 32 for chroma and 33 for the filtered
  // 8x8 edge, whose last entry is out[32].
  Guarded<uint8_t> e = make_guarded<uint8_t>(rng, kind == EdgeKind::Luma16   ? 56
                                                  : kind == EdgeKind::Chroma ? 32
                                                                             : 33);
  // One mode is drawn for the whole buffer, so an Extreme fill makes the edge all 0, all 255 or a
  // mix.
  int mode = rng.range(0, 2);
  for (size_t i = 0; i < e.count; i++) e[i] = random_pixel(rng, fill, mode);
  // Each layout also keeps a copy of a sample at a second position (edge[7] beside the corner, for
  // example). Making each pair equal means a kernel that reads either position sees the same
  // value.
  if (kind == EdgeKind::Luma16) e[31] = e[7];
  if (kind == EdgeKind::Chroma) e[23] = e[7];
  if (kind == EdgeKind::Filtered8x8) {
    e[6] = e[7];
    e[32] = e[31];
  }
  return e;
}

// Bytes [lo, hi) of an edge that a kernel may read: the whole 16x16 and
// chroma layouts, [7..31] of the filtered 8x8 edge (its copies at [6] and
// [32] are never read).
struct Span {
  int lo, hi;
};
Span whole_edge(EdgeKind kind) {
  return kind == EdgeKind::Luma16 ? Span{0, 56} : kind == EdgeKind::Chroma ? Span{0, 32} : Span{7, 32};
}

Nb neighbours_of(EdgeKind kind, const uint8_t *edge) {
  return kind == EdgeKind::Luma16   ? from_edge(edge, 16)
         : kind == EdgeKind::Chroma ? from_edge(edge, 8)
                                    : from_filtered_edge(edge);
}

void ref_pred(EdgeKind kind, const Nb &nb, int index, uint8_t *pred) {
  if (kind == EdgeKind::Luma16)
    ref_pred_16x16(nb, index, pred);
  else if (kind == EdgeKind::Chroma)
    ref_pred_chroma(nb, index, pred);
  else
    ref_pred_nxn(nb, 8, index, pred);
}

template <typename Get>
SlotEntry pred_slot(std::string name, Get get, EdgeKind kind, int index) {
  // Chroma and the filtered 8x8 edge both predict 8x8 blocks.
  int n = kind == EdgeKind::Luma16 ? 16 : 8;
  SlotEntry e;
  e.name = name;
  // field gives the slot's address inside the table, which slot_filled inspects.
  e.field = [get](const DspFunctions &t) -> const void * { return &get(t); };
  e.make = [=](const DspFunctions &t, Rng &rng, Fill fill) {
    struct State {
      Guarded<uint8_t> edge, expect, got;
      Side side = Side::After;
    };
    // The state is shared between the kernel and check closures, so it outlives make. check then
    // sees the output the kernel wrote.
    auto st = std::make_shared<State>();
    st->edge = make_edge(rng, kind, fill);
    st->expect = make_guarded<uint8_t>(rng, n * n);
    // expect and got start as identical random copies, canaries included. After the reference
    // fills expect, any kernel write outside the n x n block shows up as a difference.
    st->got = st->expect;
    st->side = random_side(rng);
    IntraPredFn fn = get(t);
    const Span span = whole_edge(kind);
    return Trial{[st, fn, span] {
                   // The whole edge allowance is laid against a guard page on the random side, so
                   // a read past either end of the layout faults.
                   with_guard_page(st->edge.data(), span.lo, span.hi, st->side,
                                   [&](uint8_t *edge) { fn(edge, st->got.data()); });
                 },
                 [st, kind, index] {
                   ref_pred(kind, neighbours_of(kind, st->edge.data()), index, st->expect.data());
                   return diff_guarded(st->expect, st->got);
                 }};
  };
  return e;
}

struct LeftTop {
  Guarded<uint8_t> left, top;  // top.data() is top[-1]
};
LeftTop make_left_top(Rng &rng, int n, Fill fill) {
  // left holds n samples. top holds 2n + 1: the corner, then 2n top and top-right samples.
  LeftTop lt{make_guarded<uint8_t>(rng, n), make_guarded<uint8_t>(rng, 2 * n + 1)};
  int mode = rng.range(0, 2);
  for (int i = 0; i < n; i++) lt.left[i] = random_pixel(rng, fill, mode);
  for (int i = 0; i < 2 * n + 1; i++) lt.top[i] = random_pixel(rng, fill, mode);
  return lt;
}

SlotEntry pred4x4_slot(int index) {
  SlotEntry e;
  e.name = std::string("intra_pred_4x4_") + kNxNModeNames[index];
  e.field = [index](const DspFunctions &t) -> const void * { return &t.intra_pred_4x4[index]; };
  e.make = [=](const DspFunctions &t, Rng &rng, Fill fill) {
    struct State {
      LeftTop lt;
      Guarded<uint8_t> expect, got;
      Side side = Side::After;
      // guard_top chooses which of the two inputs sits against the guard page; the other is read
      // in place.
      bool guard_top = false;
    };
    auto st = std::make_shared<State>();
    st->lt = make_left_top(rng, 4, fill);
    st->expect = make_guarded<uint8_t>(rng, 16);
    st->got = st->expect;
    st->side = random_side(rng);
    st->guard_top = rng.coin();
    IntraPred4x4Fn fn = t.intra_pred_4x4[index];
    // Every 4x4 kernel may read left[0..3] and top[-1..7], nothing else.
    return Trial{[st, fn] {
                   // top is moved one past the corner so that top[-1] addresses the corner sample.
                   uint8_t *left = st->lt.left.data(), *top = st->lt.top.data() + 1;
                   if (st->guard_top)
                     with_guard_page(top, -1, 8, st->side, [&](uint8_t *t) { fn(left, t, st->got.data()); });
                   else
                     with_guard_page(left, 0, 4, st->side, [&](uint8_t *l) { fn(l, top, st->got.data()); });
                 },
                 [st, index] {
                   ref_pred_nxn(from_left_top(st->lt.left.data(), st->lt.top.data() + 1, 4), 4, index,
                                st->expect.data());
                   return diff_guarded(st->expect, st->got);
                 }};
  };
  return e;
}

// Combined kernels: the SAD of the source against each listed prediction.
// The kernels read the edge samples of their modes (span) and the n bytes
// of each source row.
template <typename Get>
SlotEntry sad_modes_slot(std::string name, Get get, EdgeKind kind, std::vector<int> modes, int fenc_stride,
                         Span span) {
  int n = kind == EdgeKind::Luma16 ? 16 : 8;
  SlotEntry e;
  e.name = name;
  e.field = [get](const DspFunctions &t) -> const void * { return &get(t); };
  e.make = [=](const DspFunctions &t, Rng &rng, Fill fill) {
    struct State {
      Guarded<uint8_t> edge;
      Area fenc;
      // Scores get an origin that is a multiple of 4 entries into the buffer, plus one int32 per
      // listed mode.
      Guarded<int32_t> expect, got;
      Side side = Side::After;
      bool guard_edge = false;
    };
    auto st = std::make_shared<State>();
    st->edge = make_edge(rng, kind, fill);
    // A fixed fenc_stride is passed to make_area; a stride of 0 would pick a random one. The
    // source has no margin.
    st->fenc = make_area(rng, n, n, 0, fill, fenc_stride);
    st->expect = make_guarded<int32_t>(rng, modes.size(), 4);
    st->got = st->expect;
    st->side = random_side(rng);
    st->guard_edge = rng.coin();
    IntraSadMultiFn fn = get(t);
    return Trial{[st, fn, span, n] {
                   // Only one input is guarded per trial. The source area is guarded over exactly
                   // its n x n block.
                   if (st->guard_edge)
                     with_guard_page(st->edge.data(), span.lo, span.hi, st->side,
                                     [&](uint8_t *edge) { fn(edge, st->fenc.at(), st->got.data()); });
                   else
                     with_guard_page(st->fenc, 0, 0, n - 1, n - 1, st->side,
                                     [&](uint8_t *fenc) { fn(st->edge.data(), fenc, st->got.data()); });
                 },
                 [st, kind, modes, n] {
                   Nb nb = neighbours_of(kind, st->edge.data());
                   for (size_t i = 0; i < modes.size(); i++) {
                     uint8_t pred[256];
                     ref_pred(kind, nb, modes[i], pred);
                     // Each expected score is the SAD between the source block and the reference
                     // prediction packed at stride n.
                     st->expect[i] = ref_sad(st->fenc.at(), st->fenc.stride, pred, n, n, n);
                   }
                   return diff_guarded(st->expect, st->got);
                 }};
  };
  return e;
}

// The edge bytes each 16x16 cost may read: the top row, the left column,
// both, or none (DC-128).
const int kSatd16x16EdgeReach[7][2] = {{32, 48}, {8, 24}, {8, 48}, {0, 0}, {8, 24}, {32, 48}, {0, 0}};

SlotEntry satd16_slot(int index) {
  SlotEntry e;
  e.name = std::string("intra_satd_16x16_") + k16x16ModeNames[index];
  e.field = [index](const DspFunctions &t) -> const void * { return &t.intra_satd_16x16[index]; };
  e.make = [=](const DspFunctions &t, Rng &rng, Fill fill) {
    struct State {
      Guarded<uint8_t> edge;
      Area fenc;
      int which = 0;
      Side side;
      int got = 0;
    };
    auto st = std::make_shared<State>();
    st->edge = make_edge(rng, EdgeKind::Luma16, fill);
    st->fenc = make_area(rng, 16, 16, 0, fill);
    // which picks the guarded input: 0 is the source block, 1 the edge.
    st->which = rng.range(0, 1);
    st->side = random_side(rng);
    IntraSatd16x16Fn fn = t.intra_satd_16x16[index];
    return Trial{[st, fn, index] {
                   // with_guarded_input swaps only the chosen entry of this array for its
                   // guard-page copy, so p[0] is the source and p[1] the edge.
                   const Reach in[2] = {reach(st->fenc, 0, 0, 15, 15),
                                        {st->edge.data(), kSatd16x16EdgeReach[index][0], kSatd16x16EdgeReach[index][1]}};
                   with_guarded_input(in, st->which, st->side,
                                      [&](uint8_t *const *p) { st->got = fn(p[0], st->fenc.stride, p[1]); });
                 },
                 [st, index] {
                   uint8_t pred[256];
                   ref_pred_16x16(from_edge(st->edge.data(), 16), index, pred);
                   // The result is a single return value, compared with the SATD of the source
                   // against the reference prediction.
                   return diff_value(ref_satd(st->fenc.at(), st->fenc.stride, pred, 16, 16, 16), st->got);
                 }};
  };
  return e;
}

// Combined kernels on left and top neighbours: the SATD of the source
// against each of the first `modes` predictions of an n x n block (chroma
// for n 8, Intra_4x4 for n 4).
template <typename Fn, typename Get>
SlotEntry satd_modes_slot(std::string name, Get get, int n, int modes, int fenc_stride) {
  SlotEntry e;
  e.name = name;
  e.field = [get](const DspFunctions &t) -> const void * { return &get(t); };
  e.make = [=](const DspFunctions &t, Rng &rng, Fill fill) {
    struct State {
      LeftTop lt;
      Area fenc;
      int which = 0;
      Side side;
      Guarded<int32_t> expect, got;
    };
    auto st = std::make_shared<State>();
    st->lt = make_left_top(rng, n, fill);
    st->fenc = make_area(rng, n, n, 0, fill, fenc_stride);
    // which picks one of the three inputs to guard: the source, the left column or the top row.
    st->which = rng.range(0, 2);
    st->side = random_side(rng);
    st->expect = make_guarded<int32_t>(rng, modes);
    st->got = st->expect;
    Fn fn = get(t);
    // Both read top[0..7]; the 4x4 costs may also read the seven bytes before
    // the top-left sample.
    return Trial{[st, fn, n] {
                   const Reach in[3] = {reach(st->fenc, 0, 0, n - 1, n - 1),
                                        {st->lt.left.data(), 0, n},
                                        {st->lt.top.data() + 1, n == 4 ? -8 : 0, 8}};
                   with_guarded_input(in, st->which, st->side, [&](uint8_t *const *p) {
                     // Only the chroma kernel takes the source stride, and its trials use a random
                     // one. The 4x4 kernel's source sits at stride 16.
                     if constexpr (std::is_same_v<Fn, IntraSatdX3ChromaFn>)
                       fn(p[1], p[2], p[0], st->fenc.stride, st->got.data());
                     else
                       fn(p[1], p[2], p[0], st->got.data());
                   });
                 },
                 [st, n, modes] {
                   Nb nb = from_left_top(st->lt.left.data(), st->lt.top.data() + 1, n);
                   // The first `modes` predictions in table order are scored. For chroma that is
                   // DC, H and V; for 4x4 it is the nine directional modes.
                   for (int m = 0; m < modes; m++) {
                     uint8_t pred[64];
                     if (n == 8)
                       ref_pred_chroma(nb, m, pred);
                     else
                       ref_pred_nxn(nb, 4, m, pred);
                     st->expect[m] = ref_satd(st->fenc.at(), st->fenc.stride, pred, n, n, n);
                   }
                   return diff_guarded(st->expect, st->got);
                 }};
  };
  return e;
}

// The reference-sample filter of Intra_8x8 prediction, laid out as the
// filtered edge; the top-left sample is filtered as if both of its
// neighbours exist, whatever the availability says.
void ref_filter_edge(const uint8_t *left, const uint8_t *top_in, int avail, int want, uint8_t *out) {
  int p_top[17];  // p(x, -1) for x = -1 .. 15, unavailable top-right replaced
  // Without avail bit 4, top-right samples 8..15 repeat top_in[7]. Of the avail bits, only 4 and 8
  // change the reference's output.
  for (int x = -1; x < 16; x++) p_top[x + 1] = (x >= 8 && !(avail & 4)) ? top_in[7] : top_in[x];
  auto T = [&](int x) { return p_top[x + 1]; };
  auto L = [&](int y) { return y < 0 ? T(-1) : (int)left[y]; };
  bool corner = avail & 8;
  // With want bit 1, the left part is built. Its first sample uses three taps when the corner
  // exists and (3 * L(0) + L(1) + 2) >> 2 otherwise. For L(0) 100 and L(1) 104 without the corner,
  // that gives 101.
  if (want & 1) {
    int fl[8];
    fl[0] = corner ? (L(-1) + 2 * L(0) + L(1) + 2) >> 2 : (3 * L(0) + L(1) + 2) >> 2;
    for (int y = 1; y < 7; y++) fl[y] = (L(y - 1) + 2 * L(y) + L(y + 1) + 2) >> 2;
    fl[7] = (L(6) + 3 * L(7) + 2) >> 2;
    // Filtered left samples are stored bottom-up, fl[0] at out[14] and fl[7] at out[7], and out[6]
    // then copies out[7].
    for (int y = 0; y < 8; y++) out[14 - y] = (uint8_t)fl[y];
    out[6] = out[7];
    out[15] = (uint8_t)((T(0) + 2 * T(-1) + L(0) + 2) >> 2);
  }
  // With want bit 2, the top part is built. Without avail bit 4, ft[8..15] all come out as
  // top_in[7].
  if (want & 2) {
    int ft[16];
    ft[0] = corner ? (T(-1) + 2 * T(0) + T(1) + 2) >> 2 : (3 * T(0) + T(1) + 2) >> 2;
    for (int x = 1; x < 15; x++) ft[x] = (T(x - 1) + 2 * T(x) + T(x + 1) + 2) >> 2;
    ft[15] = (T(14) + 3 * T(15) + 2) >> 2;
    // Want bit 4 adds the eight filtered top-right samples and the copy at out[32]; without it
    // only out[16..23] are written.
    int count = (want & 4) ? 16 : 8;
    for (int x = 0; x < count; x++) out[16 + x] = (uint8_t)ft[x];
    if (want & 4) out[32] = out[31];
  }
}

SlotEntry filter_edge_slot() {
  SlotEntry e;
  e.name = "intra_8x8_filter_edge";
  e.field = [](const DspFunctions &t) -> const void * { return &t.intra_8x8_filter_edge; };
  e.make = [](const DspFunctions &t, Rng &rng, Fill fill) {
    struct State {
      LeftTop lt;
      int avail = 0, want = 0;
      Guarded<uint8_t> expect, got;
      Side side = Side::After;
      bool guard_top = false;
    };
    auto st = std::make_shared<State>();
    st->lt = make_left_top(rng, 8, fill);
    // Every combination of the four avail bits and the three want bits is reachable.
    st->avail = rng.range(0, 15);
    st->want = rng.range(0, 7);
    // The output buffer covers out[0..32]. Bytes the requested parts do not write stay equal in
    // both copies unless the kernel writes them.
    st->expect = make_guarded<uint8_t>(rng, 33);
    st->got = st->expect;
    st->side = random_side(rng);
    st->guard_top = rng.coin();
    IntraFilterEdgeFn fn = t.intra_8x8_filter_edge;
    // Building the left part may read left[0..15] and top[-1..14], the top
    // part top[-1..15]; with neither, nothing.
    return Trial{
        [st, fn] {
          uint8_t *left = st->lt.left.data(), *top = st->lt.top.data() + 1;
          auto call = [&](uint8_t *l, uint8_t *t) { fn(l, t, st->avail, st->want, st->got.data()); };
          if (st->guard_top) {
            // The top allowance is top[-1..15] for the top part and top[-1..14] for the left part
            // alone. With neither part it is the empty range [-1, -1).
            const int end = (st->want & 2) ? 16 : (st->want & 1) ? 15 : -1;
            with_guard_page(top, -1, end, st->side, [&](uint8_t *t) { call(left, t); });
          } else {
            // When the left part is not wanted, the left allowance is empty, so any read of left
            // faults.
            with_guard_page(left, 0, (st->want & 1) ? 16 : 0, st->side, [&](uint8_t *l) { call(l, top); });
          }
        },
        [st] {
          ref_filter_edge(st->lt.left.data(), st->lt.top.data() + 1, st->avail, st->want, st->expect.data());
          std::string d = diff_guarded(st->expect, st->got);
          // On a mismatch, the message is prefixed with avail and want, since the output layout
          // depends on both.
          return d.empty()
                     ? d
                     : "avail " + std::to_string(st->avail) + " want " + std::to_string(st->want) + ": " + d;
        }};
  };
  return e;
}

}  // namespace

void add_intra_slots(std::vector<SlotEntry> &slots) {
  // The seven 16x16 predictors run on the 56-byte luma edge.
  for (int i = 0; i < 7; i++)
    slots.push_back(pred_slot(
        std::string("intra_pred_16x16_") + k16x16ModeNames[i],
        [i](const DspFunctions &t) -> const IntraPredFn & { return t.intra_pred_16x16[i]; }, EdgeKind::Luma16,
        i));
  // The twelve 8x8 predictors run on the filtered edge, so they share ref_pred_nxn with n 8.
  for (int i = 0; i < 12; i++)
    slots.push_back(pred_slot(
        std::string("intra_pred_8x8_") + kNxNModeNames[i],
        [i](const DspFunctions &t) -> const IntraPredFn & { return t.intra_pred_8x8[i]; },
        EdgeKind::Filtered8x8, i));
  for (int i = 0; i < 12; i++) slots.push_back(pred4x4_slot(i));
  // Chroma predictors use the chroma edge and the chroma mode order.
  for (int i = 0; i < 7; i++)
    slots.push_back(pred_slot(
        std::string("intra_pred_8x8c_") + kChromaModeNames[i],
        [i](const DspFunctions &t) -> const IntraPredFn & { return t.intra_pred_8x8c[i]; }, EdgeKind::Chroma,
        i));
  // The scored modes are V, H and DC. The allowance 8..48 covers the left column, the corner and
  // the top row, and the source sits at stride 16.
  slots.push_back(sad_modes_slot(
      "intra_sad_x3_16x16", [](const DspFunctions &t) -> auto & { return t.intra_sad_x3_16x16; },
      EdgeKind::Luma16, {0, 1, 2}, 16, Span{8, 48}));
  // In chroma order, modes 0, 1 and 2 are DC, H and V. This kernel's source sits at stride 8.
  slots.push_back(sad_modes_slot(
      "intra_sad_x3_8x8c", [](const DspFunctions &t) -> auto & { return t.intra_sad_x3_8x8c; },
      EdgeKind::Chroma, {0, 1, 2}, 8, Span{8, 32}));
  // This kernel adds plane. Its allowance starts at byte 7 so that it also covers the copy of the
  // corner sample.
  slots.push_back(sad_modes_slot(
      "intra_sad_x4_8x8c", [](const DspFunctions &t) -> auto & { return t.intra_sad_x4_8x8c; },
      EdgeKind::Chroma, {0, 1, 2, 3}, 16, Span{7, 32}));
  // Only H and V are scored.
  slots.push_back(sad_modes_slot(
      "intra_sad_x2_8x8c", [](const DspFunctions &t) -> auto & { return t.intra_sad_x2_8x8c; },
      EdgeKind::Chroma, {1, 2}, 16, Span{8, 32}));
  // All nine directional 8x8 modes are scored, on the filtered edge.
  slots.push_back(sad_modes_slot(
      "intra_sad_x9_8x8", [](const DspFunctions &t) -> auto & { return t.intra_sad_x9_8x8; },
      EdgeKind::Filtered8x8, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 16, Span{7, 32}));
  slots.push_back(filter_edge_slot());
  for (int i = 0; i < 7; i++) slots.push_back(satd16_slot(i));
  // A stride of 0 gives each trial a random source stride, which the chroma kernel receives as an
  // argument.
  slots.push_back(satd_modes_slot<IntraSatdX3ChromaFn>(
      "intra_satd_x3_8x8c", [](const DspFunctions &t) -> auto & { return t.intra_satd_x3_8x8c; }, 8, 3, 0));
  // The 4x4 kernel takes no stride, so its source is built at stride 16.
  slots.push_back(satd_modes_slot<IntraSatdX9Fn>(
      "intra_satd_x9_4x4", [](const DspFunctions &t) -> auto & { return t.intra_satd_x9_4x4; }, 4, 9, 16));
}

}  // namespace bench
