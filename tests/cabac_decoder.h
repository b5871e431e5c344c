// A small H.264 arithmetic decoder (decision, bypass, terminate) written from
// the standard's decoding process with its own copies of the tables, used to
// read back what the encoder's coder wrote.
#ifndef ORIEL_TESTS_CABAC_DECODER_H
#define ORIEL_TESTS_CABAC_DECODER_H

#include <cstddef>
#include <cstdint>

namespace cabac_test {

// One context's probability state in the standard's form. decision() updates it in place, so a
// caller keeps one per ctxIdx, and these must start from the same states the encoder loaded.
struct DecoderContext {
  int p_state;  // pStateIdx
  int val_mps;
};

// From the encoder's packed state byte ((63 - pStateIdx) << 1) | valMPS.
inline DecoderContext context_from_state(uint8_t s) { return {63 - (s >> 1), s & 1}; }

class ArithmeticDecoder {
 public:
  ArithmeticDecoder(const uint8_t *data, size_t size) : data_(data), size_(size) {
    // Fills the 9-bit offset from the first nine bits, which is why bits_read() already reports 9
    // before any bin is decoded.
    for (int i = 0; i < 9; i++) offset_ = (offset_ << 1) | read_bit();
  }

  int decision(DecoderContext &c) {
    static const uint8_t kRangeTabLps[64][4] = {
        {128, 176, 208, 240}, {128, 167, 197, 227}, {128, 158, 187, 216}, {123, 150, 178, 205},
        {116, 142, 169, 195}, {111, 135, 160, 185}, {105, 128, 152, 175}, {100, 122, 144, 166},
        {95, 116, 137, 158}, {90, 110, 130, 150}, {85, 104, 123, 142}, {81, 99, 117, 135},
        {77, 94, 111, 128}, {73, 89, 105, 122}, {69, 85, 100, 116}, {66, 80, 95, 110},
        {62, 76, 90, 104}, {59, 72, 86, 99}, {56, 69, 81, 94}, {53, 65, 77, 89},
        {51, 62, 73, 85}, {48, 59, 69, 80}, {46, 56, 66, 76}, {43, 53, 63, 72},
        {41, 50, 59, 69}, {39, 48, 56, 65}, {37, 45, 54, 62}, {35, 43, 51, 59},
        {33, 41, 48, 56}, {32, 39, 46, 53}, {30, 37, 43, 50}, {29, 35, 41, 48},
        {27, 33, 39, 45}, {26, 31, 37, 43}, {24, 30, 35, 41}, {23, 28, 33, 39},
        {22, 27, 32, 37}, {21, 26, 30, 35}, {20, 24, 29, 33}, {19, 23, 27, 31},
        {18, 22, 26, 30}, {17, 21, 25, 28}, {16, 20, 23, 27}, {15, 19, 22, 25},
        {14, 18, 21, 24}, {14, 17, 20, 23}, {13, 16, 19, 22}, {12, 15, 18, 21},
        {12, 14, 17, 20}, {11, 14, 16, 19}, {11, 13, 15, 18}, {10, 12, 15, 17},
        {10, 12, 14, 16}, {9, 11, 13, 15}, {9, 11, 12, 14}, {8, 10, 12, 14},
        {8, 9, 11, 13}, {7, 9, 11, 12}, {7, 9, 10, 12}, {7, 8, 10, 11},
        {6, 8, 9, 11}, {6, 7, 9, 10}, {6, 7, 8, 9}, {2, 2, 2, 2}};
    static const uint8_t kTransIdxLps[64] = {
        0,  0,  1,  2,  2,  4,  4,  5,  6,  7,  8,  9,  9,  11, 11, 12, 13, 13, 15, 15, 16, 16,
        18, 18, 19, 19, 21, 21, 22, 22, 23, 24, 24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30,
        31, 32, 32, 33, 33, 33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63};
    // Range stays in 256..510 between bins, so (range >> 6) & 3 picks a quarter 0..3; at the
    // initial range 510, 510 >> 6 = 7 and 7 & 3 = 3.
    int lps = kRangeTabLps[c.p_state][(range_ >> 6) & 3];
    range_ -= lps;
    int bin;
    if (offset_ >= range_) {
      bin = 1 - c.val_mps;
      offset_ -= range_;
      range_ = lps;
      // Only in the least probable state 0 does an LPS swap which symbol is the MPS.
      if (c.p_state == 0) c.val_mps = 1 - c.val_mps;
      c.p_state = kTransIdxLps[c.p_state];
    } else {
      bin = c.val_mps;
      // Stops at 62: state 63 is kept for terminating bins, whose table row is {2, 2, 2, 2}.
      if (c.p_state < 62) c.p_state++;
    }
    renormalise();
    return bin;
  }

  int bypass() {
    // A bypass bin keeps the range and instead doubles the offset with one new bit, so each one
    // reads exactly one bit.
    offset_ = (offset_ << 1) | read_bit();
    if (offset_ >= range_) {
      offset_ -= range_;
      return 1;
    }
    return 0;
  }

  int terminate() {
    // On a 1 no renormalisation follows and no further bits are read, so the last bit read is
    // where stop_bit_ok() looks for the stop bit.
    range_ -= 2;
    if (offset_ >= range_) return 1;
    renormalise();
    return 0;
  }

  // Bits read so far, the nine of the initialisation included.
  size_t bits_read() const { return bit_pos_; }
  // After a terminating bin 1: the last bit read must be the stop bit and
  // the rest of its byte zero.
  bool stop_bit_ok() const {
    // Before any bit has been read there is no stop bit to check.
    if (bit_pos_ == 0) return false;
    size_t last = bit_pos_ - 1;
    if (!bit_at(last)) return false;
    // Starting just after the stop bit, every remaining bit up to the next byte boundary must be
    // zero.
    for (size_t b = bit_pos_; b % 8 != 0; b++)
      if (bit_at(b)) return false;
    return true;
  }

 private:
  int bit_at(size_t pos) const {
    // Bit positions past the end of the data read as 0, so a decoder running past the written
    // bytes sees zeros rather than reading out of bounds.
    return pos / 8 < size_ ? (data_[pos / 8] >> (7 - pos % 8)) & 1 : 0;
  }
  int read_bit() { return bit_at(bit_pos_++); }
  void renormalise() {
    while (range_ < 256) {
      range_ <<= 1;
      offset_ = (offset_ << 1) | read_bit();
    }
  }

  const uint8_t *data_;
  size_t size_;
  size_t bit_pos_ = 0;
  // The standard's initial codIRange; offset then starts with the nine bits read by the
  // constructor.
  int range_ = 510;
  int offset_ = 0;
};

}  // namespace cabac_test

#endif
