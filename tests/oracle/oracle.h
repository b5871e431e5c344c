// Decoder oracle for stream tests: decodes an Annex B H.264 stream with
// FFmpeg's h264 decoder (error detection on, one thread) and compares the
// pictures with the encoder's reconstruction dump byte for byte.
//
// Typical use in a test (link the target with oriel_oracle):
//
//   oracle::Decoded d = oracle::decode_annexb(stream.data(), stream.size());
//   EXPECT_TRUE(d.clean()) << d.report();              // no warning, no error
//   auto recon = oracle::read_recon_dump(path, width, height);
//   EXPECT_EQ(oracle::compare(d.pictures, recon), ""); // "" means identical
//
// Pictures are planar 4:2:0 with tight strides: Y is width x height, U and V
// are (width / 2) x (height / 2), the layout of the reconstruction dump.
#ifndef ORIEL_TEST_ORACLE_H
#define ORIEL_TEST_ORACLE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace oracle {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> plane[3];  // Y, U, V, tight
  int plane_width(int i) const { return i ? width / 2 : width; }
  int plane_height(int i) const { return i ? height / 2 : height; }
};

struct Decoded {
  std::vector<Picture> pictures;      // in output order
  int warnings = 0;                   // decoder log lines at warning level
  int errors = 0;                     // decoder log lines at error level or worse, and failed calls
  std::vector<std::string> messages;  // every counted line, for failure reports
  bool clean() const { return warnings == 0 && errors == 0; }
  std::string report() const;  // counts and messages as one text
};

// Decodes a whole Annex B stream (any number of access units).
Decoded decode_annexb(const uint8_t *data, size_t size);

// Reads every whole picture of a raw planar 4:2:0 file (the reconstruction dump).
std::vector<Picture> read_recon_dump(const std::string &path, int width, int height);
// The same from a buffer holding such a file.
std::vector<Picture> parse_recon_dump(const std::vector<uint8_t> &bytes, int width, int height);

// "" when both lists hold the same pictures; otherwise a description of the
// first difference (count, size, or plane and sample position).
std::string compare(const std::vector<Picture> &decoded, const std::vector<Picture> &expected);

}  // namespace oracle

#endif
