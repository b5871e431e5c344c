// Helpers for driving the liboriel encoder through libavcodec's public API.
#ifndef TESTS_AVCODEC_SUPPORT_H
#define TESTS_AVCODEC_SUPPORT_H

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "oriel.h"

namespace avtest {

struct ContextFree {
  void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
using Context = std::unique_ptr<AVCodecContext, ContextFree>;

struct FrameFree {
  void operator()(AVFrame *f) const { av_frame_free(&f); }
};
using Frame = std::unique_ptr<AVFrame, FrameFree>;

using Options = std::map<std::string, std::string>;

inline const AVCodec *liboriel() { return avcodec_find_encoder_by_name("liboriel"); }

// A context at 30 fps, ready for the caller's own field settings before open.
inline Context make_context(int width, int height, AVPixelFormat format = AV_PIX_FMT_YUV420P) {
  Context c(avcodec_alloc_context3(liboriel()));
  c->width = width;
  c->height = height;
  c->pix_fmt = format;
  c->time_base = AVRational{1, 30};
  c->framerate = AVRational{30, 1};
  return c;
}

inline int open(AVCodecContext *c, const Options &options = {}) {
  AVDictionary *dict = nullptr;
  for (const auto &[key, value] : options) av_dict_set(&dict, key.c_str(), value.c_str(), 0);
  int ret = avcodec_open2(c, liboriel(), &dict);
  av_dict_free(&dict);
  return ret;
}

// The codec's private data begins with its class, the encoder handle and the
// parameter record that init filled (as the wrapper's OrielContext says).
// The layout is checked at each read: the class must be the codec's own, and
// the record must log to this context.
inline const oriel_param &param_of(const AVCodecContext *c) {
  struct Head {
    const AVClass *av_class;
    oriel_encoder *encoder;
    oriel_param *param;
  };
  const Head &head = *static_cast<const Head *>(c->priv_data);
  EXPECT_EQ(head.av_class, liboriel()->priv_class) << "the wrapper's private context changed its layout";
  EXPECT_EQ(head.param->log_user, c) << "the wrapper's private context changed its layout";
  return *head.param;
}

// Collects libavutil's log lines up to a level while it is alive.
class LogCapture {
 public:
  explicit LogCapture(int max_level = AV_LOG_INFO) {
    std::lock_guard<std::mutex> lock(mutex());
    current() = this;
    max_level_ = max_level;
    av_log_set_callback(&LogCapture::callback);
  }
  ~LogCapture() {
    av_log_set_callback(av_log_default_callback);
    std::lock_guard<std::mutex> lock(mutex());
    current() = nullptr;
  }
  LogCapture(const LogCapture &) = delete;
  LogCapture &operator=(const LogCapture &) = delete;

  std::string text() const {
    std::lock_guard<std::mutex> lock(mutex());
    return text_;
  }

  // The messages logged at exactly that level, one after another.
  std::string text_at(int level) const {
    std::lock_guard<std::mutex> lock(mutex());
    std::string text;
    for (const auto &[at, message] : messages_)
      if (at == level) text += message;
    return text;
  }

  // Each message as it was logged.
  std::vector<std::string> messages() const {
    std::lock_guard<std::mutex> lock(mutex());
    std::vector<std::string> all;
    for (const auto &m : messages_) all.push_back(m.second);
    return all;
  }

