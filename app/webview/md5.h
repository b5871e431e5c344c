#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace webview_app {

// MD5 message digest (RFC 1321), computed by Windows' own cryptography
// provider. Used only to spot damaged files, never to decide whether a file
// can be trusted.
class Md5 {
 public:
  using Digest = std::array<uint8_t, 16>;

  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  void Update(const void* data, size_t size);
  // The digest of everything given to Update; nothing when the provider could
  // not be had or failed on the way.
  std::optional<Digest> Finish();

 private:
  HCRYPTPROV provider_ = 0;
  HCRYPTHASH hash_ = 0;
  bool failed_ = false;
};

// Lower-case hexadecimal, two characters per byte, high nibble first.
std::string ToHex(const Md5::Digest& digest);

}  // namespace webview_app
