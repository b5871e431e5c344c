// What the encoder says at open about the settings a user gives through
// FFmpeg: which rate control and VBV run, and each option it does not use.
// The streams do not change; only the words do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "avcodec_support.h"

namespace {

// One expected message: the text must appear among the lines logged at this level. Texts that end
// in a newline pin the end of the message; shorter texts match any line that contains them.
struct Said {
  int level;
  const char *text;
};

// One row of the table: options go through the FFmpeg option system, setup writes AVCodecContext
// fields directly before open, said lists texts that must be logged, and unsaid lists texts that
// must appear nowhere in the captured log.
struct MessageCase {
  const char *name;
  avtest::Options options;
  // Runs after make_context and before open, so the fields it sets are what the encoder reads at
  // open.
  void (*setup)(AVCodecContext *);
  std::vector<Said> said;            // each at its level
  std::vector<const char *> unsaid;  // at no level
};

// For cases whose settings all come through options.
void no_setup(AVCodecContext *) {}
// A full VBV: 1500 kbit/s at most, with a 3000 kbit buffer. Because both halves are given, neither
// the default-VBV line nor the "-maxrate without -bufsize" or "-bufsize without -maxrate" warnings
// appear in cases that test other settings. Under constant QP the same values draw the "not used"
// warnings instead.
void vbv(AVCodecContext *c) {
  c->rc_max_rate = 1500000;
  c->rc_buffer_size = 3000000;
}

// Short aliases for FFmpeg's log levels, to keep the table rows compact.
constexpr int W = AV_LOG_WARNING, I = AV_LOG_INFO;

// Every row must still open with return 0. Unused or out-of-range settings are answered with
// warnings or info lines, not refused.
const MessageCase kCases[] = {
    // Rate control and VBV as they run.
    {"crf under the default VBV", {{"crf", "20"}}, no_setup,
     {{I, "The default VBV applies: at most 4000 kbit/s, with a buffer of 8000 kbit. Set -maxrate and -bufsize "
          "to change it, or -oriel-params vbv-maxrate=0:vbv-bufsize=0 for none.\n"}},
     {"FFmpeg's default"}},
    // The default cap follows a higher bitrate as the info line says: the
    // user gave no maximum rate to be warned about.
    {"average bitrate above the default cap", {}, [](AVCodecContext *c) { c->bit_rate = 6000000; },
     {{I, "at most 6000 kbit/s (the bitrate; the default 4000 is below it), with a buffer of 8000 kbit"}},
     {"FFmpeg's default", "is below the bitrate"}},
    {"a maximum rate given below the bitrate", {}, [](AVCodecContext *c) {
       // Bitrate 6000 kbit/s against a maximum of 5000 kbit/s: the maximum is the lower one, so
       // the warning names both numbers. The buffer is given too, so no "-maxrate without
       // -bufsize" line joins it.
       c->bit_rate = 6000000;
       c->rc_max_rate = 5000000;
       c->rc_buffer_size = 8000000;
     },
     {{W, "vbv-maxrate 5000 kbit/s is below the bitrate 6000 kbit/s: the buffer is refilled at the bitrate\n"}},
     {}},
    {"a maximum rate from oriel-params below the bitrate", {{"oriel-params", "vbv-maxrate=5000"}},
     [](AVCodecContext *c) { c->bit_rate = 6000000; },
     {{W, "vbv-maxrate 5000 kbit/s is below the bitrate 6000 kbit/s"}},
     {}},
    {"the bitrate equal to the maximum rate", {}, [](AVCodecContext *c) {
       // All three are 6000 kbit and kbit/s: the maximum equals the bitrate, which is not below
       // it, so there is no warning. Because a maximum and a buffer are given, the default-VBV
       // line is absent as well.
       c->bit_rate = 6000000;
       c->rc_max_rate = 6000000;
       c->rc_buffer_size = 6000000;
     },
     {},
     {"is below the bitrate", "default VBV"}},
    {"no rate given", {}, no_setup,
     {{I, "Average bitrate 200 kbit/s, FFmpeg's default when no rate is given: set -b:v for another bitrate, or "
          "-crf for constant quality.\n"},
      {I, "The default VBV applies: at most 4000 kbit/s"}},
     {}},
    {"the VBV from oriel-params", {{"crf", "20"}, {"oriel-params", "vbv-maxrate=900:vbv-bufsize=900"}}, no_setup,
     {},
     {"default VBV", "-maxrate", "-bufsize"}},
    {"-maxrate alone", {{"crf", "20"}}, [](AVCodecContext *c) { c->rc_max_rate = 1500000; },
     {{W, "-maxrate without -bufsize: the default buffer of 8000 kbit is used.\n"}},
     {"default VBV"}},
    {"-bufsize alone", {{"crf", "20"}}, [](AVCodecContext *c) { c->rc_buffer_size = 3000000; },
     {{W, "-bufsize without -maxrate: the default maximum rate is used, at most 4000 kbit/s.\n"}},
     {"default VBV"}},
    {"-bufsize alone under a higher bitrate", {},
     [](AVCodecContext *c) {
       // The buffer is given alone at 3000 kbit. The bitrate of 6000 kbit/s exceeds the default
       // cap of 4000, so the cap the warning names is the bitrate.
       c->bit_rate = 6000000;
       c->rc_buffer_size = 3000000;
     },
     {{W, "-bufsize without -maxrate: the default maximum rate is used, at most 6000 kbit/s (the bitrate; the "
          "default 4000 is below it).\n"}},
     {}},
    // Rate options the method leaves aside.
    {"crf below 0 is not -1", {{"crf", "-0.5"}}, no_setup,
     {{W, "-crf is not used (below 0): average bitrate 200 kbit/s runs.\n"}},
     {}},
    {"crf over qp and the bitrate", {{"crf", "20"}, {"qp", "28"}}, [](AVCodecContext *c) { c->bit_rate = 900000; },
     {{W, "-qp is not used: CRF 20 runs.\n"}, {W, "-b:v is not used: CRF 20 runs.\n"}},
     {}},
    // -q:v 0 as FFmpeg's program sets it, and a quality an API caller sets.
    {"-q:v 0", {}, [](AVCodecContext *c) { c->flags |= AV_CODEC_FLAG_QSCALE; },
     {{W, "-q:v (-qscale:v) is not used: the encoder has no quantiser scale to hold; -crf sets constant quality, "
          "-qp constant QP.\n"}},
     {}},
    {"global_quality", {{"crf", "20"}}, [](AVCodecContext *c) { c->global_quality = FF_QP2LAMBDA * 5; },
     {{W, "-q:v (-qscale:v) is not used"}},
     {}},
    {"crf-max without crf", {{"crf-max", "30"}}, vbv,
     {{W, "-crf-max is not used: average bitrate 200 kbit/s runs.\n"}},
     {}},
    {"no VBV under constant QP", {{"qp", "28"}}, vbv,
     {{W, "-maxrate is not used: constant QP 28 runs.\n"}, {W, "-bufsize is not used: constant QP 28 runs.\n"}},
     {"default VBV"}},
    // Said once: no buffer is raised to a frame where none runs.
    {"a buffer below a frame under constant QP", {{"qp", "10"}}, [](AVCodecContext *c) { c->rc_buffer_size = 10000; },
     {{W, "-bufsize is not used: constant QP 10 runs.\n"}},
     {"VBV buffer size"}},
    // Not refused where no VBV runs: only unused.
    {"a buffer below 1 kbit under constant QP", {{"qp", "28"}, {"maxrate", "300000"}, {"bufsize", "500"}}, no_setup,
     {{W, "-bufsize is not used: constant QP 28 runs.\n"}},
     {"no buffer"}},
    // Nor where "oriel-params" sets the buffer the host's option would.
    {"a buffer below 1 kbit beside the VBV of oriel-params",
     {{"crf", "20"}, {"maxrate", "300000"}, {"bufsize", "500"}, {"oriel-params", "vbv-maxrate=900:vbv-bufsize=900"}},
     no_setup, {}, {"no buffer", "default VBV"}},
    {"a method from oriel-params", {{"crf", "20"}, {"oriel-params", "qp=30"}}, no_setup,
     {{W, "-crf is not used: constant QP 30 runs.\n"}},
     {}},
    {"crf-max at 0", {{"crf", "20"}, {"crf-max", "0"}}, vbv,
     {{W, "-crf-max is not used (not above 0): CRF 20 runs.\n"}},
     {}},
    {"aq-strength below 0", {{"crf", "20"}, {"aq-strength", "-0.5"}}, vbv,
     {{W, "-aq-strength is not used (below 0): the encoder's strength applies.\n"}},
     {}},
    // The ceiling crf-max sets when not given cannot bound a crf at or above it.
    {"crf 42", {{"crf", "42"}}, vbv, {}, {"CRF max must be greater than CRF"}},
    {"crf 45", {{"crf", "45"}}, vbv, {}, {"CRF max must be greater than CRF"}},
    {"crf-max given below crf", {{"crf", "30"}, {"crf-max", "20"}}, vbv,
     {{W, "CRF max must be greater than CRF\n"}},
     {}},
    // FFmpeg's options that the encoder has no use for.
    {"B-frames", {{"crf", "20"}}, [](AVCodecContext *c) { c->max_b_frames = 2; },
     {{W, "-bf is not used: the encoder codes I and P pictures only.\n"}},
     {}},
    // The stream is High: another profile named is not coded, High is.
    {"another profile", {{"crf", "20"}}, [](AVCodecContext *c) { c->profile = FF_PROFILE_H264_MAIN; },
     {{W, "-profile is not used (Main): the stream is High; the encoder's tools choose the profile.\n"}},
     {}},
    {"the profile coded", {{"crf", "20"}}, [](AVCodecContext *c) { c->profile = FF_PROFILE_H264_HIGH; }, {},
     {"-profile"}},
    {"level", {{"crf", "20"}}, [](AVCodecContext *c) { c->level = 41; },
     {{W, "-level is not used: the encoder writes the lowest level that the picture size, frame rate and VBV "
          "fit.\n"}},
     {}},
    {"another profile by name", {{"crf", "20"}, {"profile", "baseline"}}, no_setup,
     {{W, "-profile is not used (Baseline): the stream is High; the encoder's tools choose the profile.\n"}},
     {}},
    {"the profile coded, by name", {{"crf", "20"}, {"profile", "high"}}, no_setup, {}, {"-profile"}},
    {"a profile by a number that names none", {{"crf", "20"}, {"profile", "5"}}, no_setup,
     {{W, "-profile is not used (5): the stream is High"}},
     {}},
    {"keyint_min", {{"crf", "20"}, {"keyint_min", "10"}}, no_setup,
     {{W, "-keyint_min is not used: the encoder has no minimum key-frame interval to set.\n"}},
     {}},
    {"minrate", {{"crf", "20"}}, [](AVCodecContext *c) { c->rc_min_rate = 500000; },
     {{W, "-minrate is not used: the encoder has no minimum rate; the VBV bounds the rate from above only.\n"}},
     {}},
    {"slices", {{"crf", "20"}, {"slices", "4"}}, no_setup,
     {{W, "-slices is not used: the encoder codes every picture as one slice.\n"}},
     {}},
    {"interlaced coding", {{"crf", "20"}, {"flags", "+ildct+ilme"}}, no_setup,
     {{W, "-flags +ildct+ilme is not used: the encoder codes progressive frames only.\n"}},
     {}},
    {"interlaced DCT alone", {{"crf", "20"}, {"flags", "+ildct"}}, no_setup,
     {{W, "-flags +ildct is not used: the encoder codes progressive frames only.\n"}},
     {"+ilme"}},
    {"interlaced motion estimation alone", {{"crf", "20"}, {"flags", "+ilme"}}, no_setup,
     {{W, "-flags +ilme is not used: the encoder codes progressive frames only.\n"}},
     {"+ildct"}},
    // Options of guides written for libx264, each named with the key that
    // sets it where there is one.
    {"refs", {{"crf", "20"}, {"refs", "4"}}, no_setup,
     {{W, "-refs is not used: the tune sets the reference count; -oriel-params ref sets it under -tune default.\n"}},
     {}},
    {"refs 1, FFmpeg's own default value", {{"crf", "20"}, {"refs", "1"}}, no_setup, {{W, "-refs is not used"}}, {}},
    {"trellis", {{"crf", "20"}, {"trellis", "0"}}, no_setup,
     {{W, "-trellis is not used: -oriel-params trellis (0 to 2) sets trellis quantisation under meetingCamera, "
          "zerolatency and default.\n"}},
     {}},
    {"me_range", {{"crf", "20"}, {"me_range", "16"}}, no_setup,
     {{W, "-me_range is not used: the encoder has no setting for its motion search range.\n"}},
     {}},
    {"qcomp", {{"crf", "20"}, {"qcomp", "0.6"}}, no_setup,
     {{W, "-qcomp is not used: the encoder's rate control has no setting for it.\n"}},
     {}},
    {"qdiff", {{"crf", "20"}, {"qdiff", "4"}}, no_setup,
     {{W, "-qdiff is not used: the encoder's rate control has no setting for it.\n"}},
     {}},
    {"i_qfactor", {{"crf", "20"}, {"i_qfactor", "0.71"}}, no_setup,
     {{W, "-i_qfactor is not used: -oriel-params ipratio sets the I pictures' quantiser scale against the P "
          "pictures' (ipratio is 1 / i_qfactor).\n"}},
     {}},
    {"the first pass of two", {{"crf", "20"}, {"flags", "+pass1"}}, no_setup,
     {{W, "-pass 1 is not used: the encoder has no two-pass mode, so this codes the one-pass stream and writes no "
          "statistics.\n"}},
     {}},
    // Tunes and presets that do not exist.
    {"tune names are case-sensitive", {{"tune", "meetingcamera"}}, vbv,
     {{W, "unknown tune \"meetingcamera\": the preset's tools run untuned, as with \"default\"; the tunes are "
          "zerolatency, meetingCamera, meetingScreen, meetingRecord and default (names are case-sensitive)\n"}},
     {}},
    {"a tune of another encoder", {{"tune", "film"}}, vbv, {{W, "unknown tune \"film\""}}, {}},
    {"the preset's tools alone", {{"tune", "default"}}, vbv, {}, {"unknown tune"}},
    {"preset beyond the last", {{"preset", "11"}}, vbv,
     {{W, "there is no preset 11 (presets run from 0 to 10): preset 10 is used\n"}, {I, "]P[10]"}},
     {"P[11]"}},
    {"preset beyond the last, from oriel-params", {{"oriel-params", "preset=99"}}, vbv,
     {{W, "there is no preset 99 (presets run from 0 to 10): preset 10 is used\n"}, {I, "]P[10]"}},
     {"P[99]"}},
    {"preset beyond the recording tune's last", {{"oriel-params", "tune=meetingRecord:preset=15"}}, vbv,
     {{W, "there is no preset 15 (presets run from 0 to 10, and 12 under meetingRecord): preset 12 is used\n"},
      {I, "]P[12]"}},
     {}},
    {"the recording tune's preset 12", {{"preset", "12"}, {"tune", "meetingRecord"}}, vbv, {}, {"no preset"}},
    // A time base finer than any camera's frame rate is a clock: the
    // pictures are timed by their stamps, which is said.
    {"RTP's 90 kHz clock without framerate", {{"crf", "20"}},
     [](AVCodecContext *c) {
       // A 90 kHz tick with framerate 0/1 (unset): this is the clock case, in which the pictures
       // are timed by their stamps.
       c->time_base = AVRational{1, 90000};
       c->framerate = AVRational{0, 1};
     },
     {{I, "Time base 1/90000 is a clock, not a frame rate, and the context sets no framerate: the pictures are "
          "timed by their stamps (vfr), and 30 fps stands in where they cannot tell (the level, the first "
          "picture, a picture without a stamp). Set framerate (-r) to code at a fixed rate.\n"}},
     {}},
    {"a clock with framerate", {{"crf", "20"}}, [](AVCodecContext *c) { c->time_base = AVRational{1, 90000}; }, {},
     {"is a clock"}},
    {"a time base of 240 fps without framerate", {{"crf", "20"}},
     [](AVCodecContext *c) {
       // 1/240 is read as a frame rate, not a clock, so no clock note appears even without a
       // framerate.
       c->time_base = AVRational{1, 240};
       c->framerate = AVRational{0, 1};
     },
     {}, {"is a clock"}},
    {"a clock whose stamps are not read, by oriel-params", {{"crf", "20"}, {"oriel-params", "vfr=0"}},
     [](AVCodecContext *c) {
       // Same clock as the RTP case, but vfr=0 in oriel-params turns off stamp timing, and the
       // note goes with it.
       c->time_base = AVRational{1, 90000};
       c->framerate = AVRational{0, 1};
     },
     {}, {"is a clock"}},
    // oriel-params that is no list of pairs.
    {"oriel-params without a value", {{"oriel-params", "keyint"}}, vbv,
     {{W, "oriel-params \"keyint\" is not a ':'-separated list of key=value pairs; none of it is used.\n"}},
     {}},
    {"oriel-params of separators", {{"oriel-params", ":::"}}, vbv, {{W, "oriel-params \":::\" is not a"}}, {}},
};

// Each case builds its own context and log capture, so messages from one open never leak into the
// next case's checks.
TEST(LiborielMessages, EachSettingIsAnsweredAtOpen) {
  for (const MessageCase &c : kCases) {
    // Names the failing row in gtest's output, since all rows share one test.
    SCOPED_TRACE(c.name);
    avtest::LogCapture log(AV_LOG_INFO);
    avtest::Context ctx = avtest::make_context(64, 48);
    // Setup must come before open: open is where the encoder reads the context and logs its
    // answers.
    c.setup(ctx.get());
    // ASSERT stops the whole test at the first case that fails to open. The dumped log shows what
    // the encoder said before it refused.
    ASSERT_EQ(avtest::open(ctx.get(), c.options), 0) << log.text();
    // Looked up only in the text at the expected level, so a message logged at the wrong severity
    // fails even when its words are right.
    for (const Said &s : c.said)
      EXPECT_NE(log.text_at(s.level).find(s.text), std::string::npos) << s.text << " in\n" << log.text();
    // Absence is checked against all captured text, so a text logged at any level fails the case.
    for (const char *text : c.unsaid)
      EXPECT_EQ(log.text().find(text), std::string::npos) << text << " in\n" << log.text();
  }
}

// A complete setting draws no warning at all.
TEST(LiborielMessages, FullSettingsWarnOfNothing) {
  // Settings without a row name. A failure here is located only by the dumped log.
  const struct {
    avtest::Options options;
    void (*setup)(AVCodecContext *);
  } cases[] = {
      {{{"crf", "23"}, {"tune", "meetingCamera"}, {"preset", "8"}}, vbv},
      {{{"qp", "30"}, {"tune", "meetingScreen"}}, no_setup},
      {{{"tune", "meetingRecord"}, {"preset", "10"}, {"qpmin", "10"}, {"qpmax", "45"}},
       [](AVCodecContext *c) {
         vbv(c);
         c->bit_rate = 900000;
       }},
      // A 1080p recording at 6 Mbit/s: the default cap follows the bitrate.
      {{{"tune", "meetingRecord"}, {"preset", "10"}}, [](AVCodecContext *c) { c->bit_rate = 6000000; }},
      {{{"crf", "20"}, {"aq-mode", "mean-flat"}, {"qmin", "10"}, {"qmax", "40"}}, vbv},
  };
  // Every setting here is complete, so an open must log no warning at all.
  for (const auto &k : cases) {
    // Captured at the warning level, not the info level. Info lines about the rate control, such
    // as the default cap following the 6 Mbit/s bitrate in the fourth case, are expected, and only
    // warnings count against a case.
    avtest::LogCapture log(AV_LOG_WARNING);
    avtest::Context ctx = avtest::make_context(64, 48);
    k.setup(ctx.get());
    ASSERT_EQ(avtest::open(ctx.get(), k.options), 0) << log.text();
    // An exact empty string: even a single warning fails the case.
    EXPECT_EQ(log.text(), "");
  }
}

// Hosts force pictures to cut streams there (-force_key_frames for HLS and
// DASH segments). Without -forced-idr they are I pictures that are no key
// frames, and each puts off the next IDR by the key-frame interval: said
// once, when the first of them is coded, and only then.
TEST(LiborielMessages, ForcedPicturesThatAreNoKeyFramesAreSaidOnce) {
  // Compared whole against each captured message, so the note must arrive as one message with
  // exactly this text. The "60 pictures" in it matches the gop_size set below.
  const std::string kNote =
      "Forced key frames are coded as I pictures that are not IDR: containers do not mark them as key frames, and "
      "segmenters do not cut there. Each restarts the key-frame interval: the next IDR comes 60 pictures (-g) after "
      "the last forced one. -forced-idr 1 codes them as IDR key frames.\n";
  // forced lists the picture indices marked as I; said tells whether the note must appear.
  const struct {
    const char *what;
    avtest::Options options;
    std::vector<size_t> forced;
    bool said;
  } cases[] = {
      {"forced pictures", {{"crf", "26"}}, {2, 4}, true},
      {"forced pictures coded as IDR", {{"crf", "26"}, {"forced-idr", "1"}}, {2, 4}, false},
      {"none forced", {{"crf", "26"}}, {}, false},
  };
  // Each case opens a fresh encoder, because the note is said once per encoder.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    avtest::LogCapture log(AV_LOG_WARNING);
    avtest::Context ctx = avtest::make_context(64, 48);
    ctx->gop_size = 60;
    ASSERT_EQ(avtest::open(ctx.get(), c.options), 0) << log.text();
    std::vector<avtest::Frame> frames = avtest::make_frames(64, 48, 6);
    for (size_t i : c.forced) frames[i]->pict_type = AV_PICTURE_TYPE_I;
    // Counts exact copies of the note, so a note that is repeated, or split across messages, shows
    // up as a count other than 1.
    auto notes = [&] {
      const std::vector<std::string> said = log.messages();
      return std::count(said.begin(), said.end(), kNote);
    };
    // The callback runs with the index of the picture about to be coded, so the count can be
    // checked between pictures.
    avtest::encode(ctx.get(), avtest::raw(frames), nullptr, [&](size_t i) {
      // With forced {2, 4}: before pictures 0, 1 and 2 the count is 0; before 3, 4 and 5 it is 1.
      // The second forced picture adds nothing. c.forced[0] is read only when c.said is true, so
      // the empty list of "none forced" is never indexed.
      EXPECT_EQ(notes(), c.said && i > c.forced[0] ? 1 : 0) << "before picture " << i;
    });
    // After all six pictures: still one note, or none.
    EXPECT_EQ(notes(), c.said ? 1 : 0);
    // At the warning level the whole log must be the note alone, so no other warning comes with
    // it.
    EXPECT_EQ(log.text(), c.said ? kNote : "");
  }
}

