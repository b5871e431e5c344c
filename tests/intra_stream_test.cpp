// All-intra streams of real pictures: decoded by the decoder oracle without
// a warning, equal to the encoder's reconstruction byte for byte, over QPs,
// CABAC and CAVLC, the 8x8 transform, the cost kernels, the deblocking
// offsets, rate-distortion decisions and trellis quantisation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "intra.h"
#include "intra_picture_encoder.h"
#include "oracle/oracle.h"
#include "tool_config.h"

namespace {

constexpr const char *kClip = "camera_bikes_scenecuts_640x272";

// Frames of the clip that the "test_clip" fixture converts into the build tree.
class IntraStream : public ::testing::Test {
 protected:
  static std::string clip_path() { return std::string(ORIEL_CLIP_DIR) + "/" + kClip + ".y4m"; }

  // Crops width x height at (x, y) of the given frames of the clip.
  static std::vector<oracle::Picture> crops(const std::vector<int> &frames, int x, int y, int width, int height) {
    std::ifstream f(clip_path(), std::ios::binary);
    std::string header;
    std::getline(f, header);
    const int clip_w = std::stoi(header.substr(header.find(" W") + 2));
    const int clip_h = std::stoi(header.substr(header.find(" H") + 2));
    const size_t frame_bytes = size_t(clip_w) * clip_h * 3 / 2;
    const size_t start = header.size() + 1;
    std::vector<oracle::Picture> out;
    std::vector<uint8_t> raw(frame_bytes);
    for (int k : frames) {
      f.seekg(static_cast<std::streamoff>(start + k * (frame_bytes + 6) + 6));
      f.read(reinterpret_cast<char *>(raw.data()), static_cast<std::streamsize>(frame_bytes));
      oracle::Picture pic;
      pic.width = width;
      pic.height = height;
      size_t plane_start = 0;
      for (int p = 0; p < 3; p++) {
        const int s = p ? 2 : 1, cw = clip_w / s, w = width / s, h = height / s;
        for (int row = 0; row < h; row++) {
          const uint8_t *src = raw.data() + plane_start + size_t(y / s + row) * cw + x / s;
          pic.plane[p].insert(pic.plane[p].end(), src, src + w);
        }
        plane_start += size_t(cw) * (clip_h / s);
      }
      out.push_back(pic);
    }
    return out;
  }
};

struct Param {
  oriel_param *p;
  Param() : p(oriel_param_alloc()) { oriel_param_default(p); }
  ~Param() { oriel_param_free(p); }
};

struct Tools {
  int transform_8x8;
  int sad_costs;  // SAD instead of SATD/SA8D in the 16x16, chroma and 8x8 searches
  int deblock;
  int alpha, beta;
  int cabac = 1;
  // Rate-distortion decisions count CABAC bits: the only CAVLC setting (the
  // fastest recording preset) decides by analysis costs without trellis.
  int simple_rdo = 1 - cabac;
  int trellis = 0;
};

std::string describe(int qp, const Tools &t) {
  char s[160];
  std::snprintf(s, sizeof s, "QP %d, %s, 8x8 %d, SAD %d, deblock %d (%d, %d), simple RDO %d, trellis %d", qp,
                t.cabac ? "CABAC" : "CAVLC", t.transform_8x8, t.sad_costs, t.deblock, t.alpha, t.beta,
                t.simple_rdo, t.trellis);
  return s;
}

intra_test::Encoded encode(const std::vector<oracle::Picture> &pics, int qp, const Tools &t,
                           const intra_test::MacroblockObserver &observe = {}) {
  Param param;
  oriel_ns::EncToolConfig *cfg = param.p->cfg;
  cfg->Transform8x8 = t.transform_8x8;
  cfg->IntraChromaP16x16Sad = cfg->Intra8x8SAD = t.sad_costs;
  cfg->Deblock = t.deblock;
  cfg->Cabac = t.cabac;
  cfg->DeblockAlpha = t.alpha;
  cfg->DeblockBeta = t.beta;
  cfg->SimpleRdo = t.simple_rdo;
  cfg->Trellis = t.trellis;
  return intra_test::encode_intra(param.p, pics, qp, observe);
}

void expect_decodes_to_recon(const intra_test::Encoded &e, const std::string &what) {
  const oracle::Decoded d = oracle::decode_annexb(e.stream.data(), e.stream.size());
  EXPECT_TRUE(d.clean()) << what << ": " << d.report();
  EXPECT_EQ(oracle::compare(d.pictures, e.recon), "") << what;
}

double psnr_y(const std::vector<oracle::Picture> &a, const std::vector<oracle::Picture> &b) {
  double se = 0;
  size_t n = 0;
  for (size_t k = 0; k < a.size(); k++)
    for (size_t i = 0; i < a[k].plane[0].size(); i++) {
      const double d = double(a[k].plane[0][i]) - b[k].plane[0][i];
      se += d * d;
      n++;
    }
  return se == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * double(n) / se);
}

