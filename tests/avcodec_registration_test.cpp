// The liboriel encoder as FFmpeg hosts see it before any encoding: its
// registration, its private options and the input it refuses at open.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "avcodec_support.h"

namespace {

// The codec found by the name liboriel must be the same one that the lookup by H.264 id returns,
// and it must declare delay and its own threading.
TEST(LiborielRegistration, FoundByNameAndByH264Id) {
  const AVCodec *by_name = avcodec_find_encoder_by_name("liboriel");
  ASSERT_NE(by_name, nullptr);
  EXPECT_EQ(by_name, avcodec_find_encoder(AV_CODEC_ID_H264));
  EXPECT_STREQ(by_name->long_name, "liboriel H.264 / AVC");
  EXPECT_EQ(by_name->type, AVMEDIA_TYPE_VIDEO);
  EXPECT_EQ(by_name->id, AV_CODEC_ID_H264);
  EXPECT_TRUE(by_name->capabilities & AV_CODEC_CAP_DELAY);
  EXPECT_TRUE(by_name->capabilities & AV_CODEC_CAP_OTHER_THREADS);
  std::vector<AVPixelFormat> formats;
  // pix_fmts is a list ended by AV_PIX_FMT_NONE; a null list leaves formats empty, so the
  // comparison fails.
  for (const AVPixelFormat *f = by_name->pix_fmts; f && *f != AV_PIX_FMT_NONE; f++) formats.push_back(*f);
  EXPECT_EQ(formats, (std::vector<AVPixelFormat>{AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P}));
  ASSERT_NE(by_name->priv_class, nullptr);
  EXPECT_STREQ(by_name->priv_class->class_name, "liboriel");
}

// One expected private option; for AV_OPT_TYPE_CONST rows, default_value is the constant's value
// and unit names the option the constant belongs to.
struct OptionCase {
  const char *name;
  AVOptionType type;
  double default_value;  // unused for strings, which have none; a constant's value
  double min, max;
  const char *help;
  const char *unit;  // a named constant's option
};

// Ranges are what a user can type: -1 is unset.
const OptionCase kOptions[] = {
    {"oriel-params", AV_OPT_TYPE_STRING, 0, 0, 0,
     "set the oriel configuration using a :-separated list of key=value parameters", nullptr},
    {"forced-idr", AV_OPT_TYPE_BOOL, 0, 0, 1,
     "if forcing keyframes, force them as IDR frames (otherwise they are I frames that are not IDR)", nullptr},
    {"preset", AV_OPT_TYPE_INT, -1, -1, 12,
     "speed preset, 0 (slowest) to 10 (fastest), 12 under meetingRecord; 0 when not set", nullptr},
    {"reconfig", AV_OPT_TYPE_INT, 0, 0, 1, "follow the host's changes of bitrate, VBV and crf between frames",
     nullptr},
    {"crf", AV_OPT_TYPE_FLOAT, -1, -1, 51, "constant rate factor; taken over qp and the bitrate", nullptr},
    {"crf-max", AV_OPT_TYPE_FLOAT, -1, -1, 51,
     "in CRF mode, the rate factor beyond which the VBV may not lower quality; 42 when not set (none for a crf of "
     "42 and above)",
     nullptr},
    {"qp", AV_OPT_TYPE_INT, -1, -1, 69, "constant QP (coded at most 51); taken over the bitrate", nullptr},
    {"tune", AV_OPT_TYPE_STRING, 0, 0, 0,
     "zerolatency, meetingCamera, meetingScreen, meetingRecord, or default for the preset's tools alone "
     "(case-sensitive); zerolatency when not set",
     nullptr},
    {"aq-mode", AV_OPT_TYPE_INT, -1, -1, 5, "adaptive quantization mode; energy when not set", nullptr},
    {"off", AV_OPT_TYPE_CONST, 0, 0, 0, "no adaptive quantization", "aq_mode"},
    {"energy", AV_OPT_TYPE_CONST, 1, 0, 0, "by block energy", "aq_mode"},
    {"mean", AV_OPT_TYPE_CONST, 2, 0, 0, "by block energy against the frame's mean", "aq_mode"},
    {"mean-flat", AV_OPT_TYPE_CONST, 3, 0, 0, "as mean, with lower QPs for flat blocks", "aq_mode"},
    {"lower", AV_OPT_TYPE_CONST, 5, 0, 0, "as energy, but only lowering QPs", "aq_mode"},
    {"aq", AV_OPT_TYPE_INT, -1, -1, 5,
     "the same as aq-mode, for callers of the API (the ffmpeg program reads -aq as audio quality)", nullptr},
    {"aq-strength", AV_OPT_TYPE_FLOAT, -1, -1, 10, "adaptive quantization strength; 1 when not set", nullptr},
    {"qpmin", AV_OPT_TYPE_INT, -1, -1, 69,
     "lowest QP of every frame and macroblock; 0 when not set (-qmin is read the same)", nullptr},
    {"qpmax", AV_OPT_TYPE_INT, -1, -1, 69,
     "highest QP of every frame and macroblock (coded at most 51); 69 when not set (-qmax is read the same)",
     nullptr},
    // Unset is "auto", which -h shows by name.
    {"profile", AV_OPT_TYPE_INT, 0, 0, INT_MAX,
     "H.264 profile; the encoder's tools choose it (High), and one they do not code is warned of", nullptr},
    {"auto", AV_OPT_TYPE_CONST, 0, 0, 0, "the profile the encoder's tools code", "profile"},
    {"baseline", AV_OPT_TYPE_CONST, FF_PROFILE_H264_BASELINE, 0, 0, nullptr, "profile"},
    {"main", AV_OPT_TYPE_CONST, FF_PROFILE_H264_MAIN, 0, 0, nullptr, "profile"},
    {"high", AV_OPT_TYPE_CONST, FF_PROFILE_H264_HIGH, 0, 0, nullptr, "profile"},
};

// The count taken with av_opt_next makes any option without a row in kOptions, or any row without
// an option, fail before each row is checked field by field.
TEST(LiborielRegistration, PrivateOptionsHaveTheirTypesDefaultsRangesAndHelp) {
  const AVClass *cls = avtest::liboriel()->priv_class;
  int count = 0;
  for (const AVOption *o = nullptr; (o = av_opt_next(&cls, o));) count++;
  EXPECT_EQ(count, static_cast<int>(std::size(kOptions)));

  for (const OptionCase &c : kOptions) {
    SCOPED_TRACE(c.name);
    // Passing the unit finds a constant under its own option; AV_OPT_SEARCH_FAKE_OBJ lets the
    // lookup work on the class without a codec context.
    const AVOption *o = av_opt_find(&cls, c.name, c.unit, 0, AV_OPT_SEARCH_FAKE_OBJ);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->type, c.type);
    EXPECT_STREQ(o->help, c.help);
    EXPECT_TRUE(o->flags & AV_OPT_FLAG_ENCODING_PARAM);
    EXPECT_TRUE(o->flags & AV_OPT_FLAG_VIDEO_PARAM);
    if (c.type == AV_OPT_TYPE_STRING) {
      EXPECT_EQ(o->default_val.str, nullptr);
      continue;
    }
    // Floats keep their default in dbl, while integers, booleans and constants keep it in i64;
    // both are compared as double, so an integer default of -1 matches -1.0.
    double def = c.type == AV_OPT_TYPE_FLOAT ? o->default_val.dbl : o->default_val.i64;
    EXPECT_EQ(def, c.default_value);
    EXPECT_EQ(o->min, c.min);
    EXPECT_EQ(o->max, c.max);
  }
}

