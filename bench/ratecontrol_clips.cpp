// Rate control on real clips through the public interface. Per clip:
//   - CRF 18, 23 and 28: average QP, kbit/s, PSNR-Y and SSIM-Y;
//   - adaptive quantisation and the macroblock tree on against off: the
//     kbit/s each needs for the SSIM that both off reach at CRF 23
//     (interpolated in log rate between the two CRFs, one apart, around it:
//     over wider steps the curve is too far from straight in log rate, and
//     the tree, whose CRF maps to other QPs, meets the target elsewhere in
//     its step than the reference does).
// The reconstruction is the decoder's picture (the stream tests check them
// bit for bit), so quality is measured on it.
//   usage: bench_ratecontrol_clips [--frames N] [--threads N] CLIP.y4m ...
// With --rate-change, average bitrate under a one-second VBV at the first rate,
// changed by reconfiguration to the second (bitrate, maximum rate and
// buffer alike) after --after seconds; the whole clip (or --frames of it)
// loops for as long as needed.
// Per clip, the kbit/s of each second from the one before the change on:
//   bench_ratecontrol_clips --rate-change 2000:500 [--after S] [--seconds N]
//       [--tune T] [--preset P] [--threads N] CLIP.y4m ...
// With --rate-steps KBPS PCT instead, the target moves from --after seconds
// on every third of a second, to a rate drawn evenly within PCT % of KBPS
// (the same draws every run); per clip, how far each second from the first
// step on lies from the mean of its targets:
//   bench_ratecontrol_clips --rate-steps 1000 10 [--after S] [--seconds N] ...
// With --caller-clock, average bitrate at --kbps (400 when not given) under
// a one-second VBV on 90 kHz stamps with vfr; with --stale EVERY:MS every
// EVERYth stamp lies MS behind its time (a capture queue's old picture), or
// the last RUN of every EVERY with --stale-run RUN (a host switching to a
// source whose clock lags); --stale-then says what the stamp after them is:
// its own time (next, the default), the highest stamp so far again
// (highest), the one a frame before it (neighbour) or a tick below it
// (tick). With --back S:MS the stamp at S seconds lies MS behind the one
// before it and the clock goes on from it. --sub-layer N codes temporal
// layers (2: three). Per clip, over --seconds (10) of the looped clip, on
// the caller's clock (its highest stamp so far): kbit/s, the pictures that
// found the caller's buffer (fed at the rate as that clock moves on) short of
// their size and its lowest fill; the mean and highest QP of the P pictures;
// then, second by second, kbit/s and the mean QP of the P pictures:
//   bench_ratecontrol_clips --caller-clock [--stale EVERY:MS [--stale-run RUN]
//       [--stale-then next|highest|neighbour|tick] | --back S:MS] [--kbps K] [--seconds N]
//       [--tune T] [--preset P] [--threads N] [--sub-layer N] CLIP.y4m ...
// The clips come from the shared test data's make-y4m.sh (/tmp/oriel-clips);
// low-detail:object and low-detail:room name the low-detail camera content
// made by low_detail_clips.h.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "clip_encode.h"
#include "low_detail_clips.h"
#include "oriel.h"
#include "quality.h"
#include "tool_config.h"
#include "vbv_bucket.h"

