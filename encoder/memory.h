// Tagged arena and the 64-byte aligned allocator of the encoder.
#ifndef ORIEL_MEMORY_H
#define ORIEL_MEMORY_H

#include <cstddef>
#include <cstdint>

namespace oriel_ns {

// Writes "oriel [error]: Out of memory!" to standard error and ends the
// process with exit code 5.
[[noreturn]] void fatal_out_of_memory();

// A 64-byte aligned block of at least size bytes; never null (out of memory
// is fatal). Release with aligned_free.
void *aligned_alloc_or_exit(size_t size);
void aligned_free(void *block);

// Lays out all arrays of one object in a single aligned block: reserve each
// array, commit once, then get the arrays back in reservation order. Every
// array starts on a 64-byte boundary. Sits at the head of its owner, which
// releases the block with aligned_free(base).
struct EncMemory {
  static constexpr int kMaxSlots = 1024;  // at most kMaxSlots - 1 reservations

  int32_t total_size = 0;
  int32_t next_offset = 0;
  uint8_t *base = nullptr;
  int32_t slot_offsets[kMaxSlots] = {};
  int32_t slot_count = 0;
  int32_t get_cursor = 0;

  void reserve(int32_t bytes);
  template <typename T>
  void reserve(int32_t count) {
    reserve(count * static_cast<int32_t>(sizeof(T)));
  }
  // The tag names the owner for readers of the code; nothing is stored.
  void commit(const char *tag);
  void *get();
  template <typename T>
  T *get() {
    return static_cast<T *>(get());
  }
};

}  // namespace oriel_ns

#endif