// Values beyond an option's range are FFmpeg's to refuse, naming the option.
TEST(LiborielRegistration, ValuesBeyondTheRangesAreRefused) {
  // Each value is one past its option's max: preset 12, crf 51, qp 69 and aq-mode 5.
  for (const auto &[name, value] : avtest::Options{{"preset", "13"}, {"crf", "52"}, {"qp", "70"}, {"aq-mode", "6"}}) {
    SCOPED_TRACE(name);
    avtest::LogCapture log(AV_LOG_ERROR);
    avtest::Context c = avtest::make_context(64, 48);
    EXPECT_EQ(avtest::open(c.get(), {{name, value}}), AVERROR(ERANGE));
    // FFmpeg's range error quotes the option's name, so the test searches for that text.
    EXPECT_NE(log.text().find("for parameter '" + name + "' out of range"), std::string::npos) << log.text();
  }
}

// -h prints each option's ranges as FFmpeg reports them; for the AQ mode
// they are the values open takes: 0 to 3 and 5 (-1 unset), with no mode 4.
TEST(LiborielRegistration, TheAqModeRangesPrintedAreTheModesTaken) {
  const AVClass *cls = avtest::liboriel()->priv_class;
  for (const char *name : {"aq-mode", "aq"}) {
    SCOPED_TRACE(name);
    AVOptionRanges *ranges = nullptr;
    ASSERT_GE(av_opt_query_ranges(&ranges, &cls, name, AV_OPT_SEARCH_FAKE_OBJ), 0);
    // True when the mode lies inside any range FFmpeg reports for the option.
    auto printed = [ranges](int mode) {
      for (int i = 0; i < ranges->nb_ranges; i++)
        if (mode >= ranges->range[i]->value_min && mode <= ranges->range[i]->value_max) return true;
      return false;
    };
    // Modes -2 to 6 reach one past each end. Open must succeed exactly for the modes the ranges
    // cover, so -2, 4 and 6 must be refused while -1, 0 to 3 and 5 open.
    for (int mode = -2; mode <= 6; mode++) {
      avtest::LogCapture quiet(AV_LOG_ERROR);
      avtest::Context c = avtest::make_context(64, 48);
      EXPECT_EQ(avtest::open(c.get(), {{name, std::to_string(mode)}}) == 0, printed(mode)) << "mode " << mode;
    }
    // The ranges come from av_opt_query_ranges and are freed once for each option name.
    av_opt_freep_ranges(&ranges);
  }
}

// Anything but 8-bit planar 4:2:0 would be read past its planes: a caller
// that opens the codec with another format itself is refused, the format
// named (the ffmpeg program converts to the formats listed instead).
TEST(LiborielRegistration, OpenRefusesPixelFormatsOtherThanPlanar420) {
  // Packed RGB, semi-planar NV12, 4:4:4, 10-bit 4:2:0 and gray must each fail at open with EINVAL.
  for (AVPixelFormat format : {AV_PIX_FMT_RGB24, AV_PIX_FMT_NV12, AV_PIX_FMT_YUV444P,
                               AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_GRAY8}) {
    SCOPED_TRACE(av_get_pix_fmt_name(format));
    avtest::LogCapture log(AV_LOG_ERROR);
    avtest::Context c = avtest::make_context(64, 64, format);
    EXPECT_EQ(avtest::open(c.get()), AVERROR(EINVAL));
    // The error must name the format by FFmpeg's own name for it.
    EXPECT_NE(log.text().find(std::string("pixel format ") + av_get_pix_fmt_name(format) + " is invalid or not "
                              "supported"), std::string::npos) << log.text();
  }
}

}  // namespace
