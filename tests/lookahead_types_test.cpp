#include <gtest/gtest.h>

#include "lookahead_test_support.h"

namespace oriel_ns {
namespace {

// One decided frame: I for IDR, i for a non-IDR I frame, P.
struct Decided {
  char type;
  int32_t frame_num, poc, idr_pic_id;
};

struct TypeCase {
  const char *what;
  LookaheadSettings settings;
  std::vector<int32_t> requests;  // type request of each submitted picture
  std::vector<Decided> decided;
};

LookaheadSettings with_keyint(int32_t keyint, int32_t window = 0) {
  LookaheadSettings s;
  s.keyint = keyint;
  s.lh_length = s.mbtree_length = window;
  return s;
}

std::vector<Decided> decide_all(const TypeCase &c) {
  LookaheadHarness h(c.settings);
  std::vector<Decided> out;
  auto take = [&](InputFrame *f) {
    const char type = f->nal_unit_type == 5 ? 'I' : f->slice_type == ORIEL_SLICE_I ? 'i' : 'P';
    EXPECT_EQ(f->keyframe, type != 'P') << c.what << " frame " << f->index;
    EXPECT_EQ(f->nal_ref_idc, type == 'I' ? 3 : 2) << c.what << " frame " << f->index;
    out.push_back({type, f->frame_num, f->poc, f->idr_pic_id});
    LookaheadHarness::release(f);
  };
  for (size_t i = 0; i < c.requests.size(); i++) {
    h.push(c.requests[i], static_cast<int64_t>(i));
    while (InputFrame *f = h.pull()) take(f);
  }
  h.end_of_input();
  while (InputFrame *f = h.pull()) take(f);
  return out;
}

bool operator==(const Decided &a, const Decided &b) {
  return a.type == b.type && a.frame_num == b.frame_num && a.poc == b.poc && a.idr_pic_id == b.idr_pic_id;
}

std::ostream &operator<<(std::ostream &os, const Decided &d) {
  return os << d.type << " fn" << d.frame_num << " poc" << d.poc << " id" << d.idr_pic_id;
}

TEST(LookaheadTypes, DecidedInCodingOrder) {
  const std::vector<TypeCase> cases = {
      {"keyint 1: every frame IDR, idr_pic_id alternates",
       with_keyint(1),
       {0, 0, 0, 0},
       {{'I', 0, 0, 0}, {'I', 0, 0, 1}, {'I', 0, 0, 0}, {'I', 0, 0, 1}}},
      {"keyint 3",
       with_keyint(3),
       {0, 0, 0, 0, 0, 0, 0},
       {{'I', 0, 0, 0}, {'P', 1, 2, 0}, {'P', 2, 4, 0}, {'I', 0, 0, 1}, {'P', 1, 2, 1}, {'P', 2, 4, 1}, {'I', 0, 0, 0}}},
      {"a P request cannot stop the first IDR",
       with_keyint(250),
       {3, 3, 0},
       {{'I', 0, 0, 0}, {'P', 1, 2, 0}, {'P', 2, 4, 0}}},
      {"requested I: a key frame that restarts keyint but not frame_num or POC",
       with_keyint(4),
       {0, 0, 2, 0, 0, 0, 0},
       {{'I', 0, 0, 0}, {'P', 1, 2, 0}, {'i', 2, 4, 0}, {'P', 3, 6, 0}, {'P', 4, 8, 0}, {'P', 5, 10, 0}, {'I', 0, 0, 1}}},
      {"requested IDR restarts everything",
       with_keyint(250),
       {0, 0, 1, 0, 6},
       {{'I', 0, 0, 0}, {'P', 1, 2, 0}, {'I', 0, 0, 1}, {'P', 1, 2, 1}, {'i', 2, 4, 1}}},
      {"window step at keyint 5: IDR at 5 and 10",
       with_keyint(5, 3),
       std::vector<int32_t>(11, 0),
       {{'I', 0, 0, 0}, {'P', 1, 2, 0}, {'P', 2, 4, 0}, {'P', 3, 6, 0}, {'P', 4, 8, 0},
        {'I', 0, 0, 1}, {'P', 1, 2, 1}, {'P', 2, 4, 1}, {'P', 3, 6, 1}, {'P', 4, 8, 1}, {'I', 0, 0, 0}}},
  };
  for (const TypeCase &c : cases) EXPECT_EQ(decide_all(c), c.decided) << c.what;
}

TEST(LookaheadTypes, WindowCountsFromTheLastIdrNotTheLastKeyFrame) {
  // keyint 30 with a requested I frame at 10: the window still asks for an I
  // at 30, which becomes a plain I frame (30 - 10 < keyint); the next IDR
  // comes by the keyint rule at 60.
  TypeCase c{"", with_keyint(30, 8), std::vector<int32_t>(62, 0), {}};
  c.requests[10] = 2;
  const std::vector<Decided> d = decide_all(c);
  ASSERT_EQ(d.size(), 62u);
  std::string types;
  for (const Decided &x : d) types += x.type;
  const std::string expected = "I" + std::string(9, 'P') + "i" + std::string(19, 'P') + "i" + std::string(29, 'P') + "IP";
  EXPECT_EQ(types, expected);
  EXPECT_EQ(d[30].frame_num, 30);
  EXPECT_EQ(d[30].poc, 60);
}

TEST(LookaheadTypes, TimingCountsFromTheLastKeyFrame) {
  // keyint 3, one frame (two half ticks) each: the duration sum a frame
  // carries is that of the frames since the last key frame before it.
  LookaheadHarness h(with_keyint(3, 2));
  std::vector<int64_t> sums, durations;
  auto take = [&](InputFrame *f) {
    sums.push_back(f->timing_duration_sum);
    durations.push_back(f->rc_duration);
    EXPECT_EQ(f->timing_output_delay, 0);
    LookaheadHarness::release(f);
  };
  for (int32_t i = 0; i < 7; i++) {
    h.push(0, i);
    while (InputFrame *f = h.pull()) take(f);
  }
  h.end_of_input();
  while (InputFrame *f = h.pull()) take(f);
  EXPECT_EQ(sums, (std::vector<int64_t>{0, 2, 4, 6, 2, 4, 6}));
  EXPECT_EQ(durations, std::vector<int64_t>(7, 2));
}

TEST(LookaheadTypes, DecisionEndsWithFirstIFrame) {
  // LHOutput 4 and a requested I at queue position 2 of the second decision:
  // that decision hands out two frames, the second being the I frame.
  LookaheadSettings s;
  s.lh_length = 8;
  s.lh_output = 4;
  LookaheadHarness h(s);
  for (int32_t i = 0; i < 8; i++) h.push(i == 2 ? 2 : 0, i);
  InputFrame *first = h.pull();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->index, 0);
  EXPECT_EQ(h.la->output_count, 0);  // frame 0 is always I: it ends its decision
  InputFrame *second = h.pull();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->index, 1);
  EXPECT_EQ(h.la->output_count, 1);
  InputFrame *third = h.pull();
  EXPECT_EQ(third->index, 2);
  EXPECT_EQ(third->slice_type, ORIEL_SLICE_I);
  EXPECT_EQ(h.la->output_count, 0);
  EXPECT_EQ(h.pull()->index, 3);
  EXPECT_EQ(h.la->output_count, 3);  // a full decision of four
}

}  // namespace
}  // namespace oriel_ns
