// A decoder's buffer under the caller's VBV settings, walked with the sizes
// of the frames a stream coded: fed at the maximum rate up to its size while
// a frame lasts, each frame taken out whole when it is due.
#ifndef ORIEL_TESTS_VBV_BUCKET_H
#define ORIEL_TESTS_VBV_BUCKET_H

#include <algorithm>
#include <cstdint>

namespace vbv {

class LeakyBucket {
 public:
  // kbit/s and kbit; it starts 90 % full, as the encoder assumes by default.
  LeakyBucket(double maxrate_kbps, double bufsize_kbit) {
    set(maxrate_kbps, bufsize_kbit);
    fill_ = 0.9 * size_;
  }

  // The caller's new settings: a smaller buffer holds no more than its size.
  void set(double maxrate_kbps, double bufsize_kbit) {
    rate_ = maxrate_kbps * 1000;
    size_ = bufsize_kbit * 1000;
    fill_ = std::min(fill_, size_);
  }

  // Takes a frame of `bits` out, then refills for the `seconds` it lasts.
  void take(int64_t bits, double seconds) {
    fill_ -= static_cast<double>(bits);
    if (fill_ < 0) dry_frames_++;
    fill_ = std::min(fill_ + rate_ * seconds, size_);
  }

  // Frames that found less than their size in the buffer.
  int dry_frames() const { return dry_frames_; }
  // Bits in the buffer before the next frame is taken out.
  double fill() const { return fill_; }

 private:
  double rate_ = 0, size_ = 0, fill_ = 0;
  int dry_frames_ = 0;
};

}  // namespace vbv

#endif
