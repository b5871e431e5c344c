// Bench entries of the pixel metrics and copies. Each trial lays one input,
// picked at random, against an unmapped page: a kernel that reads beyond what
// its slot allows on that side faults.
#include <cstdlib>

#include "kernel_bench/harness.h"
#include "kernel_bench/references.h"

namespace bench {

using namespace oriel_ns;

// Sum of absolute differences over a w x h block whose rows lie sa and sb bytes apart; for example
// a row {10, 20} against {12, 15} adds 2 + 5 = 7. It is the reference for the plain SADs, for each
// 4x4 cell of the SAD grids, and for the multi-reference and scan slots. Unlike the helpers below,
// it sits outside the anonymous namespace.
int ref_sad(const uint8_t *a, int sa, const uint8_t *b, int sb, int w, int h) {
  int s = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) s += abs(a[y * sa + x] - b[y * sb + x]);
  return s;
}

namespace {

// Parallel tables indexed by k, the same index the kernel tables use (copy[k], sad[k] and so on);
// for example k = 4 names "8x4", with width 8 and height 4.
const char *const kSizeNames[7] = {"16x16", "16x8", "8x16", "8x8", "8x4", "4x8", "4x4"};
const int kW[7] = {16, 16, 8, 8, 8, 4, 4};
const int kH[7] = {16, 8, 16, 8, 4, 8, 4};

// The input a trial guards and the side of its page.
struct Guard {
  // Index into the trial's input array, from 0 to one less than the number of inputs.
  int which;
  Side side;
};
// Picks which input a trial guards and the side of its page; the slots pass their input count, so
// `which` always names an entry of the Reach array they build.
Guard random_guard(Rng &rng, int inputs) { return {rng.range(0, inputs - 1), random_side(rng)}; }

// Moves an area's block so that it starts on an `align`-byte boundary; the
// margins around it keep their canaries.
void align_block(Area &a, size_t align) {
  // Moves the origin forward by the distance to the next multiple of align: a block starting 20
  // bytes past a 32-byte boundary moves by 12, and one already on a boundary moves by (32 - 0) %
  // 32 = 0.
  const uintptr_t start = (uintptr_t)(a.mem.data() + a.origin);
  a.origin += (align - start % align) % align;
}

// Sum of squared differences over a w x h block. One sample adds at most 255 * 255 = 65025, so
// even 16x16 stays below 16.7 million and fits an int.
int ref_ssd(const uint8_t *a, int sa, const uint8_t *b, int sb, int w, int h) {
  int s = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      int d = a[y * sa + x] - b[y * sb + x];
      s += d * d;
    }
  return s;
}

// Sylvester Hadamard matrix of order n: entry (i, j) is (-1)^popcount(i & j).
int hadamard_entry(int i, int j) { return __builtin_popcount(i & j) & 1 ? -1 : 1; }

// Sum of |H . D . H| for the n x n difference block at (x0, y0).
long hadamard_sum(const uint8_t *a, int sa, const uint8_t *b, int sb, int n, int x0, int y0) {
  // The work arrays are fixed at 8x8, so n may be at most 8; the callers pass 4 (SATD) or 8
  // (SA8D).
  long d[8][8], hd[8][8];
  for (int y = 0; y < n; y++)
    for (int x = 0; x < n; x++) d[y][x] = a[(y0 + y) * sa + x0 + x] - b[(y0 + y) * sb + x0 + x];
  // First product hd = H . D: each hd[i][j] is row i of the ±1 matrix against column j of the
  // differences.
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      hd[i][j] = 0;
      for (int k = 0; k < n; k++) hd[i][j] += hadamard_entry(i, k) * d[k][j];
    }
  // Second product (H . D) . H, summed in absolute value and left unnormalised. A 4x4 block with a
  // difference of 1 everywhere gives 16 only at (0, 0) and 0 elsewhere, so the sum is 16.
  long sum = 0;
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      long t = 0;
      for (int k = 0; k < n; k++) t += hd[i][k] * hadamard_entry(k, j);
      sum += labs(t);
    }
  return sum;
}

// Tiles an n x n area with 8x8 Hadamard sums, using n for both width and height, and returns a
// quarter of their total rounded to nearest. An 8x8 block with a difference of 1 everywhere gives
// 64 before scaling and (64 + 2) >> 2 = 16 after.
int ref_sa8d(const uint8_t *a, int sa, const uint8_t *b, int sb, int n) {
  long sum = 0;
  for (int y = 0; y < n; y += 8)
    for (int x = 0; x < n; x += 8) sum += hadamard_sum(a, sa, b, sb, 8, x, y);
  // Adding 2 before the shift rounds to nearest: 65 gives 16, 66 gives 17.
  return (int)((sum + 2) >> 2);
}

