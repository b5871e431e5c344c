/*
 * Checks plane allocation and border handling: the layout plane_base_create picks, border
 * replication by plane_expand_border for a whole plane and by plane_expand_border_rows one block
 * row at a time, the half-resolution border built by plane_expand_border_partial, and padded block
 * copies from a source plane. It then checks that the planes of a reconstruction frame and of an
 * input frame with its lowres planes never overlap, and that recon_dump_write places a picture by
 * its index.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "frame.h"
#include "lowres.h"
#include "planes.h"
#include "tool_config.h"

using namespace oriel_ns;

namespace {

// Wraps one plane; at takes signed coordinates relative to origin, so negative values address the
// left and top border.
struct Plane {
  EncPlaneBase *p;
  Plane(int w, int h, int block, int pad) : p(plane_base_create(w, h, block, pad)) {}
  ~Plane() { plane_base_destroy(p); }
  uint8_t &at(int x, int y) const { return p->origin[ptrdiff_t(y) * p->stride + x]; }
  // Fills the whole aligned area, so columns and rows past the requested size count as coded
  // samples.
  void fill_coded(unsigned seed) const {
    std::mt19937 rng(seed);
    for (int y = 0; y < p->aligned_height; y++)
      for (int x = 0; x < p->aligned_width; x++) at(x, y) = uint8_t(rng());
  }
  std::vector<uint8_t> all() const {
    return std::vector<uint8_t>(p->buffer, p->buffer + p->stride * (p->aligned_height + 2 * p->border));
  }
};

TEST(Planes, Layout) {
  // Worked row: 1366 rounds up to 86 blocks of 16, 1376 samples; the border is twice the padding,
  // 32, and the stride 1376 + 2 x 32 = 1440; last_block_x is 86 - 1 = 85 and last_block_y 768 / 16
  // - 1 = 47. The 8-sample row halves all of this, and an 8 x 8 plane still gets one full 16 x 16
  // block.
  struct Case {
    int w, h, block, pad;
    int aligned_w, aligned_h, border, stride, last_x, last_y;
  } cases[] = {
      {1366, 768, 16, 16, 1376, 768, 32, 1440, 85, 47},  // ten coded samples beyond 1366
      {683, 384, 8, 8, 688, 384, 16, 720, 85, 47},
      {8, 8, 16, 16, 16, 16, 32, 80, 0, 0},
  };
  for (const auto &c : cases) {
    Plane plane(c.w, c.h, c.block, c.pad);
    const EncPlaneBase *p = plane.p;
    EXPECT_EQ(p->aligned_width, c.aligned_w);
    EXPECT_EQ(p->aligned_height, c.aligned_h);
    EXPECT_EQ(p->border, c.border);
    EXPECT_EQ(p->stride, c.stride);
    EXPECT_EQ(p->last_block_x, c.last_x);
    EXPECT_EQ(p->last_block_y, c.last_y);
    EXPECT_EQ(p->origin, p->buffer + c.border * c.stride + c.border);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p->buffer) % 64, 0u);
  }
}

// Every addressable sample must equal the coded sample nearest to it.
void expect_replicated(const Plane &plane) {
  const EncPlaneBase *p = plane.p;
  for (int y = -p->border; y < p->aligned_height + p->border; y++)
    for (int x = -p->border; x < p->aligned_width + p->border; x++) {
      // Clamping into the coded area yields the nearest coded sample, so border corners must
      // repeat the corner sample.
      int cx = std::clamp(x, 0, p->aligned_width - 1), cy = std::clamp(y, 0, p->aligned_height - 1);
      ASSERT_EQ(plane.at(x, y), plane.at(cx, cy)) << "at " << x << "," << y;
    }
}

struct Shape {
  int w, h, block, pad;
};
// Widths 30 and 15 and heights 40 and 20 are not whole blocks, so the aligned sizes exceed them.
const Shape kShapes[] = {{48, 40, 16, 16}, {24, 20, 8, 8}, {30, 16, 16, 16}, {15, 8, 8, 8}};

TEST(Planes, WholePlaneBorder) {
  for (const auto &s : kShapes) {
    SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
    Plane plane(s.w, s.h, s.block, s.pad);
    plane.fill_coded(1);
    plane_expand_border(plane.p);
    expect_replicated(plane);
  }
}

// Row by row the borders end up as for the whole plane, and each row makes
// final the rows it promises (a picture of one row does top and bottom).
TEST(Planes, RowBorderMatchesWholePlane) {
  for (const auto &s : kShapes) {
    SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
    Plane rows(s.w, s.h, s.block, s.pad), whole(s.w, s.h, s.block, s.pad);
    rows.fill_coded(2);
    whole.fill_coded(2);
    plane_expand_border(whole.p);
    const int lag = s.block == 16 ? 4 : 2, row_count = rows.p->aligned_height / s.block;
    for (int r = 0; r < row_count; r++) {
      bool last = r == row_count - 1;
      plane_expand_border_rows(rows.p, r, last);
      int final_rows = last ? rows.p->aligned_height : (r + 1) * s.block - lag;
      // Only the first border column on each side is checked per row; the full buffers are
      // compared once all rows are done.
      for (int y = -rows.p->border; y < final_rows; y++) {
        ASSERT_EQ(rows.at(-1, y), whole.at(-1, y)) << "row " << r << " line " << y;
        ASSERT_EQ(rows.at(rows.p->aligned_width, y), whole.at(whole.p->aligned_width, y)) << "row " << r;
      }
    }
    EXPECT_EQ(rows.all(), whole.all());
  }
}

TEST(Planes, PartialHalfResolutionBorder) {
  // Full-resolution source of 16 x 11 (odd height) for an 8 x 6 plane.
  const int sw = 16, sh = 11, stride = 16;
  std::vector<uint8_t> src(stride * sh);
  std::mt19937 rng(3);
  for (auto &v : src) v = uint8_t(rng());
  auto S = [&](int x, int y) { return int(src[y * stride + x]); };
  auto avg = [](int a, int b) { return (a + b + 1) >> 1; };
  ASSERT_EQ(sw, 16);

  // a and n are the valid columns and rows of the 8 x 6 plane; 8 or 6 means full width or full
  // height.
  struct Case {
    int a, n;
  } cases[] = {{6, 5}, {8, 5}, {8, 6}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "valid " << c.a << " x " << c.n);
    Plane plane(8, 6, 8, 8);
    for (int y = 0; y < c.n; y++)
      for (int x = 0; x < c.a; x++) plane.at(x, y) = uint8_t(rng());
    std::vector<uint8_t> computed(plane.p->buffer, plane.p->buffer + plane.p->stride * 8);
    plane_expand_border_partial(plane.p, src.data(), stride, c.a, c.n);
    const int border = plane.p->border, right_end = plane.p->width + border,
              bottom = plane.p->aligned_height + border;
    for (int y = 0; y < c.n; y++) {
      EXPECT_EQ(plane.at(-border, y), plane.at(0, y));
      // With a partial width the right border comes from full-resolution column 2a - 1, averaged
      // over rows 2y and 2y + 1, rounding half up: for a = 6 that is column 11.
      int right = c.a == 8 ? plane.at(c.a - 1, y) : avg(S(2 * c.a - 1, 2 * y), S(2 * c.a - 1, 2 * y + 1));
      for (int x = c.a; x < right_end; x++) ASSERT_EQ(plane.at(x, y), right) << x << "," << y;
    }
    for (int x = -border; x < right_end; x++) EXPECT_EQ(plane.at(x, -1), plane.at(x, 0));
    int last_row = c.n;  // the row copied downwards
    // For n = 5, row 5 comes from source row 9: its left border averages source columns 0 and 1,
    // and its right end averages columns 15 and 14 at full width or repeats column 2a - 1
    // otherwise.
    if (c.n < 6) {
      // Built from the last source row alone.
      const int sy = 2 * c.n - 1;
      for (int x = 0; x < c.a; x++) EXPECT_EQ(plane.at(x, c.n), avg(S(2 * x, sy), S(2 * x + 1, sy)));
      EXPECT_EQ(plane.at(-1, c.n), avg(S(0, sy), S(1, sy)));
      int right = c.a == 8 ? avg(S(2 * c.a - 1, sy), S(2 * c.a - 2, sy)) : S(2 * c.a - 1, sy);
      EXPECT_EQ(plane.at(right_end - 1, c.n), right);
    } else {
      last_row = c.n - 1;
    }
    // Every row below the last built row repeats it across the full width, borders included.
    for (int y = last_row + 1; y < bottom; y++)
      for (int x = -border; x < right_end; x++)
        ASSERT_EQ(plane.at(x, y), plane.at(x, last_row)) << x << "," << y;
  }
}

TEST(Planes, PaddedCopiesOfPartialMacroblocks) {
  const int stride = 40;
  std::vector<uint8_t> src(stride * 40);
  for (size_t i = 0; i < src.size(); i++) src[i] = uint8_t(i * 7 + i / stride);
  SrcPlane view{src.data(), 16, 8, stride};
  const int x0 = 18, y0 = 3;

  // 6 x 5 at the edge: padded to 8 x 8 by the last column and the last row.
  uint8_t block[16 * 16] = {};
  src_plane_copy_padded(&view, x0, y0, block, 16, 6, 5);
  for (int r = 0; r < 8; r++)
    for (int c = 0; c < 8; c++)
      ASSERT_EQ(block[r * 16 + c], src[(y0 + std::min(r, 4)) * stride + x0 + std::min(c, 5)])
          << r << "," << c;
  EXPECT_EQ(block[8], 0);  // nothing beyond the rounded width

  // Completion to the 16 x 16 block: columns 6..15 from source column x + 5.
  uint8_t full[16 * 16] = {};
  // Only the 6 x 5 corner is copied by hand; src_block_pad must fill every other sample, with rows
  // 5 to 15 taken from source row y0 + 4.
  for (int r = 0; r < 5; r++)
    for (int c = 0; c < 6; c++) full[r * 16 + c] = src[(y0 + r) * stride + x0 + c];
  src_block_pad(&view, x0, y0, full, 16, 6, 5);
  for (int r = 0; r < 16; r++)
    for (int c = 0; c < 16; c++)
      ASSERT_EQ(full[r * 16 + c], src[(y0 + std::min(r, 4)) * stride + x0 + std::min(c, 5)]) << r << "," << c;
}

// The planes of a frame share one block (an input frame's with its lowres
// planes): each must own its whole extent, borders included, and keep what
// is written there whatever its neighbours write. A 1366x768 picture
// (partial macroblocks) and a small one, with and without input copies.
TEST(Frames, PlanesOfOneFrameKeepTheirOwnSamples) {
  // CopyInput 1 expects three more planes, from the input frame's non-null plane entries.
  oriel_param *param = oriel_param_alloc();
  oriel_param_default(param);
  for (const int copy : {1, 0}) {
    param->cfg->CopyInput = copy;
    for (const auto &size : {std::pair<int, int>{1366, 768}, std::pair<int, int>{48, 32}}) {
      EncSizeAndPos geometry(size.first, size.second, size.first / 2, size.second / 2);
      ComFdec *recon = recon_frame_create(param, &geometry);
      InputFrame *input = input_frame_create(param, &geometry, true);
      std::vector<EncPlaneBase *> planes = {recon->plane[0], recon->plane[1], recon->plane[2],
                                            recon->hpel[0],  recon->hpel[1],  recon->hpel[2]};
      for (EncPlaneBase *p : input->lowres->planes) planes.push_back(p);
      for (EncPlaneBase *p : input->plane)
        if (p) planes.push_back(p);
      ASSERT_EQ(planes.size(), copy ? 13u : 10u);
      auto extent = [](const EncPlaneBase *p) {
        return size_t(p->stride) * size_t(p->aligned_height + 2 * p->border);
      };
      // Filling every plane with a distinct value first and checking only afterwards makes any
      // overlap show up as a later plane's value inside an earlier one.
      for (size_t i = 0; i < planes.size(); i++)
        std::fill(planes[i]->buffer, planes[i]->buffer + extent(planes[i]), uint8_t(i + 1));
      for (size_t i = 0; i < planes.size(); i++) {
        const EncPlaneBase *p = planes[i];
        ASSERT_EQ(p->origin, p->buffer + ptrdiff_t(p->border) * p->stride + p->border) << i;
        EXPECT_TRUE(std::all_of(p->buffer, p->buffer + extent(p), [i](uint8_t b) { return b == uint8_t(i + 1); }))
            << "plane " << i << " of " << size.first << "x" << size.second << ", copy " << copy;
      }
      lowres_frame_destroy(input->lowres);
      input_frame_destroy(input);
      recon_frame_destroy(recon);
    }
  }
  oriel_param_free(param);
}

TEST(Frames, ReconstructionDumpByInputOrder) {
  oriel_param *param = oriel_param_alloc();
  oriel_param_default(param);
  const int w = 32, h = 16;
  EncSizeAndPos geometry(w, h, w / 2, h / 2);
  ComFdec *frame = recon_frame_create(param, &geometry);
  for (int i = 0; i < 3; i++)
    for (int y = 0; y < frame->plane[i]->aligned_height; y++)
      for (int x = 0; x < frame->plane[i]->aligned_width; x++)
        frame->plane[i]->origin[y * frame->plane[i]->stride + x] = uint8_t(1 + i * 60 + x + y);
  // Index 3 places the picture after three picture-sized gaps.
  frame->index = 3;
  FILE *file = tmpfile();
  ASSERT_NE(file, nullptr);
  recon_dump_write(file, frame, w, h);
  // One 4:2:0 picture of 32 x 16 is 768 bytes, so the file reaches 4 x 768 = 3072 bytes and its
  // first 2304 bytes read as zero.
  const long picture = w * h * 3 / 2;
  ASSERT_EQ(ftell(file), 4 * picture);
  std::vector<uint8_t> bytes(size_t(4 * picture));
  rewind(file);
  ASSERT_EQ(fread(bytes.data(), 1, bytes.size(), file), bytes.size());
  fclose(file);
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.begin() + 3 * picture, [](uint8_t b) { return b == 0; }));
  const uint8_t *p = bytes.data() + 3 * picture;
  EXPECT_EQ(p[0], 1);
  // Luma holds 1 + x + y, so the last luma sample is 1 + 31 + 15 = 47.
  EXPECT_EQ(p[w * h - 1], 1 + (w - 1) + (h - 1));
  EXPECT_EQ(p[w * h], 61);               // U starts after the luma
  EXPECT_EQ(p[w * h + w * h / 4], 121);  // then V
  EXPECT_EQ(p[w * h + w / 2], 61 + 1);   // second U row
  recon_frame_destroy(frame);
  oriel_param_free(param);
}

}  // namespace
