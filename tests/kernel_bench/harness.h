// Kernel test bench: every slot of the primitive table is run on seeded
// random inputs (random strides and misalignment, plus all-0 / all-255
// extremes) and compared, outputs with their surrounding canary bytes and
// return values, against the bench's own transcription of the formulas.
#ifndef ORIEL_TESTS_KERNEL_BENCH_HARNESS_H
#define ORIEL_TESTS_KERNEL_BENCH_HARNESS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/dsp.h"

namespace bench {

using oriel_ns::DspFunctions;

class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return (uint32_t)(state_ >> 16);
  }
  // Uniform in lo..hi, both included.
  int range(int lo, int hi) { return lo + (int)(next() % (uint32_t)(hi - lo + 1)); }
  bool coin() { return next() & 1; }

 private:
  uint64_t state_;
};

// How a trial fills its inputs: random samples, or the extremes (each buffer
// all 0, all 255 or a random mix of the two) that overflow narrow lanes.
enum class Fill { Random, Extreme };

uint8_t random_pixel(Rng &rng, Fill fill, int buffer_mode);

// A 2-D pixel area with `margin` readable samples on every side, at a random
// stride and misalignment, inside canary bytes. Copies compare as a whole, so
// a kernel that writes outside its block or into the canaries differs from
// the reference.
struct Area {
  std::vector<uint8_t> mem;
  int stride = 0;
  size_t origin = 0;
  int width = 0, height = 0;
  uint8_t *at(int x = 0, int y = 0) { return mem.data() + origin + (ptrdiff_t)y * stride + x; }
};

// stride 0 picks a random stride of at least width + 2 * margin.
Area make_area(Rng &rng, int width, int height, int margin, Fill fill, int stride = 0);
// The same samples seen bottom-up, as a caller's bottom-up picture gives a
// plane: row 0 the last in memory, the stride negative.
void turn_bottom_up(Area &a);

// A linear array of T inside canary entries; data() is a random few elements
// in. Used for coefficient blocks, score arrays and packed buffers.
template <typename T>
struct Guarded {
  std::vector<T> mem;
  size_t origin = 0;
  size_t count = 0;
  T *data() { return mem.data() + origin; }
  T &operator[](size_t i) { return mem[origin + i]; }
};

template <typename T>
Guarded<T> make_guarded(Rng &rng, size_t count, size_t align_to = 1) {
  Guarded<T> g;
  g.count = count;
  g.origin = 16 + align_to * (size_t)rng.range(0, 3);
  g.mem.resize(g.origin + count + 16);
  for (T &v : g.mem) v = (T)rng.next();
  return g;
}

// "" when equal, else where the first difference lies.
std::string diff_area(Area &expect, Area &got);
template <typename T>
std::string diff_guarded(Guarded<T> &expect, Guarded<T> &got) {
  for (size_t i = 0; i < expect.mem.size(); i++)
    if (expect.mem[i] != got.mem[i])
      return "entry " + std::to_string((long)i - (long)expect.origin) + ": expected " +
             std::to_string((long long)expect.mem[i]) + ", got " + std::to_string((long long)got.mem[i]);
  return "";
}
std::string diff_value(long long expect, long long got, const char *what = "result");

