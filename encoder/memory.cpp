#include "memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace oriel_ns {

namespace {

constexpr uintptr_t kAlign = 64;

#if defined(__linux__) && defined(MADV_HUGEPAGE)
// Blocks of at least this size (frame buffers) start on a huge-page
// boundary and ask for huge pages: one fault then maps 2 MB, where the
// first touch of 4 KB pages costs one fault each, which a virtual machine
// makes very expensive.
constexpr uintptr_t kHugePage = uintptr_t(2) << 20;

uintptr_t block_alignment(size_t size) { return size >= kHugePage ? kHugePage : kAlign; }

void advise_huge_pages(void *block, size_t size) {
  if (size >= kHugePage) madvise(block, size & ~(kHugePage - 1), MADV_HUGEPAGE);
}
#else
uintptr_t block_alignment(size_t) { return kAlign; }
void advise_huge_pages(void *, size_t) {}
#endif

}  // namespace

void fatal_out_of_memory() {
  std::fputs("oriel [error]: Out of memory!", stderr);
  std::fflush(stderr);
  std::exit(5);
}

// The raw pointer from malloc is kept in the word just below the aligned
// block. malloc aligns to at least a pointer, so (raw + align) rounded down
// leaves room for that word and the block ends inside the allocation.
void *aligned_alloc_or_exit(size_t size) {
  const uintptr_t align = block_alignment(size);
  const size_t extra = align + sizeof(void *);
  if (size > SIZE_MAX - extra) fatal_out_of_memory();
  void *raw = std::malloc(size + extra);
  if (!raw) fatal_out_of_memory();
  const uintptr_t aligned = (reinterpret_cast<uintptr_t>(raw) + align) & ~(align - 1);
  void *block = reinterpret_cast<void *>(aligned);
  std::memcpy(static_cast<uint8_t *>(block) - sizeof(void *), &raw, sizeof(void *));
  advise_huge_pages(block, size);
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