using CmpRef = int (*)(const uint8_t *, int, const uint8_t *, int, int, int);

// A two-block comparison; fixed strides of 0 mean random ones.
template <typename Get>
SlotEntry cmp_slot(std::string name, Get get, int w, int h, CmpRef ref, int stride1 = 0, int stride2 = 0) {
  // Every slot builder returns the same shape: a name, `field` (the address of the table entry
  // under test) and `make`. For each trial, `make` builds shared state, a run closure that calls
  // the kernel, and a check closure that recomputes the answer and returns an empty string on a
  // match.
  SlotEntry e;
  e.name = name;
  e.field = [get](const DspFunctions &t) -> const void * { return &get(t); };
  e.make = [=](const DspFunctions &t, Rng &rng, Fill fill) {
    struct State {
      Area a, b;
      Guard guard;
      int got = 0;
    };
    auto st = std::make_shared<State>();
    st->a = make_area(rng, w, h, 0, fill, stride1);
    st->b = make_area(rng, w, h, 0, fill, stride2);
    // One of the two blocks is guarded, on a random side.
    st->guard = random_guard(rng, 2);
    // The kernel pointer is read from the table when the trial is made, so the run closure holds
    // no reference to the table.
    PixelCmpFn fn = get(t);
    return Trial{[st, fn, w, h] {
                   // Each input may be read only over its own w x h block; any read outside it on
                   // the guarded side reaches the unmapped page.
                   const Reach in[2] = {reach(st->a, 0, 0, w - 1, h - 1), reach(st->b, 0, 0, w - 1, h - 1)};
                   // The callback receives one pointer per input, with the guarded one laid
                   // against the unmapped page, and passes each area's own stride.
                   with_guarded_input(in, st->guard.which, st->guard.side, [&](uint8_t *const *p) {
                     st->got = fn(p[0], st->a.stride, p[1], st->b.stride);
                   });
                 },
                 [st, ref, w, h] {
                   // The reference reads both areas at their own origins, so a mismatch shows as
                   // the expected value against the kernel's.
                   return diff_value(ref(st->a.at(), st->a.stride, st->b.at(), st->b.stride, w, h), st->got);
                 }};
  };
  return e;
}

// Sets expect to value(x, y) of each 4x4 block at (x, y), rows out_stride
// apart, and compares a grid kernel's array and result with them.
template <typename Value>
std::string diff_grid(Guarded<uint16_t> &expect, Guarded<uint16_t> &got, int out_stride, int result, int w, int h,
                      Value value) {
  // Cell (x, y) goes to index y / 4 * out_stride + x / 4; with out_stride 6, the cell at (8, 4)
  // lands at 1 * 6 + 2 = 8. Entries past w / 4 in each row keep the value they share with got, so
  // a kernel that writes them fails the array comparison.
  long sum = 0;
  for (int y = 0; y < h; y += 4)
    for (int x = 0; x < w; x += 4) {
      const int v = value(x, y);
      expect[size_t(y / 4 * out_stride + x / 4)] = static_cast<uint16_t>(v);
      sum += v;
    }
  std::string d = diff_guarded(expect, got);
  // An array mismatch is reported before the sum; the sum is checked only once every cell matches.
  return d.empty() ? diff_value(sum, result) : d;
}

