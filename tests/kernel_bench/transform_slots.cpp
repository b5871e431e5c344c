// Bench entries of the transforms, zig-zag scans and the CAVLC interleave,
// with the standard's transform equations.
#include "kernel_bench/harness.h"

namespace bench {

using namespace oriel_ns;

namespace {

// Clamps a reconstructed sample to the 8-bit range 0..255.
int clip1(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Position of luma 4x4 block blk (the standard's luma4x4BlkIdx) in pixels.
void luma4x4_position(int blk, int *x, int *y) {
  *x = (blk / 4 % 2) * 8 + (blk % 4 % 2) * 4;
  *y = (blk / 4 / 2) * 8 + (blk % 4 / 2) * 4;
}

// Forward core transform Y = C . D . C^T, exact.
void ref_dct4(const uint8_t *src, int ss, const uint8_t *pred, int ps, int16_t *out) {
  // Rows of the forward core matrix C; cd below holds C . D.
  static const int C[4][4] = {{1, 1, 1, 1}, {2, 1, -1, -2}, {1, -1, -1, 1}, {1, -2, 2, -1}};
  int d[4][4], cd[4][4];
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) d[y][x] = src[y * ss + x] - pred[y * ps + x];
  // cd[v][x] sums C[v][k] * d[k][x], the vertical pass.
  for (int v = 0; v < 4; v++)
    for (int x = 0; x < 4; x++) {
      cd[v][x] = 0;
      for (int k = 0; k < 4; k++) cd[v][x] += C[v][k] * d[k][x];
    }
  for (int v = 0; v < 4; v++)
    for (int u = 0; u < 4; u++) {
      int y = 0;
      for (int k = 0; k < 4; k++) y += cd[v][k] * C[u][k];
      // Coefficient (v, u) is stored at 4u + v, the transposed layout that the scans and ref_idct4
      // read.
      out[4 * u + v] = (int16_t)y;
    }
}

// The 8-point forward butterfly, as the encoder defines it.
void ref_fdct8_1d(int *v) {
  // Sums and differences of mirrored pairs; the even outputs come from the sums, the odd ones from
  // the differences.
  int s07 = v[0] + v[7], s16 = v[1] + v[6], s25 = v[2] + v[5], s34 = v[3] + v[4];
  int d07 = v[0] - v[7], d16 = v[1] - v[6], d25 = v[2] - v[5], d34 = v[3] - v[4];
  int a0 = s07 + s34, a1 = s16 + s25, a2 = s07 - s34, a3 = s16 - s25;
  // The >> 1 and >> 2 terms halve and quarter; on negative values they round down.
  int a4 = d16 + d25 + (d07 + (d07 >> 1));
  int a5 = d07 - d34 - (d25 + (d25 >> 1));
  int a6 = d07 + d34 - (d16 + (d16 >> 1));
  int a7 = d16 - d25 + (d34 + (d34 >> 1));
  // Example: a constant row of 1 gives sums of 2 and differences of 0, so a0 = a1 = 4 and y is 8
  // followed by seven zeros.
  int y[8] = {a0 + a1, a4 + (a7 >> 2), a2 + (a3 >> 1), a5 + (a6 >> 2),
              a0 - a1, a6 - (a5 >> 2), (a2 >> 1) - a3, (a4 >> 2) - a7};
  for (int i = 0; i < 8; i++) v[i] = y[i];
}

void ref_dct8(const uint8_t *src, int ss, const uint8_t *pred, int ps, int16_t *out) {
  int m[8][8];  // m[row][column]
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) m[y][x] = src[y * ss + x] - pred[y * ps + x];
  // Columns first; each result is cut to 16 bits before the row pass.
  for (int x = 0; x < 8; x++) {  // down each column, kept as 16 bits
    int col[8];
    for (int y = 0; y < 8; y++) col[y] = m[y][x];
    ref_fdct8_1d(col);
    for (int y = 0; y < 8; y++) m[y][x] = (int16_t)col[y];
  }
  for (int v = 0; v < 8; v++) {
    ref_fdct8_1d(m[v]);
    // Row v's frequency u lands at 8u + v, the same transposed layout as ref_dct4.
    for (int u = 0; u < 8; u++) out[8 * u + v] = (int16_t)m[v][u];
  }
}

// 8.5.12.2: rows of d (vertical frequency v, over u) first, held as 16 bits.
void ref_idct4(const int16_t *coefs, const uint8_t *pred, int ps, uint8_t *dst, int ds) {
  int f[4][4], h[4][4];
  for (int i = 0; i < 4; i++) {
    // For fixed i, d0..d3 are the coefficients at 4u + i, u = 0..3, so the first pass runs over u.
    int d0 = coefs[i], d1 = coefs[4 + i], d2 = coefs[8 + i], d3 = coefs[12 + i];
    int e0 = d0 + d2, e1 = d0 - d2, e2 = (d1 >> 1) - d3, e3 = d1 + (d3 >> 1);
    // First-pass results are held as 16 bits.
    f[i][0] = (int16_t)(e0 + e3);
    f[i][1] = (int16_t)(e1 + e2);
    f[i][2] = (int16_t)(e1 - e2);
    f[i][3] = (int16_t)(e0 - e3);
  }
  // Second pass down each column j of f; h[y][x] is the residual before scaling.
  for (int j = 0; j < 4; j++) {
    int g0 = f[0][j] + f[2][j], g1 = f[0][j] - f[2][j], g2 = (f[1][j] >> 1) - f[3][j],
        g3 = f[1][j] + (f[3][j] >> 1);
    h[0][j] = g0 + g3;
    h[1][j] = g1 + g2;
    h[2][j] = g1 - g2;
    h[3][j] = g0 - g3;
  }
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) dst[y * ds + x] = (uint8_t)clip1(pred[y * ps + x] + ((h[y][x] + 32) >> 6));
}

// 8.5.13.2 one-dimensional inverse.
void ref_idct8_1d(const int *d, int *out) {
  // Even part from d[0], d[2], d[4], d[6]; the odd part below from the other four, with halving
  // and quartering shifts.
  int a0 = d[0] + d[4], a4 = d[0] - d[4], a2 = (d[2] >> 1) - d[6], a6 = d[2] + (d[6] >> 1);
  int b0 = a0 + a6, b2 = a4 + a2, b4 = a4 - a2, b6 = a0 - a6;
  int a1 = -d[3] + d[5] - d[7] - (d[7] >> 1);
  int a3 = d[1] + d[7] - d[3] - (d[3] >> 1);
  int a5 = -d[1] + d[7] + d[5] + (d[5] >> 1);
  int a7 = d[3] + d[5] + d[1] + (d[1] >> 1);
  int b1 = a1 + (a7 >> 2), b7 = a7 - (a1 >> 2), b3 = a3 + (a5 >> 2), b5 = (a3 >> 2) - a5;
  // out[k] and out[7 - k] share their terms with the odd one's sign flipped. Example: only d[0] =
  // 64 makes every even b term 64 and every odd one 0, so all eight outputs are 64.
  out[0] = b0 + b7;
  out[1] = b2 + b5;
  out[2] = b4 + b3;
  out[3] = b6 + b1;
  out[4] = b6 - b1;
  out[5] = b4 - b3;
  out[6] = b2 - b5;
  out[7] = b0 - b7;
}

// Rounding rides on the DC coefficient (a 16-bit value), the horizontal
// results are held as 16 bits.
void ref_idct8(const int16_t *coefs, const uint8_t *pred, int ps, uint8_t *dst, int ds) {
  int rows[8][8];
  for (int v = 0; v < 8; v++) {
    int d[8];
    for (int u = 0; u < 8; u++) d[u] = coefs[8 * u + v];
    // Adding 32 to the DC once is enough: as the example above shows, a DC change adds the same
    // amount to every output of both passes, so each sample gets +32 before the final >> 6. The
    // cast keeps the sum as 16 bits.
    if (v == 0) d[0] = (int16_t)(d[0] + 32);
    int out[8];
    ref_idct8_1d(d, out);
    // First-pass results are kept as 16 bits.
    for (int x = 0; x < 8; x++) rows[v][x] = (int16_t)out[x];
  }
  for (int x = 0; x < 8; x++) {
    int d[8], out[8];
    for (int v = 0; v < 8; v++) d[v] = rows[v][x];
    ref_idct8_1d(d, out);
    // No +32 here; it came in with the DC.
    for (int y = 0; y < 8; y++) dst[y * ds + x] = (uint8_t)clip1(pred[y * ps + x] + (out[y] >> 6));
  }
}

// Z = H . X . H with X(r, c) = dc[4r + c]; Z(r', c') lands at 4c' + r'.
void ref_dc_hadamard(int16_t *dc, bool forward) {
  // H is symmetric, so the same table serves as both the left and the right factor.
  static const int H[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
  int xh[4][4];
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) {
      int s = 0;
      for (int k = 0; k < 4; k++) s += dc[4 * r + k] * H[k][c];
      // Forward cuts the first product to 16 bits; the inverse keeps it whole.
      xh[r][c] = forward ? (int16_t)s : s;
    }
  int16_t out[16];
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) {
      int z = 0;
      for (int k = 0; k < 4; k++) z += H[r][k] * xh[k][c];
      // Forward halves, rounding .5 up; the inverse does not scale; both store transposed at 4c +
      // r. Example: sixteen DCs of 1 forward give z = 16 at (0,0), stored as (16 + 1) >> 1 = 8,
      // every other entry 0.
      out[4 * c + r] = (int16_t)(forward ? (z + 1) >> 1 : z);
    }
  // Written through out so every input is read before any is overwritten.
  memcpy(dc, out, sizeof(out));
}

