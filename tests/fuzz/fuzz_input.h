// Reads typed values from a fuzzer's input bytes. Past the end every read
// gives zero bits, so any input, even an empty one, is a complete script.
#ifndef ORIEL_FUZZ_INPUT_H
#define ORIEL_FUZZ_INPUT_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace fuzz {

class Input {
 public:
  Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}

  uint64_t bits64() {
    uint64_t v = 0;
    for (int i = 0; i < 8; i++) v = (v << 8) | byte();
    return v;
  }
  uint32_t bits32() { return static_cast<uint32_t>(bits64() >> 32); }
  bool flag() { return byte() & 1; }

  // lo..hi inclusive, from as few bytes as the span needs.
  int64_t in_range(int64_t lo, int64_t hi) {
    const uint64_t span = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo);
    uint64_t v = 0;
    for (uint64_t left = span; left; left >>= 8) v = (v << 8) | byte();
    return span == UINT64_MAX ? static_cast<int64_t>(v) : static_cast<int64_t>(static_cast<uint64_t>(lo) + v % (span + 1));
  }
  int32_t int32() { return static_cast<int32_t>(bits32()); }
  // Any finite double: edge values often, else any bit pattern that is finite.
  double finite() {
    static const double kEdges[] = {0, -1, 0.5, 1, 1e-300, 1e300, -1e300, 3.4e38, 1e39};
    if (flag()) return kEdges[in_range(0, sizeof kEdges / sizeof kEdges[0] - 1)];
    uint64_t b = bits64();
    double v;
    std::memcpy(&v, &b, sizeof v);
    return std::isfinite(v) ? v : 0;
  }
  // A value that is not a number: NaN or an infinity.
  double non_finite() {
    static const double kValues[] = {NAN, INFINITY, -INFINITY};
    return pick(kValues);
  }
  template <class T, size_t N>
  const T &pick(const T (&list)[N]) {
    return list[in_range(0, N - 1)];
  }
  std::string text(size_t max_length) {
    std::string s(static_cast<size_t>(in_range(0, static_cast<int64_t>(max_length))), ' ');
    for (char &c : s) c = static_cast<char>(in_range(32, 126));
    return s;
  }
  size_t left() const { return size_ - pos_; }

 private:
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

  const uint8_t *data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace fuzz

#endif