// Per-4x4 metrics: each 4x4 block's value (ref over 4x4) in a guarded
// array in raster order at a random row stride, and their sum as the result.
template <typename Get>
SlotEntry grid_slot(std::string name, Get get, int w, int h, CmpRef ref) {
  SlotEntry e;
  e.name = name;
  e.field = [get](const DspFunctions &t) -> const void * { return &get(t); };
  e.make = [=](const DspFunctions &t, Rng &rng, Fill fill) {
    struct State {
      Area a, b;
      Guard guard;
      Guarded<uint16_t> expect, got;
      int out_stride = 0, result = 0;
    };
    auto st = std::make_shared<State>();
    st->a = make_area(rng, w, h, 0, fill);
    st->b = make_area(rng, w, h, 0, fill);
    st->guard = random_guard(rng, 2);
    // At least w / 4 entries per row, plus 0 to 4 spare ones that must stay untouched.
    st->out_stride = w / 4 + rng.range(0, 4);
    // One output row per four pixel rows: 8x4 gives h / 4 = 1 row of out_stride entries, so 2 to 6
    // entries in all.
    st->expect = make_guarded<uint16_t>(rng, size_t(st->out_stride * (h / 4)));
    // got starts as a copy of expect, so any entry the kernel leaves alone compares equal.
    st->got = st->expect;
    PixelGridFn fn = get(t);
    return Trial{[st, fn, w, h] {
                   const Reach in[2] = {reach(st->a, 0, 0, w - 1, h - 1), reach(st->b, 0, 0, w - 1, h - 1)};
                   with_guarded_input(in, st->guard.which, st->guard.side, [&](uint8_t *const *p) {
                     st->result = fn(p[0], st->a.stride, p[1], st->b.stride, st->got.data(), st->out_stride);
                   });
                 },
                 [st, ref, w, h] {
                   return diff_grid(st->expect, st->got, st->out_stride, st->result, w, h, [&](int x, int y) {
                     // Each cell is the reference metric over the 4x4 block at its own offset in
                     // both areas.
                     return ref(st->a.at(x, y), st->a.stride, st->b.at(x, y), st->b.stride, 4, 4);
                   });
                 }};
  };
  return e;
}

// The same between a stride-16 source and the rounded average of two
// references that share one stride.
template <typename Get>
SlotEntry avg_grid_slot(std::string name, Get get, int w, int h) {
  SlotEntry e;
  e.name = name;
  e.field = [get](const DspFunctions &t) -> const void * { return &get(t); };
  e.make = [=](const DspFunctions &t, Rng &rng, Fill fill) {
    struct State {
      Area fenc, ref[2];
      Guard guard;
      Guarded<uint16_t> expect, got;
      int out_stride = 0, result = 0;
    };
    auto st = std::make_shared<State>();
    // The kernel takes no source stride, so the source is fixed at stride 16.
    st->fenc = make_area(rng, w, h, 0, fill, 16);
    // The two references share one random stride, because the kernel takes a single stride for
    // both.
    const int stride = w + rng.range(0, 40);
    for (Area &r : st->ref) r = make_area(rng, w, h, 0, fill, stride);
    // Three inputs can be guarded: the source and either reference.
    st->guard = random_guard(rng, 3);
    st->out_stride = w / 4 + rng.range(0, 4);
    st->expect = make_guarded<uint16_t>(rng, size_t(st->out_stride * (h / 4)));
    st->got = st->expect;
    SatdAvgGridFn fn = get(t);
    return Trial{[st, fn, w, h] {
                   Reach in[3] = {reach(st->fenc, 0, 0, w - 1, h - 1)};
                   for (int i = 0; i < 2; i++) in[i + 1] = reach(st->ref[i], 0, 0, w - 1, h - 1);
                   with_guarded_input(in, st->guard.which, st->guard.side, [&](uint8_t *const *p) {
                     st->result = fn(p[0], p[1], p[2], st->ref[0].stride, st->got.data(), st->out_stride);
                   });
                 },
                 [st, w, h] {
                   // The predictor is rebuilt packed, w bytes per row, as the rounded average (a +
                   // b + 1) >> 1; for example 3 and 6 give 5.
                   std::vector<uint8_t> pred(size_t(w * h));
                   for (int y = 0; y < h; y++)
                     for (int x = 0; x < w; x++)
                       pred[size_t(y * w + x)] = uint8_t((*st->ref[0].at(x, y) + *st->ref[1].at(x, y) + 1) >> 1);
                   return diff_grid(st->expect, st->got, st->out_stride, st->result, w, h, [&](int x, int y) {
                     // Each cell is the 4x4 SATD of the source against the rebuilt predictor at
                     // the same offset.
                     return ref_satd(st->fenc.at(x, y), 16, &pred[size_t(y * w + x)], w, 4, 4);
                   });
                 }};
  };
  return e;
}