// Zig-zag by walking the anti-diagonals, in the coefficient layout.
std::vector<int> zigzag_walk(int n) {
  std::vector<int> order;
  // s numbers the anti-diagonals; odd ones are walked with x falling, even ones with x rising, and
  // positions outside the n x n block are skipped. Example for n = 4: 0, 4, 1, 2, 5, 8, ...
  for (int s = 0; s < 2 * n - 1; s++)
    for (int i = 0; i <= s; i++) {
      int x = s % 2 ? s - i : i, y = s - x;
      if (x < n && y < n) order.push_back(n * x + y);
    }
  return order;
}

// Every buffer of a transform slot keeps 16 readable bytes past its block;
// nothing before it is read. Each trial lays one of its buffers against an
// unmapped page.
constexpr int kReadPast = 16;
template <typename F>
void guard_area(Area &a, int n, Side side, F use) {
  // The guarded range spans the block from its first pixel plus kReadPast bytes: n = 4 with stride
  // 32 gives 3 * 32 + 4 + 16 = 116 bytes.
  with_guard_page(a.at(), 0, (ptrdiff_t)(n - 1) * a.stride + n + kReadPast, side, use);
}
template <typename F>
void guard_coefs(int16_t *c, int count, Side side, F use) {
  // kReadPast / 2 int16 entries are the same 16 bytes.
  with_guard_page(c, 0, count + kReadPast / 2, side, use);
}

