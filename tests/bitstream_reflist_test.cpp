#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frame.h"
#include "geometry.h"
#include "param_sets.h"
#include "reflist.h"
#include "tool_config.h"

using namespace oriel_ns;

namespace {

// Plays the encode driver over the buffer: pictures are decided in input
// order (IDR only where asked), taken, listed and finished either at once or
// with a number of frames in flight, as frame threads would keep them.
struct Driver {
  oriel_param *param;
  SeqParamSet sps{};
  EncSizeAndPos geometry{16, 16, 8, 8};
  RefListManager *manager = nullptr;
  std::vector<ComFdec *> recons;
  std::vector<InputFrame *> inputs;
  int last_idr = 0;

  Driver() : param(oriel_param_alloc()) {
    oriel_param_default(param);
    param->width = param->height = 16;
    param->preset = 10;  // three references
    param->cfg->SvcMultiRef = 0;
  }
  void open() {
    sps_fill(&sps, param);
    manager = new RefListManager(param, &sps);
  }
  ~Driver() {
    delete manager;
    for (auto *r : recons) recon_frame_destroy(r);
    for (auto *i : inputs) input_frame_destroy(i);
    oriel_param_free(param);
  }
  // Decides, takes and lists picture k; returns the input indices of list 0.
  std::vector<int> start(int k, bool idr = false) {
    InputFrame *in = input_frame_create(param, &geometry);
    if (idr) last_idr = k;
    in->index = k;
    in->poc = 2 * (k - last_idr);
    in->slice_type = idr ? 2 : 0;
    in->nal_unit_type = idr ? 5 : 1;
    in->nal_ref_idc = idr ? 3 : 2;
    inputs.push_back(in);
    ComFdec *recon = recon_frame_create(param, &geometry);
    recons.push_back(recon);
    reflist_take_frame(manager, in, recon);
    reflist_build(manager, in);
    recon->poc = in->poc;
    recon->index = k;
    recon->encoding = 1;
    lists.push_back(manager->lists);
    std::vector<int> out;
    for (int i = 0; i < manager->lists.count[0]; i++) out.push_back(manager->lists.list[0][i]->index);
    return out;
  }
  void hand_off(int k) { reflist_insert(manager, inputs[k], recons[k]); }
  void finish(int k, bool threaded = false) {
    for (int i = 0; i < lists[k].count[0]; i++) lists[k].list[0][i]->use_count--;
    reflist_frame_done(manager, inputs[k], recons[k], threaded);
    recons[k]->encoding = 0;
  }
  std::vector<int> dpb() const {
    std::vector<int> out;
    for (auto *p : manager->dpb) out.push_back(p->index);
    return out;
  }
  std::vector<RefLists> lists;
};

using V = std::vector<int>;

TEST(RefLists, SlidingWindowKeepsTheMostRecent) {
  struct Case {
    int ref;
    V list_of_5;
  } cases[] = {{3, {4, 3, 2}}, {2, {4, 3}}, {1, {4}}};
  for (const auto &c : cases) {
    Driver d;
    d.param->cfg->Ref = c.ref;
    d.open();
    EXPECT_EQ(d.start(0, true), V{});
    d.finish(0);
    for (int k = 1; k <= 4; k++) {
      d.start(k);
      d.finish(k);
    }
    EXPECT_EQ(d.dpb(), (V{2, 3, 4})) << "ref " << c.ref;
    EXPECT_EQ(d.start(5), c.list_of_5) << "ref " << c.ref;
  }
}

TEST(RefLists, IdrEmptiesTheBuffer) {
  Driver d;
  d.param->cfg->Ref = 3;
  d.open();
  for (int k = 0; k < 3; k++) {
    d.start(k, k == 0);
    d.finish(k);
  }
  EXPECT_EQ(d.start(3, true), V{});
  EXPECT_EQ(d.dpb(), V{});
  EXPECT_EQ(d.recons[1]->in_dpb, 0);
  d.finish(3);
  EXPECT_EQ(d.dpb(), V{3});
  EXPECT_EQ(d.start(4), V{3});
}

TEST(RefLists, ScreenFineTuneKeepsOnePicture) {
  Driver d;
  d.param->cfg->Ref = 1;
  d.param->fine_tune = 1;
  strcpy(d.param->tune, "meetingScreen");
  d.open();
  for (int k = 0; k < 4; k++) {
    d.start(k, k == 0);
    d.finish(k);
    EXPECT_EQ(d.dpb(), V{k});
  }
}

// With frames in flight the buffer can briefly hold more pictures than the
// stream declares; a listed picture stays until its user is finished, and
// list 0 never exceeds the declared count.
TEST(RefLists, FramesInFlight) {
  Driver d;
  d.param->cfg->Ref = 16;  // more than the three the stream declares
  d.open();
  ASSERT_EQ(d.sps.max_num_ref_frames, 3);
  const int in_flight = 2;
  for (int k = 0; k < 12; k++) {
    V list = d.start(k, k == 0);
    ASSERT_LE(int(list.size()), 3) << "picture " << k;
    V expected;
    for (int r = k - 1; r >= 0 && int(expected.size()) < 3; r--) expected.push_back(r);
    ASSERT_EQ(list, expected) << "picture " << k;
    d.hand_off(k);
    if (k >= in_flight - 1) d.finish(k - (in_flight - 1), true);
    for (ComFdec *p : d.recons) {
      if (p->use_count > 0) {
        ASSERT_EQ(p->in_dpb, 1) << "a listed picture left the buffer";
      }
    }
  }
}

TEST(RefLists, ListedPictureWaitsForItsUser) {
  Driver d;
  d.param->cfg->Ref = 3;
  d.open();
  for (int k = 0; k < 4; k++) {
    d.start(k, k == 0);
    d.finish(k);
  }
  EXPECT_EQ(d.dpb(), (V{1, 2, 3}));
  d.start(4);  // lists 3, 2, 1 and stays in flight
  d.start(5);
  d.finish(5);  // buffer now 1, 2, 3, 5: the oldest is still used by picture 4
  EXPECT_EQ(d.dpb(), (V{1, 2, 3, 5}));
  d.finish(4);
  EXPECT_EQ(d.dpb(), (V{2, 3, 5, 4}));
}

// Layer assignment and frame_num given at take time: non-reference pictures
// never advance frame_num, whatever the lookahead decided in advance.
TEST(RefLists, TakenFramesGetLayersAndGaplessFrameNum) {
  struct Case {
    int sub_layer, gop8;
    V layers, ref_idc, frame_num;
  } cases[] = {
      {0, 0, {0, 2, 1, 2, 0, 2, 1, 2, 0}, {3, 2, 2, 2, 2, 2, 2, 2, 2}, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {1, 0, {0, 1, 0, 1, 0, 1, 0, 1, 0}, {3, 0, 2, 0, 2, 0, 2, 0, 2}, {0, 1, 1, 2, 2, 3, 3, 4, 4}},
      {2, 0, {0, 2, 1, 2, 0, 2, 1, 2, 0}, {3, 0, 2, 0, 2, 0, 2, 0, 2}, {0, 1, 1, 2, 2, 3, 3, 4, 4}},
      {2, 1, {0, 2, 1, 2, 1, 2, 1, 2, 0}, {3, 0, 2, 0, 2, 0, 2, 0, 2}, {0, 1, 1, 2, 2, 3, 3, 4, 4}},
  };
  for (const auto &c : cases) {
    Driver d;
    d.param->sub_layer = c.sub_layer;
    d.param->svc_gop8 = c.gop8;
    d.param->cfg->Ref = 4;
    d.open();
    for (int k = 0; k < 9; k++) {
      d.start(k, k == 0);
      d.finish(k);
      EXPECT_EQ(d.inputs[k]->temporal_layer, c.layers[k]) << "sub-layer " << c.sub_layer << " picture " << k;
      EXPECT_EQ(d.recons[k]->temporal_layer, c.layers[k]);
      EXPECT_EQ(d.inputs[k]->nal_ref_idc, c.ref_idc[k]) << "sub-layer " << c.sub_layer << " picture " << k;
      EXPECT_EQ(d.inputs[k]->frame_num, c.frame_num[k]) << "sub-layer " << c.sub_layer << " picture " << k;
    }
  }
}

}  // namespace
