// The stream table: a few short inputs, each coded at settings that together
// reach every tool the presets and tunes switch on, and the size and hash of
// the stream and the hash of the reconstruction each row must give. Every
// build and processor codes the same bytes, so one table holds on all of
// them. A change meant to change streams updates the rows it changes in the
// same commit; the rows that coded other bytes are printed after the run,
// ready to paste.
//
// Left out: the recording tune with a VBV on several frame threads, which
// reads the buffer as the frames in flight leave it and so is not the same
// run to run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "clip_encode.h"
#include "common/cpu.h"
#include "common/dsp.h"
#if ORIEL_HAS_ORACLE
#include "oracle/oracle.h"
#endif
#include "pipeline_support.h"
#include "tool_config.h"

namespace {

// kMoving: a generated moving picture; kCamera: a wall passing a moving
// camera; kScreen: a page that holds still. Heavier cuts for the tools that
// need detail: kStreet, legs walking past a bicycle over cobbles (textured
// motion, uncovered background); kPage, a page whose selection clears, that
// holds still and then jumps on; kSwitch, a screen share going back and forth
// between that page and the street. For what only later pictures, finer
// detail or a colour change show: kMovingLong, the generated picture for 33
// frames; kColours, the generated picture held still while its colours move
// (a change the luma, and so the lookahead, does not see); kFence, cars
// passing behind a fence. For what only pictures of 720 lines switch on, and
// the row VBV over more rows than a small picture has: kTerminal, a strip 48
// samples wide and 720 lines tall of a terminal scrolling a line a frame.
// For what only whole pictures of common sizes show: kDrive, three pictures
// of a street filmed from a moving car at 640x480 (strong global motion over
// fine texture); kStreetWide, the street cut at 512x272; kPageWhole, six
// pictures of the scrolling page at 1024x768; kTerminalWhole, four pictures
// of the terminal at 1280x720; kTraffic, four whole pictures of the street
// at 640x272 where a car crosses fast, blurred, in front of others. For what
// a rate follows over seconds: kTypingLong, 40 pictures of a terminal being
// typed in beside a webcam, the middle 640x368 of the mixed clip.
enum class Source {
  kMoving,
  kCamera,
  kScreen,
  kStreet,
  kPage,
  kSwitch,
  kMovingLong,
  kColours,
  kFence,
  kTerminal,
  kDrive,
  kStreetWide,
  kPageWhole,
  kTerminalWhole,
  kTraffic,
  kTypingLong
};

struct Row {
  const char *name;
  Source source;
  const char *options;  // "key=value ...", parsed in order
  // Applied through a reconfiguration before this frame; 0 with no change.
  int reconfig_at;
  const char *reconfig;
  size_t bytes;  // of the stream, so that a change shows how it grew or shrank
  uint64_t stream, recon;
};

const char *source_name(Source source) {
  switch (source) {
    case Source::kMoving:
      return "kMoving";
    case Source::kCamera:
      return "kCamera";
    case Source::kScreen:
      return "kScreen";
    case Source::kStreet:
      return "kStreet";
    case Source::kPage:
      return "kPage";
    case Source::kSwitch:
      return "kSwitch";
    case Source::kMovingLong:
      return "kMovingLong";
    case Source::kColours:
      return "kColours";
    case Source::kFence:
      return "kFence";
    case Source::kTerminal:
      return "kTerminal";
    case Source::kDrive:
      return "kDrive";
    case Source::kStreetWide:
      return "kStreetWide";
    case Source::kPageWhole:
      return "kPageWhole";
    case Source::kTerminalWhole:
      return "kTerminalWhole";
    case Source::kTraffic:
      return "kTraffic";
    case Source::kTypingLong:
      return "kTypingLong";
  }
  return "";
}

// Presets 0, 4, 10 and 12 under the four tunes; constant QP, CRF and an
// average rate with and without a VBV; AQ and the macroblock tree with the
// recording tune's lookahead; its frame threads where they are deterministic;
// and the screen tune's fine-tune switch with new rate targets mid-stream.
// Then the tools that act only on some content or at some QPs, on the heavier
// cuts: the intra searches of P pictures on textured motion, under the camera
// and the screen tools; QP 16, the lowest the deblocking filter acts at;
// presets 7 and 9 (the 16x8/8x16 gate, the screen tune's static mode at fine
// tune 1); an average rate over seconds (a time base of 2 fps) with a second
// key frame; temporal layers under a buffer that binds; the QP 30 and 34
// switches of the camera tools and the QP 31 to 34 ones of the screen tools;
// CAVLC on coefficient-rich blocks. Last, what no row of eight small pictures
// reached: CRF capped by crf-max under a buffer that binds; layer-0 pictures
// of the eight-picture layer pattern from the sixteenth picture on, and the
// layered references over more than one pattern period, with and without it;
// the fast P-skip shortcut of preset 7 on a still picture whose colours
// change, with the counts of skipped neighbours it weighs; the search ranges of
// preset 0 on textured motion; the 8x4/4x8 and 8x8 rate-distortion gates of
// preset 5 on fine texture; a tune other than the four ("default"), which
// keeps the preset's tools and the HB reference pattern of the key "hb".
// Then preset 6, beside the rows of 5 and 7 with the same settings (the
// parameter sets' reference count, the hexagon's step bound, the lookahead's
// tie between an inter and an intra cost); the 720-line strip at presets 6
// and 9 under three temporal layers and a tight VBV (the tools of tall
// pictures, the per-layer size factors, the row QP's step bounds and the
// reference's row costs over 45 rows, a flat block's predicted 4x4 mode); and
// the screen tune's fine-tune switch mid-stream at presets 6 to 8 on moving
// content, whose re-tune and revalidation (a small picture's sub-sample
// threshold) each show. Last, what only whole pictures of common sizes
// decide: the default preset 0 on strong global motion at 640x480 (the
// multi-hexagon search's range classes and its small cross); preset 12 of the
// recording tune at an ordinary QP (the static-skip probe's background
// tests); the fast P-skip shortcut of preset 9 under three layers and a VBV,
// where the share of moving blocks lies near its threshold; buffers of five
// frames on 1024x768, a drop to a quarter of the rate on typed text, where
// the frames after it code so far below what the rate model expects that
// it drops what it learnt before (the frames it passes over, the share it
// weighs them against and their swing each move the frame it does so at),
// and buffers of four and a half frames on 720p at preset 9 (the frame
// VBV's fit for a buffer of five frames, the row VBV's raise stop, its per-row
// share floor and its reading of the reference row's QP when equal; the
// one-bit rate of a skip in the screen tune's fine-tune choice against a coded
// macroblock; the lookahead's zero vector when it ties with the start); HB at
// preset 9 (its buffer of two pictures and their reuse limit); the sub-8x8
// shapes of preset 1 on strong global motion at 640x480, where the vector
// budget of two macroblocks binds; and the recording tune's lookahead
// at presets 5 and 6 on four frame threads, whose cross search skips by the
// frame-thread threshold (at 640x480 and on the wide street). Last, the
// screen tune's fine-tune 1 at preset 9, with one reference, switched back to
// the screen tools' three mid-stream. Then QP 25 at preset 7 on the street
// (the 8x8 search's vectors of the last reference), and on fast traffic at
// 640x272 the recording tune's macroblock tree, whose shares of blocks moving
// out at the right edge must stay out of the next row, and its lowres cross
// search on four frame threads, which ends at a cost equal to their
// threshold. Then caps no QP up to 51 holds, where P skip is priced by rate
// and distortion above the coded QP: on the wide street at preset 10 (both
// colour differences of the skip, the bits counted under the fast presets'
// shortcuts) and on the whole terminal under the screen tune at preset 8 (a
// skip that costs exactly what the decision does keeps the decision); and a
// drop to a third of the rate on typed text, where the frames the drop check
// passes over while the QP climbs are counted rounding up (at a quarter the
// count is whole).
const Row kRows[] = {
    {"moving_zerolatency_p0_qp", Source::kMoving,
     "preset=0 tune=zerolatency qp=26",
     0, "", 8604, 0xe13ab79b1590a7d8, 0x43e95856cab7f857},
    {"moving_camera_p4_crf_aq", Source::kMoving,
     "preset=4 tune=meetingCamera crf=24 aq-mode=1",
     0, "", 7458, 0x07647a17d0be53ac, 0x66f0822e14cec517},
    {"moving_zerolatency_p10_abr_vbv", Source::kMoving,
     "preset=10 tune=zerolatency bitrate=200 vbv-maxrate=200 vbv-bufsize=400 aq-mode=1",
     0, "", 7569, 0x6e7fa37d5af44ea7, 0x44dabf00d3953278},
    {"camera_camera_p0_qp", Source::kCamera,
     "preset=0 tune=meetingCamera qp=20",
     0, "", 2006, 0x3a41fd90f6228956, 0x101574c786b11d2d},
    {"camera_camera_p0_abr_vbv", Source::kCamera,
     "preset=0 tune=meetingCamera bitrate=400 vbv-maxrate=400 vbv-bufsize=800",
     0, "", 15181, 0xaf4311c353bc5541, 0x585bcff8f868e99b},
    {"camera_record_p4_crf_mbtree_threads", Source::kCamera,
     "preset=4 tune=meetingRecord crf=24 aq-mode=1 mbtree=1 frame-threads=2",
     0, "", 1058, 0x7ad1519d902e1b82, 0xe6192a7492b0c08d},
    {"camera_record_p4_abr_vbv", Source::kCamera,
     "preset=4 tune=meetingRecord bitrate=300 vbv-maxrate=300 vbv-bufsize=300 aq-mode=1",
     0, "", 13912, 0xd33ac245c9795a82, 0x1805feaf95f25e36},
    {"camera_record_p10_abr_threads", Source::kCamera,
     "preset=10 tune=meetingRecord bitrate=400 frame-threads=3",
     0, "", 18285, 0xf9b6cb2c4605c8a2, 0x9baf51a006e2b073},
    {"camera_record_p12_qp_threads", Source::kCamera,
     "preset=12 tune=meetingRecord qp=28 frame-threads=2",
     0, "", 1779, 0xfab5caacc1d2407f, 0x76de1f737e6978ce},
    {"screen_screen_p4_qp", Source::kScreen,
     "preset=4 tune=meetingScreen qp=30",
     0, "", 1548, 0xb9c1bdc8849ff0c5, 0x0b42147d1cac4835},
    {"screen_screen_p10_abr_vbv_reconfig", Source::kScreen,
     "preset=10 tune=meetingScreen bitrate=300 vbv-maxrate=300 vbv-bufsize=600",
     4, "bitrate=150 vbv-maxrate=150 fine-tune=1", 5899, 0x443e66fd96013095, 0xea574c8bf041093e},
    {"screen_zerolatency_p12_crf", Source::kScreen,
     "preset=12 tune=zerolatency crf=28",
     0, "", 2710, 0x514d360d747a992c, 0xe61b4333733df61e},
    {"street_camera_p5_qp26_aq", Source::kStreet,
     "preset=5 tune=meetingCamera qp=26 aq-mode=1",
     0, "", 10389, 0x3b506ac782506c83, 0x5d7b605e2e41b4c8},
    {"street_camera_p7_qp16", Source::kStreet,
     "preset=7 tune=meetingCamera qp=16",
     0, "", 30432, 0x53ce1d0221b0ca8c, 0xe31d14a28f7b1424},
    {"street_zerolatency_p7_qp30_aq", Source::kStreet,
     "preset=7 tune=zerolatency qp=30 aq-mode=1",
     0, "", 7199, 0xc675f41f80360a7b, 0x7216170626f6ed3f},
    {"street_camera_p8_abr_keyint", Source::kStreet,
     "preset=8 tune=meetingCamera fr=2 keyint=4 bitrate=30",
     0, "", 26226, 0x342f63c46d4e216a, 0x84bc1a30317b9279},
    {"street_zerolatency_p8_qp34_aq", Source::kStreet,
     "preset=8 tune=zerolatency qp=34 aq-mode=1",
     0, "", 4945, 0xad5ca15fc82858a0, 0xbf7af9b822b06370},
    {"street_camera_p9_abr_vbv_layers_keyint", Source::kStreet,
     "preset=9 tune=meetingCamera fr=2 keyint=4 sub-layer=2 bitrate=12 vbv-maxrate=12 vbv-bufsize=12",
     0, "", 5578, 0x716b67243927a732, 0x433f33c95fbc3de8},
    {"street_screen_p9_crf", Source::kStreet,
     "preset=9 tune=meetingScreen crf=30",
     0, "", 6670, 0xa92c62f648af4cc2, 0xaea555aa71c537ce},
    {"street_record_p12_qp12", Source::kStreet,
     "preset=12 tune=meetingRecord qp=12",
     0, "", 69322, 0xea1dc1f8d7319b7d, 0x0cff07d18ed877ad},
    {"page_screen_p9_crf_finetune", Source::kPage,
     "preset=9 tune=meetingScreen fine-tune=1 crf=30",
     0, "", 13311, 0xd40faa885414b2dc, 0x65ab844b21d64c2f},
    {"page_screen_p10_crf", Source::kPage,
     "preset=10 tune=meetingScreen crf=33",
     0, "", 8424, 0xe5b9fc61ba54882e, 0xd2cec3de6f7aab08},
    {"switch_screen_p9_abr_vbv_layers_finetune", Source::kSwitch,
     "preset=9 tune=meetingScreen fine-tune=1 sub-layer=1 fr=2 bitrate=60 vbv-maxrate=60 vbv-bufsize=45",
     0, "", 25962, 0xa176ca1b0406fc5b, 0x06b4c37bd428dee1},
    {"moving_camera_p4_crf_vbv_crfmax", Source::kMoving,
     "preset=4 tune=meetingCamera crf=22 crf-max=25 vbv-maxrate=60 vbv-bufsize=30",
     0, "", 7271, 0x6a5e115ec7fb7aee, 0xe7db0a2c24a1009d},
    {"moving33_camera_p7_abr_layers_gop8_reconfig", Source::kMovingLong,
     "preset=7 tune=meetingCamera sub-layer=2 svc-gop8=1 bitrate=80 vbv-maxrate=300 vbv-bufsize=600",
     8, "bitrate=300", 29665, 0x0348ed3e54c19eac, 0x2f93910882022331},
    {"moving33_zerolatency_p4_crf_layers", Source::kMovingLong,
     "preset=4 tune=zerolatency sub-layer=2 crf=26",
     0, "", 27135, 0x0559d7d0ad42c28c, 0xe10aaa789ef6d5bd},
    {"colours_screen_p7_qp", Source::kColours,
     "preset=7 tune=meetingScreen qp=34",
     0, "", 4023, 0x8f879654252d67a4, 0x5eda2d91224c41bf},
    {"fence_camera_p0_crf", Source::kFence,
     "preset=0 tune=meetingCamera crf=22",
     0, "", 11704, 0x9a181bf3d3c1cb61, 0xc4cab5eae46ada19},
    {"moving33_default_p5_abr_hb", Source::kMovingLong,
     "preset=5 tune=default hb=1 bitrate=150",
     0, "", 28378, 0x0c0dbf806dffe826, 0x0d82a8f68f39ee6c},
    {"street_zerolatency_p5_qp26", Source::kStreet,
     "preset=5 tune=zerolatency qp=26",
     0, "", 10556, 0x6389be37c04dd0e4, 0x9bde1f8b84c39403},
    {"street_zerolatency_p6_qp26", Source::kStreet,
     "preset=6 tune=zerolatency qp=26",
     0, "", 10492, 0x938440313414f7ea, 0xac5f4ba54bb8fe67},
    {"terminal_camera_p6_crf_vbv_layers", Source::kTerminal,
     "preset=6 tune=meetingCamera sub-layer=2 crf=24 vbv-maxrate=100 vbv-bufsize=100",
     0, "", 12084, 0x180a13ade8990b0f, 0xfac12210d308aaed},
    {"terminal_camera_p9_crf_vbv_layers", Source::kTerminal,
     "preset=9 tune=meetingCamera sub-layer=2 crf=24 vbv-maxrate=100 vbv-bufsize=100",
     0, "", 13577, 0x675925af006cf67f, 0x92aaae77cf142840},
    {"camera_screen_p6_crf_reconfig_finetune", Source::kCamera,
     "preset=6 tune=meetingScreen crf=26",
     4, "fine-tune=1", 1882, 0x724da965e09ce79b, 0xf4c16079aa92072b},
    {"camera_screen_p7_abr_reconfig_finetune", Source::kCamera,
     "preset=7 tune=meetingScreen bitrate=300",
     4, "fine-tune=1", 14990, 0xc93f2fa99ba39e0c, 0xab82ff181daa44e6},
    {"camera_screen_p8_crf_reconfig_finetune_off", Source::kCamera,
     "preset=8 tune=meetingScreen fine-tune=1 crf=26",
     4, "fine-tune=0", 1877, 0xc18315e7e777a6d6, 0xc3ca8724113bc873},
    {"drive_default_p0_qp", Source::kDrive,
     "preset=0 tune=default qp=26",
     0, "", 43646, 0x0d29da4ea7310195, 0x009bcac21f0d1048},
    {"streetwide_record_p12_qp", Source::kStreetWide,
     "preset=12 tune=meetingRecord qp=27",
     0, "", 46868, 0xd1c879b82d545e48, 0xf1afe448ec63f7b7},
    {"streetwide_camera_p9_crf_vbv_layers", Source::kStreetWide,
     "preset=9 tune=meetingCamera sub-layer=2 crf=26 vbv-maxrate=800 vbv-bufsize=200",
     0, "", 25128, 0xb70f09b6117f5de8, 0x97da25c716c0dbf8},
    {"pagewhole_camera_p9_abr_vbv", Source::kPageWhole,
     "preset=9 tune=meetingCamera bitrate=500 vbv-maxrate=500 vbv-bufsize=100",
     0, "", 14416, 0xe623a667b0ffded8, 0xd2a40fdd010512a9},
    {"typinglong_camera_p8_abr_vbv_drop", Source::kTypingLong,
     "preset=8 tune=meetingCamera bitrate=600 vbv-maxrate=600 vbv-bufsize=600",
     20, "bitrate=150 vbv-maxrate=150 vbv-bufsize=150", 40434, 0xab870252f9cc4f3f, 0x4fe55f01c0a38b02},
    {"terminal_screen_p10_qp", Source::kTerminal,
     "preset=10 tune=meetingScreen qp=28",
     0, "", 3274, 0xd078349c292386a4, 0x12dd65e91b23dac9},
    {"terminal_camera_p10_crf", Source::kTerminal,
     "preset=10 tune=meetingCamera crf=20",
     0, "", 31052, 0x34bbe2a15a44d70c, 0x05166cb0c222ff6d},
    {"terminal_screen_p10_crf", Source::kTerminal,
     "preset=10 tune=meetingScreen crf=36",
     0, "", 2141, 0x3e2c2bb99ade3f7a, 0xdd5704dd48ddbc6a},
    {"terminalwhole_screen_p9_crf_vbv_finetune", Source::kTerminalWhole,
     "preset=9 tune=meetingScreen fine-tune=1 crf=28 vbv-maxrate=600 vbv-bufsize=90",
     0, "", 17113, 0xf3741d61002e0c6b, 0x06db9f569210ef27},
    {"street_default_p9_crf_hb", Source::kStreet,
     "preset=9 tune=default hb=1 crf=26",
     0, "", 11542, 0x346a3f724cf4f9c3, 0xadb8a66085914a57},
    {"drive_screen_p1_qp", Source::kDrive,
     "preset=1 tune=meetingScreen qp=26",
     0, "", 43574, 0xc8889d7830e3dcc7, 0xb35fc2a01605bf7c},
    {"drive_record_p5_abr_threads", Source::kDrive,
     "preset=5 tune=meetingRecord bitrate=1500 frame-threads=4",
     0, "", 51284, 0x8db08a647a4022c8, 0x31728ad5e2b70d0e},
    {"streetwide_record_p6_crf_threads", Source::kStreetWide,
     "preset=6 tune=meetingRecord crf=26 frame-threads=4",
     0, "", 23093, 0x8afbd33b94d02f69, 0x589fdea944521376},
    {"street_screen_p9_crf_reconfig_finetune_off", Source::kStreet,
     "preset=9 tune=meetingScreen fine-tune=1 crf=26",
     4, "fine-tune=0", 11734, 0x8f5145326f92e78b, 0xe0ceace96d95b14d},
    {"street_camera_p7_qp25", Source::kStreet,
     "preset=7 tune=meetingCamera qp=25",
     0, "", 12364, 0xbe6e1170165d2bcd, 0xf296ba1df79b7f46},
    {"traffic_record_p4_crf_mbtree", Source::kTraffic,
     "preset=4 tune=meetingRecord crf=24 mbtree=1",
     0, "", 11758, 0xe6f745da53cad393, 0xb12101c2c2da8aa1},
    {"traffic_record_p8_abr_threads", Source::kTraffic,
     "preset=8 tune=meetingRecord bitrate=500 frame-threads=4",
     0, "", 15636, 0x69a527d89464f628, 0x85f313d66b327ac4},
    {"streetwide_zerolatency_p10_abr_vbv_ceiling", Source::kStreetWide,
     "preset=10 tune=zerolatency bitrate=40 vbv-maxrate=40 vbv-bufsize=40",
     0, "", 1957, 0x9d40678fe0cd5a09, 0x13b49e61d9b659f1},
    {"terminalwhole_screen_p8_abr_vbv_ceiling", Source::kTerminalWhole,
     "preset=8 tune=meetingScreen bitrate=100 vbv-maxrate=100 vbv-bufsize=100",
     0, "", 4740, 0x47a4ccd8c16bf779, 0x1720fc9bd5d055fb},
    {"typinglong_camera_p10_abr_vbv_drop_third", Source::kTypingLong,
     "preset=10 tune=meetingCamera bitrate=600 vbv-maxrate=600 vbv-bufsize=600",
     10, "bitrate=200 vbv-maxrate=200 vbv-bufsize=200", 39066, 0x7a01096d6f105789, 0x47a6d27d75642821},
};

constexpr int kFrames = 8;

// The long input runs past the 30 pictures whose QP the layer-0 floor of the
// eight-picture layer pattern averages, to the layer-0 picture after them.
// The whole pictures are few: each costs in every emulated run.
int frame_count(Source source) {
  switch (source) {
    case Source::kMovingLong:
      return 33;
    case Source::kDrive:
      return 3;
    case Source::kPageWhole:
      return 6;
    case Source::kTerminalWhole:
    case Source::kTraffic:
      return 4;
    case Source::kTypingLong:
      return 40;
    default:
      return kFrames;
  }
}

// The generated picture; with luma_still, its first frame's luma stays while
// its colours move on.
clip::Clip generated_picture(int frames, int width, int height, bool luma_still) {
  clip::Clip c;
  c.width = width;
  c.height = height;
  c.fps_num = 30;
  c.fps_den = 1;
  std::vector<uint8_t> first[3];
  pipeline::fill_picture(0, c.width, c.height, first);
  for (int i = 0; i < frames; i++) {
    std::vector<uint8_t> planes[3];
    pipeline::fill_picture(i, c.width, c.height, planes);
    std::vector<uint8_t> frame = luma_still ? first[0] : planes[0];
    frame.insert(frame.end(), planes[1].begin(), planes[1].end());
    frame.insert(frame.end(), planes[2].begin(), planes[2].end());
    c.frames.push_back(std::move(frame));
  }
  return c;
}

// `frames` frames of a clip from frame `first` on, the centred part of the size given.
clip::Clip cut(const char *name, int first, int width, int height, int frames = kFrames) {
  const std::string path = std::string(ORIEL_CLIP_DIR) + "/" + name;
  return clip::crop(clip::read_y4m(path.c_str(), frames, first), width, height);
}

const clip::Clip &input(Source source);

// The page for three frames, then the street and the page by turns.
clip::Clip switching() {
  const clip::Clip &page = input(Source::kPage), &street = input(Source::kStreet);
  if (page.frames.size() != size_t(kFrames) || street.frames.size() != size_t(kFrames)) return {};
  clip::Clip c = page;
  for (int i = 3, p = 3, s = 0; i < kFrames; i++) c.frames[i] = i % 2 ? street.frames[s++] : page.frames[p++];
  return c;
}

clip::Clip read_input(Source source) {
  switch (source) {
    case Source::kMoving:
      return generated_picture(kFrames, 64, 48, false);
    case Source::kCamera:
      return cut("camera_bikes_scenecuts_640x272.y4m", 0, 128, 80);
    case Source::kScreen:
      return cut("screen_pdf_scroll_1024x768.y4m", 0, 128, 96);
    case Source::kStreet:
      return cut("camera_bikes_scenecuts_640x272.y4m", 188, 256, 160);
    case Source::kPage:
      return cut("screen_pdf_scroll_1024x768.y4m", 22, 256, 160);
    case Source::kSwitch:
      return switching();
    case Source::kMovingLong:
      return generated_picture(frame_count(source), 64, 48, false);
    case Source::kColours:
      return generated_picture(kFrames, 128, 96, true);
    case Source::kFence:
      return cut("camera_bikes_scenecuts_640x272.y4m", 160, 256, 160);
    case Source::kTerminal:
      return cut("screen_terminal_man_720p30.y4m", 200, 48, 720);
    case Source::kDrive:
      return cut("camera_drive_1080p25.y4m", 20, 640, 480, frame_count(source));
    case Source::kStreetWide:
      return cut("camera_bikes_scenecuts_640x272.y4m", 188, 512, 272);
    case Source::kPageWhole:
      return cut("screen_pdf_scroll_1024x768.y4m", 0, 1024, 768, frame_count(source));
    case Source::kTerminalWhole:
      return cut("screen_terminal_man_720p30.y4m", 200, 1280, 720, frame_count(source));
    case Source::kTraffic:
      return cut("camera_bikes_scenecuts_640x272.y4m", 97, 640, 272, frame_count(source));
    case Source::kTypingLong:
      return cut("mixed_webcam_terminal_720p30.y4m", 0, 640, 368, frame_count(source));
  }
  return {};
}

// Each input is read once per run: the emulated legs pay for every read.
const clip::Clip &input(Source source) {
  static std::map<Source, clip::Clip> inputs;
  auto found = inputs.find(source);
  if (found == inputs.end()) found = inputs.emplace(source, read_input(source)).first;
  return found->second;
}

// Parses "key=value ..." into the record; false at the first refused pair.
bool parse_options(oriel_param *p, const char *options) {
  char text[256];
  std::snprintf(text, sizeof text, "%s", options);
  for (char *pair = std::strtok(text, " "); pair; pair = std::strtok(nullptr, " ")) {
    char *value = std::strchr(pair, '=');
    if (!value) return false;
    *value++ = '\0';
    if (oriel_param_parse(p, pair, value) != 0) return false;
  }
  return true;
}

uint64_t fnv1a(const std::vector<uint8_t> &bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

std::string hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(value));
  return text;
}