// A kernel call on raw buffers: coefficients, then the two pixel blocks
// (source and prediction, or destination and prediction) with strides.
using PixelCall = std::function<void(int16_t *, uint8_t *, int, uint8_t *, int)>;

// Runs call with one of the three buffers (0 the first pixel block, 1 the
// second, 2 the coefficients) guarded.
void run_guarded(const PixelCall &call, int which, Side side, int n, int count, int16_t *coefs, Area &a, Area &b) {
  // which 0 guards a, 1 guards b, 2 the coefficients; the other buffers are passed at their own
  // addresses.
  if (which == 0)
    guard_area(a, n, side, [&](uint8_t *p) { call(coefs, p, a.stride, b.at(), b.stride); });
  else if (which == 1)
    guard_area(b, n, side, [&](uint8_t *p) { call(coefs, a.at(), a.stride, p, b.stride); });
  else
    guard_coefs(coefs, count, side, [&](int16_t *c) { call(c, a.at(), a.stride, b.at(), b.stride); });
}

// Forward transforms: residual of src and pred into guarded coefficients.
SlotEntry dct_slot(std::string name, std::function<const void *(const DspFunctions &)> field, int n,
                   int src_stride, int pred_stride, int count, std::function<PixelCall(const DspFunctions &)> call,
                   std::function<void(Area &, Area &, int16_t *)> ref) {
  // Strides of 0 go to kernels that are given strides in the call; the fixed-stride kernels pass
  // the 16 or 8 their areas are laid out with.
  SlotEntry e;
  e.name = name;
  e.field = field;
  e.make = [=](const DspFunctions &t, Rng &rng, Fill fill) {
    struct State {
      Area src, pred;
      Guarded<int16_t> expect, got;
      Side side = Side::After;
      int guarded = 0;
    };
    auto st = std::make_shared<State>();
    st->src = make_area(rng, n, n, 0, fill, src_stride);
    st->pred = make_area(rng, n, n, 0, fill, pred_stride);
    // expect starts with random contents and got copies it, so both start equal before the kernel
    // and the reference write into them.
    st->expect = make_guarded<int16_t>(rng, count);
    st->got = st->expect;
    st->side = random_side(rng);
    st->guarded = rng.range(0, 2);
    PixelCall kernel = call(t);
    return Trial{[st, kernel, n, count] {
                   run_guarded(kernel, st->guarded, st->side, n, count, st->got.data(), st->src, st->pred);
                 },
                 [st, ref] {
                   // The reference runs in the check on the same src and pred the kernel saw.
                   ref(st->src, st->pred, st->expect.data());
                   return diff_guarded(st->expect, st->got);
                 }};
  };
  return e;
}

