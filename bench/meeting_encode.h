// One encode of a .y4m clip as a meeting sends it, shared by the peers and
// presets benchmarks: a target rate with a one-second buffer (bitrate,
// maximum rate and buffer size alike, a key picture every 250), by oriel
// through its public interface or, as a black-box peer, by x264
// "zerolatency" through libavcodec; then the stream decoded by FFmpeg's h264
// decoder and measured against the clip, pictures paired by index. Only the
// encoder's public interface is used, so that a program built on this also
// builds against another checkout's encoder library.
#ifndef ORIEL_BENCH_MEETING_ENCODE_H
#define ORIEL_BENCH_MEETING_ENCODE_H

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <errno.h>
#include <time.h>

#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "oriel.h"

namespace meeting {

[[noreturn]] inline void die(const std::string &what) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
  std::exit(1);
}

// A clip read picture by picture, so that parallel encodes of large clips
// hold a few pictures each rather than the whole clip.
class Y4m {
 public:
  // At most max_frames pictures (0: all).
  Y4m(const std::string &path, int max_frames) : file_(std::fopen(path.c_str(), "rb")) {
    char header[512];
    if (!file_ || !std::fgets(header, sizeof header, file_) || std::strncmp(header, "YUV4MPEG2 ", 10) != 0)
      die(path + ": not a y4m file");
    const long header_size = std::ftell(file_);
    for (char *t = std::strtok(header + 10, " \n"); t; t = std::strtok(nullptr, " \n")) {
      if (t[0] == 'W') width = std::atoi(t + 1);
      if (t[0] == 'H') height = std::atoi(t + 1);
      if (t[0] == 'F') std::sscanf(t + 1, "%d:%d", &fps_num, &fps_den);
      if (t[0] == 'C' && std::strncmp(t, "C420", 4) != 0) die(path + ": not 4:2:0");
    }
    if (width <= 0 || height <= 0 || width % 2 || height % 2 || fps_num <= 0 || fps_den <= 0)
      die(path + ": bad y4m header");
    // make-y4m.sh writes bare "FRAME" lines; next() checks each one.
    std::fseek(file_, 0, SEEK_END);
    frames = int((std::ftell(file_) - header_size) / long(frame_size() + 6));
    std::fseek(file_, header_size, SEEK_SET);
    if (max_frames > 0 && max_frames < frames) frames = max_frames;
    if (frames <= 0) die(path + ": no pictures");
  }
  ~Y4m() {
    if (file_) std::fclose(file_);
  }
  Y4m(const Y4m &) = delete;
  Y4m &operator=(const Y4m &) = delete;

  size_t frame_size() const { return size_t(width) * height * 3 / 2; }
  double seconds() const { return double(frames) * fps_den / fps_num; }

  // The next picture (Y, U, V back to back); false after the last.
  bool next(std::vector<uint8_t> &frame) {
    if (read_ == frames) return false;
    char line[128];
    frame.resize(frame_size());
    if (!std::fgets(line, sizeof line, file_) || std::strncmp(line, "FRAME", 5) != 0 ||
        std::fread(frame.data(), 1, frame.size(), file_) != frame.size())
      die("a y4m picture is cut short");
    read_++;
    return true;
  }

  int width = 0, height = 0, fps_num = 0, fps_den = 1;
  int frames = 0;

 private:
  FILE *file_;
  int read_ = 0;
};

// Four target rates, doubling, from the lowest a meeting sends at the
// clip's picture size: 500 kbit/s from 1080 lines, 300 from 720 (and
// 1024x768), 200 from 480 (and 960x540), 100 below.
inline std::array<int, 4> rates_kbps(int width, int height) {
  const long pixels = long(width) * height;
  const int lowest = pixels >= 1500000 ? 500 : pixels >= 750000 ? 300 : pixels >= 300000 ? 200 : 100;
  return {lowest, lowest * 2, lowest * 4, lowest * 8};
}

inline double cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + t.tv_nsec * 1e-9;
}

