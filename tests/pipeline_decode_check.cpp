// The decoder oracle's check of an encode: apart from the encode itself, so
// that tests built without FFmpeg can share the encode.
#include <gtest/gtest.h>

#include "oracle/oracle.h"
#include "pipeline_support.h"

namespace pipeline {

Result expect_decodes_to_recon(const Settings &s, const std::string &what) {
  const Result r = encode(s);
  EXPECT_TRUE(r.opened) << what;
  if (!r.opened) return r;
  EXPECT_EQ(r.access_units, s.frames) << what;
  const oracle::Decoded d = oracle::decode_annexb(r.stream.data(), r.stream.size());
  EXPECT_TRUE(d.clean()) << what << ": " << d.report();
  EXPECT_EQ(d.pictures.size(), size_t(s.frames)) << what;
  EXPECT_EQ(oracle::compare(d.pictures, oracle::parse_recon_dump(r.recon, s.width, s.height)), "") << what;
  return r;
}

}  // namespace pipeline
