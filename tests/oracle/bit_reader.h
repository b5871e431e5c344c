// Independent reader of H.264 Annex B streams for tests: splits a byte stream
// into NAL units, removes emulation-prevention bytes and reads fixed-width and
// Exp-Golomb fields MSB first. It shares no code with the encoder's writer.
#ifndef ORIEL_TEST_BIT_READER_H
#define ORIEL_TEST_BIT_READER_H

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace oracle {

struct NalUnit {
  int start_code_length;  // 3 or 4
  int nal_ref_idc;
  int nal_unit_type;
  std::vector<uint8_t> escaped;  // payload after the header byte, as in the stream
  std::vector<uint8_t> rbsp;     // the same with emulation prevention removed
};

// Units in stream order; throws std::runtime_error on a stream that does not
// begin with a start code or has a forbidden_zero_bit set.
inline std::vector<NalUnit> split_annexb(const uint8_t *data, size_t size) {
  std::vector<NalUnit> units;
  size_t i = 0;
  auto start_code_at = [&](size_t p) {
    return p + 3 <= size && data[p] == 0 && data[p + 1] == 0 && data[p + 2] == 1;
  };
  while (i < size) {
    int zeros = 0;
    while (i < size && data[i] == 0) {
      i++;
      zeros++;
    }
    if (i >= size) break;
    if (data[i] != 1 || zeros < 2) throw std::runtime_error("stream lacks a start code");
    i++;
    size_t end = i;
    while (end < size && !start_code_at(end)) end++;
    while (end > i && data[end - 1] == 0) end--;  // zeros belong to the next start code
    if (end == i) throw std::runtime_error("empty NAL unit");
    NalUnit u;
    u.start_code_length = zeros >= 3 ? 4 : 3;
    if (data[i] & 0x80) throw std::runtime_error("forbidden_zero_bit set");
    u.nal_ref_idc = (data[i] >> 5) & 3;
    u.nal_unit_type = data[i] & 31;
    u.escaped.assign(data + i + 1, data + end);
    int run = 0;
    for (uint8_t b : u.escaped) {
      if (run >= 2 && b == 3) {
        run = 0;
        continue;
      }
      u.rbsp.push_back(b);
      run = b == 0 ? run + 1 : 0;
    }
    units.push_back(std::move(u));
    i = end;
  }
  return units;
}

class BitReader {
 public:
  explicit BitReader(const std::vector<uint8_t> &rbsp) : data_(rbsp) {}

  uint32_t u(int n) {
    uint32_t v = 0;
    for (int k = 0; k < n; k++) v = (v << 1) | bit();
    return v;
  }
  uint32_t ue() {
    int zeros = 0;
    while (bit() == 0) {
      if (++zeros > 32) throw std::runtime_error("Exp-Golomb code too long");
    }
    uint64_t v = 1;
    for (int k = 0; k < zeros; k++) v = (v << 1) | bit();
    return uint32_t(v - 1);
  }
  int32_t se() {
    uint32_t k = ue();
    return (k & 1) ? int32_t((k + 1) / 2) : -int32_t(k / 2);
  }
  size_t position() const { return pos_; }
  size_t bits_left() const { return data_.size() * 8 - pos_; }
  bool byte_aligned() const { return pos_ % 8 == 0; }
  // True when only rbsp_trailing_bits remain: a 1 followed by zero bits to the end.
  bool at_trailing_bits() const {
    size_t p = pos_;
    if (p >= data_.size() * 8 || peek(p) != 1) return false;
    for (p++; p < data_.size() * 8; p++)
      if (peek(p)) return false;
    return true;
  }
  uint32_t bit() {
    if (pos_ >= data_.size() * 8) throw std::runtime_error("read past the end of the RBSP");
    uint32_t b = peek(pos_);
    pos_++;
    return b;
  }

 private:
  uint32_t peek(size_t p) const { return (data_[p / 8] >> (7 - p % 8)) & 1; }
  const std::vector<uint8_t> &data_;
  size_t pos_ = 0;
};

}  // namespace oracle

#endif