 private:
  static void callback(void *, int level, const char *format, va_list args) {
    char line[1024];
    std::vsnprintf(line, sizeof line, format, args);
    std::lock_guard<std::mutex> lock(mutex());
    if (current() && level <= current()->max_level_) {
      current()->text_ += line;
      current()->messages_.emplace_back(level, line);
    }
  }
  static std::mutex &mutex() {
    static std::mutex m;
    return m;
  }
  static LogCapture *&current() {
    static LogCapture *c = nullptr;
    return c;
  }
  int max_level_;
  std::string text_;
  std::vector<std::pair<int, std::string>> messages_;
};

// A frame of a moving textured pattern; index moves it.
inline Frame make_frame(int width, int height, int index, AVPixelFormat format = AV_PIX_FMT_YUV420P) {
  Frame f(av_frame_alloc());
  f->width = width;
  f->height = height;
  f->format = format;
  if (av_frame_get_buffer(f.get(), 0) < 0) return nullptr;
  for (int plane = 0; plane < 3; plane++) {
    int w = plane ? (width + 1) / 2 : width, h = plane ? (height + 1) / 2 : height;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        f->data[plane][y * f->linesize[plane] + x] =
            static_cast<uint8_t>(plane ? 128 + ((x + index) & 31) : ((x + 2 * index) * 7) ^ (y * 5));
  }
  f->pts = index;
  return f;
}

// count frames of that pattern, from index first on.
inline std::vector<Frame> make_frames(int width, int height, int count, int first = 0) {
  std::vector<Frame> frames;
  for (int i = first; i < first + count; i++) frames.push_back(make_frame(width, height, i));
  return frames;
}

// The frames as encode takes them.
inline std::vector<AVFrame *> raw(const std::vector<Frame> &frames) {
  std::vector<AVFrame *> r;
  for (const Frame &f : frames) r.push_back(f.get());
  return r;
}

struct Packet {
  std::vector<uint8_t> data;
  bool key = false;
  int64_t pts = 0;
  int64_t dts = 0;
};

// Sends the frames, then drains; returns every packet or stops at the first
// error, which lands in *error. before(i), when given, runs before frame i is
// sent: a host changing its context between pictures. With sent, a frame the
// encoder refuses is a host's error it goes on after: each frame's answer
// from avcodec_send_frame lands there.
inline std::vector<Packet> encode(AVCodecContext *c, const std::vector<AVFrame *> &frames, int *error = nullptr,
                                  const std::function<void(size_t)> &before = nullptr,
                                  std::vector<int> *sent = nullptr) {
  std::vector<Packet> packets;
  AVPacket *pkt = av_packet_alloc();
  int ret = 0;
  auto receive = [&]() {
    while ((ret = avcodec_receive_packet(c, pkt)) >= 0) {
      packets.push_back({std::vector<uint8_t>(pkt->data, pkt->data + pkt->size),
                         (pkt->flags & AV_PKT_FLAG_KEY) != 0, pkt->pts, pkt->dts});
      av_packet_unref(pkt);
    }
    return ret == AVERROR(EAGAIN) || ret == AVERROR_EOF;
  };
  for (size_t i = 0; i < frames.size(); i++) {
    if (before) before(i);
    ret = avcodec_send_frame(c, frames[i]);
    if (sent) sent->push_back(ret);
    if (sent && ret == AVERROR(EINVAL)) continue;
    if (ret < 0 || !receive()) break;
  }
  if (ret >= 0 || ret == AVERROR(EAGAIN)) {
    ret = avcodec_send_frame(c, nullptr);
    if (ret >= 0) receive();
  }
  av_packet_free(&pkt);
  if (error) *error = ret == AVERROR_EOF ? 0 : ret;
  return packets;
}

// NAL unit types of an Annex B buffer, in order.
inline std::vector<int> nal_types(const uint8_t *data, size_t size) {
  std::vector<int> types;
  for (size_t i = 0; i + 3 < size; i++) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      types.push_back(data[i + 3] & 0x1f);
      i += 3;
    }
  }
  return types;
}

struct Decoded {
  AVPictureType type;
  bool key;
  int width, height;
};

// Decodes the packets with this build's own H.264 decoder, handing each
// picture to `picture`; `prepare` may set up the decoder's context first.
inline void decode_each(const std::vector<Packet> &packets, const std::vector<uint8_t> &extradata,
                        const std::function<void(AVCodecContext *)> &prepare,
                        const std::function<void(const AVFrame *)> &picture) {
  const AVCodec *h264 = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext *c = avcodec_alloc_context3(h264);
  if (!extradata.empty()) {
    c->extradata = static_cast<uint8_t *>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::copy(extradata.begin(), extradata.end(), c->extradata);
    c->extradata_size = static_cast<int>(extradata.size());
  }
  if (prepare) prepare(c);
  AVPacket *pkt = av_packet_alloc();
  AVFrame *frame = av_frame_alloc();
  auto receive = [&]() {
    while (avcodec_receive_frame(c, frame) >= 0) {
      picture(frame);
      av_frame_unref(frame);
    }
  };
  if (avcodec_open2(c, h264, nullptr) >= 0) {
    for (const Packet &p : packets) {
      av_new_packet(pkt, static_cast<int>(p.data.size()));
      std::copy(p.data.begin(), p.data.end(), pkt->data);
      avcodec_send_packet(c, pkt);
      av_packet_unref(pkt);
      receive();
    }
    avcodec_send_packet(c, nullptr);
    receive();
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&c);
}

// The type, key flag and size of every picture the packets decode to.
inline std::vector<Decoded> decode(const std::vector<Packet> &packets,
                                   const std::vector<uint8_t> &extradata = {}) {
  std::vector<Decoded> pictures;
  decode_each(packets, extradata, nullptr, [&](const AVFrame *frame) {
    pictures.push_back({frame->pict_type, frame->key_frame != 0, frame->width, frame->height});
  });
  return pictures;
}

// Decodes the stream with Debian's own FFmpeg build (/usr/bin/ffmpeg from the
// ffmpeg package, independent of the FFmpeg built here); succeeds when it says
// nothing at warning level or above. A failing stream is kept for a look.
inline ::testing::AssertionResult decodes_cleanly_with_debian_ffmpeg(
    const std::string &name, const std::vector<Packet> &packets, const std::vector<uint8_t> &extradata = {}) {
  // Other checkouts on the machine may run the same test at the same time.
  std::string path = ::testing::TempDir() + name + "-" + std::to_string(getpid()) + ".h264";
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(extradata.data()), static_cast<std::streamsize>(extradata.size()));
    for (const Packet &p : packets)
      out.write(reinterpret_cast<const char *>(p.data.data()), static_cast<std::streamsize>(p.data.size()));
  }
  std::string command = "/usr/bin/ffmpeg -nostdin -hide_banner -v warning -f h264 -i '" + path + "' -f null - 2>&1";
  std::string output;
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return ::testing::AssertionFailure() << "cannot run " << command;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  int status = pclose(pipe);
  if (status == 0 && output.empty()) {
    std::remove(path.c_str());
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "Debian's ffmpeg (exit status " << status << ") does not decode " << path
                                       << " cleanly:\n" << output;
}

}  // namespace avtest

#endif
