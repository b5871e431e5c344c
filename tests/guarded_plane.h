// A plane of a caller's picture in a mapping of its own, laid against an
// inaccessible page as a frame mapped from a capture driver can be: a read
// past the plane on that side faults at once, natively, under the
// sanitizers and under qemu-user alike. The plane is read-only, so a write
// into the caller's samples faults too.
#ifndef ORIEL_TESTS_GUARDED_PLANE_H
#define ORIEL_TESTS_GUARDED_PLANE_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

enum class GuardSide { Before, After };

// Exactly |stride| x (height - 1) + width bytes, rows `stride` apart from
// row 0: with a negative stride the rows lie bottom-up, row 0 last in
// memory. The inaccessible page follows the plane's last byte (After) or
// precedes its first (Before).
class GuardedPlane {
 public:
  GuardedPlane(const uint8_t *top_down, int width, int height, int stride, GuardSide side) : stride_(stride) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t pitch = size_t(std::abs(stride));
    const size_t bytes = pitch * size_t(height - 1) + size_t(width);
    const size_t room = (bytes + page - 1) / page * page;
    size_ = room + 2 * page;
    // Only the pages of the rows are ever touched, however far apart: small
    // pages, not a huge page for each row of a wide stride.
    void *m = mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (m == MAP_FAILED || madvise(m, size_, MADV_NOHUGEPAGE) ||
        mprotect(static_cast<char *>(m) + page, room, PROT_READ | PROT_WRITE)) {
      std::perror("guarded plane");
      std::abort();
    }
    mapping_ = static_cast<uint8_t *>(m);
    uint8_t *first = mapping_ + page + (side == GuardSide::After ? room - bytes : 0);
    row0_ = stride < 0 ? first + pitch * size_t(height - 1) : first;
    for (int y = 0; y < height; y++)
      std::memcpy(row0_ + ptrdiff_t(y) * stride, top_down + size_t(y) * size_t(width), size_t(width));
    mprotect(mapping_ + page, room, PROT_READ);
  }
  ~GuardedPlane() { munmap(mapping_, size_); }
  GuardedPlane(const GuardedPlane &) = delete;
  GuardedPlane &operator=(const GuardedPlane &) = delete;

  uint8_t *row0() const { return row0_; }
  int stride() const { return stride_; }

 private:
  uint8_t *mapping_ = nullptr;
  size_t size_ = 0;
  uint8_t *row0_ = nullptr;
  int stride_ = 0;
};

#endif
