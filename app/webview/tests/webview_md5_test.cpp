#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "md5.h"
#include "tern_core_proxy.h"
#include "test_support.h"

namespace webview_app {
namespace {

struct Vector {
  const char* input;
  const char* digest;
};

// The test suite of RFC 1321, appendix A.5.
const Vector kRfc1321Vectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

std::string HexDigest(Md5& md5) {
  const std::optional<Md5::Digest> digest = md5.Finish();
  return digest ? ToHex(*digest) : "no digest";
}

TEST(Md5, Rfc1321TestSuite) {
  for (const Vector& vector : kRfc1321Vectors) {
    Md5 md5;
    md5.Update(vector.input, std::string(vector.input).size());
    EXPECT_EQ(HexDigest(md5), vector.digest) << '"' << vector.input << '"';
  }
}

// Padding changes form at 56 bytes and blocks end at 64: any split of the
// input into pieces must give the one-piece digest.
TEST(Md5, PiecesAcrossBlockAndPaddingBoundaries) {
  std::string input;
  for (int i = 0; i < 200; ++i) input += char('a' + i % 26);
  for (size_t length : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 200u}) {
    Md5 whole;
    whole.Update(input.data(), length);
    const std::string expected = HexDigest(whole);
    for (size_t piece : {1u, 7u, 63u, 64u}) {
      Md5 split;
      for (size_t offset = 0; offset < length; offset += piece)
        split.Update(input.data() + offset, std::min(piece, length - offset));
      EXPECT_EQ(HexDigest(split), expected) << "length " << length << " piece " << piece;
    }
  }
}

// The digest is the system provider's: without that provider (its
// registration hidden here) there is none, and the file it was asked for does
// not pass as digested.
TEST(Md5, NoDigestWithoutTheSystemProvider) {
  const std::wstring path = webview_test::NewScratchFolder() + L"\\file.bin";
  FILE* file = _wfopen(path.c_str(), L"wb");
  ASSERT_NE(file, nullptr);
  std::fputs("abc", file);
  std::fclose(file);

  HKEY empty = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\ParlaneTest\\NoProviders", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &empty, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, empty), ERROR_SUCCESS);
  Md5 md5;
  md5.Update("abc", 3);
  const std::optional<Md5::Digest> digest = md5.Finish();
  std::string file_digest = "unchanged";
  const bool digested = TernCoreProxy::MDFile(path, file_digest);
  RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
  RegCloseKey(empty);
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\ParlaneTest\\NoProviders");

  EXPECT_FALSE(digest.has_value());
  EXPECT_FALSE(digested);
  EXPECT_EQ(file_digest, "unchanged");
}

}  // namespace
}  // namespace webview_app
