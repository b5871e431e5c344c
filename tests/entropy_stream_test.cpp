// Random macroblocks written through the macroblock context and the CABAC or
// CAVLC syntax, framed by the slice layer and decoded by FFmpeg's h264
// decoder: a wrong binarisation, context index, initial state, code table
// entry or neighbour value makes the decoder lose its place and report it.
#include <gtest/gtest.h>

#include "entropy_random_stream.h"
#include "oracle/oracle.h"

using namespace oriel_ns;

namespace {

class EntropyStream : public ::testing::TestWithParam<Entropy> {};

TEST_P(EntropyStream, RandomMacroblocksDecodeWithoutError) {
  for (uint32_t seed = 1; seed <= 3; seed++) {
    StreamResult r = encode_random(seed, 4, GetParam());
    oracle::Decoded d = oracle::decode_annexb(r.stream.data(), r.stream.size());
    EXPECT_TRUE(d.clean()) << "seed " << seed << ": " << d.report();
    EXPECT_EQ(static_cast<int>(d.pictures.size()), r.frames) << "seed " << seed;
  }
}

INSTANTIATE_TEST_SUITE_P(Coders, EntropyStream,
                         ::testing::Values(Entropy{true, 0}, Entropy{true, 1}, Entropy{true, 2}, Entropy{false, 0}),
                         [](const ::testing::TestParamInfo<Entropy> &info) {
                           return info.param.cabac ? "Cabac" + std::to_string(info.param.cabac_init_idc) : "Cavlc";
                         });

}  // namespace
