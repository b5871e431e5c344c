// Bits and PSNR of all-intra streams with rate-distortion decisions and
// trellis quantisation off and on, or (--inter) of IP streams as the inter
// analysis grows step by step: 16x16 only, every partition, decisions by
// rate and distortion, three references. The first frames of each clip at
// four QPs per setting, decoded by FFmpeg's h264 decoder to measure PSNR-Y,
// and the Bjontegaard rate difference of each setting against the first
// and against the one before it (negative: fewer bits at equal PSNR).
//   usage: bench_rd_trellis [--frames N] [--inter] CLIP.y4m ...
// The settings start from the camera tune at preset 5 in constant-QP mode;
// the switches under test are set in the open encoder's own tool block,
// after the tune has run (the reference count only lowered below the
// preset's, which the sequence header carries).
#include <algorithm>
#include <climits>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "clip_encode.h"
#include "encoder.h"
#include "oracle.h"
#include "oriel.h"
#include "quality.h"
#include "tool_config.h"

namespace {

struct Setting {
  const char *name;
  int simple_rdo, trellis;
  bool partitions;  // the shapes below 16x16
  int refs;         // at most this many references
};
const Setting kIntraSettings[] = {
    {"off", 1, 0, true, 16},          {"rd", 0, 0, true, 16},           {"trellis-1", 1, 1, true, 16},
    {"rd+trellis-1", 0, 1, true, 16}, {"rd+trellis-2", 0, 2, true, 16},
};
const Setting kInterSettings[] = {
    {"16x16", 1, 0, false, 1},
    {"+partitions", 1, 0, true, 1},
    {"+rd", 0, 0, true, 1},
    {"+4 refs", 0, 0, true, 4},
};
const int kQps[] = {22, 27, 32, 37};

struct Point {
  double kbits = 0, psnr_y = 0, fps = 0;
  bool decoded = false;
};

// PSNR-Y of the decoded pictures against the clip's frames.
double psnr_y(const std::vector<oracle::Picture> &decoded, const clip::Clip &clip) {
  double se = 0, n = 0;
  for (size_t k = 0; k < decoded.size(); k++)
    for (size_t i = 0; i < decoded[k].plane[0].size(); i++) {
      const double d = double(decoded[k].plane[0][i]) - clip.frames[k][i];
      se += d * d;
      n++;
    }
  return se == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * n / se);
}

void quiet(void *, int32_t, const char *, va_list) {}

Point encode(const clip::Clip &clip, const Setting &s, int qp, bool inter) {
  oriel_param *p = oriel_param_alloc();
  oriel_param_default(p);
  p->width = clip.width;
  p->height = clip.height;
  p->fps_num = 30;
  p->preset = 5;
  std::strcpy(p->tune, "meetingCamera");
  p->rc_method = ORIEL_RC_CQP;
  p->qp = qp;
  p->keyint = inter ? 1000 : 1;
  p->log_callback = quiet;
  oriel_encoder *e = oriel_encoder_open(p);
  Point point;
  if (!e) {
    oriel_param_free(p);
    return point;
  }
  oriel_ns::EncToolConfig *cfg = e->tool_config;
  cfg->SimpleRdo = cfg->NoBitsRdo = s.simple_rdo;
  cfg->AdaptiveRDO = 0;
  cfg->Trellis = s.trellis;
  cfg->Ref = std::min(cfg->Ref, s.refs);  // the preset's count, lowered
  if (s.partitions)
    cfg->Close8x16 = 0;
  else
    cfg->SkipP8x8Mad = INT32_MAX;  // every macroblock skips the 8x8 analysis

  std::vector<uint8_t> stream;
  NalEntry *headers;
  int32_t header_count;
  oriel_encoder_headers(e, &headers, &header_count);
  for (int i = 0; i < header_count; i++)
    stream.insert(stream.end(), headers[i].payload, headers[i].payload + headers[i].size);
  EncOutput out;
  auto collect = [&] {
    for (int i = 0; i < out.nal_count; i++)
      stream.insert(stream.end(), out.nals[i].payload, out.nals[i].payload + out.nals[i].size);
  };
  const auto start = std::chrono::steady_clock::now();
  for (size_t k = 0; k < clip.frames.size(); k++) {
    const EncPicture pic = clip::picture(clip, k);
    if (oriel_encoder_encode(e, &pic, &out)) collect();
  }
  while (oriel_encoder_encode(e, nullptr, &out)) collect();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  oriel_encoder_close(e);
  oriel_param_free(p);

  const oracle::Decoded d = oracle::decode_annexb(stream.data(), stream.size());
  point.decoded = d.clean() && d.pictures.size() == clip.frames.size();
  point.kbits = stream.size() * 8 / 1000.0;
  point.psnr_y = point.decoded ? psnr_y(d.pictures, clip) : 0;
  point.fps = clip.frames.size() / seconds;
  return point;
}

}  // namespace

int main(int argc, char **argv) {
  int frames = 8;
  bool inter = false;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc)
      frames = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--inter") == 0)
      inter = true;
    else
      paths.push_back(argv[i]);
  }
  if (paths.empty()) {
    std::fprintf(stderr, "usage: %s [--frames N] [--inter] CLIP.y4m ...\n", argv[0]);
    return 1;
  }
  const Setting *settings = inter ? kInterSettings : kIntraSettings;
  const size_t setting_count = inter ? std::size(kInterSettings) : std::size(kIntraSettings);
  std::printf("%s, camera tune preset 5, constant QP; %d frames per clip\n", inter ? "IP" : "all-intra", frames);
  std::printf("%-32s %-13s %3s %10s %8s %7s\n", "CLIP", "SETTING", "QP", "KBIT", "PSNR-Y", "FPS");
  for (const std::string &path : paths) {
    const clip::Clip clip = clip::read_y4m(path.c_str(), frames);
    const std::string name = path.substr(path.find_last_of('/') + 1);
    if (clip.frames.empty()) {
      std::fprintf(stderr, "%s: no frames\n", path.c_str());
      return 1;
    }
    std::vector<std::vector<Point>> curves;
    for (size_t i = 0; i < setting_count; i++) {
      const Setting &s = settings[i];
      std::vector<Point> curve;
      for (int qp : kQps) {
        const Point q = encode(clip, s, qp, inter);
        std::printf("%-32s %-13s %3d %10.1f %8.3f %7.1f%s\n", name.c_str(), s.name, qp, q.kbits, q.psnr_y, q.fps,
                    q.decoded ? "" : "  DECODE FAILED");
        curve.push_back(q);
      }
      curves.push_back(curve);
    }
    for (size_t i = 1; i < curves.size(); i++) {
      std::printf("%-32s %-13s BD-rate against %s: %+.2f%%", name.c_str(), settings[i].name, settings[0].name,
                  quality::bd_rate(curves[0], curves[i], &Point::kbits).value_or(NAN));
      if (i > 1)
        std::printf(", against %s: %+.2f%%", settings[i - 1].name,
                    quality::bd_rate(curves[i - 1], curves[i], &Point::kbits).value_or(NAN));
      std::printf("\n");
    }
  }
  return 0;
}
