// Bit writer: a growable byte buffer fed through a 32-bit accumulator that is
// stored big-endian whenever it fills. Knows Exp-Golomb codes and RBSP
// trailing bits, nothing else of H.264 syntax.
#ifndef ORIEL_BITWRITER_H
#define ORIEL_BITWRITER_H

#include <array>
#include <cstdint>

namespace oriel_ns {

struct BitWriter {
  uint8_t *buffer;        // owned, 64-byte aligned
  int32_t capacity;       // usable bytes of buffer
  int32_t free_bits;      // 1..32 free positions in the accumulator; 32 = empty
  int32_t escape_offset;  // where the next emulation-prevention scan starts
  uint32_t accumulator;   // the 32 - free_bits newest bits, in the low end
  uint8_t *nal_start;     // start of the NAL area (always buffer)
  uint8_t *write_pos;     // where the next whole word is stored
};

// Bit length of the Exp-Golomb code whose value field is x (code number x - 1):
// 2 floor(log2 x) + 1, and 1 for x = 0.
inline constexpr std::array<uint8_t, 256> ue_size_table = [] {
  std::array<uint8_t, 256> t{};
  t[0] = 1;
  for (int x = 1; x < 256; x++) {
    int log2 = 0;
    while (x >> (log2 + 1)) log2++;
    t[x] = uint8_t(2 * log2 + 1);
  }
  return t;
}();

void bitwriter_init(BitWriter *w, int32_t capacity);
void bitwriter_free(BitWriter *w);
void bitwriter_reset(BitWriter *w);

// Stores a full accumulator word big-endian and advances the write position.
inline void bitwriter_store_word(BitWriter *w, uint32_t word) {
  w->write_pos[0] = uint8_t(word >> 24);
  w->write_pos[1] = uint8_t(word >> 16);
  w->write_pos[2] = uint8_t(word >> 8);
  w->write_pos[3] = uint8_t(word);
  w->write_pos += 4;
}

// n <= 31 and value < 2^n: value is not masked.
inline void bitwriter_put_bits(BitWriter *w, int32_t n, uint32_t value) {
  if (n < w->free_bits) {
    w->accumulator = (w->accumulator << n) | value;
    w->free_bits -= n;
    return;
  }
  int32_t spill = n - w->free_bits;
  bitwriter_store_word(w, (w->accumulator << w->free_bits) | (value >> spill));
  w->accumulator = value;
  w->free_bits = 32 - spill;
}

inline void bitwriter_put_bit(BitWriter *w, uint32_t bit) {
  w->accumulator = (w->accumulator << 1) | bit;
  if (--w->free_bits == 0) {
    bitwriter_store_word(w, w->accumulator);
    w->free_bits = 32;
  }
}

void bitwriter_put_bits32(BitWriter *w, uint32_t value);
void bitwriter_put_ue(BitWriter *w, uint32_t v);                // v <= 2^31 - 2
void bitwriter_put_se(BitWriter *w, int32_t v);                 // |v| <= 32767
void bitwriter_put_te(BitWriter *w, int32_t range, int32_t v);  // v <= 254

inline void bitwriter_put_ue_short(BitWriter *w, int32_t v) {  // v <= 254
  bitwriter_put_bits(w, ue_size_table[v + 1], uint32_t(v + 1));
}

int32_t bitwriter_ue_size(int32_t v);  // v <= 65534
int32_t bitwriter_te_size(int32_t range, int32_t v);

void bitwriter_align_zero(BitWriter *w);
void bitwriter_align_one(BitWriter *w);
void bitwriter_trailing_bits(BitWriter *w);  // leaves the accumulator unflushed
int32_t bitwriter_flush(BitWriter *w);       // bytes the write position advanced
int32_t bitwriter_bits_written(const BitWriter *w);

// Enlarges the buffer to new_capacity (no-op when already as large), keeping
// the first `keep` bytes; nal_start and write_pos keep their offsets.
void bitwriter_grow(BitWriter *w, int32_t new_capacity, int32_t keep);

// Grows the buffer when fewer than `bytes` bytes (plus room for the final
// flush) remain after the write position. Writers of slice data call this
// before each macroblock with that macroblock's worst case, since appending
// bits checks no bound. Returns true when the buffer moved: holders of
// pointers into it must rebase them by their offset from `buffer`.
bool bitwriter_ensure_room(BitWriter *w, int32_t bytes);

}  // namespace oriel_ns

#endif
