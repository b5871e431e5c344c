// Test-only driver of the macroblock layer: codes pictures as IDR I slices
// with one single-threaded macroblock loop, in the order the frame threads
// use (QP, load, decision, deblocking, write, store), and returns the stream
// with the encoder's own reconstruction.
#ifndef ORIEL_TESTS_INTRA_PICTURE_ENCODER_H
#define ORIEL_TESTS_INTRA_PICTURE_ENCODER_H

#include <cstdint>
#include <functional>
#include <vector>

#include "mb_context.h"
#include "oracle/oracle.h"
#include "oriel.h"

namespace intra_test {

struct Encoded {
  std::vector<uint8_t> stream;          // SPS, PPS and one slice per picture
  std::vector<oracle::Picture> recon;  // the reconstruction, visible area
};

// Sees every macroblock once it is written, with the bits it took.
using MacroblockObserver = std::function<void(const oriel_ns::EncMb &mb, int bits)>;

// param: defaults plus the tools under test (CABAC or CAVLC among them); size
// and QP come from the pictures and qp.
Encoded encode_intra(oriel_param *param, const std::vector<oracle::Picture> &pictures, int qp,
                     const MacroblockObserver &observe = {});

}  // namespace intra_test

#endif
