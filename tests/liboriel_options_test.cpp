// FFmpeg's context fields and the wrapper's private options, as they arrive
// in the encoder's parameter record at open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <set>
#include <vector>

#include "avcodec_support.h"

namespace {

struct OptionsCase {
  const char *name;
  avtest::Options options;
  void (*setup)(AVCodecContext *);
  void (*check)(const oriel_param &);
  std::vector<const char *> warnings;  // each must appear in the log
};

void no_setup(AVCodecContext *) {}

const OptionsCase kCases[] = {
    {"no rate control asked: FFmpeg's average bitrate, wrapper defaults", {},
     [](AVCodecContext *c) {
       c->gop_size = 0;  // a GOP of 0 is none
     },
     [](const oriel_param &p) {
       EXPECT_EQ(p.rc_method, ORIEL_RC_ABR);
       EXPECT_EQ(p.bitrate, 200);
       EXPECT_EQ(p.keyint, 250);
       EXPECT_EQ(p.vbv_bufsize, 8000);
       EXPECT_EQ(p.vbv_maxrate, 4000);
       EXPECT_EQ(p.repeat_headers, 1);
       EXPECT_EQ(p.log_level, ORIEL_LOG_INFO);
       EXPECT_EQ(p.width, 64);
       EXPECT_EQ(p.height, 48);
       EXPECT_EQ(p.fps_num, 30);
       EXPECT_EQ(p.fps_den, 1);
       EXPECT_EQ(p.vui, 0);
     },
     {}},
    {"crf without crf-max", {{"crf", "23"}}, no_setup,
     [](const oriel_param &p) {
       EXPECT_EQ(p.rc_method, ORIEL_RC_CRF);
       EXPECT_FLOAT_EQ(p.crf, 23);
       EXPECT_FLOAT_EQ(p.crf_max, 42);
     },
     {}},
    // 0 is a rate factor like any other, not a missing one: without it the
    // context's 200 kbit/s would run.
    {"crf 0", {{"crf", "0"}}, no_setup,
     [](const oriel_param &p) {
       EXPECT_EQ(p.rc_method, ORIEL_RC_CRF);
       EXPECT_FLOAT_EQ(p.crf, 0);
       EXPECT_FLOAT_EQ(p.crf_max, 42);
     },
     {}},
    {"crf with crf-max, crf wins over qp", {{"crf", "20.5"}, {"crf-max", "30"}, {"qp", "28"}}, no_setup,
     [](const oriel_param &p) {
       EXPECT_EQ(p.rc_method, ORIEL_RC_CRF);
       EXPECT_FLOAT_EQ(p.crf, 20.5f);
       EXPECT_FLOAT_EQ(p.crf_max, 30);
       EXPECT_EQ(p.qp, -1);
     },
     {}},
    {"qp wins over the context's bitrate", {{"qp", "28"}},
     [](AVCodecContext *c) { c->bit_rate = 500000; },
     [](const oriel_param &p) {
       EXPECT_EQ(p.rc_method, ORIEL_RC_CQP);
       EXPECT_EQ(p.qp, 28);
       EXPECT_EQ(p.bitrate, 0);
     },
     {}},
    {"context bitrate in kbit/s, rounded down", {},
     [](AVCodecContext *c) { c->bit_rate = 750999; },
     [](const oriel_param &p) {
       EXPECT_EQ(p.rc_method, ORIEL_RC_ABR);
       EXPECT_EQ(p.bitrate, 750);
     },
     {}},
    {"key interval and VBV from the context", {},
     [](AVCodecContext *c) {
       c->gop_size = 60;
       c->rc_buffer_size = 3000000;
       c->rc_max_rate = 1500000;
       c->rc_initial_buffer_occupancy = 750000;
     },
     [](const oriel_param &p) {
       EXPECT_EQ(p.keyint, 60);
       EXPECT_EQ(p.vbv_bufsize, 3000);
       EXPECT_EQ(p.vbv_maxrate, 1500);
       EXPECT_DOUBLE_EQ(p.vbv_init, 0.25);
     },
     {}},
    {"preset, tune, adaptive quantisation and QP limits",
     {{"preset", "7"}, {"tune", "meetingScreen"}, {"aq-mode", "0"}, {"aq-strength", "0.5"},
      {"qpmin", "12"}, {"qpmax", "40"}},
     no_setup,
     [](const oriel_param &p) {
       EXPECT_EQ(p.preset, 7);
       EXPECT_STREQ(p.tune, "meetingScreen");
       EXPECT_EQ(p.aq_mode, 0);
       EXPECT_FLOAT_EQ(p.aq_strength, 0.5f);
       EXPECT_EQ(p.qpmin, 12);
       EXPECT_EQ(p.qpmax, 40);
       EXPECT_EQ(p.qpmin_i, 12);
       EXPECT_EQ(p.qpmax_i, 40);
     },
     {}},
    // The ffmpeg program reads -aq as audio quality: API callers keep "aq".
    {"adaptive quantisation by its old name", {{"aq", "2"}}, no_setup,
     [](const oriel_param &p) { EXPECT_EQ(p.aq_mode, 2); },
     {}},
    {"adaptive quantisation modes by name", {{"aq-mode", "lower"}}, no_setup,
     [](const oriel_param &p) { EXPECT_EQ(p.aq_mode, 5); },
     {}},
    {"FFmpeg's -qmin and -qmax bound every frame as -qpmin and -qpmax do", {{"qmin", "30"}, {"qmax", "40"}},
     no_setup,
     [](const oriel_param &p) {
       EXPECT_EQ(p.qpmin, 30);
       EXPECT_EQ(p.qpmax, 40);
       EXPECT_EQ(p.qpmin_i, 30);
       EXPECT_EQ(p.qpmax_i, 40);
     },
     {}},
    {"-qpmin and -qpmax over -qmin and -qmax", {{"qmin", "30"}, {"qmax", "40"}, {"qpmin", "20"}, {"qpmax", "45"}},
     no_setup,
     [](const oriel_param &p) {
       EXPECT_EQ(p.qpmin, 20);
       EXPECT_EQ(p.qpmax, 45);
     },
     {"-qmin is not used: -qpmin is taken.", "-qmax is not used: -qpmax is taken."}},
    {"automatic threads reach the encoder as 0", {},
     [](AVCodecContext *c) { c->thread_count = 0; },
     [](const oriel_param &p) { EXPECT_EQ(p.frame_threads, 0); },
     {}},
    {"explicit thread count", {},
     [](AVCodecContext *c) { c->thread_count = 3; },
     [](const oriel_param &p) { EXPECT_EQ(p.frame_threads, 3); },
     {}},
    {"global header: no repeated headers", {},
     [](AVCodecContext *c) { c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER; },
     [](const oriel_param &p) { EXPECT_EQ(p.repeat_headers, 0); },
     {}},
    {"full-range pixel format", {},
     [](AVCodecContext *c) { c->pix_fmt = AV_PIX_FMT_YUVJ420P; },
     [](const oriel_param &p) {
       EXPECT_EQ(p.vui, 1);
       EXPECT_EQ(p.range, 1);
     },
     {}},
    {"full range by the context's colour range", {},
     [](AVCodecContext *c) { c->color_range = AVCOL_RANGE_JPEG; },
     [](const oriel_param &p) {
       EXPECT_EQ(p.vui, 1);
       EXPECT_EQ(p.range, 1);
     },
     {}},
    {"colour description", {},
     [](AVCodecContext *c) {
       c->colorspace = AVCOL_SPC_BT709;
       c->color_primaries = AVCOL_PRI_BT470BG;
       c->color_trc = AVCOL_TRC_SMPTE170M;
     },
     [](const oriel_param &p) {
       EXPECT_EQ(p.vui, 1);
       EXPECT_EQ(p.range, 0);
       EXPECT_EQ(p.colormatrix, 1);
       EXPECT_EQ(p.colorprim, 5);
       EXPECT_EQ(p.transfer, 6);
     },
     {}},
    // The least rate and buffer taken: 1 kbit/s and 1 kbit.
    {"-maxrate and -bufsize of exactly 1k", {{"crf", "23"}},
     [](AVCodecContext *c) {
       c->rc_max_rate = 1000;
       c->rc_buffer_size = 1000;
     },
     [](const oriel_param &p) {
       EXPECT_EQ(p.vbv_maxrate, 1);
       EXPECT_EQ(p.vbv_bufsize, 1);
     },
     {}},
    {"oriel-params: accepted, unknown and invalid pairs",
     {{"oriel-params", "keyint=60:nosuchkey=1:bitrate=abc"}}, no_setup,
     [](const oriel_param &p) {
       EXPECT_EQ(p.keyint, 60);
       EXPECT_EQ(p.bitrate, 200);  // refused: the context's FFmpeg default stands
     },
     {"Unknown option: nosuchkey.", "Invalid value for bitrate: abc."}},
    {"oriel-params that does not split is ignored whole",
     {{"oriel-params", "keyint=60:brokenpair"}},
     [](AVCodecContext *c) { c->gop_size = 0; },
     [](const oriel_param &p) { EXPECT_EQ(p.keyint, 250); },
     {}},
};

TEST(LiborielOptions, EachReachesItsParameterField) {
  for (const OptionsCase &c : kCases) {
    SCOPED_TRACE(c.name);
    avtest::LogCapture log(AV_LOG_WARNING);
    avtest::Context ctx = avtest::make_context(64, 48);
    c.setup(ctx.get());
    ASSERT_EQ(avtest::open(ctx.get(), c.options), 0) << log.text();
    c.check(avtest::param_of(ctx.get()));
    for (const char *w : c.warnings) EXPECT_NE(log.text().find(w), std::string::npos) << w << " in\n" << log.text();
  }
}

// The frame rate is the context's framerate, over its time base (RTP's 90
// kHz clock among them). Without it the time base is a frame up to 240 fps,
// the most a camera gives; a finer one is a clock the pictures are timed on
// (vfr), its own time base kept and 30 fps standing in.
TEST(LiborielOptions, TheFrameRateIsTheFramerateOrTheTimeBasesUpTo240Fps) {
  const struct {
    const char *what;
    AVRational time_base, framerate;
    int fps_num, fps_den, vfr;
  } cases[] = {
      {"framerate 30/1 over a time base of 1/90000", {1, 90000}, {30, 1}, 30, 1, 0},
      {"time base 1/240", {1, 240}, {0, 1}, 240, 1, 0},
      {"time base 1001/30000", {1001, 30000}, {0, 1}, 30000, 1001, 0},
      {"time base 1/241, a clock", {1, 241}, {0, 1}, 30, 1, 1},
      {"time base 1/90000, a clock", {1, 90000}, {0, 1}, 30, 1, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    avtest::LogCapture quiet(AV_LOG_WARNING);
    avtest::Context ctx = avtest::make_context(64, 48);
    ctx->time_base = c.time_base;
    ctx->framerate = c.framerate;
    ASSERT_EQ(avtest::open(ctx.get()), 0) << quiet.text();
    const oriel_param &p = avtest::param_of(ctx.get());
    EXPECT_EQ(p.fps_num, c.fps_num);
    EXPECT_EQ(p.fps_den, c.fps_den);
    EXPECT_EQ(p.vfr, c.vfr);
    if (c.vfr) {
      EXPECT_EQ(p.timebase_num, c.time_base.num);
      EXPECT_EQ(p.timebase_den, c.time_base.den);
    }
  }
}

// A caller may allocate its context without a codec and name the codec at
// open: the context then holds FFmpeg's generic defaults (a GOP of 12, QPs 2
// to 31, 128 kbit/s, a minimum key-frame interval of 25) where the codec's
// own defaults leave the fields unset. They are not the caller's settings:
// they are neither taken nor warned of, and what the caller set is.
TEST(LiborielOptions, AContextAllocatedWithoutTheCodecKeepsWhatTheCallerSets) {
  struct Case {
    const char *what;
    avtest::Options options;
    void (*setup)(AVCodecContext *);
    void (*check)(const oriel_param &);
    const char *logged;  // the whole log at warning level
    const char *info;    // a line at the info level
  };
  const Case cases[] = {
      {"only crf given", {{"crf", "20"}}, no_setup,
       [](const oriel_param &p) {
         EXPECT_EQ(p.rc_method, ORIEL_RC_CRF);
         EXPECT_EQ(p.keyint, 250);
         EXPECT_EQ(p.qpmin, 0);
         EXPECT_EQ(p.qpmax, 69);
         EXPECT_EQ(p.qpmin_i, 0);
         EXPECT_EQ(p.qpmax_i, 69);
       },
       "", "The default VBV applies"},
      {"no rate given: FFmpeg's default for such a context", {}, no_setup,
       [](const oriel_param &p) {
         EXPECT_EQ(p.rc_method, ORIEL_RC_ABR);
         EXPECT_EQ(p.bitrate, 128);
       },
       "", "Average bitrate 128 kbit/s, FFmpeg's default when no rate is given"},
      {"fields the caller set", {{"crf", "20"}},
       [](AVCodecContext *c) {
         c->gop_size = 60;
         c->qmin = 10;
         c->qmax = 40;
         c->keyint_min = 5;
         c->bit_rate = 500000;
       },
       [](const oriel_param &p) {
         EXPECT_EQ(p.keyint, 60);
         EXPECT_EQ(p.qpmin, 10);
         EXPECT_EQ(p.qpmax, 40);
       },
       "-b:v is not used: CRF 20 runs.\n"
       "-keyint_min is not used: the encoder has no minimum key-frame interval to set.\n",
       ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    avtest::LogCapture log(AV_LOG_INFO);
    avtest::Context ctx(avcodec_alloc_context3(nullptr));
    ctx->width = 64;
    ctx->height = 48;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->time_base = AVRational{1, 30};
    ctx->framerate = AVRational{30, 1};
    c.setup(ctx.get());
    ASSERT_EQ(avtest::open(ctx.get(), c.options), 0) << log.text();
    c.check(avtest::param_of(ctx.get()));
    EXPECT_EQ(log.text_at(AV_LOG_WARNING), c.logged);
    EXPECT_NE(log.text_at(AV_LOG_INFO).find(c.info), std::string::npos) << log.text();
  }
}

// The moving pattern with a flat left half: blocks of both kinds, which
// every AQ mode weighs its own way (on the pattern alone "lower" has no flat
// block to lower and codes as off).
std::vector<avtest::Frame> flat_and_textured(int width, int height, int count) {
  std::vector<avtest::Frame> frames = avtest::make_frames(width, height, count);
  for (size_t i = 0; i < frames.size(); i++)
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width / 2; x++)
        frames[i]->data[0][y * frames[i]->linesize[0] + x] = static_cast<uint8_t>(60 + (x + y + int(i)) / 8);
  return frames;
}

std::vector<uint8_t> stream_of(const avtest::Options &options, const std::vector<avtest::Frame> &frames) {
  avtest::Context ctx = avtest::make_context(frames[0]->width, frames[0]->height);
  EXPECT_EQ(avtest::open(ctx.get(), options), 0);
  std::vector<uint8_t> bytes;
  for (const avtest::Packet &p : avtest::encode(ctx.get(), avtest::raw(frames)))
    bytes.insert(bytes.end(), p.data.begin(), p.data.end());
  return bytes;
}

// Options checked by what they do: each codes the stream of the setting it
// stands for, by another way of giving it, and that stream is not the one
// coded without the option.
TEST(LiborielOptions, EachCodesTheStreamOfWhatItSets) {
  avtest::LogCapture quiet(AV_LOG_WARNING);
  const std::vector<avtest::Frame> frames = flat_and_textured(160, 96, 4);
  const avtest::Options kBase = {{"crf", "26"}};
  auto with = [&](std::initializer_list<std::pair<const std::string, std::string>> more) {
    avtest::Options options = kBase;
    options.insert(more);
    return options;
  };
  const struct {
    const char *what;
    avtest::Options options, same_as;
  } cases[] = {
      {"-aq-strength 0 switches AQ off", with({{"aq-strength", "0"}}), with({{"oriel-params", "aq-mode=0"}})},
      {"-aq-mode off", with({{"aq-mode", "off"}}), with({{"oriel-params", "aq-mode=0"}})},
      {"-aq-mode energy", with({{"aq-mode", "energy"}}), with({{"oriel-params", "aq-mode=1"}})},
      {"-aq-mode mean", with({{"aq-mode", "mean"}}), with({{"oriel-params", "aq-mode=2"}})},
      {"-aq-mode mean-flat", with({{"aq-mode", "mean-flat"}}), with({{"oriel-params", "aq-mode=3"}})},
      {"-aq-mode lower", with({{"aq-mode", "lower"}}), with({{"oriel-params", "aq-mode=5"}})},
      {"-aq-strength 0.5", with({{"aq-strength", "0.5"}}), with({{"oriel-params", "aq-strength=0.5"}})},
  };
  const std::vector<uint8_t> plain = stream_of(with({{"aq-strength", "1"}, {"aq-mode", "energy"}}), frames);
  ASSERT_EQ(stream_of(kBase, frames), plain) << "energy at strength 1 is the default";
  std::set<std::vector<uint8_t>> streams;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> coded = stream_of(c.options, frames);
    EXPECT_EQ(coded, stream_of(c.same_as, frames));
    streams.insert(coded);
  }
  // Every setting codes a stream of its own (the first two are AQ off, the
  // third the default), so a name mapped to another mode shows.
  EXPECT_EQ(streams.size(), std::size(cases) - 1);
  EXPECT_EQ(streams.count(plain), 1u);
}

// -qp 0, a guide's line for recording, codes near-lossless: every picture
// decodes at about 67 dB PSNR-Y against its source (QP 6 gives 60 dB).
TEST(LiborielOptions, QpZeroCodesNearLossless) {
  constexpr int kWidth = 96, kHeight = 64, kFrames = 3;
  avtest::Context ctx = avtest::make_context(kWidth, kHeight);
  ASSERT_EQ(avtest::open(ctx.get(), {{"qp", "0"}}), 0);
  const std::vector<avtest::Frame> source = avtest::make_frames(kWidth, kHeight, kFrames);
  const auto packets = avtest::encode(ctx.get(), avtest::raw(source));
  size_t index = 0;
  avtest::decode_each(packets, {}, nullptr, [&](const AVFrame *decoded) {
    ASSERT_LT(index, source.size());
    const AVFrame *original = source[index].get();
    double squared = 0;
    for (int y = 0; y < kHeight; y++)
      for (int x = 0; x < kWidth; x++) {
        const int d = decoded->data[0][y * decoded->linesize[0] + x] - original->data[0][y * original->linesize[0] + x];
        squared += d * d;
      }
    const double psnr = 10 * std::log10(255.0 * 255.0 * kWidth * kHeight / std::max(squared, 1.0));
    EXPECT_GT(psnr, 64) << "picture " << index;
    index++;
  });
  EXPECT_EQ(index, source.size());
}

// The record holds rates in kbit/s and buffer sizes in kbit in 32 bits: a
// host rate beyond that, or below 0, would wrap into another rate. Init
// refuses it naming the field, and takes the largest that fits.
TEST(LiborielOptions, RatesTheRecordCannotHoldAreRefused) {
  struct Case {
    const char *what;
    void (*setup)(AVCodecContext *);
    const char *error;  // null: opens
  };
  const Case cases[] = {
      {"-b:v 3000G", [](AVCodecContext *c) { c->bit_rate = 3000000000000; },
       "bit_rate (-b) 3000000000000 bit/s is out of range: liboriel takes 0 to 2147483647999 bit/s\n"},
      {"negative bit rate", [](AVCodecContext *c) { c->bit_rate = -1; },
       "bit_rate (-b) -1 bit/s is out of range: liboriel takes 0 to 2147483647999 bit/s\n"},
      {"maximum rate beyond 32 bits of kbit/s", [](AVCodecContext *c) { c->rc_max_rate = 2147483648000; },
       "rc_max_rate (-maxrate) 2147483648000 bit/s is out of range: liboriel takes 0 to 2147483647999 bit/s\n"},
      {"negative buffer size", [](AVCodecContext *c) { c->rc_buffer_size = -8000; },
       "rc_buffer_size (-bufsize) -8000 bits is out of range: liboriel takes 0 to 2147483647999 bits\n"},
      {"the largest bit rate and maximum rate",
       [](AVCodecContext *c) { c->bit_rate = c->rc_max_rate = 2147483647999; }, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    avtest::LogCapture log(AV_LOG_ERROR);
    avtest::Context ctx = avtest::make_context(64, 48);
    c.setup(ctx.get());
    const int ret = avtest::open(ctx.get());
    if (c.error) {
      EXPECT_EQ(ret, AVERROR(EINVAL));
      EXPECT_EQ(log.text(), c.error);
    } else {
      EXPECT_EQ(ret, 0) << log.text();
      EXPECT_EQ(avtest::param_of(ctx.get()).bitrate, INT32_MAX);
      EXPECT_EQ(avtest::param_of(ctx.get()).vbv_maxrate, INT32_MAX);
    }
  }
}

// With reconfig at its default 0 the encoder keeps the rates it opened
// with. A host that changes what -reconfig 1 would follow (a bandwidth
// estimator lowering its rates) is told so once, with what it changed.
TEST(LiborielOptions, RateChangesWithoutReconfigAreSaidOnce) {
  const std::string kNotFollowed =
      " mid-stream: not followed, the encoder keeps the rates it opened with. -reconfig 1 (reconfig=1 in the "
      "options dictionary) follows such changes.\n";
  struct Case {
    const char *what;
    avtest::Options options;
    void (*change)(AVCodecContext *, int64_t rate);  // run twice: at 500k, then at 400k
    const char *changed;                               // what the note names; null: no note
    int32_t bitrate, vbv_maxrate, vbv_bufsize;         // the record's at the end
    float crf;
  };
  const Case cases[] = {
      {"a bandwidth estimator's drop", {},
       [](AVCodecContext *c, int64_t rate) { c->bit_rate = c->rc_max_rate = c->rc_buffer_size = int(rate); },
       "bit_rate 2000000 -> 500000, rc_max_rate 2000000 -> 500000, rc_buffer_size 2000000 -> 500000", 2000, 2000,
       2000, -1},
      {"the buffer alone", {}, [](AVCodecContext *c, int64_t rate) { c->rc_buffer_size = int(rate); },
       "rc_buffer_size 2000000 -> 500000", 2000, 2000, 2000, -1},
      {"crf under CRF", {{"crf", "20"}},
       [](AVCodecContext *c, int64_t rate) { av_opt_set_double(c->priv_data, "crf", double(rate) / 20000, 0); },
       "crf 20 -> 25", 0, 2000, 2000, 20},
      // Not followed with -reconfig 1 either: nothing to point to.
      {"the bit rate under CRF", {{"crf", "20"}}, [](AVCodecContext *c, int64_t rate) { c->bit_rate = rate; },
       nullptr, 0, 2000, 2000, 20},
      {"the VBV under constant QP", {{"qp", "28"}},
       [](AVCodecContext *c, int64_t rate) { c->rc_max_rate = c->rc_buffer_size = int(rate); }, nullptr, 0, 2000,
       2000, -1},
      {"the VBV where none runs", {{"oriel-params", "vbv-maxrate=0:vbv-bufsize=0"}},
       [](AVCodecContext *c, int64_t rate) { c->rc_max_rate = c->rc_buffer_size = int(rate); }, nullptr, 2000, 0,
       0, -1},
      {"the VBV under constant QP with -reconfig 1", {{"qp", "28"}, {"reconfig", "1"}},
       [](AVCodecContext *c, int64_t rate) { c->rc_max_rate = c->rc_buffer_size = int(rate); }, nullptr, 0, 2000,
       2000, -1},
      {"followed with -reconfig 1", {{"reconfig", "1"}},
       [](AVCodecContext *c, int64_t rate) { c->bit_rate = c->rc_max_rate = c->rc_buffer_size = int(rate); },
       nullptr, 400, 400, 400, -1},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    avtest::LogCapture log(AV_LOG_WARNING);
    avtest::Context ctx = avtest::make_context(96, 64);
    ctx->bit_rate = ctx->rc_max_rate = ctx->rc_buffer_size = 2000000;
    ASSERT_EQ(avtest::open(ctx.get(), k.options), 0) << log.text();
    const size_t at_open = log.text().size();
    const std::vector<avtest::Frame> frames = avtest::make_frames(96, 64, 12);
    int error = 0;
    avtest::encode(ctx.get(), avtest::raw(frames), &error, [&](size_t i) {
      if (i == 4 || i == 8) k.change(ctx.get(), i == 4 ? 500000 : 400000);
    });
    ASSERT_EQ(error, 0);
    EXPECT_EQ(log.text().substr(at_open), k.changed ? "The host changed " + std::string(k.changed) + kNotFollowed : "");
    const oriel_param &p = avtest::param_of(ctx.get());
    EXPECT_EQ(p.bitrate, k.bitrate);
    EXPECT_EQ(p.vbv_maxrate, k.vbv_maxrate);
    EXPECT_EQ(p.vbv_bufsize, k.vbv_bufsize);
    EXPECT_EQ(p.crf, k.crf);
  }
}

// A method without its target is refused at open in the options a user
// types, and nothing is said before the refusal: no word on options left
// unused under a method that never runs.
TEST(LiborielOptions, AMethodWithoutItsTargetIsRefused) {
  const char *const kNoBitrate =
      "No rate to aim at: average bitrate 0 kbit/s (-b:v takes bit/s, 1k at least). Give -b:v, -crf for constant "
      "quality or -qp for constant QP.\n";
  const struct {
    const char *what;
    avtest::Options options;
    int64_t bit_rate;
    const char *error;  // the whole log at warning level and above
  } cases[] = {
      {"-b:v 0", {}, 0, kNoBitrate},
      // FFmpeg's own hint comes first.
      {"-b:v 500, below the record's unit", {}, 500,
       "Bitrate 500 is extremely low, maybe you mean 500k\n"
       "No rate to aim at: average bitrate 0 kbit/s (-b:v takes bit/s, 1k at least). Give -b:v, -crf for constant "
       "quality or -qp for constant QP.\n"},
      {"-b:v 0 with an unused -maxrate", {{"maxrate", "1000000"}}, 0, kNoBitrate},
      // The same slip in the VBV's options would turn it off in silence.
      {"-bufsize 500, the k left out", {{"crf", "23"}, {"maxrate", "300000"}, {"bufsize", "500"}}, 200000,
       "-bufsize 500 is no buffer: -bufsize takes bits, 1k at least (500k is 500 kbit).\n"},
      {"-maxrate 300, the k left out", {{"maxrate", "300"}, {"bufsize", "600000"}}, 300000,
       "-maxrate 300 is no rate: -maxrate takes bit/s, 1k at least (300k is 300 kbit/s).\n"},
      // Each the most below 1k.
      {"-maxrate 999", {{"maxrate", "999"}, {"bufsize", "600000"}}, 300000,
       "-maxrate 999 is no rate: -maxrate takes bit/s, 1k at least (999k is 999 kbit/s).\n"},
      {"-bufsize 999", {{"crf", "23"}, {"maxrate", "300000"}, {"bufsize", "999"}}, 200000,
       "-bufsize 999 is no buffer: -bufsize takes bits, 1k at least (999k is 999 kbit).\n"},
      // No first pass's statistics can steer a second.
      {"-pass 2", {{"crf", "23"}, {"flags", "+pass2"}}, 200000,
       "-pass 2 is refused: the encoder has no two-pass mode, so no first pass's statistics can steer this one. "
       "Code in one pass, without -pass.\n"},
      {"constant QP without a QP", {{"crf", "23"}, {"oriel-params", "rc=0"}}, 200000,
       "Constant QP without a QP: give -qp (0 to 69), or qp in -oriel-params.\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    avtest::LogCapture log(AV_LOG_WARNING);
    avtest::Context ctx = avtest::make_context(64, 48);
    ctx->bit_rate = c.bit_rate;
    EXPECT_EQ(avtest::open(ctx.get(), c.options), AVERROR(EINVAL));
    EXPECT_EQ(log.text(), c.error);
  }
}

// A method the encoder refuses is the only answer: the wrapper names no rate
// control before it.
TEST(LiborielOptions, NothingIsSaidBeforeARefusal) {
  avtest::LogCapture log(AV_LOG_WARNING);
  avtest::Context ctx = avtest::make_context(64, 48);
  EXPECT_LT(avtest::open(ctx.get(), {{"crf", "23"}, {"oriel-params", "rc=7"}}), 0);
  const std::vector<std::string> said = log.messages();
  ASSERT_EQ(said.size(), 2u) << log.text();
  EXPECT_NE(said[0].find("rc 7 is not a rate-control method"), std::string::npos) << said[0];
  EXPECT_EQ(said[1], "Cannot open liboriel encoder.\n");
}

}  // namespace
