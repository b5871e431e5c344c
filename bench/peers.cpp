// Encodes clips with liboriel and, as black-box peers, libx264 and
// libopenh264 through one libavcodec: four target rates each, with one
// thread and with the encoder's default threads. Prints per clip the speed
// (frames per second of time spent inside the encoder's calls), the bitrate,
// PSNR-Y and SSIM-Y of the decoded stream against the source, and the
// BD-rate of every encoder against x264 "veryfast" "zerolatency".
//   usage: bench_peers CLIP.y4m ...
// Clips named screen_* or mixed_* take the tune meetingScreen, the others
// meetingCamera. Progress goes to standard error, the tables to standard
// output (Markdown).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "quality.h"

namespace {

struct Clip {
  std::string name;
  int width = 0, height = 0, fps_num = 0, fps_den = 1;
  std::vector<std::vector<uint8_t>> frames;  // planar 4:2:0, tight
  double seconds() const { return double(frames.size()) * fps_den / fps_num; }
};

[[noreturn]] void die(const std::string &what) {
  std::fprintf(stderr, "bench_peers: %s\n", what.c_str());
  std::exit(1);
}

Clip read_y4m(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::string header;
  if (!std::getline(in, header) || header.rfind("YUV4MPEG2 ", 0) != 0) die(path + ": not a y4m file");
  Clip clip;
  clip.name = path.substr(path.find_last_of('/') + 1);
  clip.name = clip.name.substr(0, clip.name.rfind(".y4m"));
  std::istringstream tokens(header.substr(10));
  for (std::string t; tokens >> t;) {
    if (t[0] == 'W') clip.width = std::stoi(t.substr(1));
    if (t[0] == 'H') clip.height = std::stoi(t.substr(1));
    if (t[0] == 'F') std::sscanf(t.c_str() + 1, "%d:%d", &clip.fps_num, &clip.fps_den);
    if (t[0] == 'C' && t.rfind("C420", 0) != 0) die(path + ": not 4:2:0");
  }
  if (clip.width <= 0 || clip.height <= 0 || clip.fps_num <= 0 || clip.fps_den <= 0) die(path + ": bad header");
  const size_t size = size_t(clip.width) * clip.height * 3 / 2;
  for (std::string line; std::getline(in, line) && line.rfind("FRAME", 0) == 0;) {
    std::vector<uint8_t> frame(size);
    if (!in.read(reinterpret_cast<char *>(frame.data()), std::streamsize(size))) break;
    clip.frames.push_back(std::move(frame));
  }
  if (clip.frames.empty()) die(path + ": no frames");
  return clip;
}

struct Peer {
  std::string label;
  const char *codec;
  std::vector<std::pair<const char *, std::string>> options;
};

// The first peer is the anchor of the BD-rates.
std::vector<Peer> peers_for(const Clip &clip) {
  const bool screen = clip.name.rfind("screen_", 0) == 0 || clip.name.rfind("mixed_", 0) == 0;
  const std::string tune = screen ? "meetingScreen" : "meetingCamera";
  return {
      {"x264 veryfast zerolatency", "libx264", {{"preset", "veryfast"}, {"tune", "zerolatency"}}},
      {"openh264 (bitrate mode)", "libopenh264", {{"rc_mode", "bitrate"}}},
      {"oriel " + tune, "liboriel", {{"tune", tune}}},
  };
}

// Four rates from 0.02 to 0.16 bits per pixel, doubling.
std::vector<int64_t> target_rates(const Clip &clip) {
  std::vector<int64_t> rates;
  const double pixels_per_second = double(clip.width) * clip.height * clip.fps_num / clip.fps_den;
  for (double bpp : {0.02, 0.04, 0.08, 0.16}) rates.push_back(int64_t(std::lround(bpp * pixels_per_second / 1000)) * 1000);
  return rates;
}

struct Point {
  double kbps = 0, psnr_y = 0, ssim_y = 0, fps = 0;
};

using Clock = std::chrono::steady_clock;

// Encodes the clip; returns the packets and the seconds spent in the
// encoder's send and receive calls.
std::vector<std::vector<uint8_t>> encode(const Clip &clip, const Peer &peer, int64_t rate, int threads,
                                         double &seconds) {
  const AVCodec *codec = avcodec_find_encoder_by_name(peer.codec);
  if (!codec) die(std::string("no encoder ") + peer.codec + " in this FFmpeg");
  AVCodecContext *ctx = avcodec_alloc_context3(codec);
  ctx->width = clip.width;
  ctx->height = clip.height;
  ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  ctx->time_base = {clip.fps_den, clip.fps_num};
  ctx->framerate = {clip.fps_num, clip.fps_den};
  ctx->bit_rate = rate;
  ctx->rc_max_rate = rate;
  ctx->rc_buffer_size = int(rate);  // one second
  ctx->gop_size = 250;
  ctx->max_b_frames = 0;
  ctx->thread_count = threads;
  for (const auto &[key, value] : peer.options)
    if (av_opt_set(ctx->priv_data, key, value.c_str(), 0) < 0) die(std::string(peer.codec) + " has no option " + key);
  if (avcodec_open2(ctx, codec, nullptr) < 0) die(std::string("cannot open ") + peer.codec);

  AVFrame *frame = av_frame_alloc();
  frame->format = ctx->pix_fmt;
  frame->width = clip.width;
  frame->height = clip.height;
  AVPacket *packet = av_packet_alloc();
  std::vector<std::vector<uint8_t>> packets;
  Clock::duration inside{};
  auto drain = [&]() {
    while (avcodec_receive_packet(ctx, packet) == 0) {
      packets.emplace_back(packet->data, packet->data + packet->size);
      av_packet_unref(packet);
    }
  };
  for (size_t i = 0; i < clip.frames.size(); i++) {
    if (av_frame_make_writable(frame) < 0 && av_frame_get_buffer(frame, 0) < 0) die("no frame buffer");
    const uint8_t *src = clip.frames[i].data();
    for (int p = 0; p < 3; p++) {
      const int w = p ? clip.width / 2 : clip.width, h = p ? clip.height / 2 : clip.height;
      for (int y = 0; y < h; y++) std::memcpy(frame->data[p] + size_t(y) * frame->linesize[p], src + size_t(y) * w, w);
      src += size_t(w) * h;
    }
    frame->pts = int64_t(i);
    const Clock::time_point start = Clock::now();
    if (avcodec_send_frame(ctx, frame) < 0) die(std::string(peer.codec) + " refused a frame");
    drain();
    inside += Clock::now() - start;
  }
  const Clock::time_point start = Clock::now();
  avcodec_send_frame(ctx, nullptr);
  drain();
  inside += Clock::now() - start;
  seconds = std::chrono::duration<double>(inside).count();
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  return packets;
}

// Decodes the packets and measures them against the clip.
Point measure(const Clip &clip, const std::vector<std::vector<uint8_t>> &packets) {
  const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext *ctx = avcodec_alloc_context3(codec);
  ctx->thread_count = 1;
  if (avcodec_open2(ctx, codec, nullptr) < 0) die("cannot open the h264 decoder");
  AVPacket *packet = av_packet_alloc();
  AVFrame *frame = av_frame_alloc();
  size_t index = 0, bytes = 0;
  double squared_error = 0, ssim = 0;
  auto take = [&]() {
    while (avcodec_receive_frame(ctx, frame) == 0) {
      if (index >= clip.frames.size() || frame->width != clip.width || frame->height != clip.height)
        die("decoded pictures do not match the clip");
      const uint8_t *src = clip.frames[index].data();
      std::vector<uint8_t> luma(size_t(clip.width) * clip.height);
      for (int y = 0; y < clip.height; y++)
        std::memcpy(&luma[size_t(y) * clip.width], frame->data[0] + size_t(y) * frame->linesize[0], clip.width);
      for (size_t i = 0; i < luma.size(); i++) squared_error += double(luma[i] - src[i]) * (luma[i] - src[i]);
      ssim += quality::ssim_plane(luma.data(), src, clip.width, clip.height);
      index++;
    }
  };
  for (const std::vector<uint8_t> &p : packets) {
    bytes += p.size();
    av_new_packet(packet, int(p.size()));
    std::memcpy(packet->data, p.data(), p.size());
    if (avcodec_send_packet(ctx, packet) < 0) die("the decoder refused a packet");
    av_packet_unref(packet);
    take();
  }
  avcodec_send_packet(ctx, nullptr);
  take();
  if (index != clip.frames.size()) die("frames missing from the stream");
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
  Point point;
  point.kbps = bytes * 8 / clip.seconds() / 1000;
  const double mse = squared_error / (double(clip.width) * clip.height * index);
  point.psnr_y = mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 100;
  point.ssim_y = ssim / index;
  return point;
}

std::string percent(const std::optional<double> &v) {
  if (!v) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, "%+.1f%%", *v);
  return text;
}