// A w x h block copy. With packed set, source and destination both use stride w; otherwise the
// strides are random (0 asks make_area for one).
template <typename Get>
SlotEntry copy_slot(std::string name, Get get, int w, int h, bool packed) {
  SlotEntry e;
  e.name = name;
  e.field = [get](const DspFunctions &t) -> const void * { return &get(t); };
  e.make = [=](const DspFunctions &t, Rng &rng, Fill fill) {
    struct State {
      Area src, expect, got;
      Side side;
    };
    auto st = std::make_shared<State>();
    // The destination is made with the same rule at the line below, so a packed kernel sees stride
    // w on both sides.
    st->src = make_area(rng, w, h, 0, fill, packed ? w : 0);
    // Callers of the 16x16 and 8x8 packed copies pass a source on a 32-byte
    // boundary; the guard page keeps it there. The others copy from the
    // caller's planes too, which may lie bottom-up.
    if (packed)
      align_block(st->src, 32);
    else if (rng.coin())
      turn_bottom_up(st->src);
    // The destination starts as random bytes, and got is a copy of it, so the comparison catches
    // bytes that were written but not copied.
    st->expect = make_area(rng, w, h, 0, Fill::Random, packed ? w : 0);
    st->got = st->expect;
    st->side = random_side(rng);
    PixelCopyFn fn = get(t);
    return Trial{[st, fn, w, h] {
                   const Reach in[1] = {reach(st->src, 0, 0, w - 1, h - 1)};
                   // The copy has a single input, so the source is always the guarded one.
                   with_guarded_input(in, 0, st->side, [&](uint8_t *const *p) {
                     fn(st->got.at(), st->got.stride, p[0], st->src.stride);
                   });
                 },
                 [st, w, h] {
                   // Expected result: the destination with its block replaced by the source's
                   // block, byte for byte.
                   for (int y = 0; y < h; y++)
                     for (int x = 0; x < w; x++) *st->expect.at(x, y) = *st->src.at(x, y);
                   return diff_area(st->expect, st->got);
                 }};
  };
  return e;
}

// Multi-reference SADs: N references sharing one stride, the source at
// fenc_stride; scores land in a guarded array of 4 (x3 must leave the 4th).
template <int N, typename Fn, typename Get>
SlotEntry sad_multi_slot(std::string name, Get get, int w, int h, int fenc_stride) {
  // N references are scored against one source, with their SADs written to out[0..N-1].
  SlotEntry e;
  e.name = name;
  e.field = [get](const DspFunctions &t) -> const void * { return &get(t); };
  e.make = [=](const DspFunctions &t, Rng &rng, Fill fill) {
    struct State {
      Area fenc, ref[N];
      Guard guard;
      Guarded<int32_t> expect, got;
    };
    auto st = std::make_shared<State>();
    // The kernel receives no source stride, so the source is laid out at the fixed fenc_stride its
    // callers assume: 16, or 8 for the packed variants.
    st->fenc = make_area(rng, w, h, 0, fill, fenc_stride);
    const int stride = w + rng.range(0, 40);
    for (Area &r : st->ref) r = make_area(rng, w, h, 0, fill, stride);
    // N + 1 inputs: index 0 is the source, and i + 1 is reference i.
    st->guard = random_guard(rng, N + 1);
    st->expect = make_guarded<int32_t>(rng, 4, 4);
    st->got = st->expect;
    Fn fn = get(t);
    return Trial{[st, fn, w, h] {
                   Reach in[N + 1] = {reach(st->fenc, 0, 0, w - 1, h - 1)};
                   for (int i = 0; i < N; i++) in[i + 1] = reach(st->ref[i], 0, 0, w - 1, h - 1);
                   with_guarded_input(in, st->guard.which, st->guard.side, [&](uint8_t *const *p) {
                     // The call is chosen at compile time; p[4] exists only when N is 4.
                     if constexpr (N == 4)
                       fn(p[0], p[1], p[2], p[3], p[4], st->ref[0].stride, st->got.data());
                     else
                       fn(p[0], p[1], p[2], p[3], st->ref[0].stride, st->got.data());
                   });
                 },
                 [st, w, h] {
                   // Only the first N scores are set, so for N = 3 the fourth keeps its initial
                   // value and the kernel's copy must still match it.
                   for (int i = 0; i < N; i++)
                     st->expect[i] =
                         ref_sad(st->fenc.at(), st->fenc.stride, st->ref[i].at(), st->ref[i].stride, w, h);
                   return diff_guarded(st->expect, st->got);
                 }};
  };
  return e;
}

