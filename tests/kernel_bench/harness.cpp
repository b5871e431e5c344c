/*
 * Builds the buffers that kernel bench trials work on, compares results and confines kernels to
 * the bytes they may touch. make_area gives an area with margins, a padded stride and a random
 * misalignment, and fills it with random or extreme bytes. A trial copies it, runs the kernel on
 * the copy and diff_area reports the first differing byte by its position. with_guard_page_bytes
 * runs a kernel on a copy of a byte range placed next to an inaccessible page, so an access just
 * outside that range faults.
 */
#include "kernel_bench/harness.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace bench {

// Random fills give any byte; other fills follow buffer_mode: 0 all zeros, 1 all 255, otherwise a
// coin per byte between the two.
uint8_t random_pixel(Rng &rng, Fill fill, int buffer_mode) {
  if (fill == Fill::Random) return (uint8_t)rng.next();
  switch (buffer_mode) {
    case 0:
      return 0;
    case 1:
      return 255;
    default:
      return rng.coin() ? 255 : 0;
  }
}

Area make_area(Rng &rng, int width, int height, int margin, Fill fill, int stride) {
  Area a;
  a.width = width;
  a.height = height;
  // The 0 to 40 extra bytes keep kernels from assuming packed rows.
  a.stride = stride ? stride : width + 2 * margin + rng.range(0, 40);
  const size_t guard = 64;
  const size_t misalign = (size_t)rng.range(0, 31);
  // Example: margin 4, stride 60, misalignment 5 gives origin 64 + 5 + 240 + 4 = 313.
  a.origin = guard + misalign + (size_t)margin * a.stride + margin;
  a.mem.resize(a.origin + (size_t)(height + margin) * a.stride + guard);
  int mode = rng.range(0, 2);
  for (uint8_t &v : a.mem) v = random_pixel(rng, fill, mode);
  return a;
}

void turn_bottom_up(Area &a) {
  // The bytes stay put; with the negative stride, row y now lies y rows above the old last row.
  a.origin += (size_t)(a.height - 1) * (size_t)a.stride;
  a.stride = -a.stride;
}

std::string diff_area(Area &expect, Area &got) {
  for (size_t i = 0; i < expect.mem.size(); i++) {
    if (expect.mem[i] == got.mem[i]) continue;
    long offset = (long)i - (long)expect.origin;
    // Rounds toward minus infinity so margin bytes above the origin report negative rows: offset
    // -3 with stride 60 gives y -1, x 57.
    long y = offset >= 0 ? offset / expect.stride : -((-offset + expect.stride - 1) / expect.stride);
    long x = offset - y * expect.stride;
    return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + "): expected " +
           std::to_string(expect.mem[i]) + ", got " + std::to_string(got.mem[i]);
  }
  return "";
}

std::string diff_value(long long expect, long long got, const char *what) {
  if (expect == got) return "";
  return std::string(what) + ": expected " + std::to_string(expect) + ", got " + std::to_string(got);
}

Guarded<int16_t> random_coefs(Rng &rng, int count, int limit, Fill fill, bool allow_empty) {
  // Any 2-byte boundary: no kernel may assume a vector-aligned block.
  Guarded<int16_t> g = make_guarded<int16_t>(rng, count);
  // Density 0 gives all zeros, 4 all nonzero.
  int density = rng.range(allow_empty ? 0 : 1, 4);
  for (int i = 0; i < count; i++) {
    if (fill == Fill::Extreme)  // at the full range, -32768 too
      g[i] = (int16_t)(rng.coin() ? limit : -limit - (limit == 32767 && rng.coin()));
    else
      g[i] = rng.range(0, 3) < density ? (int16_t)rng.range(-limit, limit) : 0;
  }
  return g;
}

bool g_guard_pages = true;
bool g_timing = false;

void with_guard_page_bytes(void *base, ptrdiff_t lo, ptrdiff_t hi, Side side,
                           const std::function<void(void *)> &use) {
  char *data = static_cast<char *>(base);
  // One mapping, reused: an unmapped page, the room, another unmapped page.
  static char *room = nullptr;
  static size_t room_size = 0;
  const size_t page = (size_t)sysconf(_SC_PAGESIZE);
  const size_t bytes = (size_t)(hi - lo);
  if (!room || bytes > room_size) {  // an empty reach gets a room too
    if (room) munmap(room - page, room_size + 2 * page);
    // Rounded up to whole pages: 5000 bytes with 4096-byte pages gives 8192.
    room_size = bytes ? (bytes + page - 1) / page * page : page;
    void *m = mmap(nullptr, room_size + 2 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED || mprotect(static_cast<char *>(m) + page, room_size, PROT_READ | PROT_WRITE)) {
      perror("guard pages");
      abort();
    }
    room = static_cast<char *>(m) + page;
  }
  // Before puts the copy against the leading page, so reads below lo fault; After ends it at the
  // trailing page, so reads at or past hi fault.
  char *copy = side == Side::Before ? room : room + room_size - bytes;
  memcpy(copy, data + lo, bytes);
  // Offset lo of the shifted pointer is the copy's first byte; results are copied back afterwards.
  use(copy - lo);
  memcpy(data + lo, copy, bytes);
}

bool slot_filled(const DspFunctions &table, const SlotEntry &entry) {
  const void *value;
  // The field gives the address of a function pointer; copying its bytes reads it whatever its
  // type.
  memcpy(&value, entry.field(table), sizeof(value));
  return value != nullptr;
}

}  // namespace bench
