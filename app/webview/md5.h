#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace webview_app {

// MD5 message digest (RFC 1321). Used only to spot damaged files, never to
// decide whether a file can be trusted.
class Md5 {
 public:
  using Digest = std::array<uint8_t, 16>;

  Md5();
  void Update(const void* data, size_t size);
  Digest Finish();

 private:
  void ProcessBlock(const uint8_t* block);

  std::array<uint32_t, 4> state_;
  uint64_t total_bytes_ = 0;
  std::array<uint8_t, 64> pending_{};
  size_t pending_size_ = 0;
};

// Lower-case hexadecimal, two characters per byte, high nibble first.
std::string ToHex(const Md5::Digest& digest);

}  // namespace webview_app
