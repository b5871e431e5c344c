#include <gtest/gtest.h>

#include <string>

#include "md5.h"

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

TEST(Md5, Rfc1321TestSuite) {
  for (const Vector& vector : kRfc1321Vectors) {
    Md5 md5;
    md5.Update(vector.input, std::string(vector.input).size());
    EXPECT_EQ(ToHex(md5.Finish()), vector.digest) << '"' << vector.input << '"';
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
    const Md5::Digest expected = whole.Finish();
    for (size_t piece : {1u, 7u, 63u, 64u}) {
      Md5 split;
      for (size_t offset = 0; offset < length; offset += piece)
        split.Update(input.data() + offset, std::min(piece, length - offset));
      EXPECT_EQ(split.Finish(), expected) << "length " << length << " piece " << piece;
    }
  }
}

}  // namespace
}  // namespace webview_app