// Inverse transforms adding to a prediction. Coefficients stay within
// +-limit, except in the extreme trials, which take the whole 16-bit range:
// the kernels give the portable result for every input.
SlotEntry idct_slot(std::string name, std::function<const void *(const DspFunctions &)> field, int n,
                    int fixed_stride, int count, int limit, bool coefs_clobbered,
                    std::function<PixelCall(const DspFunctions &)> call,
                    std::function<void(Area &, Area &, const int16_t *)> ref) {
  SlotEntry e;
  e.name = name;
  e.field = field;
  e.make = [=](const DspFunctions &t, Rng &rng, Fill fill) {
    struct State {
      Area pred, expect, got;
      Guarded<int16_t> coefs, input;
      Side side = Side::After;
      int guarded = 0;
    };
    auto st = std::make_shared<State>();
    // pred and the destination share fixed_stride; got starts as a copy of the random expect, so
    // unwritten pixels compare equal.
    st->pred = make_area(rng, n, n, 0, fill, fixed_stride);
    st->expect = make_area(rng, n, n, 0, Fill::Random, fixed_stride);
    st->got = st->expect;
    st->input = random_coefs(rng, count, fill == Fill::Extreme ? 32767 : limit, fill, false);
    st->side = random_side(rng);
    st->guarded = rng.range(0, 2);
    PixelCall kernel = call(t);
    return Trial{[st, kernel, n, count] {
                   // Restored on every run because the kernel may change its coefficients.
                   st->coefs = st->input;
                   run_guarded(kernel, st->guarded, st->side, n, count, st->coefs.data(), st->got, st->pred);
                 },
                 [st, ref, count, coefs_clobbered] {
                   ref(st->expect, st->pred, st->input.data());
                   std::string d = diff_area(st->expect, st->got);
                   if (!d.empty()) return d;
                   // When the kernel may change its coefficients only the count entries at origin
                   // may differ; every other entry of mem must match.
                   if (coefs_clobbered)  // only the 64 working entries may change
                     for (size_t i = 0; i < st->input.mem.size(); i++)
                       if ((i < st->input.origin || i >= st->input.origin + count) &&
                           st->input.mem[i] != st->coefs.mem[i])
                         return std::string("wrote outside the coefficient block");
                   // Otherwise the whole coefficient buffer must come back unchanged.
                   return coefs_clobbered ? std::string() : diff_guarded(st->input, st->coefs);
                 }};
  };
  return e;
}