// The primitive table is built once per process, by the first open, with
// that encoder's flags and motion-search metric: cleared here, each row's
// open builds it as the first encoder of a process would.
void forget_kernels() {
  std::lock_guard<std::mutex> guard(oriel_ns::g_dsp.lock);
  oriel_ns::g_dsp.built = 0;
}

// The portable kernels in every slot, searching with the metric the row's
// settings chose: flags that select no layer, as the table without any flag
// always searches with SATD.
void use_portable_kernels(const oriel_ns::EncToolConfig *cfg) {
  using oriel_ns::g_dsp;
  std::lock_guard<std::mutex> guard(g_dsp.lock);
  oriel_ns::dsp_table_build(&g_dsp, oriel_ns::CPU_MMX, cfg->ChromaMeSAD);
}

void discard_log(void *, int32_t, const char *, va_list) {}

std::string row_text(const Row &row, size_t bytes, uint64_t stream, uint64_t recon) {
  char text[512];
  std::snprintf(text, sizeof text, "    {\"%s\", Source::%s,\n     \"%s\",\n     %d, \"%s\", %zu, %s, %s},\n", row.name,
                source_name(row.source), row.options, row.reconfig_at, row.reconfig, bytes, hex(stream).c_str(),
                hex(recon).c_str());
  return text;
}