// The access units and the process's CPU seconds spent inside the encoder's
// calls (all its threads, while a call runs).
struct Encoded {
  std::vector<std::vector<uint8_t>> units;
  double cpu_seconds = 0;
};

// The encoder's errors; not its configuration summary, which every open logs.
inline void log_errors(void *, int32_t level, const char *format, va_list args) {
  if (level == ORIEL_LOG_ERROR) std::vfprintf(stderr, format, args);
}

// threads: oriel's frame threads, x264's threads; 0 is the encoder's default.
inline Encoded encode_oriel(const std::string &path, int max_frames, const std::string &tune, int preset, int kbps,
                            int threads) {
  Y4m clip(path, max_frames);
  oriel_param *p = oriel_param_alloc();
  oriel_param_default(p);
  // In the order FFmpeg's liboriel sets the record.
  if (oriel_param_parse(p, "preset", std::to_string(preset).c_str()) || oriel_param_parse(p, "tune", tune.c_str()))
    die("bad tune or preset: " + tune + " " + std::to_string(preset));
  p->width = clip.width;
  p->height = clip.height;
  p->fps_num = clip.fps_num;
  p->fps_den = clip.fps_den;
  p->timebase_num = clip.fps_den;
  p->timebase_den = clip.fps_num;
  p->repeat_headers = 1;
  p->log_level = ORIEL_LOG_ERROR;
  p->log_callback = log_errors;
  p->rc_method = ORIEL_RC_ABR;
  p->bitrate = p->vbv_maxrate = p->vbv_bufsize = kbps;
  p->keyint = 250;
  p->frame_threads = threads;
  oriel_encoder *e = oriel_encoder_open(p);
  if (!e) die("the encoder did not open");
  Encoded result;
  EncOutput out;
  auto timed_encode = [&](const EncPicture *pic) {
    const double start = cpu_seconds();
    const int ready = oriel_encoder_encode(e, pic, &out);
    result.cpu_seconds += cpu_seconds() - start;
    if (ready) {
      std::vector<uint8_t> unit;
      for (int i = 0; i < out.nal_count; i++)
        unit.insert(unit.end(), out.nals[i].payload, out.nals[i].payload + out.nals[i].size);
      result.units.push_back(std::move(unit));
    }
    return ready;
  };
  std::vector<uint8_t> frame;
  for (int64_t i = 0; clip.next(frame); i++) {
    EncPicture pic{};
    pic.pts = i;
    pic.plane[0] = frame.data();
    pic.plane[1] = pic.plane[0] + size_t(clip.width) * clip.height;
    pic.plane[2] = pic.plane[1] + size_t(clip.width) * clip.height / 4;
    pic.stride[0] = clip.width;
    pic.stride[1] = pic.stride[2] = clip.width / 2;
    timed_encode(&pic);
  }
  while (timed_encode(nullptr)) {
  }
  oriel_encoder_close(e);
  oriel_param_free(p);
  return result;
}