TEST_F(IntraStream, DecoderReproducesTheReconstruction) {
  // A detailed and a smoother region, 7x5 macroblocks, two pictures.
  const auto pics = crops({3, 120}, 240, 96, 112, 80);
  const int qps[] = {10, 26, 40, 51};
  const Tools deblock_grid[] = {{1, 0, 0, 0, 0},  {1, 0, 1, 0, 0},   {1, 0, 1, -6, -6}, {1, 0, 1, 6, 6},
                                {1, 0, 1, -3, 4}, {1, 0, 1, 5, -2}};
  for (int qp : qps)
    for (int cabac : {1, 0})
      for (int transform_8x8 : {1, 0}) {
        std::vector<oracle::Picture> unfiltered;
        for (Tools t : deblock_grid) {
          t.transform_8x8 = transform_8x8;
          t.cabac = cabac;
          t.simple_rdo = 1 - cabac;
          // The encoder refuses the loop filter with CAVLC and the 8x8 transform.
          if (!cabac && transform_8x8 && t.deblock) continue;
          const std::string what = describe(qp, t);
          const intra_test::Encoded e = encode(pics, qp, t);
          expect_decodes_to_recon(e, what);
          if (!t.deblock) unfiltered = e.recon;
          // Well above the filter's thresholds every picture has edges it changes.
          if (t.deblock && qp + 2 * std::min(t.alpha, t.beta) >= 24) {
            EXPECT_NE(oracle::compare(e.recon, unfiltered), "") << what;
          }
        }
      }
}

TEST_F(IntraStream, SadCostKernelsAndPartialMacroblocks) {
  // 100x70: the last macroblock column and row are partial.
  const auto pics = crops({40}, 16, 32, 100, 70);
  for (int qp : {18, 34})
    for (int transform_8x8 : {0, 1}) {
      // CAVLC where the loop filter allows it, CABAC with the 8x8 transform.
      const Tools t{transform_8x8, 1, 1, 1, -1, 1 - transform_8x8, transform_8x8};
      expect_decodes_to_recon(encode(pics, qp, t), describe(qp, t));
    }
}

TEST_F(IntraStream, RateDistortionAndTrellisDecodeToTheReconstruction) {
  const auto pics = crops({3, 120}, 240, 96, 112, 80);
  for (int qp : {12, 26, 40, 51})
    for (int transform_8x8 : {1, 0})
      for (int simple_rdo : {0, 1})
        for (int trellis : {0, 1, 2}) {
          Tools t{transform_8x8, 0, 1, 0, 0};
          t.simple_rdo = simple_rdo;
          t.trellis = trellis;
          expect_decodes_to_recon(encode(pics, qp, t), describe(qp, t));
        }
}

// The switch is stored unchecked: values beyond the chroma coder table code
// as its ends (2 and above trellis-quantise, below 0 as 0).
TEST_F(IntraStream, TrellisValuesBeyondTheCoderTableCodeAsItsEnds) {
  const auto pics = crops({60}, 320, 120, 64, 48);
  for (int simple_rdo : {0, 1}) {
    Tools t{1, 0, 1, 0, 0};
    t.simple_rdo = simple_rdo;
    auto stream = [&](int trellis) {
      t.trellis = trellis;
      return encode(pics, 30, t).stream;
    };
    EXPECT_EQ(stream(7), stream(2)) << "simple RDO " << simple_rdo;
    EXPECT_EQ(stream(-3), stream(0)) << "simple RDO " << simple_rdo;
    EXPECT_NE(stream(2), stream(0)) << "simple RDO " << simple_rdo;
  }
}

// Rate-distortion decisions price every kind by its estimated bits: what the
// decided kind was priced at is what the writer then spends on it.
TEST_F(IntraStream, DecidedMacroblocksCostTheBitsTheyWerePricedAt) {
  const auto pics = crops({3, 120}, 240, 96, 112, 80);
  for (int qp : {18, 30, 42})
    for (int transform_8x8 : {1, 0})
      for (int trellis : {0, 2}) {
        Tools t{transform_8x8, 0, 1, 0, 0};
        t.simple_rdo = 0;
        t.trellis = trellis;
        double priced = 0, written = 0;
        encode(pics, qp, t, [&](const oriel_ns::EncMb &mb, int bits) {
          const oriel_ns::EncIntra *in = mb.intra;
          const int type = mb.decision.mb_type;
          const int distortion =
              in->dist_chroma + (type == oriel_ns::kMbI16x16 ? in->dist_16x16
                                 : type == oriel_ns::kMbI8x8 ? in->dist_8x8
                                                             : in->dist_4x4);
          priced += (mb.decision.cost - distortion) * 65536.0 / mb.lambda2 / 256;
          written += bits;
        });
        EXPECT_NEAR(priced, written, 0.01 * written) << describe(qp, t);
      }
}

TEST_F(IntraStream, QualityRisesAsQpFalls) {
  const auto pics = crops({60}, 320, 120, 96, 64);
  double previous = 0;
  for (int qp : {51, 40, 26, 10}) {
    const Tools t{1, 0, 1, 0, 0};
    const double psnr = psnr_y(encode(pics, qp, t).recon, pics);
    std::printf("QP %d: PSNR-Y %.2f dB\n", qp, psnr);
    EXPECT_GT(psnr, previous) << "QP " << qp;
    previous = psnr;
  }
}

}  // namespace