// The entries of the rows that coded other bytes, printed together once the
// run is over, clear of the encoders' and the decoder's output. A row whose
// kernels disagree shows up twice.
class ChangedRows : public ::testing::Environment {
 public:
  void add(const std::string &text) {
    if (std::find(texts_.begin(), texts_.end(), text) == texts_.end()) texts_.push_back(text);
  }
  void TearDown() override {
    if (texts_.empty()) return;
    std::string all = "\nRows that coded other bytes, ready to paste over their entries:\n";
    for (const std::string &text : texts_) all += text;
    std::fputs(all.c_str(), stdout);
    std::fflush(stdout);
  }

 private:
  std::vector<std::string> texts_;
};

ChangedRows *const changed_rows = static_cast<ChangedRows *>(::testing::AddGlobalTestEnvironment(new ChangedRows));

enum class Kernels { kDetected, kPortable };

void PrintTo(const Row &row, std::ostream *out) { *out << row.name << " (" << row.options << ")"; }
void PrintTo(Kernels kernels, std::ostream *out) { *out << (kernels == Kernels::kDetected ? "detected" : "portable"); }

class StreamTable : public ::testing::TestWithParam<std::tuple<Kernels, Row>> {};

TEST_P(StreamTable, CodesTheCommittedBytes) {
  const Kernels kernels = std::get<0>(GetParam());
  const Row &row = std::get<1>(GetParam());
  const clip::Clip &source = input(row.source);
  ASSERT_EQ(source.frames.size(), size_t(frame_count(row.source))) << "the input is missing or short";

  forget_kernels();
  bool parsed = true;
  const clip::Encoded coded = clip::encode_clip(
      source,
      [&](oriel_param *p) {
        p->log_callback = discard_log;
        parsed = parse_options(p, row.options);
      },
      [&](oriel_ns::EncToolConfig *cfg) {
        if (kernels == Kernels::kPortable) use_portable_kernels(cfg);
      },
      [&](oriel_encoder *e, oriel_param *p, size_t frame) {
        if (row.reconfig_at == 0 || frame != size_t(row.reconfig_at)) return;
        oriel_param next = *p;
        ASSERT_TRUE(parse_options(&next, row.reconfig));
        EXPECT_EQ(oriel_encoder_reconfig(e, &next), 0) << "the reconfiguration was refused";
      });
  ASSERT_TRUE(parsed) << row.options;
  ASSERT_EQ(size_t(coded.access_units), source.frames.size());
  const uint64_t stream = fnv1a(coded.stream), recon = fnv1a(coded.recon);
  const bool same = coded.stream.size() == row.bytes && stream == row.stream && recon == row.recon;
  EXPECT_TRUE(same) << "coded " << coded.stream.size() << " bytes, stream " << hex(stream) << ", reconstruction "
                    << hex(recon) << "; the entry says " << row.bytes << ", " << hex(row.stream) << ", "
                    << hex(row.recon);
  if (!same) changed_rows->add(row_text(row, coded.stream.size(), stream, recon));
#if ORIEL_HAS_ORACLE
  const oracle::Decoded decoded = oracle::decode_annexb(coded.stream.data(), coded.stream.size());
  EXPECT_TRUE(decoded.clean()) << decoded.report();
  EXPECT_EQ(oracle::compare(decoded.pictures, oracle::parse_recon_dump(coded.recon, source.width, source.height)), "");
#endif
}

INSTANTIATE_TEST_SUITE_P(Rows, StreamTable,
                         ::testing::Combine(::testing::Values(Kernels::kDetected, Kernels::kPortable),
                                            ::testing::ValuesIn(kRows)),
                         [](const ::testing::TestParamInfo<StreamTable::ParamType> &info) {
                           const char *kernels =
                               std::get<0>(info.param) == Kernels::kDetected ? "detected_" : "portable_";
                           return kernels + std::string(std::get<1>(info.param).name);
                         });

}  // namespace