inline Encoded encode_x264(const std::string &path, int max_frames, const std::string &preset, int kbps, int threads) {
  Y4m clip(path, max_frames);
  const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) die("this libavcodec has no libx264");
  AVCodecContext *ctx = avcodec_alloc_context3(codec);
  ctx->width = clip.width;
  ctx->height = clip.height;
  ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  ctx->time_base = {clip.fps_den, clip.fps_num};
  ctx->framerate = {clip.fps_num, clip.fps_den};
  ctx->sample_aspect_ratio = {1, 1};  // as the ffmpeg program gives it from a .y4m: a byte more in the SPS
  ctx->bit_rate = ctx->rc_max_rate = int64_t(kbps) * 1000;
  ctx->rc_buffer_size = kbps * 1000;
  ctx->gop_size = 250;
  ctx->max_b_frames = 0;
  ctx->thread_count = threads;
  if (av_opt_set(ctx->priv_data, "preset", preset.c_str(), 0) < 0 ||
      av_opt_set(ctx->priv_data, "tune", "zerolatency", 0) < 0 || avcodec_open2(ctx, codec, nullptr) < 0)
    die("cannot open libx264 with preset " + preset);
  AVFrame *frame = av_frame_alloc();
  frame->format = ctx->pix_fmt;
  frame->width = clip.width;
  frame->height = clip.height;
  if (av_frame_get_buffer(frame, 0) < 0) die("no frame buffer");
  AVPacket *packet = av_packet_alloc();
  Encoded result;
  auto timed_send = [&](const AVFrame *f) {
    const double start = cpu_seconds();
    if (avcodec_send_frame(ctx, f) < 0) die("libx264 refused a frame");
    while (avcodec_receive_packet(ctx, packet) == 0) {
      result.units.emplace_back(packet->data, packet->data + packet->size);
      av_packet_unref(packet);
    }
    result.cpu_seconds += cpu_seconds() - start;
  };
  std::vector<uint8_t> picture;
  for (int64_t i = 0; clip.next(picture); i++) {
    if (av_frame_make_writable(frame) < 0) die("frame not writable");
    const uint8_t *src = picture.data();
    for (int p = 0; p < 3; p++) {
      const int w = p ? clip.width / 2 : clip.width, h = p ? clip.height / 2 : clip.height;
      for (int y = 0; y < h; y++, src += w) std::memcpy(frame->data[p] + size_t(y) * frame->linesize[p], src, w);
    }
    frame->pts = i;
    timed_send(frame);
  }
  timed_send(nullptr);
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  return result;
}

inline uint64_t fnv1a(const std::vector<std::vector<uint8_t>> &units) {
  uint64_t h = 14695981039346656037ull;
  for (const std::vector<uint8_t> &unit : units)
    for (uint8_t b : unit) h = (h ^ b) * 1099511628211ull;
  return h;
}

struct Measured {
  double kbps = 0, psnr_y = 0;
  uint64_t hash = 0;  // 64-bit FNV-1a of the whole stream: whether two builds coded the same
};

// The stream's rate, and the PSNR-Y of its decoded pictures against the
// clip's from the mean squared error over all of them.
inline Measured measure(const std::string &path, int max_frames, const Encoded &encoded) {
  Y4m clip(path, max_frames);
  const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext *ctx = avcodec_alloc_context3(codec);
  ctx->thread_count = 1;
  if (avcodec_open2(ctx, codec, nullptr) < 0) die("cannot open the h264 decoder");
  AVPacket *packet = av_packet_alloc();
  AVFrame *frame = av_frame_alloc();
  std::vector<uint8_t> source;
  int decoded = 0;
  size_t bytes = 0;
  double squared_error = 0;
  auto take = [&]() {
    while (avcodec_receive_frame(ctx, frame) == 0) {
      if (!clip.next(source) || frame->width != clip.width || frame->height != clip.height)
        die("the decoded pictures do not match the clip");
      for (int y = 0; y < clip.height; y++) {
        const uint8_t *a = frame->data[0] + size_t(y) * frame->linesize[0], *b = &source[size_t(y) * clip.width];
        for (int x = 0; x < clip.width; x++) squared_error += double(a[x] - b[x]) * (a[x] - b[x]);
      }
      decoded++;
    }
  };
  for (const std::vector<uint8_t> &unit : encoded.units) {
    bytes += unit.size();
    if (av_new_packet(packet, int(unit.size())) < 0) die("no packet");
    std::memcpy(packet->data, unit.data(), unit.size());
    if (avcodec_send_packet(ctx, packet) < 0) die("the decoder refused a packet");
    av_packet_unref(packet);
    take();
  }
  avcodec_send_packet(ctx, nullptr);
  take();
  if (decoded != clip.frames) die("the stream holds " + std::to_string(decoded) + " of the clip's pictures");
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
  Measured m;
  m.kbps = bytes * 8 / clip.seconds() / 1000;
  const double mse = squared_error / (double(clip.width) * clip.height * decoded);
  m.psnr_y = mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 100;
  m.hash = fnv1a(encoded.units);
  return m;
}

}  // namespace meeting

#endif