// Eight SADs of an 8x8 source block, or sixteen, against the reference shifted right by a run of
// column displacements.
template <int N, typename Get>
SlotEntry hscan_slot(std::string name, Get get) {
  SlotEntry e;
  e.name = name;
  e.field = [get](const DspFunctions &t) -> const void * { return &get(t); };
  e.make = [=](const DspFunctions &t, Rng &rng, Fill fill) {
    struct State {
      Area fenc, ref;
      Guard guard;
      Guarded<uint16_t> expect, got;
    };
    auto st = std::make_shared<State>();
    // The source is fixed at stride 16, because the kernel takes only the reference stride.
    st->fenc = make_area(rng, 8, 8, 0, fill, 16);
    // The reference is wide enough for the last displacement plus eight columns: 7 + 8 = 15 for
    // eight scores, 23 + 8 = 31 for sixteen.
    st->ref = make_area(rng, N == 8 ? 15 : 31, 8, 0, fill);
    st->guard = random_guard(rng, 2);
    st->expect = make_guarded<uint16_t>(rng, N);
    st->got = st->expect;
    SadHscanFn fn = get(t);
    // The 8-displacement scan may read 16 bytes of every source and
    // reference row, the 16-sum scan 32 bytes of every reference row.
    return Trial{[st, fn] {
                   const Reach in[2] = {reach(st->fenc, 0, 0, N == 8 ? 15 : 7, 7),
                                        reach(st->ref, 0, 0, N == 8 ? 15 : 31, 7)};
                   with_guarded_input(in, st->guard.which, st->guard.side, [&](uint8_t *const *p) {
                     fn(p[0], p[1], st->ref.stride, st->got.data());
                   });
                 },
                 [st] {
                   for (int i = 0; i < N; i++) {
                     // Displacements 0 to 7, then 16 to 23 for the second half; for example i = 10
                     // maps to 18.
                     int d = i < 8 ? i : 16 + (i - 8);
                     st->expect[i] =
                         (uint16_t)ref_sad(st->fenc.at(), 16, st->ref.at() + d, st->ref.stride, 8, 8);
                   }
                   return diff_guarded(st->expect, st->got);
                 }};
  };
  return e;
}

// Kernels over a U and a V pair: (a_u, a_v, b_u, b_v[, stride]). The b
// blocks may be read over reach_b bytes of each row.
template <typename Get, typename Call>
SlotEntry chroma_pair_slot(std::string name, Get get, int n, int stride_a, int stride_b, CmpRef ref,
                           Call call, int reach_b = 0) {
  SlotEntry e;
  e.name = name;
  e.field = [get](const DspFunctions &t) -> const void * { return &get(t); };
  e.make = [=](const DspFunctions &t, Rng &rng, Fill fill) {
    struct State {
      Area au, av, bu, bv;
      Guard guard;
      int got = 0;
    };
    auto st = std::make_shared<State>();
    // Both a blocks use the fixed stride_a; the b blocks share one stride, fixed by stride_b or
    // random from n to n + 40 when it is 0.
    st->au = make_area(rng, n, n, 0, fill, stride_a);
    st->av = make_area(rng, n, n, 0, fill, stride_a);
    int sb = stride_b ? stride_b : n + rng.range(0, 40);
    st->bu = make_area(rng, n, n, 0, fill, sb);
    st->bv = make_area(rng, n, n, 0, fill, sb);
    // Four inputs, in the kernel's argument order: a_u, a_v, b_u, b_v.
    st->guard = random_guard(rng, 4);
    auto fn = get(t);
    // wb widens the allowed reach of the b rows only; ssd_chroma_4x4 uses 8, so reads up to byte 7
    // of each row do not fault.
    const int wb = reach_b ? reach_b : n;
    return Trial{[st, fn, call, n, wb] {
                   const Reach in[4] = {reach(st->au, 0, 0, n - 1, n - 1), reach(st->av, 0, 0, n - 1, n - 1),
                                        reach(st->bu, 0, 0, wb - 1, n - 1), reach(st->bv, 0, 0, wb - 1, n - 1)};
                   with_guarded_input(in, st->guard.which, st->guard.side, [&](uint8_t *const *p) {
                     // `call` adapts the kernel's signature, so one slot serves kernels with and
                     // without a stride argument.
                     st->got = call(fn, p[0], p[1], p[2], p[3], st->bu.stride);
                   });
                 },
                 [st, ref, n] {
                   // The expected value is the metric over U plus the metric over V.
                   int expect = ref(st->au.at(), st->au.stride, st->bu.at(), st->bu.stride, n, n) +
                                ref(st->av.at(), st->av.stride, st->bv.at(), st->bv.stride, n, n);
                   return diff_value(expect, st->got);
                 }};
  };
  return e;
}

