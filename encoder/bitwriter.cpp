/*
 * Appends bits MSB-first into a 32-bit accumulator whose free_bits counts unused low positions,
 * and moves whole words into a growable byte buffer. The exp-Golomb writers and size queries build
 * on bitwriter_put_bits. Flush and alignment calls set write_pos from accumulator state. Capacity
 * is grown by ensure_room before writing; both keep write_pos and nal_start at the same offsets.
 */
#include "bitwriter.h"

#include <cstddef>
#include <cstring>

#include "memory.h"

namespace oriel_ns {

namespace {

// Room the final flush needs beyond the last whole byte: it stores a full word.
constexpr int32_t flush_slack = 4;

}  // namespace

void bitwriter_init(BitWriter *w, int32_t capacity) {
  if (capacity > 0) {
    w->buffer = static_cast<uint8_t *>(aligned_alloc_or_exit(capacity));
    w->capacity = capacity;
  } else {
    w->buffer = nullptr;
    w->capacity = 0;
  }
  w->write_pos = w->nal_start = w->buffer;
  w->free_bits = 32;
  w->accumulator = 0;
  w->escape_offset = 0;
}

void bitwriter_free(BitWriter *w) {
  aligned_free(w->buffer);
  // Re-init with zero capacity leaves buffer null and all positions reset.
  bitwriter_init(w, 0);
}

void bitwriter_reset(BitWriter *w) {
  // Rewinds to nal_start, not buffer, so earlier bytes stay.
  w->write_pos = w->nal_start;
  w->free_bits = 32;
  w->accumulator = 0;
  w->escape_offset = 0;
}

void bitwriter_put_bits32(BitWriter *w, uint32_t value) {
  bitwriter_put_bits(w, 16, value >> 16);
  bitwriter_put_bits(w, 16, value & 0xffff);
}

void bitwriter_put_ue(BitWriter *w, uint32_t v) {
  // Codes v+1: the leading-zero count comes from its bit length, then v+1 itself is written in
  // zeros+1 bits.
  uint32_t x = v + 1;
  int32_t extra = 0;
  if (x >= 65536) {
    extra = 32;
    x >>= 16;
  }
  if (x >= 256) {
    extra += 16;
    x >>= 8;
  }
  int32_t zeros = (ue_size_table[x] + extra) / 2;
  bitwriter_put_bits(w, zeros, 0);
  bitwriter_put_bits(w, zeros + 1, v + 1);
}

void bitwriter_put_se(BitWriter *w, int32_t v) {
  // Positive v maps to 2v, others to 1-2v (0→1, -1→3, 2→4), already the ue value plus one, so one
  // put_bits call covers the zeros and the value.
  uint32_t code = v > 0 ? uint32_t(2 * v) : uint32_t(1 - 2 * v);
  int32_t size = code < 256 ? ue_size_table[code] : ue_size_table[code >> 8] + 16;
  bitwriter_put_bits(w, size, code);
}

void bitwriter_put_te(BitWriter *w, int32_t range, int32_t v) {
  // With range 1 only one bit is written, holding 1-v.
  if (range == 1)
    bitwriter_put_bit(w, uint32_t(1 - v));
  else
    bitwriter_put_ue_short(w, v);
}

int32_t bitwriter_ue_size(int32_t v) {
  return v <= 254 ? ue_size_table[v + 1] : ue_size_table[(v + 1) >> 8] + 16;
}

int32_t bitwriter_te_size(int32_t range, int32_t v) { return range == 1 ? 1 : ue_size_table[v + 1]; }

int32_t bitwriter_flush(BitWriter *w) {
  // With an empty accumulator its stale high bits must not reach the buffer.
  uint8_t *at = w->write_pos;
  // Shifting left by free_bits moves the pending bits to the word's top.
  bitwriter_store_word(w, w->free_bits == 32 ? 0 : w->accumulator << w->free_bits);
  // Counts bytes holding any pending bit: free_bits 20 (12 used) advances 2; 32 advances 0.
  int32_t advance = 4 - w->free_bits / 8;
  w->write_pos = at + advance;
  w->free_bits = 32;
  w->accumulator = 0;
  return advance;
}

void bitwriter_align_zero(BitWriter *w) {
  // free_bits % 8 is the bit count left to the next byte boundary.
  bitwriter_put_bits(w, w->free_bits % 8, 0);
  bitwriter_flush(w);
}

void bitwriter_align_one(BitWriter *w) {
  int32_t k = w->free_bits % 8;
  bitwriter_put_bits(w, k, (1u << k) - 1);
  bitwriter_flush(w);
}

void bitwriter_trailing_bits(BitWriter *w) {
  bitwriter_put_bit(w, 1);
  // No flush here, so the padded bits stay in the accumulator.
  bitwriter_put_bits(w, w->free_bits % 8, 0);
}

int32_t bitwriter_bits_written(const BitWriter *w) {
  // Whole bytes since nal_start plus the bits still pending.
  return int32_t(w->write_pos - w->nal_start) * 8 + 32 - w->free_bits;
}

void bitwriter_grow(BitWriter *w, int32_t new_capacity, int32_t keep) {
  if (w->capacity >= new_capacity) return;
  auto *grown = static_cast<uint8_t *>(aligned_alloc_or_exit(new_capacity));
  if (keep > 0) memcpy(grown, w->buffer, size_t(keep));
  // Offsets are taken before freeing so both pointers map into the new buffer.
  ptrdiff_t nal_offset = w->nal_start - w->buffer;
  ptrdiff_t write_offset = w->write_pos - w->buffer;
  aligned_free(w->buffer);
  w->buffer = grown;
  w->capacity = new_capacity;
  w->nal_start = grown + nal_offset;
  w->write_pos = grown + write_offset;
}

bool bitwriter_ensure_room(BitWriter *w, int32_t bytes) {
  int32_t used = int32_t(w->write_pos - w->buffer);
  int32_t need = used + bytes + flush_slack;
  if (need <= w->capacity) return false;
  // Doubling is clamped to avoid overflow; e.g. capacity 100, used 90, bytes 10 gives need 104, so
  // it grows to 200 and returns true.
  int32_t doubled = w->capacity > INT32_MAX / 2 ? INT32_MAX : 2 * w->capacity;
  bitwriter_grow(w, need > doubled ? need : doubled, used);
  return true;
}

}  // namespace oriel_ns
