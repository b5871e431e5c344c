#include "memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace oriel_ns {

namespace {
constexpr uintptr_t kAlign = 64;
}

void fatal_out_of_memory() {
  std::fputs("oriel [error]: Out of memory!", stderr);
  std::fflush(stderr);
  std::exit(5);
}

// The raw pointer from malloc is kept in the word just below the aligned
// block. malloc aligns to at least a pointer, so (raw + 64) rounded down
// leaves room for that word and the block ends inside the allocation.
void *aligned_alloc_or_exit(size_t size) {
  const size_t extra = kAlign + sizeof(void *);
  if (size > SIZE_MAX - extra) fatal_out_of_memory();
  void *raw = std::malloc(size + extra);
  if (!raw) fatal_out_of_memory();
  const uintptr_t aligned = (reinterpret_cast<uintptr_t>(raw) + kAlign) & ~(kAlign - 1);
  void *block = reinterpret_cast<void *>(aligned);
  std::memcpy(static_cast<uint8_t *>(block) - sizeof(void *), &raw, sizeof(void *));
  return block;
}

void aligned_free(void *block) {
  if (!block) return;
  void *raw;
  std::memcpy(&raw, static_cast<uint8_t *>(block) - sizeof(void *), sizeof(void *));
  std::free(raw);
}

void EncMemory::reserve(int32_t bytes) {
  const int32_t rounded = (bytes + 63) & ~63;
  slot_offsets[slot_count++] = next_offset;
  next_offset += rounded;
  total_size += rounded;
}

void EncMemory::commit(const char * /*tag*/) {
  slot_offsets[slot_count] = next_offset;
  if (total_size != 0) base = static_cast<uint8_t *>(aligned_alloc_or_exit(static_cast<size_t>(total_size)));
}

void *EncMemory::get() { return base + slot_offsets[get_cursor++]; }

}  // namespace oriel_ns