// In-place kernels on 16 DC values and the scans: int16 in, int16 out. The
// kernel may read read_past entries past either array; the extreme trials
// take the whole 16-bit range.
SlotEntry coef_slot(
    std::string name, std::function<const void *(const DspFunctions &)> field, int count, int limit, int read_past,
    std::function<std::function<void(int16_t *dst, const int16_t *src)>(const DspFunctions &)> call,
    std::function<void(int16_t *dst, const int16_t *src)> ref) {
  SlotEntry e;
  e.name = name;
  e.field = field;
  e.make = [=](const DspFunctions &t, Rng &rng, Fill fill) {
    struct State {
      Guarded<int16_t> src, expect, got;
      Side side = Side::After;
      bool guard_src = false;
    };
    auto st = std::make_shared<State>();
    // Inputs within limit, or the full 16-bit range in the extreme trials.
    st->src = random_coefs(rng, count, fill == Fill::Extreme ? 32767 : limit, fill, false);
    st->expect = make_guarded<int16_t>(rng, count);
    st->got = st->expect;
    st->side = random_side(rng);
    st->guard_src = rng.coin();
    auto kernel = call(t);
    return Trial{[st, kernel, count, read_past] {
                   // Either src or dst lies against the page, each with count + read_past entries
                   // guarded.
                   if (st->guard_src)
                     with_guard_page(st->src.data(), 0, count + read_past, st->side,
                                     [&](int16_t *src) { kernel(st->got.data(), src); });
                   else
                     with_guard_page(st->got.data(), 0, count + read_past, st->side,
                                     [&](int16_t *dst) { kernel(dst, st->src.data()); });
                 },
                 [st, ref] {
                   ref(st->expect.data(), st->src.data());
                   return diff_guarded(st->expect, st->got);
                 }};
  };
  return e;
}

SlotEntry interleave_slot() {
  SlotEntry e;
  e.name = "zigzag_interleave_8x8_cavlc";
  e.field = [](const DspFunctions &t) -> const void * { return &t.zigzag_interleave_8x8_cavlc; };
  e.make = [](const DspFunctions &t, Rng &rng, Fill fill) {
    struct State {
      Guarded<int16_t> src, expect, got;
      Guarded<uint32_t> nz_expect, nz_got;
      int block = 0;
      Side side = Side::After;
      int guarded = 0;
    };
    auto st = std::make_shared<State>();
    // The 2047 bound holds for every fill, extreme included.
    st->src = random_coefs(rng, 64, 2047, fill, false);
    // Leave whole 4x4 parts empty now and then.
    for (int i = 0; i < 4; i++)
      if (rng.range(0, 2) == 0)
        for (int k = 0; k < 16; k++) st->src[4 * k + i] = 0;
    st->expect = make_guarded<int16_t>(rng, 64);
    st->got = st->expect;
    st->nz_expect = make_guarded<uint32_t>(rng, 2);
    st->nz_got = st->nz_expect;
    // block is 0, 4, 8 or 12: the luma 4x4 index of the first of the four blocks this 8x8 covers.
    st->block = 4 * rng.range(0, 3);
    st->side = random_side(rng);
    st->guarded = rng.range(0, 2);
    ZigzagInterleaveFn fn = t.zigzag_interleave_8x8_cavlc;
    // Reads and writes nothing outside its three arrays.
    return Trial{[st, fn] {
                   int16_t *dst = st->got.data(), *src = st->src.data();
                   uint32_t *nz = st->nz_got.data();
                   if (st->guarded == 0)
                     with_guard_page(src, 0, 64, st->side, [&](int16_t *p) { fn(dst, p, nz, st->block); });
                   else if (st->guarded == 1)
                     with_guard_page(dst, 0, 64, st->side, [&](int16_t *p) { fn(p, src, nz, st->block); });
                   else
                     with_guard_page(nz, 0, 2, st->side, [&](uint32_t *p) { fn(dst, src, p, st->block); });
                 },
                 [st] {
                   // The two 32-bit words form one 64-bit mask, low word first.
                   uint64_t mask = st->nz_expect[0] | (uint64_t)st->nz_expect[1] << 32;
                   for (int i = 0; i < 4; i++) {
                     int bx, by;
                     luma4x4_position(st->block + i, &bx, &by);
                     // Rows of six two-bit fields; the macroblock's blocks at rows and columns 1..4.
                     int bit = 12 * (1 + by / 4) + 2 * (1 + bx / 4);
                     mask &= ~((uint64_t)3 << bit);
                   }
                   for (int i = 0; i < 4; i++) {
                     bool nonzero = false;
                     for (int k = 0; k < 16; k++) {
                       // Block i takes every fourth coefficient starting at i: expect[16i + k] =
                       // src[4k + i].
                       st->expect[16 * i + k] = st->src[4 * k + i];
                       nonzero |= st->src[4 * k + i] != 0;
                     }
                     int bx, by;
                     luma4x4_position(st->block + i, &bx, &by);
                     // Only the low bit of a field is set for a nonzero block; the high bit stays
                     // clear.
                     if (nonzero) mask |= (uint64_t)1 << (12 * (1 + by / 4) + 2 * (1 + bx / 4));
                   }
                   st->nz_expect[0] = (uint32_t)mask;
                   st->nz_expect[1] = (uint32_t)(mask >> 32);
                   // Coefficients are compared first, then the mask words.
                   std::string d = diff_guarded(st->expect, st->got);
                   return d.empty() ? diff_guarded(st->nz_expect, st->nz_got) : d;
                 }};
  };
  return e;
}

}  // namespace