// The block's mean (MeanFn) or its mean absolute deviation from a given
// mean (MadFn), both rounded down: the mean is the deviation from 0.
template <typename Fn, typename Get>
SlotEntry average_slot(std::string name, Get get, int n) {
  SlotEntry e;
  e.name = name;
  e.field = [get](const DspFunctions &t) -> const void * { return &get(t); };
  e.make = [=](const DspFunctions &t, Rng &rng, Fill fill) {
    struct State {
      Area pix;
      Side side;
      int mean = 0, got = 0;
    };
    auto st = std::make_shared<State>();
    // The kernel takes no stride, so the block is fixed at stride 16.
    st->pix = make_area(rng, n, n, 0, fill, 16);
    st->side = random_side(rng);
    Fn fn = get(t);
    // Only the deviation kernel gets a random mean; for MeanFn it stays 0, so the check's sum of
    // |pixel - 0| over n * n is the floor of the mean.
    if constexpr (std::is_same_v<Fn, MadFn>) st->mean = rng.range(0, 255);
    return Trial{[st, fn, n] {
                   const Reach in[1] = {reach(st->pix, 0, 0, n - 1, n - 1)};
                   with_guarded_input(in, 0, st->side, [&](uint8_t *const *p) {
                     if constexpr (std::is_same_v<Fn, MadFn>)
                       st->got = fn(p[0], st->mean);
                     else
                       st->got = fn(p[0]);
                   });
                 },
                 [st, n] {
                   long sum = 0;
                   for (int y = 0; y < n; y++)
                     for (int x = 0; x < n; x++) sum += abs(*st->pix.at(x, y) - st->mean);
                   // The sum is never negative, so the division rounds down: an 8x8 block summing
                   // to 1000 gives 1000 / 64 = 15.
                   return diff_value(sum / (n * n), st->got);
                 }};
  };
  return e;
}

// Copies that also hand back the right column (and bottom row).
template <typename Get>
SlotEntry save_edges_slot(std::string name, Get get, int n, bool to_stride16) {
  SlotEntry e;
  e.name = name;
  e.field = [get](const DspFunctions &t) -> const void * { return &get(t); };
  e.make = [=](const DspFunctions &t, Rng &rng, Fill fill) {
    struct State {
      Area src, expect, got;
      Side side;
      Guarded<uint8_t> right_e, right_g, bottom_e, bottom_g;
    };
    auto st = std::make_shared<State>();
    // The source has a random stride; the destination is fixed at stride 16 when the kernel takes
    // no destination stride.
    st->src = make_area(rng, n, n, 0, fill);
    st->side = random_side(rng);
    st->expect = make_area(rng, n, n, 0, Fill::Random, to_stride16 ? 16 : 0);
    st->got = st->expect;
    // The right column and bottom row go to guarded n-byte arrays. Each starts equal to its
    // expected copy, so unwritten entries compare equal.
    st->right_e = make_guarded<uint8_t>(rng, n);
    st->right_g = st->right_e;
    st->bottom_e = make_guarded<uint8_t>(rng, n);
    st->bottom_g = st->bottom_e;
    auto fn = get(t);
    return Trial{[st, fn, n] {
                   const Reach in[1] = {reach(st->src, 0, 0, n - 1, n - 1)};
                   with_guarded_input(in, 0, st->side, [&](uint8_t *const *p) {
                     // The stride-16 copy receives neither a destination stride nor a bottom-row
                     // buffer.
                     if constexpr (std::is_same_v<decltype(fn), CopyToStride16Fn>)
                       fn(st->got.at(), p[0], st->src.stride, st->right_g.data());
                     else
                       fn(st->got.at(), st->got.stride, p[0], st->src.stride, st->right_g.data(),
                          st->bottom_g.data());
                   });
                 },
                 [st, n, to_stride16] {
                   for (int y = 0; y < n; y++) {
                     for (int x = 0; x < n; x++) *st->expect.at(x, y) = *st->src.at(x, y);
                     // right[y] is the source's last column at row y, and bottom[y] is its last
                     // row at column y.
                     st->right_e[y] = *st->src.at(n - 1, y);
                     // The stride-16 variant leaves bottom_e as made, so its untouched bottom_g
                     // must still match it.
                     if (!to_stride16) st->bottom_e[y] = *st->src.at(y, n - 1);
                   }
                   std::string d = diff_area(st->expect, st->got);
                   if (d.empty()) d = diff_guarded(st->right_e, st->right_g);
                   if (d.empty()) d = diff_guarded(st->bottom_e, st->bottom_g);
                   return d;
                 }};
  };
  return e;
}

}  // namespace

