#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "memory.h"

using oriel_ns::aligned_alloc_or_exit;
using oriel_ns::aligned_free;
using oriel_ns::EncMemory;

// Under AddressSanitizer a failed malloc must return null, as the C library's does.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

bool aligned64(const void *p) { return reinterpret_cast<uintptr_t>(p) % 64 == 0; }

struct ArenaCase {
  std::vector<int32_t> reservations;
  std::vector<int32_t> offsets;  // one per reservation, then the end mark
};

TEST(Arena, OffsetsAreRoundedSumsAndBlocksAligned) {
  const ArenaCase cases[] = {
      {{1, 64, 65}, {0, 64, 128, 256}},
      {{0, 10}, {0, 0, 64}},  // an empty reservation shares the next one's offset
      {{768, 384, 64}, {0, 768, 1152, 1216}},
  };
  for (const ArenaCase &c : cases) {
    EncMemory arena;
    for (int32_t bytes : c.reservations) arena.reserve(bytes);
    arena.commit("Test");

    const int32_t n = static_cast<int32_t>(c.reservations.size());
    EXPECT_EQ(arena.slot_count, n);
    EXPECT_EQ(arena.total_size, c.offsets.back());
    EXPECT_EQ(arena.next_offset, c.offsets.back());
    for (int32_t i = 0; i <= n; i++) EXPECT_EQ(arena.slot_offsets[i], c.offsets[i]) << "slot " << i;

    ASSERT_NE(arena.base, nullptr);
    EXPECT_TRUE(aligned64(arena.base));
    for (int32_t i = 0; i < n; i++) {
      uint8_t *block = arena.get<uint8_t>();
      EXPECT_EQ(block, arena.base + c.offsets[i]);
      std::memset(block, 0xAB, static_cast<size_t>(c.reservations[i]));  // the block is really ours
    }
    aligned_free(arena.base);
  }
}

TEST(Arena, TypedReservationCountsElementSize) {
  EncMemory arena;
  arena.reserve<int32_t>(17);  // 68 bytes
  arena.reserve<uint16_t>(3);
  EXPECT_EQ(arena.slot_offsets[1], 128);
  EXPECT_EQ(arena.total_size, 192);
}

TEST(Arena, NothingReservedAllocatesNothing) {
  EncMemory arena;
  arena.commit("Empty");
  EXPECT_EQ(arena.base, nullptr);
  EXPECT_EQ(arena.total_size, 0);
  aligned_free(arena.base);  // release of an empty arena does nothing
}

TEST(AlignedAlloc, BlocksAreAlignedAndWritable) {
  for (size_t size : {size_t{1}, size_t{63}, size_t{64}, size_t{1000}, size_t{1} << 20}) {
    auto *block = static_cast<uint8_t *>(aligned_alloc_or_exit(size));
    EXPECT_TRUE(aligned64(block)) << size;
    std::memset(block, 0x5A, size);
    aligned_free(block);
  }
  aligned_free(nullptr);
}

TEST(AlignedAllocDeathTest, OutOfMemoryEndsProcessWithCode5) {
  // Ends the output, with no line end (a sanitizer may warn before it).
  const char *message = "oriel \\[error\\]: Out of memory!$";
  EXPECT_EXIT(aligned_alloc_or_exit(SIZE_MAX / 2), ::testing::ExitedWithCode(5), message);  // malloc fails
  EXPECT_EXIT(aligned_alloc_or_exit(SIZE_MAX - 16), ::testing::ExitedWithCode(5), message);  // size overflows
}

}  // namespace
