#include "md5.h"

#include <algorithm>

namespace webview_app {

Md5::Md5() {
  // The base provider of every Windows (and of wine) offers MD5; no key is
  // used, so no key container is opened.
  failed_ = !CryptAcquireContextW(&provider_, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT) ||
            !CryptCreateHash(provider_, CALG_MD5, 0, 0, &hash_);
}

Md5::~Md5() {
  if (hash_ != 0) CryptDestroyHash(hash_);
  if (provider_ != 0) CryptReleaseContext(provider_, 0);
}

void Md5::Update(const void* data, size_t size) {
  const BYTE* bytes = static_cast<const BYTE*>(data);
  // The provider takes at most a 32-bit count per call.
  constexpr size_t kLargestPiece = 1u << 30;
  while (!failed_ && size > 0) {
    const size_t piece = std::min(size, kLargestPiece);
    failed_ = !CryptHashData(hash_, bytes, static_cast<DWORD>(piece), 0);
    bytes += piece;
    size -= piece;
  }
}

std::optional<Md5::Digest> Md5::Finish() {
  Digest digest{};
  DWORD size = static_cast<DWORD>(digest.size());
  if (failed_ || !CryptGetHashParam(hash_, HP_HASHVAL, digest.data(), &size, 0) || size != digest.size()) {
    return std::nullopt;
  }
  return digest;
}

std::string ToHex(const Md5::Digest& digest) {
  static const char kHexDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * digest.size());
  for (uint8_t byte : digest) {
    text += kHexDigits[byte >> 4];
    text += kHexDigits[byte & 0xf];
  }
  return text;
}

}  // namespace webview_app