// Registers every pixel slot: copies, comparisons, grids, multi-reference SADs, scans, chroma
// pairs, means and edge-saving copies, all sized from the tables above.
void add_pixel_slots(std::vector<SlotEntry> &slots) {
  // One plain copy slot per block size, each at copy[k].
  for (int k = 0; k < 7; k++) {
    std::string size = kSizeNames[k];
    slots.push_back(copy_slot(
        "copy_" + size, [k](const DspFunctions &t) -> const PixelCopyFn & { return t.copy[k]; }, kW[k], kH[k],
        false));
  }
  // The packed copies exist only for 16x16, 8x8 and 4x4, each with source and destination at
  // stride w.
  slots.push_back(copy_slot(
      "copy_packed_16x16", [](const DspFunctions &t) -> auto & { return t.copy_packed_16x16; }, 16, 16,
      true));
  slots.push_back(copy_slot(
      "copy_packed_8x8", [](const DspFunctions &t) -> auto & { return t.copy_packed_8x8; }, 8, 8, true));
  slots.push_back(copy_slot(
      "copy_packed_4x4", [](const DspFunctions &t) -> auto & { return t.copy_packed_4x4; }, 4, 4, true));

  // Adapts ref_sa8d to the comparison signature: the width is passed as n and the height is
  // ignored.
  CmpRef sa8d = [](const uint8_t *a, int sa, const uint8_t *b, int sb, int w, int) {
    return ref_sa8d(a, sa, b, sb, w);
  };
  for (int k = 0; k < 7; k++) {
    std::string size = kSizeNames[k];
    // The getters return references into the table, so `field` can take the entry's address.
    auto sad = [k](const DspFunctions &t) -> const PixelCmpFn & { return t.sad[k]; };
    auto satd = [k](const DspFunctions &t) -> const PixelCmpFn & { return t.satd[k]; };
    auto me_cmp = [k](const DspFunctions &t) -> const PixelCmpFn & { return t.me_cmp[k]; };
    auto ssd = [k](const DspFunctions &t) -> const PixelCmpFn & { return t.ssd[k]; };
    slots.push_back(cmp_slot("sad_" + size, sad, kW[k], kH[k], ref_sad));
    slots.push_back(cmp_slot("satd_" + size, satd, kW[k], kH[k], ref_satd));
    // The bench builds its tables without ChromaMeSAD: SATD.
    slots.push_back(cmp_slot("me_cmp_" + size, me_cmp, kW[k], kH[k], ref_satd));
    slots.push_back(cmp_slot("ssd_" + size, ssd, kW[k], kH[k], ref_ssd));
    auto satd_grid = [k](const DspFunctions &t) -> const PixelGridFn & { return t.satd_grid[k]; };
    auto sad_grid = [k](const DspFunctions &t) -> const PixelGridFn & { return t.sad_grid[k]; };
    auto me_cmp_grid = [k](const DspFunctions &t) -> const PixelGridFn & { return t.me_cmp_grid[k]; };
    slots.push_back(grid_slot("satd_grid_" + size, satd_grid, kW[k], kH[k], ref_satd));
    slots.push_back(grid_slot("sad_grid_" + size, sad_grid, kW[k], kH[k], ref_sad));
    slots.push_back(grid_slot("me_cmp_grid_" + size, me_cmp_grid, kW[k], kH[k], ref_satd));
    slots.push_back(avg_grid_slot(
        "satd_avg_grid_" + size, [k](const DspFunctions &t) -> const SatdAvgGridFn & { return t.satd_avg_grid[k]; },
        kW[k], kH[k]));
    // SA8D slots exist only for k = 0 to 3: 16x16, 16x8, 8x16 and 8x8.
    if (k < 4) {
      auto sa8d_k = [k](const DspFunctions &t) -> const PixelCmpFn & { return t.sa8d[k]; };
      slots.push_back(cmp_slot("sa8d_" + size, sa8d_k, kW[k], kH[k], sa8d));
    }
    // Multi-reference SADs read the source at stride 16.
    slots.push_back(sad_multi_slot<4, SadX4Fn>(
        "sad_x4_" + size, [k](const DspFunctions &t) -> const SadX4Fn & { return t.sad_x4[k]; }, kW[k], kH[k],
        16));
    slots.push_back(sad_multi_slot<3, SadX3Fn>(
        "sad_x3_" + size, [k](const DspFunctions &t) -> const SadX3Fn & { return t.sad_x3[k]; }, kW[k], kH[k],
        16));
  }
  // The packed 8x8 variants read the source at stride 8.
  slots.push_back(sad_multi_slot<4, SadX4Fn>(
      "sad_x4_8x8_packed", [](const DspFunctions &t) -> auto & { return t.sad_x4_8x8_packed; }, 8, 8, 8));
  slots.push_back(sad_multi_slot<3, SadX3Fn>(
      "sad_x3_8x8_packed", [](const DspFunctions &t) -> auto & { return t.sad_x3_8x8_packed; }, 8, 8, 8));
  // Both blocks are fixed at stride 8.
  slots.push_back(cmp_slot(
      "sad_8x8_packed", [](const DspFunctions &t) -> auto & { return t.sad_8x8_packed; }, 8, 8, ref_sad, 8,
      8));
  // Only the first block is fixed, at stride 16; the second keeps a random stride.
  slots.push_back(cmp_slot(
      "sad_16x16_fenc", [](const DspFunctions &t) -> auto & { return t.sad_16x16_fenc; }, 16, 16, ref_sad,
      16));
  // Eight displacements, each scored over 8x8.
  slots.push_back(hscan_slot<8>(
      "sad_hscan8_8x8", [](const DspFunctions &t) -> auto & { return t.sad_hscan8_8x8; }));
  slots.push_back(hscan_slot<16>(
      "sad_hscan16_8x8", [](const DspFunctions &t) -> auto & { return t.sad_hscan16_8x8; }));

  // Plain chroma SAD: a blocks at stride 8, b blocks at a random stride that the kernel receives.
  slots.push_back(chroma_pair_slot(
      "sad_chroma_8x8", [](const DspFunctions &t) -> auto & { return t.sad_chroma_8x8; }, 8, 8, 0, ref_sad,
      [](SadChromaFn fn, const uint8_t *au, const uint8_t *av, const uint8_t *bu, const uint8_t *bv,
         int stride) { return fn(au, av, bu, bv, stride); }));
  // Adapter for the four-pointer kernels; it drops the stride, which is why those slots fix
  // stride_b at 8.
  auto pair4 = [](ChromaPairCmpFn fn, const uint8_t *au, const uint8_t *av, const uint8_t *bu,
                  const uint8_t *bv, int) { return fn(au, av, bu, bv); };
  slots.push_back(chroma_pair_slot(
      "sad_chroma_8x8_packed", [](const DspFunctions &t) -> auto & { return t.sad_chroma_8x8_packed; }, 8, 8,
      8, ref_sad, pair4));
  slots.push_back(chroma_pair_slot(
      "ssd_chroma_8x8", [](const DspFunctions &t) -> auto & { return t.ssd_chroma_8x8; }, 8, 8, 8, ref_ssd,
      pair4));
  // Whole 8-byte rows of the stride-8 blocks may be read.
  slots.push_back(chroma_pair_slot(
      "ssd_chroma_4x4", [](const DspFunctions &t) -> auto & { return t.ssd_chroma_4x4; }, 4, 4, 8, ref_ssd,
      pair4, 8));

  // The mean slots check the floor of the block mean; the mad slots check the floor of the mean
  // absolute deviation from a random mean.
  slots.push_back(average_slot<MeanFn>(
      "mean_16x16", [](const DspFunctions &t) -> auto & { return t.mean_16x16; }, 16));
  slots.push_back(average_slot<MeanFn>(
      "mean_8x8", [](const DspFunctions &t) -> auto & { return t.mean_8x8; }, 8));
  slots.push_back(average_slot<MadFn>(
      "mad_16x16", [](const DspFunctions &t) -> auto & { return t.mad_16x16; }, 16));
  slots.push_back(average_slot<MadFn>(
      "mad_8x8", [](const DspFunctions &t) -> auto & { return t.mad_8x8; }, 8));
  // The 16x16 and 8x8 copies also save the right column and bottom row; the stride-16 variant
  // saves only the right column.
  slots.push_back(save_edges_slot(
      "copy_16x16_save_edges", [](const DspFunctions &t) -> auto & { return t.copy_16x16_save_edges; }, 16,
      false));
  slots.push_back(save_edges_slot(
      "copy_8x8_save_edges", [](const DspFunctions &t) -> auto & { return t.copy_8x8_save_edges; }, 8,
      false));
  slots.push_back(save_edges_slot(
      "copy_8x8_to_stride16", [](const DspFunctions &t) -> auto & { return t.copy_8x8_to_stride16; }, 8,
      true));
}

// Sums the 4x4 Hadamard sums over the block and halves the total. A 4x4 block with a difference of
// 1 everywhere gives 16 >> 1 = 8, against a SAD of 16.
int ref_satd(const uint8_t *a, int sa, const uint8_t *b, int sb, int w, int h) {
  long sum = 0;
  for (int y = 0; y < h; y += 4)
    for (int x = 0; x < w; x += 4) sum += hadamard_sum(a, sa, b, sb, 4, x, y);
  return (int)(sum >> 1);
}

}  // namespace bench