// Appends every transform, DC transform, scan and interleave entry.
void add_transform_slots(std::vector<SlotEntry> &slots) {
  slots.push_back(dct_slot(
      "dct4x4_sub", at(&DspFunctions::dct4x4_sub), 4, 0, 0, 16,
      [](const DspFunctions &t) {
        DctSubFn fn = t.dct4x4_sub;
        // The argument order already matches the kernel's, so the call passes straight through.
        return PixelCall([fn](int16_t *c, uint8_t *s, int ss, uint8_t *p, int ps) { fn(c, s, ss, p, ps); });
      },
      [](Area &s, Area &p, int16_t *c) { ref_dct4(s.at(), s.stride, p.at(), p.stride, c); }));
  slots.push_back(dct_slot(
      "dct4x4_sub_8x8", at(&DspFunctions::dct4x4_sub_8x8), 8, 0, 0, 64,
      [](const DspFunctions &t) {
        DctSubFn fn = t.dct4x4_sub_8x8;
        return PixelCall([fn](int16_t *c, uint8_t *s, int ss, uint8_t *p, int ps) { fn(c, s, ss, p, ps); });
      },
      [](Area &s, Area &p, int16_t *c) {
        // Four 4x4 blocks in raster order, 16 coefficients each: b % 2 picks the column, b / 2 the
        // row.
        for (int b = 0; b < 4; b++)
          ref_dct4(s.at(4 * (b % 2), 4 * (b / 2)), s.stride, p.at(4 * (b % 2), 4 * (b / 2)), p.stride,
                   c + 16 * b);
      }));
  slots.push_back(dct_slot(
      "dct4x4_sub_16x16", at(&DspFunctions::dct4x4_sub_16x16), 16, 16, 16, 256,
      [](const DspFunctions &t) {
        DctSubFixedFn fn = t.dct4x4_sub_16x16;
        // Fixed-stride kernels take no strides, so the call drops them.
        return PixelCall([fn](int16_t *c, uint8_t *s, int, uint8_t *p, int) { fn(c, s, p); });
      },
      [](Area &s, Area &p, int16_t *c) {
        for (int b = 0; b < 16; b++) {
          int x, y;
          // Blocks follow the standard's index order: block 6 gives x = 8 + 0 = 8, y = 0 + 4 = 4.
          luma4x4_position(b, &x, &y);
          ref_dct4(s.at(x, y), 16, p.at(x, y), 16, c + 16 * b);
        }
      }));
  // Source at stride 16, prediction at stride 8.
  slots.push_back(dct_slot(
      "dct8x8_sub", at(&DspFunctions::dct8x8_sub), 8, 16, 8, 64,
      [](const DspFunctions &t) {
        DctSubFixedFn fn = t.dct8x8_sub;
        return PixelCall([fn](int16_t *c, uint8_t *s, int, uint8_t *p, int) { fn(c, s, p); });
      },
      [](Area &s, Area &p, int16_t *c) { ref_dct8(s.at(), 16, p.at(), 8, c); }));
  slots.push_back(dct_slot(
      "dct8x8_sub_16x16", at(&DspFunctions::dct8x8_sub_16x16), 16, 16, 16, 256,
      [](const DspFunctions &t) {
        DctSubFixedFn fn = t.dct8x8_sub_16x16;
        return PixelCall([fn](int16_t *c, uint8_t *s, int, uint8_t *p, int) { fn(c, s, p); });
      },
      [](Area &s, Area &p, int16_t *c) {
        for (int b = 0; b < 4; b++)
          ref_dct8(s.at(8 * (b % 2), 8 * (b / 2)), 16, p.at(8 * (b % 2), 8 * (b / 2)), 16, c + 64 * b);
      }));

  slots.push_back(idct_slot(
      "idct4x4_add", at(&DspFunctions::idct4x4_add), 4, 0, 16, 4095, false,
      [](const DspFunctions &t) {
        IdctAddFn fn = t.idct4x4_add;
        // The first pixel block is the destination, and the coefficients move to the end of the
        // kernel's arguments.
        return PixelCall([fn](int16_t *c, uint8_t *d, int ds, uint8_t *p, int ps) { fn(d, ds, p, ps, c); });
      },
      [](Area &d, Area &p, const int16_t *c) { ref_idct4(c, p.at(), p.stride, d.at(), d.stride); }));
  slots.push_back(idct_slot(
      "idct4x4_add_8x8", at(&DspFunctions::idct4x4_add_8x8), 8, 0, 64, 4095, false,
      [](const DspFunctions &t) {
        IdctAddFn fn = t.idct4x4_add_8x8;
        return PixelCall([fn](int16_t *c, uint8_t *d, int ds, uint8_t *p, int ps) { fn(d, ds, p, ps, c); });
      },
      [](Area &d, Area &p, const int16_t *c) {
        for (int b = 0; b < 4; b++) {
          int x = 4 * (b % 2), y = 4 * (b / 2);
          ref_idct4(c + 16 * b, p.at(x, y), p.stride, d.at(x, y), d.stride);
        }
      }));
  slots.push_back(idct_slot(
      "idct4x4_add_16x16", at(&DspFunctions::idct4x4_add_16x16), 16, 16, 256, 4095, false,
      [](const DspFunctions &t) {
        IdctAddFixedFn fn = t.idct4x4_add_16x16;
        return PixelCall([fn](int16_t *c, uint8_t *d, int, uint8_t *p, int) { fn(d, p, c); });
      },
      [](Area &d, Area &p, const int16_t *c) {
        for (int b = 0; b < 16; b++) {
          int x, y;
          luma4x4_position(b, &x, &y);
          ref_idct4(c + 16 * b, p.at(x, y), 16, d.at(x, y), 16);
        }
      }));
  // The 8x8 inverse gets a bound of 2047 and may change its coefficients.
  slots.push_back(idct_slot(
      "idct8x8_add", at(&DspFunctions::idct8x8_add), 8, 0, 64, 2047, true,
      [](const DspFunctions &t) {
        IdctAddFn fn = t.idct8x8_add;
        return PixelCall([fn](int16_t *c, uint8_t *d, int ds, uint8_t *p, int ps) { fn(d, ds, p, ps, c); });
      },
      [](Area &d, Area &p, const int16_t *c) { ref_idct8(c, p.at(), p.stride, d.at(), d.stride); }));
  // DC-only inverse: (dc + 32) >> 6 added to each 4x4 block.
  auto dc_add_ref = [](int n) {
    // DC index (y / 4) * (n / 4) + x / 4 is raster order of the 4x4 blocks. Example for n = 16:
    // pixel (9, 5) uses DC 1 * 4 + 2 = 6, and a DC of 100 adds 132 >> 6 = 2.
    return [n](Area &d, Area &p, const int16_t *dc) {
      for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++)
          *d.at(x, y) = (uint8_t)clip1(*p.at(x, y) + ((dc[(y / 4) * (n / 4) + x / 4] + 32) >> 6));
    };
  };
  slots.push_back(idct_slot(
      "idct4x4_dc_add_8x8", at(&DspFunctions::idct4x4_dc_add_8x8), 8, 8, 4, 32767, false,
      [](const DspFunctions &t) {
        IdctAddFixedFn fn = t.idct4x4_dc_add_8x8;
        return PixelCall([fn](int16_t *c, uint8_t *d, int, uint8_t *p, int) { fn(d, p, c); });
      },
      dc_add_ref(8)));
  slots.push_back(idct_slot(
      "idct4x4_dc_add_16x16", at(&DspFunctions::idct4x4_dc_add_16x16), 16, 16, 16, 32767, false,
      [](const DspFunctions &t) {
        IdctAddFixedFn fn = t.idct4x4_dc_add_16x16;
        return PixelCall([fn](int16_t *c, uint8_t *d, int, uint8_t *p, int) { fn(d, p, c); });
      },
      dc_add_ref(16)));

  // DC transforms work in place: the bench copies the input into the output first.
  slots.push_back(coef_slot(
      "dct4x4_dc", at(&DspFunctions::dct4x4_dc), 16, 4080, 8,
      [](const DspFunctions &t) {
        DctDcFn fn = t.dct4x4_dc;
        return [fn](int16_t *dst, const int16_t *src) {
          // 32 bytes are the 16 DC values; the kernel then works on dst in place.
          memcpy(dst, src, 32);
          fn(dst);
        };
      },
      [](int16_t *dst, const int16_t *src) {
        memcpy(dst, src, 32);
        ref_dc_hadamard(dst, true);
      }));
  slots.push_back(coef_slot(
      "idct4x4_dc", at(&DspFunctions::idct4x4_dc), 16, 2047, 8,
      [](const DspFunctions &t) {
        IdctDcFn fn = t.idct4x4_dc;
        return [fn](int16_t *dst, const int16_t *src) {
          memcpy(dst, src, 32);
          // This call passes nullptr for the first two arguments and the DC block last.
          fn(nullptr, nullptr, dst);
        };
      },
      [](int16_t *dst, const int16_t *src) {
        memcpy(dst, src, 32);
        ref_dc_hadamard(dst, false);
      }));
  auto scan = [](int n, bool inverse) {
    return [n, inverse](int16_t *dst, const int16_t *src) {
      // zigzag_walk is rebuilt on each call; order[i] is the layout position of scan place i.
      std::vector<int> order = zigzag_walk(n);
      for (int i = 0; i < n * n; i++) {
        // The unscan scatters and the scan gathers, with the same order.
        if (inverse)
          dst[order[i]] = src[i];
        else
          dst[i] = src[order[i]];
      }
    };
  };
  slots.push_back(coef_slot(
      "zigzag_scan_4x4", at(&DspFunctions::zigzag_scan_4x4), 16, 32767, 0,
      [](const DspFunctions &t) {
        // The kernel's signature matches, so the function pointer is wrapped as it is.
        return std::function<void(int16_t *, const int16_t *)>(t.zigzag_scan_4x4);
      },
      scan(4, false)));
  slots.push_back(coef_slot(
      "zigzag_scan_8x8", at(&DspFunctions::zigzag_scan_8x8), 64, 32767, 0,
      [](const DspFunctions &t) {
        return std::function<void(int16_t *, const int16_t *)>(t.zigzag_scan_8x8);
      },
      scan(8, false)));
  slots.push_back(coef_slot(
      "zigzag_unscan_4x4", at(&DspFunctions::zigzag_unscan_4x4), 16, 32767, 0,
      [](const DspFunctions &t) {
        return std::function<void(int16_t *, const int16_t *)>(t.zigzag_unscan_4x4);
      },
      scan(4, true)));
  slots.push_back(interleave_slot());
}

}  // namespace bench
