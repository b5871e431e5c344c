/*
 * Checks the half-pel planes that recon_interpolate_hpel and recon_interpolate_hpel_rows build
 * from a reconstructed luma plane, against a direct six-tap computation, a flat picture and each
 * other. Each test makes a Recon and fills its luma, which also extends the border so the filters
 * can read past the picture. It then interpolates with the shared portable DSP table and reads
 * hpel[0], hpel[1] and hpel[2] using the luma stride.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "common/dsp.h"
#include "frame.h"
#include "tool_config.h"

using namespace oriel_ns;

namespace {

// Owns a default parameter record and a reconstruction frame for a w x h picture with w/2 x h/2
// chroma; the destructor frees the frame before the record.
struct Recon {
  oriel_param *param;
  EncSizeAndPos geometry;
  ComFdec *frame;
  Recon(int w, int h) : param(oriel_param_alloc()), geometry(w, h, w / 2, h / 2) {
    oriel_param_default(param);
    frame = recon_frame_create(param, &geometry);
  }
  ~Recon() {
    recon_frame_destroy(frame);
    oriel_param_free(param);
  }
  // Writes the whole aligned luma area, not just w x h, then replicates it into the border; flat
  // puts 255 everywhere.
  void fill_luma(unsigned seed, bool flat) {
    std::mt19937 rng(seed);
    EncPlaneBase *l = frame->luma;
    for (int y = 0; y < l->aligned_height; y++)
      for (int x = 0; x < l->aligned_width; x++) l->origin[y * l->stride + x] = flat ? 255 : uint8_t(rng());
    plane_expand_border(l);
  }
};

const DspFunctions *portable_table() {
  // Static, so the table is built on the first call and every later test reuses it.
  static DspFunctions table;
  static bool built = false;
  if (!built) {
    dsp_table_build(&table, 0, 0);
    built = true;
  }
  return &table;
}

// Copies from buffer through the bottom border, stride x (aligned_height + 2 x border) bytes, so
// borders take part in comparisons.
std::vector<uint8_t> bytes(const EncPlaneBase *p) {
  return std::vector<uint8_t>(p->buffer, p->buffer + p->stride * (p->aligned_height + 2 * p->border));
}

int clip(int v) { return std::clamp(v, 0, 255); }

// The H.264 six-tap filter, written out for the check.
int tap6(int a, int b, int c, int d, int e, int f) { return a - 5 * b + 20 * c + 20 * d - 5 * e + f; }

TEST(HalfPel, PlanesSitBetweenTheirSamples) {
  Recon r(48, 32);
  r.fill_luma(5, false);
  recon_interpolate_hpel(r.frame, portable_table());
  const EncPlaneBase *l = r.frame->luma;
  auto S = [&](int x, int y) { return int(l->origin[y * l->stride + x]); };
  auto at = [&](int plane, int x, int y) { return int(r.frame->hpel[plane]->origin[y * l->stride + x]); };
  // Positions start two samples outside the picture, so the taps read from x - 4 to x + 3 inside
  // the border. Plane 0 lies between x and x + 1, plane 1 between y and y + 1, and plane 2 at the
  // centre of both.
  for (int y = -2; y < l->aligned_height + 2; y += 3) {
    for (int x = -2; x < l->aligned_width + 2; x += 5) {
      int h = tap6(S(x - 2, y), S(x - 1, y), S(x, y), S(x + 1, y), S(x + 2, y), S(x + 3, y));
      int v = tap6(S(x, y - 2), S(x, y - 1), S(x, y), S(x, y + 1), S(x, y + 2), S(x, y + 3));
      int col[6];
      for (int k = 0; k < 6; k++)
        col[k] = tap6(S(x - 2 + k, y - 2), S(x - 2 + k, y - 1), S(x - 2 + k, y), S(x - 2 + k, y + 1),
                      S(x - 2 + k, y + 2), S(x - 2 + k, y + 3));
      // The centre tap runs on unrounded vertical sums, so it carries 32 x 32 = 1024 and rounds
      // with 512 before shifting by 10.
      int c = tap6(col[0], col[1], col[2], col[3], col[4], col[5]);
      ASSERT_EQ(at(0, x, y), clip((h + 16) >> 5)) << x << "," << y;
      ASSERT_EQ(at(1, x, y), clip((v + 16) >> 5)) << x << "," << y;
      ASSERT_EQ(at(2, x, y), clip((c + 512) >> 10)) << x << "," << y;
    }
  }
  // Beyond four samples outside the picture every plane repeats its edge.
  for (int plane = 0; plane < 3; plane++) {
    // Reading 32 samples past each edge needs every hpel plane to keep at least that much border.
    for (int y = -32; y < l->aligned_height + 32; y++) {
      // Vertically the computed band reaches eight rows past each edge, horizontally four columns;
      // positions inside it were checked above and are skipped, and every other sample must equal
      // the nearest band sample.
      int ry = std::clamp(y, -8, l->aligned_height + 7);
      for (int x = -32; x < l->aligned_width + 32; x++) {
        if (x >= -4 && x < l->aligned_width + 4 && y == ry) continue;
        int rx = std::clamp(x, -4, l->aligned_width + 3);
        ASSERT_EQ(at(plane, x, y), at(plane, rx, ry)) << "plane " << plane << " at " << x << "," << y;
      }
    }
  }
}

TEST(HalfPel, FlatPictureStaysFlat) {
  Recon r(32, 16);
  r.fill_luma(0, true);
  recon_interpolate_hpel(r.frame, portable_table());
  // Worked number: six samples of 255 sum to 32 x 255 = 8160, and (8160 + 16) >> 5 = 255; the
  // centre gives (32 x 8160 + 512) >> 10 = 255, so every byte, borders included, must stay 255.
  for (const EncPlaneBase *p : r.frame->hpel) {
    auto b = bytes(p);
    EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](uint8_t v) { return v == 255; }));
  }
}

// Row by row, after each row's border extension, the planes come out as
// from the whole frame, for one and for several macroblock rows.
TEST(HalfPel, RowsMatchWholeFrame) {
  // Height 40 is not a whole number of 16-line macroblock rows, so the last row also covers
  // padding.
  for (int height : {16, 48, 40}) {
    Recon rows(32, height), whole(32, height);
    whole.fill_luma(9, false);
    recon_interpolate_hpel(whole.frame, portable_table());

    rows.fill_luma(9, false);  // extended already: rows read only what the row border made final
    const int row_count = rows.geometry.mb_height;
    // The last flag lets the final row finish the bottom of the planes.
    for (int r = 0; r < row_count; r++)
      recon_interpolate_hpel_rows(rows.frame, r, r == row_count - 1, portable_table());
    for (int plane = 0; plane < 3; plane++)
      EXPECT_EQ(bytes(rows.frame->hpel[plane]), bytes(whole.frame->hpel[plane]))
          << "height " << height << " plane " << plane;
  }
}

}  // namespace
