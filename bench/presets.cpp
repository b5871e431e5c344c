// One encode of a clip for the preset benchmark (bench/presets): oriel
// through its public interface at CRF 23 with one frame thread (the
// recording tune with four), or, as a black-box peer, x264 "veryfast" at
// CRF 23 with one thread through libavcodec. Prints one line:
//   <frames per CPU second of the encoder calls> <kbit/s> <PSNR-Y> <hash>
// PSNR-Y is measured on the stream decoded by FFmpeg's h264 decoder; the
// hash (64-bit FNV-1a of the whole stream) tells whether two builds coded
// the same stream.
//   usage: bench_presets [--frames N] CLIP.y4m oriel TUNE PRESET
//          bench_presets [--frames N] CLIP.y4m x264
// The program uses only the encoder's public interface and its table of
// tunes, so that it builds against another checkout's library too
// (bench_presets_base).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "clip_encode.h"
#include "oracle.h"
#include "oriel.h"
#include "tune.h"

namespace {

[[noreturn]] void die(const std::string &what) {
  std::fprintf(stderr, "bench_presets: %s\n", what.c_str());
  std::exit(1);
}

double cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + t.tv_nsec * 1e-9;
}

// The stream and the CPU seconds spent inside the encoder's calls.
struct Encoded {
  std::vector<uint8_t> stream;
  double seconds = 0;
};

Encoded encode_oriel(const clip::Clip &c, const char *tune, const char *preset) {
  oriel_param *p = oriel_param_alloc();
  oriel_param_default(p);
  p->width = c.width;
  p->height = c.height;
  p->fps_num = c.fps_num;
  p->fps_den = c.fps_den;
  p->repeat_headers = 1;
  p->log_level = ORIEL_LOG_ERROR;
  if (oriel_param_parse(p, "preset", preset) || oriel_param_parse(p, "tune", tune) ||
      oriel_param_parse(p, "crf", "23") ||
      oriel_param_parse(p, "frame-threads", oriel_ns::tune_of(*p).record ? "4" : "1"))
    die(std::string("bad tune or preset: ") + tune + " " + preset);
  Encoded result;
  oriel_encoder *e = oriel_encoder_open(p);
  if (!e) die("the encoder did not open");
  EncOutput out;
  auto timed_encode = [&](const EncPicture *pic) {
    const double start = cpu_seconds();
    const int ready = oriel_encoder_encode(e, pic, &out);
    result.seconds += cpu_seconds() - start;
    for (int i = 0; ready && i < out.nal_count; i++)
      result.stream.insert(result.stream.end(), out.nals[i].payload, out.nals[i].payload + out.nals[i].size);
    return ready;
  };
  for (size_t i = 0; i < c.frames.size(); i++) {
    const EncPicture pic = clip::picture(c, i);
    timed_encode(&pic);
  }
  while (timed_encode(nullptr)) {
  }
  oriel_encoder_close(e);
  oriel_param_free(p);
  return result;
}

Encoded encode_x264(const clip::Clip &c) {
  const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) die("this libavcodec has no libx264");
  AVCodecContext *ctx = avcodec_alloc_context3(codec);
  ctx->width = c.width;
  ctx->height = c.height;
  ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  ctx->time_base = {c.fps_den, c.fps_num};
  ctx->framerate = {c.fps_num, c.fps_den};
  ctx->gop_size = 250;
  ctx->max_b_frames = 0;
  ctx->thread_count = 1;
  av_opt_set(ctx->priv_data, "preset", "veryfast", 0);
  av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
  av_opt_set(ctx->priv_data, "crf", "23", 0);
  if (avcodec_open2(ctx, codec, nullptr) < 0) die("cannot open libx264");
  AVFrame *frame = av_frame_alloc();
  frame->format = ctx->pix_fmt;
  frame->width = c.width;
  frame->height = c.height;
  if (av_frame_get_buffer(frame, 0) < 0) die("no frame buffer");
  AVPacket *packet = av_packet_alloc();
  Encoded result;
  auto timed_send = [&](const AVFrame *f) {
    const double start = cpu_seconds();
    if (avcodec_send_frame(ctx, f) < 0) die("libx264 refused a frame");
    while (avcodec_receive_packet(ctx, packet) == 0) {
      result.stream.insert(result.stream.end(), packet->data, packet->data + packet->size);
      av_packet_unref(packet);
    }
    result.seconds += cpu_seconds() - start;
  };
  for (size_t i = 0; i < c.frames.size(); i++) {
    if (av_frame_make_writable(frame) < 0) die("frame not writable");
    const EncPicture pic = clip::picture(c, i);
    for (int p = 0; p < 3; p++) {
      const int w = p ? c.width / 2 : c.width, h = p ? c.height / 2 : c.height;
      for (int y = 0; y < h; y++)
        std::memcpy(frame->data[p] + size_t(y) * frame->linesize[p], pic.plane[p] + size_t(y) * pic.stride[p], w);
    }
    frame->pts = int64_t(i);
    timed_send(frame);
  }
  timed_send(nullptr);
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  return result;
}

double psnr_y(const clip::Clip &c, const std::vector<uint8_t> &stream) {
  const oracle::Decoded d = oracle::decode_annexb(stream.data(), stream.size());
  if (d.pictures.size() != c.frames.size()) die("the decoder returned " + std::to_string(d.pictures.size()) + " pictures");
  double squared_error = 0;
  for (size_t i = 0; i < c.frames.size(); i++) {
    const std::vector<uint8_t> &decoded = d.pictures[i].plane[0];
    const uint8_t *source = c.frames[i].data();
    for (size_t j = 0; j < decoded.size(); j++) squared_error += double(decoded[j] - source[j]) * (decoded[j] - source[j]);
  }
  const double mse = squared_error / (double(c.width) * c.height * c.frames.size());
  return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 100;
}

uint64_t fnv1a(const std::vector<uint8_t> &bytes) {
  uint64_t h = 14695981039346656037ull;
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

}  // namespace

int main(int argc, char **argv) {
  int frames = 60;
  int a = 1;
  if (a + 1 < argc && std::strcmp(argv[a], "--frames") == 0) {
    frames = std::atoi(argv[a + 1]);
    a += 2;
  }
  const bool x264 = argc - a == 2 && std::strcmp(argv[a + 1], "x264") == 0;
  const bool oriel = argc - a == 4 && std::strcmp(argv[a + 1], "oriel") == 0;
  if (frames <= 0 || !(x264 || oriel))
    die("usage: bench_presets [--frames N] CLIP.y4m oriel TUNE PRESET | CLIP.y4m x264");
  const clip::Clip c = clip::read_y4m(argv[a], frames);
  if (c.frames.empty() || c.fps_num <= 0 || c.fps_den <= 0) die(std::string(argv[a]) + ": not a readable 4:2:0 y4m");
  av_log_set_level(AV_LOG_ERROR);
  const Encoded e = x264 ? encode_x264(c) : encode_oriel(c, argv[a + 2], argv[a + 3]);
  const double kbps = e.stream.size() * 8.0 * c.fps_num / c.fps_den / c.frames.size() / 1000;
  std::printf("%.2f %.1f %.3f %016llx\n", c.frames.size() / e.seconds, kbps, psnr_y(c, e.stream),
              static_cast<unsigned long long>(fnv1a(e.stream)));
  return 0;
}