struct Summary {
  std::string clip, peer;
  bool anchor = false;
  double fps[2] = {};
  std::optional<double> bd[2];
  double kbps_lo = 1e300, kbps_hi = 0, psnr_lo = 1e300, psnr_hi = 0;
};

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) die("usage: bench_peers CLIP.y4m ...");
  av_log_set_level(AV_LOG_ERROR);
  const int thread_settings[2] = {1, 0};  // one thread, the encoder's default
  std::vector<Summary> summaries;
  std::printf("| clip | encoder | threads | target kbit/s | fps | kbit/s | PSNR-Y | SSIM-Y |\n");
  std::printf("|---|---|---|---:|---:|---:|---:|---:|\n");
  for (int a = 1; a < argc; a++) {
    const Clip clip = read_y4m(argv[a]);
    const std::vector<Peer> peers = peers_for(clip);
    const std::vector<int64_t> rates = target_rates(clip);
    std::vector<std::vector<Point>> curves[2];
    for (int t = 0; t < 2; t++)
      for (const Peer &peer : peers) {
        std::vector<Point> curve;
        for (int64_t rate : rates) {
          std::fprintf(stderr, "%s: %s, %s, %lld kbit/s\n", clip.name.c_str(), peer.label.c_str(),
                       t ? "default threads" : "1 thread", (long long)(rate / 1000));
          double seconds = 0;
          const auto packets = encode(clip, peer, rate, thread_settings[t], seconds);
          Point p = measure(clip, packets);
          p.fps = clip.frames.size() / seconds;
          std::printf("| %s | %s | %s | %lld | %.1f | %.0f | %.2f | %.4f |\n", clip.name.c_str(), peer.label.c_str(),
                      t ? "default" : "1", (long long)(rate / 1000), p.fps, p.kbps, p.psnr_y, p.ssim_y);
          std::fflush(stdout);
          curve.push_back(p);
        }
        curves[t].push_back(curve);
      }
    for (size_t e = 0; e < peers.size(); e++) {
      Summary s;
      s.clip = clip.name;
      s.peer = peers[e].label;
      s.anchor = e == 0;
      for (int t = 0; t < 2; t++) {
        double frames = 0, seconds = 0;
        for (const Point &p : curves[t][e]) {
          frames += clip.frames.size(), seconds += clip.frames.size() / p.fps;
          s.kbps_lo = std::min(s.kbps_lo, p.kbps), s.kbps_hi = std::max(s.kbps_hi, p.kbps);
          s.psnr_lo = std::min(s.psnr_lo, p.psnr_y), s.psnr_hi = std::max(s.psnr_hi, p.psnr_y);
        }
        s.fps[t] = frames / seconds;
        if (e > 0) s.bd[t] = quality::bd_rate(curves[t][0], curves[t][e], &Point::kbps);
      }
      summaries.push_back(s);
    }
  }
  std::printf("\n| clip | encoder | fps, 1 thread | fps, default threads | kbit/s | PSNR-Y | BD-rate, 1 thread | "
              "BD-rate, default threads |\n");
  std::printf("|---|---|---:|---:|---:|---:|---:|---:|\n");
  for (const Summary &s : summaries)
    std::printf("| %s | %s | %.1f | %.1f | %.0f-%.0f | %.2f-%.2f | %s | %s |\n", s.clip.c_str(), s.peer.c_str(),
                s.fps[0], s.fps[1], s.kbps_lo, s.kbps_hi, s.psnr_lo, s.psnr_hi,
                s.anchor ? "anchor" : percent(s.bd[0]).c_str(), s.anchor ? "anchor" : percent(s.bd[1]).c_str());
  // Mean BD-rate per encoder over the clips where the curves overlap.
  std::printf("\n| encoder | mean BD-rate, 1 thread | mean BD-rate, default threads |\n|---|---:|---:|\n");
  std::vector<std::string> seen;
  for (const Summary &s : summaries) {
    if (s.anchor || std::find(seen.begin(), seen.end(), s.peer) != seen.end()) continue;
    seen.push_back(s.peer);
    std::string cells[2];
    for (int t = 0; t < 2; t++) {
      double sum = 0;
      int count = 0, clips = 0;
      for (const Summary &o : summaries)
        if (o.peer == s.peer) {
          clips++;
          if (o.bd[t]) sum += *o.bd[t], count++;
        }
      cells[t] = count ? percent(sum / count) + " (" + std::to_string(count) + " of " + std::to_string(clips) + " clips)"
                       : "n/a";
    }
    std::printf("| %s | %s | %s |\n", s.peer.c_str(), cells[0].c_str(), cells[1].c_str());
  }
  return 0;
}
