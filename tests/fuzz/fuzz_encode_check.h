// Encodes pictures through the public interface and checks the stream the
// way every fuzz target needs: it must decode without a complaint to exactly
// the encoder's reconstruction, with one picture per submitted frame and
// time stamps that never go backwards. A failed check aborts, which the
// fuzzer reports as a finding together with the input.
#ifndef ORIEL_FUZZ_ENCODE_CHECK_H
#define ORIEL_FUZZ_ENCODE_CHECK_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "oriel.h"

namespace fuzz {

// A defaulted record that logs nothing and dumps the reconstruction to a
// file of this process.
class Record {
 public:
  Record();
  ~Record();
  Record(const Record &) = delete;
  Record &operator=(const Record &) = delete;
  oriel_param *param;
  const std::string recon_path;
};

// How a picture's plane lies in memory: its rows top-down or bottom-up (a
// negative stride), `past_width` samples apart beyond its width; below 0 the
// rows overlap, and the picture must be refused.
struct PlaneLayout {
  bool bottom_up = false;
  int32_t past_width = 0;
};

struct Frame {
  int32_t type_request = ORIEL_TYPE_AUTO;
  int64_t pts = 0;
  uint32_t seed = 0;    // picture content
  uint8_t pattern = 0;  // flat, noise, gradient, stripes or a blend of them
  // A pair parsed into the caller's record before this picture goes in:
  // the encoder is open by then, so the stream must not see it.
  std::string parse_key, parse_value;
  PlaneLayout layout[3];
  // Changes made to the caller's record before this picture goes in, after
  // the pair above; the record is then offered to oriel_encoder_reconfig,
  // which may take or refuse it.
  std::function<void(oriel_param &)> reconfig;
};

// Opens the encoder (a refused open is fine), writes the headers, submits
// the frames, drains (or closes without draining) and closes; then checks
// the stream as above, over the pictures that came out, one for each
// picture that was not to be refused.
void encode_and_check(Record &record, const std::vector<Frame> &frames, bool drain = true);

// Aborts with the message on standard error.
[[noreturn]] void fail(const std::string &what);

}  // namespace fuzz

#endif