// What a frame carries that the stream has no place for (closed captions)
// or that the encoder does not read (regions of interest) is said once per
// encoder, naming it, when the first picture that carries it is coded; the
// stream is the one coded without it.
TEST(LiborielMessages, WhatFramesCarryAndTheStreamDoesNotIsSaidOnce) {
  // Matched whole, as in the forced-picture test. Each note must be one message.
  const std::string kCaptions =
      "The input's closed captions (A53) are not carried: the encoder writes no caption SEI, so the stream goes "
      "without them.\n";
  const std::string kRegions =
      "Regions of interest (AV_FRAME_DATA_REGIONS_OF_INTEREST) are not read: the encoder's own adaptive "
      "quantisation sets the macroblocks' QPs.\n";
  // said lists the notes in the order they must be logged over the whole encode.
  const struct {
    const char *what;
    std::vector<size_t> captioned, with_regions;
    std::vector<std::string> said;  // in order
  } cases[] = {
      {"neither", {}, {}, {}},
      {"captions from picture 2 on", {2, 3, 4, 5}, {}, {kCaptions}},
      {"regions of interest on picture 3", {}, {3}, {kRegions}},
      {"both, on pictures apart", {1, 4}, {2, 5}, {kCaptions, kRegions}},
  };
  // Holds the stream of the first case, "neither". Every later stream is compared to it, so that
  // row must stay first.
  std::vector<uint8_t> plain;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    avtest::LogCapture log(AV_LOG_WARNING);
    avtest::Context ctx = avtest::make_context(64, 48);
    ASSERT_EQ(avtest::open(ctx.get(), {{"crf", "26"}}), 0) << log.text();
    std::vector<avtest::Frame> frames = avtest::make_frames(64, 48, 6);
    // A 3-byte A53 payload, one caption byte triple, on each listed picture.
    for (size_t i : c.captioned) {
      AVFrameSideData *cc = av_frame_new_side_data(frames[i].get(), AV_FRAME_DATA_A53_CC, 3);
      ASSERT_NE(cc, nullptr);
      const uint8_t pair[3] = {0xfc, 0x94, 0x20};  // field 1: resume caption loading
      std::memcpy(cc->data, pair, sizeof pair);
    }
    // Each region covers the 16 by 16 area at the top-left corner, with a quantiser offset of
    // -1/2. The payload exists only so that the side data is present.
    for (size_t i : c.with_regions) {
      AVFrameSideData *roi =
          av_frame_new_side_data(frames[i].get(), AV_FRAME_DATA_REGIONS_OF_INTEREST, sizeof(AVRegionOfInterest));
      ASSERT_NE(roi, nullptr);
      *reinterpret_cast<AVRegionOfInterest *>(roi->data) = {sizeof(AVRegionOfInterest), 0, 16, 0, 16, {-1, 2}};
    }
    // Counts exact copies of a note in the messages captured so far.
    auto said = [&](const std::string &note) {
      const std::vector<std::string> messages = log.messages();
      return std::count(messages.begin(), messages.end(), note);
    };
    // Whether the note should already be out before picture i: 1 once the first carrying picture
    // is below i. With captions from picture 2 on, this gives 0 before pictures 0 to 2 and 1 from
    // picture 3 on, and later captioned pictures add nothing. An empty list gives 0 and is never
    // indexed.
    auto carried_before = [](const std::vector<size_t> &carrying, size_t i) {
      return !carrying.empty() && carrying[0] < i ? 1 : 0;
    };
    // Set by encode when the encoder reports a failure, so notes about side data must come with a
    // working encode.
    int error = 0;
    std::vector<uint8_t> stream;
    // Packets are joined into one byte stream for the comparison with the plain encode.
    for (const avtest::Packet &p : avtest::encode(ctx.get(), avtest::raw(frames), &error, [&](size_t i) {
           EXPECT_EQ(said(kCaptions), carried_before(c.captioned, i)) << "before picture " << i;
           EXPECT_EQ(said(kRegions), carried_before(c.with_regions, i)) << "before picture " << i;
         }))
      stream.insert(stream.end(), p.data.begin(), p.data.end());
    EXPECT_EQ(error, 0);
    // Exactly the listed messages, in order, at the warning level. In "both", captions on picture
    // 1 come before regions on picture 2, so the captions note is first.
    EXPECT_EQ(log.messages(), c.said);
    // Only the first case fills plain. Every case after it must produce the same bytes, which
    // shows the side data leaves the stream unchanged.
    if (plain.empty()) plain = stream;
    EXPECT_EQ(stream, plain);
  }
}

}  // namespace
