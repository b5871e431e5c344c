// Encoding through libavcodec: headers, key frames, draining, on-the-fly
// reconfiguration and refused frames. Every stream written here must also
// decode cleanly with Debian's own FFmpeg build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "avcodec_support.h"
#include "clip_encode.h"
#include "vbv_bucket.h"

namespace {

constexpr int kWidth = 96, kHeight = 64;

std::vector<avtest::Frame> frames(int count, int first = 0) {
  return avtest::make_frames(kWidth, kHeight, count, first);
}

using avtest::raw;

bool has_nal(const avtest::Packet &p, int type) {
  auto t = avtest::nal_types(p.data.data(), p.data.size());
  return std::find(t.begin(), t.end(), type) != t.end();
}

TEST(LiborielStream, GlobalHeaderPutsSpsAndPpsInExtradataOnly) {
  for (bool global : {false, true}) {
    SCOPED_TRACE(global ? "global header" : "headers in stream");
    avtest::Context c = avtest::make_context(kWidth, kHeight);
    if (global) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ASSERT_EQ(avtest::open(c.get(), {{"crf", "26"}}), 0);
    std::vector<uint8_t> extradata(c->extradata, c->extradata + c->extradata_size);
    int error = 0;
    auto packets = avtest::encode(c.get(), raw(frames(3)), &error);
    ASSERT_EQ(error, 0);
    ASSERT_EQ(packets.size(), 3u);
    auto first = avtest::nal_types(packets[0].data.data(), packets[0].data.size());
    if (global) {
      ASSERT_GE(extradata.size(), 4u);
      EXPECT_TRUE(std::equal(extradata.begin(), extradata.begin() + 4, std::vector<uint8_t>{0, 0, 0, 1}.begin()));
      EXPECT_EQ(avtest::nal_types(extradata.data(), extradata.size()), (std::vector<int>{7, 8}));
      EXPECT_EQ(first, std::vector<int>{5});
    } else {
      EXPECT_TRUE(extradata.empty());
      EXPECT_EQ(first, (std::vector<int>{7, 8, 5}));
    }
    EXPECT_EQ(avtest::decode(packets, extradata).size(), 3u);
    EXPECT_TRUE(avtest::decodes_cleanly_with_debian_ffmpeg(global ? "global" : "inband", packets, extradata));
  }
}

TEST(LiborielStream, ForcedKeyFrameIsIdrOnlyWithForcedIdr) {
  for (bool forced_idr : {false, true}) {
    SCOPED_TRACE(forced_idr ? "forced-idr" : "plain forced key frame");
    avtest::Context c = avtest::make_context(kWidth, kHeight);
    ASSERT_EQ(avtest::open(c.get(), {{"crf", "26"}, {"forced-idr", forced_idr ? "1" : "0"}}), 0);
    auto input = frames(6);
    input[3]->pict_type = AV_PICTURE_TYPE_I;
    auto packets = avtest::encode(c.get(), raw(input));
    ASSERT_EQ(packets.size(), 6u);
    EXPECT_EQ(has_nal(packets[3], 5), forced_idr);
    EXPECT_EQ(packets[3].key, forced_idr);
    auto pictures = avtest::decode(packets);
    ASSERT_EQ(pictures.size(), 6u);
    EXPECT_EQ(pictures[3].type, AV_PICTURE_TYPE_I);
    EXPECT_EQ(pictures[2].type, AV_PICTURE_TYPE_P);
    EXPECT_TRUE(avtest::decodes_cleanly_with_debian_ffmpeg("forced", packets));
  }
}

TEST(LiborielStream, KeyFlagExactlyOnIdrPackets) {
  avtest::Context c = avtest::make_context(kWidth, kHeight);
  c->gop_size = 4;
  ASSERT_EQ(avtest::open(c.get(), {{"crf", "26"}}), 0);
  auto packets = avtest::encode(c.get(), raw(frames(10)));
  ASSERT_EQ(packets.size(), 10u);
  int keys = 0;
  for (size_t i = 0; i < packets.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(packets[i].key, has_nal(packets[i], 5));
    keys += packets[i].key;
  }
  EXPECT_GE(keys, 3);
  EXPECT_TRUE(avtest::decodes_cleanly_with_debian_ffmpeg("gop4", packets));
}

// A host that sets no GOP leaves the key-frame interval to the encoder, 250
// pictures; one that sets a GOP gets an IDR picture at every multiple of it.
// A forced picture restarts the interval, IDR or not: the next IDR comes a
// GOP after it.
TEST(LiborielStream, KeyFramesAtTheHostsGopOrOnlyFirst) {
  struct Case {
    const char *what;
    int gop_size;  // 0: left as the codec's defaults have it
    std::vector<size_t> keys;
    std::vector<size_t> forced = {};  // pictures of type I
    const char *forced_idr = nullptr;
  };
  const Case cases[] = {
      {"no GOP set", 0, {0}},
      {"GOP of 12, FFmpeg's generic default", 12, {0, 12, 24}},
      {"GOP of 10", 10, {0, 10, 20}},
      {"GOP of 10, picture 4 forced", 10, {0, 14, 24}, {4}, "0"},
      {"GOP of 10, picture 4 forced as IDR", 10, {0, 4, 14, 24}, {4}, "1"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    avtest::Context c = avtest::make_context(kWidth, kHeight);
    if (k.gop_size) c->gop_size = k.gop_size;
    avtest::Options options = {{"crf", "26"}};
    if (k.forced_idr) options["forced-idr"] = k.forced_idr;
    ASSERT_EQ(avtest::open(c.get(), options), 0);
    std::vector<avtest::Frame> input = frames(26);
    for (size_t i : k.forced) input[i]->pict_type = AV_PICTURE_TYPE_I;
    auto packets = avtest::encode(c.get(), raw(input));
    ASSERT_EQ(packets.size(), 26u);
    std::vector<size_t> keys;
    for (size_t i = 0; i < packets.size(); i++)
      if (has_nal(packets[i], 5)) keys.push_back(i);
    EXPECT_EQ(keys, k.keys);
  }
}

// With several frame threads, or the recording tune's lookahead, the output
// lags the input; draining must still give back every frame, in order.
TEST(LiborielStream, DrainingReturnsEveryFrame) {
  const struct {
    int threads;
    const char *tune;
  } cases[] = {{1, "zerolatency"}, {3, "zerolatency"}, {0, "meetingRecord"}};
  for (const auto &d : cases) {
    SCOPED_TRACE(std::to_string(d.threads) + " threads, " + d.tune);
    avtest::Context c = avtest::make_context(kWidth, kHeight);
    c->thread_count = d.threads;
    ASSERT_EQ(avtest::open(c.get(), {{"crf", "26"}, {"tune", d.tune}}), 0);
    int error = 0;
    auto packets = avtest::encode(c.get(), raw(frames(9)), &error);
    EXPECT_EQ(error, 0);
    ASSERT_EQ(packets.size(), 9u);
    for (size_t i = 0; i < packets.size(); i++) {
      EXPECT_EQ(packets[i].pts, static_cast<int64_t>(i));
      EXPECT_LE(packets[i].dts, packets[i].pts);
    }
    EXPECT_EQ(avtest::decode(packets).size(), 9u);
    EXPECT_TRUE(avtest::decodes_cleanly_with_debian_ffmpeg("drain", packets));
  }
}

size_t count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

size_t bytes(const std::vector<avtest::Packet> &packets, size_t from, size_t to) {
  size_t sum = 0;
  for (size_t i = from; i < to && i < packets.size(); i++) sum += packets[i].data.size();
  return sum;
}

// A meeting host gives the encoder a VBV buffer; a host that sets none
// leaves the encoder the wrapper's default one. Rate and size differ, so
// that one taken for the other shows.
void meeting_vbv(AVCodecContext *c) {
  c->rc_max_rate = 2000000;
  c->rc_buffer_size = 3000000;
}

void no_vbv(AVCodecContext *) {}

void abr_2000k_with_vbv(AVCodecContext *c) {
  meeting_vbv(c);
  c->bit_rate = 2000000;
}

void abr_2000k_without_vbv(AVCodecContext *c) { c->bit_rate = 2000000; }

void crf_to_36(AVCodecContext *c) { av_opt_set(c->priv_data, "crf", "36", 0); }

// At and above 42 the crf-max the wrapper sets when the host gives none
// bounds nothing.
void crf_to_45(AVCodecContext *c) { av_opt_set(c->priv_data, "crf", "45", 0); }

void crf_to_36_and_a_smaller_vbv(AVCodecContext *c) {
  crf_to_36(c);
  c->rc_max_rate = 1000000;
  c->rc_buffer_size = 1500000;
}

void bitrate_to_30k(AVCodecContext *c) { c->bit_rate = 30000; }

struct ReconfigCase {
  const char *name;
  avtest::Options options;
  void (*setup)(AVCodecContext *);
  void (*change)(AVCodecContext *);  // between the two parts of the stream
  // The record's after the change (-1: not looked at).
  int32_t bitrate;
  float crf;
  int32_t vbv_maxrate, vbv_bufsize;  // the context's buffer, or the default one the wrapper opened with
  const char *encoder_took;  // the line the encoder logs when it takes the change
};

const ReconfigCase kReconfig[] = {
    {"crf 18 to 36 with a VBV", {{"crf", "18"}, {"reconfig", "1"}}, meeting_vbv, crf_to_36, -1, 36, 2000, 3000,
     "reconfig: crf 18 -> 36\n"},
    {"crf 18 to 36, no VBV in the context", {{"crf", "18"}, {"reconfig", "1"}}, no_vbv, crf_to_36, -1, 36, 4000, 8000,
     "reconfig: crf 18 -> 36\n"},
    {"crf 18 to 45 with a VBV", {{"crf", "18"}, {"reconfig", "1"}}, meeting_vbv, crf_to_45, -1, 45, 2000, 3000,
     "reconfig: crf 18 -> 45\n"},
    {"crf 18 to 36 and a smaller VBV", {{"crf", "18"}, {"reconfig", "1"}}, meeting_vbv, crf_to_36_and_a_smaller_vbv,
     -1, 36, 1000, 1500, "reconfig: vbv-maxrate 2000 -> 1000, vbv-bufsize 3000 -> 1500, crf 18 -> 36\n"},
    {"bitrate 2000k to 30k with a VBV", {{"reconfig", "1"}}, abr_2000k_with_vbv, bitrate_to_30k, 30, -1, 2000, 3000,
     "reconfig: bitrate 2000 -> 30\n"},
    {"bitrate 2000k to 30k, no VBV in the context", {{"reconfig", "1"}}, abr_2000k_without_vbv, bitrate_to_30k, 30,
     -1, 4000, 8000, "reconfig: bitrate 2000 -> 30\n"},
};

struct ReconfigRun {
  std::vector<avtest::Packet> packets;
  std::string log;
  std::string warnings;
};

ReconfigRun encode_with_change(const ReconfigCase &rc, int first, int second, bool change) {
  ReconfigRun run;
  avtest::LogCapture log(AV_LOG_INFO);
  avtest::Context c = avtest::make_context(kWidth, kHeight);
  rc.setup(c.get());
  c->gop_size = 12;  // the host keeps FFmpeg's generic GOP
  EXPECT_EQ(avtest::open(c.get(), rc.options), 0);
  int error = 0;
  run.packets = avtest::encode(c.get(), raw(frames(first + second)), &error, [&](size_t i) {
    if (change && i == size_t(first)) rc.change(c.get());
  });
  EXPECT_EQ(error, 0);
  const oriel_param &p = avtest::param_of(c.get());
  if (change) {
    if (rc.bitrate >= 0) {
      EXPECT_EQ(p.bitrate, rc.bitrate);
    }
    if (rc.crf >= 0) {
      EXPECT_FLOAT_EQ(p.crf, rc.crf);
    }
    EXPECT_EQ(p.vbv_maxrate, rc.vbv_maxrate);
    EXPECT_EQ(p.vbv_bufsize, rc.vbv_bufsize);
  }
  run.log = log.text();
  run.warnings = log.text_at(AV_LOG_WARNING);
  return run;
}

TEST(LiborielStream, ReconfigChangesRateOnTheFly) {
  // Average bitrate steers by the bits of whole seconds (30 frames): the
  // second part runs past the first second.
  constexpr int kFirst = 15, kSecond = 20;
  for (const ReconfigCase &rc : kReconfig) {
    SCOPED_TRACE(rc.name);
    const ReconfigRun left = encode_with_change(rc, kFirst, kSecond, false);
    const ReconfigRun changed = encode_with_change(rc, kFirst, kSecond, true);
    // Nothing to follow until the host changes something, then one line.
    EXPECT_EQ(count(left.log, "reconfig"), 0u) << left.log;
    EXPECT_EQ(count(changed.log, "reconfig"), 1u) << changed.log;
    // Each change is a sound one: nothing to warn about.
    EXPECT_EQ(changed.warnings, "");
    EXPECT_NE(changed.log.find(rc.encoder_took), std::string::npos) << changed.log;
    // The whole configuration, printed at open, is not printed again.
    EXPECT_EQ(count(changed.log, "Sub Layers"), 1u) << changed.log;
    EXPECT_TRUE(avtest::decodes_cleanly_with_debian_ffmpeg("reconfig", changed.packets));
    ASSERT_EQ(changed.packets.size(), left.packets.size());
    // The frame submitted after the change is the first to differ from the
    // same stream left alone.
    size_t first_different = 0;
    while (first_different < left.packets.size() &&
           changed.packets[first_different].data == left.packets[first_different].data)
      first_different++;
    EXPECT_EQ(first_different, size_t(kFirst));
    // The last frames of the second part, after rate control has settled.
    const size_t alone = bytes(left.packets, kFirst + kSecond - 5, kFirst + kSecond);
    const size_t after = bytes(changed.packets, kFirst + kSecond - 5, kFirst + kSecond);
    EXPECT_LT(after * 2, alone) << alone << " bytes left alone, " << after << " changed";
  }
}

// Init gives the record settings that the context does not hold; with
// "reconfig" on they must stay until the host changes something, so the
// stream is the one coded without it.
TEST(LiborielStream, ReconfigLeavesWhatOnlyInitSet) {
  struct Case {
    const char *name;
    avtest::Options options;
    void (*setup)(AVCodecContext *);
  };
  const Case cases[] = {
      // FFmpeg's own 200 kbit/s stays in the context.
      {"bitrate from oriel-params", {{"oriel-params", "bitrate=1000"}}, no_vbv},
      {"crf from oriel-params over the crf option", {{"crf", "18"}, {"oriel-params", "crf=30"}}, no_vbv},
      {"VBV from oriel-params over the context's", {{"oriel-params", "bitrate=300:vbv-maxrate=300:vbv-bufsize=450"}},
       meeting_vbv},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<avtest::Packet> streams[2];
    for (int reconfig : {0, 1}) {
      avtest::LogCapture log(AV_LOG_INFO);
      avtest::Context c = avtest::make_context(kWidth, kHeight);
      k.setup(c.get());
      avtest::Options options = k.options;
      options["reconfig"] = std::to_string(reconfig);
      ASSERT_EQ(avtest::open(c.get(), options), 0);
      streams[reconfig] = avtest::encode(c.get(), raw(frames(40)));
      EXPECT_EQ(log.text().find("reconfig"), std::string::npos) << log.text();
    }
    ASSERT_EQ(streams[1].size(), streams[0].size());
    size_t same = 0;
    while (same < streams[0].size() && streams[1][same].data == streams[0][same].data) same++;
    EXPECT_EQ(same, streams[0].size()) << "packets equal to the stream without reconfig";
  }
}

// A change refused only because an earlier one has not reached a picture
// (the recording tune's lookahead holds the first pictures back) is offered
// again until the encoder takes it; any other refusal is reported once, and
// the host's next change is taken as if the refused one had not been asked.
TEST(LiborielStream, RefusedChangeIsRetriedOrReportedOnce) {
  struct HostChange {
    int picture;
    int64_t bit_rate, rc_max_rate, rc_buffer_size;  // -1: left as it is
  };
  struct Case {
    const char *name;
    const char *tune;
    std::vector<HostChange> changes;
    size_t taken, refused;  // changes the encoder took, and refusals reported
    const char *encoder_took;  // the line it logs for the last change taken
  };
  const Case cases[] = {
      {"300k, then 2M while it waits", "meetingRecord", {{2, 300000, -1, -1}, {4, 2000000, -1, -1}}, 2, 0,
       "reconfig: bitrate 300 -> 2000\n"},
      {"VBV dropped, then 500k", "zerolatency", {{2, -1, 0, 0}, {6, 500000, -1, -1}}, 1, 1,
       "reconfig: bitrate 1000 -> 500\n"},
      {"300k, then the VBV dropped while it waits", "meetingRecord", {{2, 300000, -1, -1}, {4, -1, 0, 0}}, 1, 1,
       "reconfig: bitrate 1000 -> 300\n"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    avtest::LogCapture log(AV_LOG_INFO);
    avtest::Context c = avtest::make_context(kWidth, kHeight);
    c->bit_rate = 1000000;
    meeting_vbv(c.get());
    ASSERT_EQ(avtest::open(c.get(), {{"reconfig", "1"}, {"tune", k.tune}}), 0);
    int error = 0;
    const std::vector<avtest::Packet> packets = avtest::encode(c.get(), raw(frames(40)), &error, [&](size_t i) {
      for (const HostChange &h : k.changes) {
        if (h.picture != int(i)) continue;
        if (h.bit_rate >= 0) c->bit_rate = h.bit_rate;
        if (h.rc_max_rate >= 0) c->rc_max_rate = h.rc_max_rate;
        if (h.rc_buffer_size >= 0) c->rc_buffer_size = static_cast<int>(h.rc_buffer_size);
      }
    });
    ASSERT_EQ(error, 0);
    const std::string text = log.text();
    EXPECT_EQ(count(text, "reconfig: "), k.taken) << text;
    EXPECT_EQ(count(text, "reconfig refused: the VBV cannot be switched off"), k.refused) << text;
    EXPECT_EQ(count(text, "reconfig oriel params refused"), k.refused) << text;
    EXPECT_NE(text.rfind(k.encoder_took), std::string::npos) << text;
    // The buffer the encoder kept.
    EXPECT_EQ(avtest::param_of(c.get()).vbv_maxrate, 2000);
    EXPECT_EQ(avtest::param_of(c.get()).vbv_bufsize, 3000);
    EXPECT_TRUE(avtest::decodes_cleanly_with_debian_ffmpeg("retry", packets));
  }
}

// Frame i of a clip as a host hands it over.
avtest::Frame clip_frame(const clip::Clip &clip, size_t i) {
  avtest::Frame f = avtest::make_frame(clip.width, clip.height, int(i));
  const uint8_t *src = clip.frames[i].data();
  for (int plane = 0; plane < 3; plane++) {
    const int w = plane ? clip.width / 2 : clip.width, h = plane ? clip.height / 2 : clip.height;
    for (int y = 0; y < h; y++, src += w) std::memcpy(f->data[plane] + y * f->linesize[plane], src, size_t(w));
  }
  return f;
}

// What makes a frame's planes unreadable to the encoder, each a kind of
// refusal it has.
void zero_line_size(AVFrame *f) { f->linesize[0] = 0; }
void null_plane(AVFrame *f) { f->data[1] = nullptr; }
void line_size_below_the_width(AVFrame *f) { f->linesize[2] = kWidth / 2 - 1; }
void bottom_up_line_size_below_the_width(AVFrame *f) { f->linesize[0] = -(kWidth - 1); }
void line_size_spanning_2_gib(AVFrame *f) { f->linesize[0] = int(((int64_t{1} << 31) - kWidth) / (kHeight - 1)) + 1; }

// A picture without a stamp (AV_NOPTS_VALUE) gives a packet without one,
// as libavcodec's callers expect of it; the other packets keep their
// stamps, whatever the delay between a picture and its packet, and a
// picture the encoder refuses, in each way it refuses one, is the host's
// error (avcodec_send_frame answers AVERROR(EINVAL)) and takes no packet's
// place. The encoder, timing each as the next picture at the frame rate (30
// fps standing in under a clock), has no stamp to repair.
TEST(LiborielStream, PicturesWithoutAStampGivePacketsWithoutOne) {
  constexpr int64_t N = AV_NOPTS_VALUE;
  struct Case {
    const char *what;
    const char *tune;
    int threads;
    std::vector<int64_t> stamps;  // N: none
    std::vector<size_t> refused;  // pictures made unreadable by spoil
    void (*spoil)(AVFrame *) = zero_line_size;
    const char *oriel_params = nullptr;
    AVRational time_base = {1, 30}, framerate = {30, 1};
  };
  const AVRational k90kHz = {1, 90000}, kNone = {0, 1};
  const Case cases[] = {
      {"none stamped", "zerolatency", 1, {N, N, N, N, N}, {}},
      {"some stamped", "zerolatency", 1, {0, 1, N, 3, N, N, 6}, {}},
      {"after a jump", "zerolatency", 1, {100, N, 102, N, 500, N}, {}},
      {"three frame threads", "meetingRecord", 3, {0, N, 2, N, 4, 5, N, 7}, {}},
      {"the recording tune's lookahead", "meetingRecord", 1, {N, 1, N, 3, 4, N, 6, 7, N}, {}},
      {"some stamped on a clock", "zerolatency", 1, {3000, N, 9000, N, 15000}, {}, zero_line_size, nullptr, k90kHz,
       kNone},
      {"none stamped on a clock", "zerolatency", 1, {N, N, N, N}, {}, zero_line_size, nullptr, k90kHz, kNone},
      {"a refused picture without a stamp", "zerolatency", 1, {0, N, 2, 3, N}, {1}},
      {"a refused picture with a stamp", "zerolatency", 1, {0, 1, N, 3}, {1}},
      {"a null plane", "zerolatency", 1, {0, 1, 2, 3}, {2}, null_plane},
      {"a line size below the width", "zerolatency", 1, {0, 1, 2, 3}, {2}, line_size_below_the_width},
      {"a bottom-up line size below the width", "zerolatency", 1, {0, 1, 2, 3}, {2},
       bottom_up_line_size_below_the_width},
      {"a line size spanning 2 GiB", "zerolatency", 1, {0, 1, 2, 3}, {2}, line_size_spanning_2_gib},
      {"a null plane on three frame threads", "meetingRecord", 3, {0, 1, N, 3, 4}, {2}, null_plane},
      // Told by the encoder's answer, not by its log: refused with the log off.
      {"a refused picture with the encoder's log off", "zerolatency", 1, {0, 1, 2, 3}, {2}, zero_line_size,
       "log-level=-1"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    avtest::LogCapture log(AV_LOG_WARNING);
    avtest::Context c = avtest::make_context(kWidth, kHeight);
    c->thread_count = k.threads;
    c->time_base = k.time_base;
    c->framerate = k.framerate;
    avtest::Options options = {{"crf", "26"}, {"tune", k.tune}};
    if (k.oriel_params) options["oriel-params"] = k.oriel_params;
    ASSERT_EQ(avtest::open(c.get(), options), 0);
    std::vector<avtest::Frame> input = frames(int(k.stamps.size()));
    std::vector<int64_t> expected;
    std::vector<int> answers;  // of avcodec_send_frame: a refused picture is an error
    for (size_t i = 0; i < input.size(); i++) {
      input[i]->pts = k.stamps[i];
      const bool refused = std::count(k.refused.begin(), k.refused.end(), i) > 0;
      if (refused)
        k.spoil(input[i].get());
      else
        expected.push_back(k.stamps[i]);
      answers.push_back(refused ? AVERROR(EINVAL) : 0);
    }
    int error = 0;
    std::vector<int> sent;
    const std::vector<avtest::Packet> packets = avtest::encode(c.get(), raw(input), &error, nullptr, &sent);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(sent, answers);
    std::vector<int64_t> pts, dts;
    for (const avtest::Packet &p : packets) {
      pts.push_back(p.pts);
      dts.push_back(p.dts);
    }
    EXPECT_EQ(pts, expected);
    EXPECT_EQ(dts, expected);
    EXPECT_EQ(log.text_at(AV_LOG_WARNING), "");
    EXPECT_EQ(count(log.text_at(AV_LOG_ERROR), "refused"), k.oriel_params ? 0 : k.refused.size()) << log.text();
  }
}

// Under a clock time base without framerate (RTP's 90 kHz, milliseconds)
// the rate holds on the stamps: a second of them carries the bitrate, as it
// does with the frame rate given. Pictures without a stamp are timed at the
// frame rate standing in, 30 fps: they code the stream of stamps a
// thirtieth of a second apart.
TEST(LiborielStream, AClockTimeBaseHoldsTheRateOnTheStamps) {
  const clip::Clip camera =
      clip::read_y4m((std::string(ORIEL_CLIP_DIR) + "/camera_bikes_scenecuts_640x272.y4m").c_str(), 60);
  ASSERT_EQ(camera.frames.size(), 60u) << "camera clip missing or short";
  struct Case {
    const char *what;
    AVRational time_base, framerate;
    int64_t ticks;  // between stamps, a 30th of a second; 0: none
  };
  const Case cases[] = {
      {"30 fps given", {1, 30}, {30, 1}, 1},
      {"90 kHz", {1, 90000}, {0, 1}, 3000},
      {"milliseconds", {1, 1000}, {0, 1}, 0},  // 33 or 34 apart
      {"90 kHz without stamps", {1, 90000}, {0, 1}, -1},
  };
  std::vector<uint8_t> streams[std::size(cases)];
  for (size_t n = 0; n < std::size(cases); n++) {
    const Case &k = cases[n];
    SCOPED_TRACE(k.what);
    avtest::LogCapture quiet(AV_LOG_WARNING);
    avtest::Context c = avtest::make_context(camera.width, camera.height);
    c->time_base = k.time_base;
    c->framerate = k.framerate;
    c->bit_rate = 300000;
    ASSERT_EQ(avtest::open(c.get(), {{"preset", "8"}, {"tune", "meetingCamera"}}), 0);
    std::vector<avtest::Frame> input;
    for (size_t i = 0; i < camera.frames.size(); i++) {
      input.push_back(clip_frame(camera, i));
      input.back()->pts = k.ticks > 0 ? int64_t(i) * k.ticks : k.ticks == 0 ? int64_t(i) * 1000 / 30 : AV_NOPTS_VALUE;
    }
    for (const avtest::Packet &p : avtest::encode(c.get(), raw(input)))
      streams[n].insert(streams[n].end(), p.data.begin(), p.data.end());
    const double kbit_per_s = streams[n].size() * 8.0 / (camera.frames.size() / 30.0) / 1000;
    EXPECT_GT(kbit_per_s, 300 * 0.8);
    EXPECT_LT(kbit_per_s, 300 * 1.25);
  }
  EXPECT_EQ(streams[3], streams[1]);
}

// A meeting host whose link shrinks lowers its maximum rate: the encoder
// brings its bitrate down to it, and the host's buffer, fed at the new rate,
// never runs dry.
TEST(LiborielStream, LoweredMaximumRateCapsTheStream) {
  const clip::Clip camera =
      clip::read_y4m((std::string(ORIEL_CLIP_DIR) + "/camera_bikes_scenecuts_640x272.y4m").c_str(), 100);
  ASSERT_EQ(camera.frames.size(), 100u) << "camera clip missing or short";
  const int fps = camera.fps_num / camera.fps_den;
  constexpr size_t kChange = 20;
  avtest::LogCapture log(AV_LOG_WARNING);
  avtest::Context c = avtest::make_context(camera.width, camera.height);
  c->time_base = AVRational{1, fps};
  c->framerate = AVRational{fps, 1};
  c->bit_rate = c->rc_max_rate = c->rc_buffer_size = 1000000;
  ASSERT_EQ(avtest::open(c.get(), {{"reconfig", "1"}, {"preset", "8"}, {"tune", "meetingCamera"}}), 0);
  std::vector<avtest::Frame> frames;
  for (size_t i = 0; i < camera.frames.size(); i++) frames.push_back(clip_frame(camera, i));
  int error = 0;
  const std::vector<avtest::Packet> packets = avtest::encode(c.get(), raw(frames), &error, [&](size_t i) {
    if (i == kChange) c->rc_max_rate = 300000;
  });
  ASSERT_EQ(error, 0);
  ASSERT_EQ(packets.size(), frames.size());
  vbv::LeakyBucket bucket(1000, 1000);
  for (size_t i = 0; i < packets.size(); i++) {
    if (i == kChange) bucket.set(300, 1000);
    bucket.take(8 * int64_t(packets[i].data.size()), 1.0 / fps);
  }
  EXPECT_EQ(bucket.dry_frames(), 0);
  EXPECT_NE(log.text().find("WARNING: max bitrate less than average bitrate, assuming CBR"), std::string::npos)
      << log.text();
  EXPECT_TRUE(avtest::decodes_cleanly_with_debian_ffmpeg("capped", packets));
}

// A host that gives no maximum rate has the wrapper's default cap of 4000
// kbit/s: a bit rate raised past it later is capped, with the warning, unless
// open had raised the cap to a bit rate above it, where it stands for the bit
// rate. The context starts with FFmpeg's own defaults, 200 kbit/s among them.
TEST(LiborielStream, DefaultCapHoldsUnlessOpenRaisedIt) {
  const struct {
    const char *what;
    int64_t open_bit_rate;  // 0: FFmpeg's default
    bool capped;
  } cases[] = {{"opened at FFmpeg's default bit rate", 0, true}, {"opened above the default cap", 6000000, false}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.what);
    avtest::LogCapture log(AV_LOG_WARNING);
    avtest::Context c = avtest::make_context(kWidth, kHeight);
    if (k.open_bit_rate) c->bit_rate = k.open_bit_rate;
    ASSERT_EQ(avtest::open(c.get(), {{"reconfig", "1"}}), 0);
    int error = 0;
    const auto packets = avtest::encode(c.get(), raw(frames(8)), &error, [&](size_t i) {
      if (i == 4) c->bit_rate = 8000000;
    });
    ASSERT_EQ(error, 0);
    ASSERT_EQ(packets.size(), 8u);
    EXPECT_EQ(avtest::param_of(c.get()).bitrate, 8000);
    EXPECT_EQ(count(log.text(), "WARNING: max bitrate less than average bitrate, assuming CBR\n"), k.capped ? 1u : 0u)
        << log.text();
  }
}

// A host rate that the record cannot hold (beyond 32 bits of kbit/s or
// negative), or a bit rate below 1 kbit/s, is not taken mid-stream: one
// warning for the change, and the encoder keeps what it has.
TEST(LiborielStream, HostRatesOutOfRangeMidStreamAreKeptOut) {
  struct Case {
    const char *what;
    void (*change)(AVCodecContext *);
    const char *warning;
  };
  const Case cases[] = {
      {"bit rate below 1 kbit/s", [](AVCodecContext *c) { c->bit_rate = 500; },
       "bit_rate 500 bit/s is out of range: liboriel takes 1000 to 2147483647999 bit/s; the encoder keeps its "
       "setting\n"},
      {"bit rate 3000G", [](AVCodecContext *c) { c->bit_rate = 3000000000000; },
       "bit_rate 3000000000000 bit/s is out of range: liboriel takes 1000 to 2147483647999 bit/s; the encoder keeps "
       "its setting\n"},
      {"negative maximum rate", [](AVCodecContext *c) { c->rc_max_rate = -5; },
       "rc_max_rate -5 bit/s is out of range: liboriel takes 0 to 2147483647999 bit/s; the encoder keeps its "
       "setting\n"},
      {"negative buffer size", [](AVCodecContext *c) { c->rc_buffer_size = -1000000; },
       "rc_buffer_size -1000000 bits is out of range: liboriel takes 0 to 2147483647999 bits; the encoder keeps its "
       "setting\n"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<avtest::Packet> streams[2];
    for (const bool change : {false, true}) {
      avtest::LogCapture log(AV_LOG_INFO);
      avtest::Context c = avtest::make_context(kWidth, kHeight);
      abr_2000k_with_vbv(c.get());
      ASSERT_EQ(avtest::open(c.get(), {{"reconfig", "1"}}), 0);
      int error = 0;
      streams[change] = avtest::encode(c.get(), raw(frames(12)), &error, [&](size_t i) {
        if (change && i == 4) k.change(c.get());
      });
      ASSERT_EQ(error, 0);
      const std::string text = log.text();
      EXPECT_EQ(count(text, k.warning), change ? 1u : 0u) << text;
      EXPECT_EQ(count(text, "reconfig"), 0u) << text;
      const oriel_param &p = avtest::param_of(c.get());
      EXPECT_EQ(p.bitrate, 2000);
      EXPECT_EQ(p.vbv_maxrate, 2000);
      EXPECT_EQ(p.vbv_bufsize, 3000);
    }
    EXPECT_TRUE(streams[1].size() == streams[0].size() &&
                std::equal(streams[0].begin(), streams[0].end(), streams[1].begin(),
                           [](const avtest::Packet &a, const avtest::Packet &b) { return a.data == b.data; }));
  }
}

struct MismatchCase {
  const char *name;
  int width, height;
  AVPixelFormat format;
};

TEST(LiborielStream, FrameNotMatchingTheContextIsRefused) {
  const MismatchCase cases[] = {
      {"wider", kWidth + 16, kHeight, AV_PIX_FMT_YUV420P},
      {"taller", kWidth, kHeight + 16, AV_PIX_FMT_YUV420P},
      {"smaller", kWidth / 2, kHeight / 2, AV_PIX_FMT_YUV420P},
      {"other format", kWidth, kHeight, AV_PIX_FMT_YUV444P},
  };
  for (const MismatchCase &m : cases) {
    SCOPED_TRACE(m.name);
    avtest::LogCapture log(AV_LOG_ERROR);
    avtest::Context c = avtest::make_context(kWidth, kHeight);
    ASSERT_EQ(avtest::open(c.get(), {{"crf", "26"}}), 0);
    avtest::Frame f = avtest::make_frame(m.width, m.height, 0, m.format);
    int error = 0;
    auto packets = avtest::encode(c.get(), {f.get()}, &error);
    EXPECT_EQ(error, AVERROR(EINVAL));
    EXPECT_TRUE(packets.empty());
    EXPECT_NE(log.text().find("does not match"), std::string::npos) << log.text();
  }
}

}  // namespace