// Read and write allowances. with_guard_page runs use(p) with p standing for
// base, on a copy of the elements [base + lo, base + hi) laid against an
// unmapped page: the page after the copy (Side::After) or the one before it
// (Side::Before). A kernel that touches anything beyond its allowance on that
// side faults; the copy is written back afterwards, so writes inside the
// allowance are compared as usual. Trials pick the side at random. While
// timing, g_guard_pages is off and use runs on the buffer itself.
enum class Side { Before, After };
void with_guard_page_bytes(void *base, ptrdiff_t lo, ptrdiff_t hi, Side side, const std::function<void(void *)> &use);
extern bool g_guard_pages;
// Set by --bench: slots whose encoder calls cover whole rows or planes make
// their trials at such sizes.
extern bool g_timing;
template <typename T, typename F>
void with_guard_page(T *base, ptrdiff_t lo, ptrdiff_t hi, Side side, F use) {
  if (!g_guard_pages) return use(base);
  with_guard_page_bytes(base, lo * (ptrdiff_t)sizeof(T), hi * (ptrdiff_t)sizeof(T), side,
                        [&](void *p) { use(static_cast<T *>(p)); });
}
// The rectangle (x0, y0) .. (x1, y1) of an area, corners included, as the
// bytes [lo, hi) around its pixel (0, 0): from column x0 of the row lowest in
// memory to column x1 of the highest, whichever way up the area is.
struct ByteRange {
  ptrdiff_t lo, hi;
};
inline ByteRange bytes_of(const Area &a, int x0, int y0, int x1, int y1) {
  const ptrdiff_t first = (ptrdiff_t)y0 * a.stride, last = (ptrdiff_t)y1 * a.stride;
  return {std::min(first, last) + x0, std::max(first, last) + x1 + 1};
}
// The same for that rectangle of an area; use receives the address of the
// area's pixel (0, 0).
template <typename F>
void with_guard_page(Area &a, int x0, int y0, int x1, int y1, Side side, F use) {
  const ByteRange s = bytes_of(a, x0, y0, x1, y1);
  with_guard_page(a.at(), s.lo, s.hi, side, use);
}
inline Side random_side(Rng &rng) { return rng.coin() ? Side::After : Side::Before; }
// A kernel input and the bytes [lo, hi) around base that its slot may read.
struct Reach {
  uint8_t *base;
  ptrdiff_t lo, hi;
};
// The rectangle (x0, y0) .. (x1, y1) of an area, corners included.
inline Reach reach(Area &a, int x0, int y0, int x1, int y1) {
  const ByteRange s = bytes_of(a, x0, y0, x1, y1);
  return {a.at(), s.lo, s.hi};
}
// Runs call(p), p[i] standing for inputs[i].base, with input `which` laid
// against an unmapped page: the kernel faults if it reads beyond that
// input's reach on that side. For inputs only: a stray write would land in
// the copy and escape the canary comparison.
template <size_t N, typename F>
void with_guarded_input(const Reach (&inputs)[N], int which, Side side, F call) {
  uint8_t *p[N];
  for (size_t i = 0; i < N; i++) p[i] = inputs[i].base;
  with_guard_page(inputs[which].base, inputs[which].lo, inputs[which].hi, side, [&](uint8_t *q) {
    p[which] = q;
    call(p);
  });
}

// Random transform coefficients within +-limit, sparse or dense, or all at
// the extremes; allow_empty lets a block come out all zero now and then.
Guarded<int16_t> random_coefs(Rng &rng, int count, int limit, Fill fill, bool allow_empty);

// One trial of one slot: the kernel runs on the test copies, then check runs
// the reference on its own copies and compares everything.
struct Trial {
  std::function<void()> run_kernel;
  std::function<std::string()> check;
  int calls = 1;  // kernel calls in one run_kernel, for the per-call time
};

struct SlotEntry {
  std::string name;
  const char *family = "";  // set from the list that holds the slot
  // Address of the slot's field inside the table.
  std::function<const void *(const DspFunctions &)> field;
  // Builds a trial; empty for slots the bench cannot check yet.
  std::function<Trial(const DspFunctions &, Rng &, Fill)> make;
};

// Whether the slot holds a kernel.
bool slot_filled(const DspFunctions &table, const SlotEntry &entry);

template <typename Fn>
const void *field_address(const Fn &field) {
  return static_cast<const void *>(&field);
}

// SlotEntry::field for a member of the table.
template <typename Fn>
std::function<const void *(const DspFunctions &)> at(Fn DspFunctions::*member) {
  return [member](const DspFunctions &t) -> const void * { return &(t.*member); };
}

// Slot families.
void add_pixel_slots(std::vector<SlotEntry> &slots);
void add_intra_slots(std::vector<SlotEntry> &slots);
void add_transform_slots(std::vector<SlotEntry> &slots);
void add_quant_slots(std::vector<SlotEntry> &slots);
void add_mc_slots(std::vector<SlotEntry> &slots);
// Lowres and CABAC coder slots.
void add_other_family_slots(std::vector<SlotEntry> &slots);
void add_deblock_slots(std::vector<SlotEntry> &slots);

}  // namespace bench

#endif