namespace {

using clip::Clip;

struct Settings {
  const char *tune;
  float crf;
  int aq_mode;
  int mbtree;
  int threads;
};

struct Measured {
  double kbps = 0, psnr_y = 0, ssim_y = 0, avg_qp = 0;
};

// A defaulted record for the clip's size and frame rate.
oriel_param *record_for(const Clip &clip, const char *tune, int threads) {
  oriel_param *p = oriel_param_alloc();
  oriel_param_default(p);
  std::snprintf(p->tune, sizeof p->tune, "%s", tune);
  p->width = clip.width;
  p->height = clip.height;
  p->fps_num = clip.fps_num;
  p->fps_den = clip.fps_den;
  p->frame_threads = threads;
  p->log_level = -1;
  return p;
}

Measured encode(const Clip &clip, const Settings &s) {
  Measured m;
  const std::string recon_path = "/tmp/oriel_bench_recon_" + std::to_string(getpid()) + ".yuv";
  oriel_param *p = record_for(clip, s.tune, s.threads);
  oriel_param_parse(p, "crf", std::to_string(s.crf).c_str());
  oriel_param_parse(p, "aq-mode", std::to_string(s.aq_mode).c_str());
  oriel_param_parse(p, "mbtree", std::to_string(s.mbtree).c_str());
  p->cfg->ReconFile = recon_path.c_str();
  oriel_encoder *e = oriel_encoder_open(p);
  if (!e) {
    std::fprintf(stderr, "open failed for %dx%d\n", clip.width, clip.height);
    std::exit(1);
  }
  int64_t bytes = 0;
  double qp_sum = 0;
  int outputs = 0;
  EncOutput out;
  auto keep = [&] {
    for (int i = 0; i < out.nal_count; i++) bytes += out.nals[i].size;
    qp_sum += out.qp;
    outputs++;
  };
  const int luma = clip.width * clip.height, chroma = (clip.width / 2) * (clip.height / 2);
  for (size_t i = 0; i < clip.frames.size(); i++) {
    const EncPicture pic = clip::picture(clip, i);
    if (oriel_encoder_encode(e, &pic, &out)) keep();
  }
  while (oriel_encoder_encode(e, nullptr, &out)) keep();
  oriel_encoder_close(e);
  oriel_param_free(p);

  // The reconstruction dump holds the frames in input order.
  FILE *f = std::fopen(recon_path.c_str(), "rb");
  std::vector<uint8_t> recon(size_t(luma) + 2 * chroma);
  double squared = 0, ssim = 0;
  size_t frames = 0;
  for (; f && frames < clip.frames.size() && std::fread(recon.data(), 1, recon.size(), f) == recon.size(); frames++) {
    const uint8_t *src = clip.frames[frames].data();
    for (int i = 0; i < luma; i++) squared += double(src[i] - recon[i]) * (src[i] - recon[i]);
    ssim += quality::ssim_plane(src, recon.data(), clip.width, clip.height);
  }
  if (f) std::fclose(f);
  std::remove(recon_path.c_str());
  const double seconds = double(clip.frames.size()) * clip.fps_den / clip.fps_num;
  m.kbps = bytes * 8 / seconds / 1000;
  const double mse = squared / (double(luma) * std::max<size_t>(frames, 1));
  m.psnr_y = mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
  m.ssim_y = ssim / std::max<size_t>(frames, 1);
  m.avg_qp = outputs ? qp_sum / outputs : 0;
  return m;
}

// The rate at which a configuration reaches the target SSIM: CRF steps of
// one from its encode at base.crf until the target lies between two encodes,
// interpolated in log rate between them; negative when no CRF in 0..51
// brackets it.
double rate_at_ssim(const Clip &clip, const Settings &base, Measured at, double target) {
  if (at.ssim_y == target) return at.kbps;
  Settings s = base;
  const float step = at.ssim_y >= target ? 1.0f : -1.0f;  // coarser to reach it from above
  for (s.crf += step; s.crf >= 0 && s.crf <= 51; s.crf += step) {
    const Measured next = encode(clip, s);
    const Measured &hi = step > 0 ? at : next, &lo = step > 0 ? next : at;
    if (hi.ssim_y >= target && target >= lo.ssim_y) {
      if (hi.ssim_y == lo.ssim_y) return hi.kbps;
      const double t = (hi.ssim_y - target) / (hi.ssim_y - lo.ssim_y);
      return std::exp(std::log(hi.kbps) + t * (std::log(lo.kbps) - std::log(hi.kbps)));
    }
    at = next;
  }
  return -1;
}

struct RateChange {
  int from_kbps = 2000, to_kbps = 500;
  int after_seconds = 4, seconds = 8;
  int steps_percent = 0;  // random steps around from_kbps instead of to_kbps
  const char *tune = "meetingCamera";
  int preset = 8;
  int threads = 1;
};

double fps_of(const Clip &clip) { return double(clip.fps_num) / clip.fps_den; }

// A clip file, or the made content it names; ends the run when there is none.
Clip read_clip(const char *path, int limit) {
  const char kMade[] = "low-detail:";
  Clip clip = std::strncmp(path, kMade, sizeof kMade - 1) ? clip::read_y4m(path, limit)
                                                           : low_detail::make(path + sizeof kMade - 1);
  if (clip.frames.empty()) {
    std::fprintf(stderr, "cannot read %s\n", path);
    std::exit(1);
  }
  return clip;
}

// The clip's name as the tables print it: its file's, without the folder.
const char *clip_name(const char *path) {
  const char *slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// The target (kbit/s) of every picture: the first rate until the change,
// then the second, or with steps a new draw every third of a second.
std::vector<int> targets(const RateChange &s, double fps) {
  const size_t change_at = size_t(std::lround(s.after_seconds * fps));
  std::vector<int> kbps(size_t(std::lround((s.after_seconds + s.seconds) * fps)), s.from_kbps);
  std::mt19937 draw(1);
  const size_t step = std::max<long>(1, std::lround(fps / 3));
  for (size_t i = change_at; i < kbps.size(); i++) {
    if (!s.steps_percent)
      kbps[i] = s.to_kbps;
    else if ((i - change_at) % step)
      kbps[i] = kbps[i - 1];
    else  // evenly in [-1, 1), the same on every library
      kbps[i] = int(std::lround(s.from_kbps * (1 + s.steps_percent / 100.0 * (draw() / 2147483648.0 - 1))));
  }
  return kbps;
}

// kbit/s of every second of the stream, by the stamps of the pictures (their
// input order).
std::vector<double> rate_change_run(const Clip &clip, const RateChange &s) {
  oriel_param *p = record_for(clip, s.tune, s.threads);
  p->preset = s.preset;
  oriel_param_apply_preset(p);
  p->bitrate = p->vbv_maxrate = p->vbv_bufsize = s.from_kbps;
  oriel_encoder *e = oriel_encoder_open(p);
  if (!e) {
    std::fprintf(stderr, "open failed for %dx%d\n", clip.width, clip.height);
    std::exit(1);
  }
  const double fps = fps_of(clip);
  const std::vector<int> target = targets(s, fps);
  std::vector<double> bits(size_t(s.after_seconds + s.seconds));
  EncOutput out;
  auto keep = [&] {
    int64_t bytes = 0;
    for (int i = 0; i < out.nal_count; i++) bytes += out.nals[i].size;
    bits[std::min(size_t(double(out.pts) / fps), bits.size() - 1)] += 8.0 * bytes;
  };
  for (size_t i = 0; i < target.size(); i++) {
    if (target[i] != p->bitrate) {
      p->bitrate = p->vbv_maxrate = p->vbv_bufsize = target[i];
      if (oriel_encoder_reconfig(e, p)) std::fprintf(stderr, "reconfiguration refused\n");
    }
    EncPicture pic = clip::picture(clip, i % clip.frames.size());
    pic.pts = int64_t(i);
    if (oriel_encoder_encode(e, &pic, &out)) keep();
  }
  while (oriel_encoder_encode(e, nullptr, &out)) keep();
  oriel_encoder_close(e);
  oriel_param_free(p);
  for (double &b : bits) b /= 1000;
  return bits;
}

// The stamp after a run of stale ones.
enum class AfterStale { Next, Highest, Neighbour, Tick };
const char *const kAfterStaleNames[] = {"next", "highest", "neighbour", "tick"};

struct StampRun {
  int kbps = 400;
  int every = 0, behind_ms = 0;  // --stale
  int run = 1;                   // --stale-run
  AfterStale then = AfterStale::Next;
  int back_at = 0, back_ms = 0;  // --back, in seconds and ms
  int sub_layer = 0;
};

struct StampFigures {
  double kbps = 0, lowest_fill_kbit = 0, mean_qp = 0;
  int dry = 0, highest_qp = 0;
  std::vector<double> second_kbps, second_qp;  // by the caller's clock; QP of P pictures
};

constexpr int64_t kStampClock = 90000;

// The caller's 90 kHz stamps of count pictures under the run's faults.
std::vector<int64_t> stamps_of(const StampRun &s, double fps, size_t count) {
  const int64_t frame = std::llround(kStampClock / fps);
  std::vector<int64_t> pts(count);
  int64_t highest = INT64_MIN;
  for (size_t i = 0; i < count; i++) {
    pts[i] = std::llround(double(i) * kStampClock / fps);
    const size_t in_period = s.every ? i % size_t(s.every) : 0;
    if (s.every && in_period + size_t(s.run) >= size_t(s.every)) {
      pts[i] -= int64_t(s.behind_ms) * kStampClock / 1000;
    } else if (s.every && in_period == 0 && i > 0) {
      const int64_t after[] = {pts[i], highest, highest - frame, highest - 1};
      pts[i] = after[int(s.then)];
    }
    if (s.back_ms && double(i) >= s.back_at * fps) pts[i] -= int64_t(s.back_ms) * kStampClock / 1000 + frame;
    highest = std::max(highest, pts[i]);
  }
  return pts;
}

bool after_stale_named(const char *name, AfterStale &then) {
  for (int i = 0; i < 4; i++) {
    if (!std::strcmp(name, kAfterStaleNames[i])) {
      then = AfterStale(i);
      return true;
    }
  }
  return false;
}

StampFigures stamp_run(const Clip &clip, const RateChange &d, const StampRun &s) {
  oriel_param *p = record_for(clip, d.tune, d.threads);
  p->preset = d.preset;
  oriel_param_apply_preset(p);
  p->bitrate = p->vbv_maxrate = p->vbv_bufsize = s.kbps;
  p->vfr = 1;
  p->timebase_num = 1;
  p->timebase_den = kStampClock;
  p->sub_layer = s.sub_layer;
  oriel_encoder *e = oriel_encoder_open(p);
  if (!e) {
    std::fprintf(stderr, "open failed for %dx%d\n", clip.width, clip.height);
    std::exit(1);
  }
  const double fps = fps_of(clip);
  const size_t count = size_t(std::lround(d.seconds * fps));
  const std::vector<int64_t> pts = stamps_of(s, fps, count);
  std::vector<int64_t> bits;  // in input order: nothing is reordered
  std::vector<int> qps;       // of P pictures, 0 for the others
  EncOutput out;
  auto keep = [&] {
    int64_t bytes = 0;
    for (int i = 0; i < out.nal_count; i++) bytes += out.nals[i].size;
    bits.push_back(8 * bytes);
    qps.push_back(out.slice_type == ORIEL_SLICE_P ? out.qp : 0);
  };
  for (size_t i = 0; i < count; i++) {
    EncPicture pic = clip::picture(clip, i % clip.frames.size());
    pic.pts = pts[i];
    if (oriel_encoder_encode(e, &pic, &out)) keep();
  }
  while (oriel_encoder_encode(e, nullptr, &out)) keep();
  oriel_encoder_close(e);
  oriel_param_free(p);

  StampFigures f;
  vbv::LeakyBucket bucket(s.kbps, s.kbps);
  const int64_t first = pts[0];
  int64_t clock = first;
  f.lowest_fill_kbit = s.kbps;
  f.second_kbps.assign(size_t(d.seconds), 0);
  f.second_qp.assign(size_t(d.seconds), 0);
  std::vector<int> p_in_second(size_t(d.seconds));
  int p_count = 0;
  for (size_t i = 0; i < bits.size(); i++) {
    const size_t second = std::min(size_t((clock - first) / kStampClock), f.second_kbps.size() - 1);
    f.second_kbps[second] += double(bits[i]) / 1000;
    if (qps[i]) {
      f.second_qp[second] += qps[i];
      p_in_second[second]++;
      f.mean_qp += qps[i];
      p_count++;
      f.highest_qp = std::max(f.highest_qp, qps[i]);
    }
    const int64_t next = i + 1 < count ? std::max(clock, pts[i + 1]) : clock;
    f.lowest_fill_kbit = std::min(f.lowest_fill_kbit, (bucket.fill() - double(bits[i])) / 1000);
    bucket.take(bits[i], i + 1 < count ? double(next - clock) / kStampClock : 1 / fps);
    f.kbps += double(bits[i]) / 1000;
    clock = next;
  }
  f.dry = bucket.dry_frames();
  f.kbps /= double(clock - first) / kStampClock + 1 / fps;
  f.mean_qp /= std::max(p_count, 1);
  for (size_t i = 0; i < f.second_qp.size(); i++) f.second_qp[i] /= std::max(p_in_second[i], 1);
  return f;
}

}  // namespace

int main(int argc, char **argv) {
  int limit = -1, threads = 1;  // frames: 60, or the whole clip with --rate-change
  bool change = false, stamps = false, stamps_ok = true, seconds_given = false;
  RateChange d;  // with --rate-change or --caller-clock
  StampRun st;   // with --caller-clock
  std::vector<const char *> paths;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--frames") && i + 1 < argc)
      limit = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc)
      threads = d.threads = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--rate-change") && i + 1 < argc)
      change = std::sscanf(argv[++i], "%d:%d", &d.from_kbps, &d.to_kbps) == 2;
    else if (!std::strcmp(argv[i], "--rate-steps") && i + 2 < argc)
      change = std::sscanf(argv[++i], "%d", &d.from_kbps) == 1 && std::sscanf(argv[++i], "%d", &d.steps_percent) == 1;
    else if (!std::strcmp(argv[i], "--caller-clock"))
      stamps = true;
    else if (!std::strcmp(argv[i], "--stale") && i + 1 < argc)
      stamps_ok &= std::sscanf(argv[++i], "%d:%d", &st.every, &st.behind_ms) == 2 && st.every > 0;
    else if (!std::strcmp(argv[i], "--stale-run") && i + 1 < argc)
      stamps_ok &= std::sscanf(argv[++i], "%d", &st.run) == 1;
    else if (!std::strcmp(argv[i], "--stale-then") && i + 1 < argc)
      stamps_ok &= after_stale_named(argv[++i], st.then);
    else if (!std::strcmp(argv[i], "--sub-layer") && i + 1 < argc)
      st.sub_layer = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--back") && i + 1 < argc)
      stamps_ok &= std::sscanf(argv[++i], "%d:%d", &st.back_at, &st.back_ms) == 2;
    else if (!std::strcmp(argv[i], "--kbps") && i + 1 < argc)
      st.kbps = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--after") && i + 1 < argc)
      d.after_seconds = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
      d.seconds = std::atoi(argv[++i]), seconds_given = true;
    else if (!std::strcmp(argv[i], "--tune") && i + 1 < argc)
      d.tune = argv[++i];
    else if (!std::strcmp(argv[i], "--preset") && i + 1 < argc)
      d.preset = std::atoi(argv[++i]);
    else
      paths.push_back(argv[i]);
  }
  if (stamps && !seconds_given) d.seconds = 10;
  if (paths.empty() || (change && (d.after_seconds < 1 || d.seconds < 1 || d.steps_percent < 0)) ||
      (stamps && (d.seconds < 1 || st.kbps < 1 || !stamps_ok || st.run < 1 || (st.every && st.run >= st.every)))) {
    std::fprintf(stderr,
                 "usage: %s [--frames N] [--threads N] CLIP.y4m ...\n"
                 "       %s --rate-change FROM:TO | --rate-steps KBPS PCT [--after S] [--seconds N] [--tune T]\n"
                 "           [--preset P] [--threads N] CLIP.y4m ...\n"
                 "       %s --caller-clock [--stale EVERY:MS [--stale-run RUN] [--stale-then next|highest|neighbour|tick]\n"
                 "           | --back S:MS] [--kbps K] [--seconds N] [--tune T] [--preset P] [--threads N]\n"
                 "           [--sub-layer N] CLIP.y4m ...\n",
                 argv[0], argv[0], argv[0]);
    return 2;
  }
  if (limit < 0) limit = change || stamps ? INT_MAX : 60;
  if (stamps) {
    std::printf("%s preset %d, %d kbit/s under a %d/%d VBV, 90 kHz stamps", d.tune, d.preset, st.kbps, st.kbps,
                st.kbps);
    if (st.every)
      std::printf(", of every %d the last %d %d ms behind their time, then the %s stamp", st.every, st.run,
                  st.behind_ms, kAfterStaleNames[int(st.then)]);
    if (st.back_ms) std::printf(", a step %d ms back at %d s, the clock going on from it", st.back_ms, st.back_at);
    if (st.sub_layer) std::printf(", sub-layer %d", st.sub_layer);
    if (d.threads > 1) std::printf(", %d frame threads", d.threads);
    std::printf(", %d s; on the caller's clock: kbit/s, pictures over the buffer, lowest fill (kbit), mean and "
                "highest QP of P; kbit/s of each second; mean QP of P of each second\n",
                d.seconds);
    for (const char *path : paths) {
      const Clip clip = read_clip(path, limit);
      const StampFigures f = stamp_run(clip, d, st);
      std::printf("%-32s %6.0f %4d %6.0f %5.1f %3d ", clip_name(path), f.kbps, f.dry, f.lowest_fill_kbit,
                  f.mean_qp, f.highest_qp);
      for (double k : f.second_kbps) std::printf(" %4.0f", k);
      std::printf(" ");
      for (double q : f.second_qp) std::printf(" %4.1f", q);
      std::printf("\n");
    }
    return 0;
  }
  if (change) {
    if (d.steps_percent)
      std::printf("%s preset %d, from %d s a new target within %d %% of %d kbit/s every third of a second; "
                  "mean and worst distance of a second from its targets' mean, then each second's\n",
                  d.tune, d.preset, d.after_seconds, d.steps_percent, d.from_kbps);
    else
      std::printf("%s preset %d, %d kbit/s to %d after %d s; kbit/s of the second before and of those after\n",
                  d.tune, d.preset, d.from_kbps, d.to_kbps, d.after_seconds);
    for (const char *path : paths) {
      const Clip clip = read_clip(path, limit);
      const std::vector<double> kbps = rate_change_run(clip, d);
      std::printf("%-32s", clip_name(path));
      if (d.steps_percent) {
        const std::vector<int> target = targets(d, fps_of(clip));
        std::vector<double> off;  // percent
        for (size_t second = size_t(d.after_seconds); second < kbps.size(); second++) {
          const size_t first = size_t(std::lround(second * fps_of(clip)));
          const size_t end = std::min(target.size(), size_t(std::lround((second + 1) * fps_of(clip))));
          double sum = 0;
          for (size_t i = first; i < end; i++) sum += target[i];
          off.push_back(100 * (kbps[second] / (sum / double(end - first)) - 1));
        }
        double mean = 0, worst = 0;
        for (double o : off) {
          mean += std::fabs(o) / double(off.size());
          worst = std::max(worst, std::fabs(o));
        }
        std::printf(" %5.1f %5.1f  ", mean, worst);
        for (double o : off) std::printf(" %+4.0f", o);
      } else {
        for (size_t i = size_t(d.after_seconds) - 1; i < kbps.size(); i++) std::printf(" %5.0f", kbps[i]);
      }
      std::printf("\n");
    }
    return 0;
  }
  std::printf("%-32s %-22s %7s %9s %8s %8s\n", "CLIP", "SETTING", "AVG-QP", "KBIT/S", "PSNR-Y", "SSIM-Y");
  for (const char *path : paths) {
    const Clip clip = read_clip(path, limit);
    const std::string name = clip_name(path);
    for (float crf : {18.0f, 23.0f, 28.0f}) {
      const Measured m = encode(clip, Settings{"meetingCamera", crf, 1, 0, threads});
      std::printf("%-32s camera crf %-11.0f %7.2f %9.1f %8.3f %8.5f\n", name.c_str(), crf, m.avg_qp, m.kbps,
                  m.psnr_y, m.ssim_y);
    }
    // The macroblock tree needs the lookahead of the recording tune.
    struct Tools {
      const char *what;
      int aq_mode, mbtree;
    };
    const Tools tools[] = {{"aq off, mbtree off", 0, 0}, {"aq on", 1, 0}, {"mbtree on", 0, 1}, {"aq and mbtree on", 1, 1}};
    double target = 0;
    for (const Tools &t : tools) {
      const Settings s{"meetingRecord", 23, t.aq_mode, t.mbtree, threads};
      const Measured at = encode(clip, s);
      if (target == 0) target = at.ssim_y;
      const double rate = rate_at_ssim(clip, s, at, target);
      std::printf("%-32s record %-15s at SSIM-Y %.5f: %9.1f kbit/s\n", name.c_str(), t.what, target, rate);
    }
  }
  return 0;
}
