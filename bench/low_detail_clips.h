// Low-detail camera content made here, for the rate control benches: the
// shared clips are all busy, and a call's camera often sees little.
//   object: SD at 25 fps, a small textured ball moving before a plain wall;
//   room:   SD at 25 fps, a fixed camera on a still scene of soft shapes.
// Both carry a sensor's grain (new every frame), which is most of what such
// content costs at low QPs. The same seed gives the same frames everywhere.
#ifndef ORIEL_BENCH_LOW_DETAIL_CLIPS_H
#define ORIEL_BENCH_LOW_DETAIL_CLIPS_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "clip_encode.h"

namespace low_detail {

// Grain of about two levels (its deviation): three draws of a small LCG.
class Grain {
 public:
  int next() {
    int sum = 0;
    for (int i = 0; i < 3; i++) {
      state_ = state_ * 1664525u + 1013904223u;
      sum += int(state_ >> 29);  // 0..7
    }
    return (sum - 10) / 2;  // about -5..5, mostly within 2
  }

 private:
  uint32_t state_ = 12345;
};

inline uint8_t clamp_level(int v) { return uint8_t(v < 16 ? 16 : v > 235 ? 235 : v); }

// `name` is "object" or "room"; an empty clip for any other name.
inline clip::Clip make(const std::string &name, int frames = 250) {
  clip::Clip c;
  const bool object = name == "object";
  if (!object && name != "room") return c;
  c.width = 720;
  c.height = 576;
  c.fps_num = 25;
  c.fps_den = 1;
  const int w = c.width, h = c.height;
  Grain grain;
  for (int n = 0; n < frames; n++) {
    std::vector<uint8_t> f(size_t(w) * h * 3 / 2);
    // The ball circles the wall once every 8 s.
    const double t = n / 25.0, angle = t * 2 * std::acos(-1.0) / 8;
    const double bx = w / 2 + w / 3 * std::cos(angle), by = h / 2 + h / 4 * std::sin(2 * angle);
    for (int y = 0; y < h; y++) {
      for (int x = 0; x < w; x++) {
        double v;
        if (object) {
          v = 120 + 20.0 * y / h;  // a wall lit from below
          const double dx = x - bx, dy = y - by;
          if (dx * dx + dy * dy < 24 * 24) v = 60 + 60 * ((int(x - bx + 64) / 6 + int(y - by + 64) / 6) & 1);
        } else {
          v = 110 + 40 * std::sin(x * 0.013) * std::cos(y * 0.017) + 25 * std::sin((x + 2 * y) * 0.031) +
              (x > w / 2 && x < w / 2 + 120 && y > h / 3 && y < h / 3 + 200 ? 50 : 0);  // a door
        }
        f[size_t(y) * w + x] = clamp_level(int(std::lround(v)) + grain.next());
      }
    }
    uint8_t *u = f.data() + size_t(w) * h, *vp = u + size_t(w / 2) * (h / 2);
    for (int i = 0; i < (w / 2) * (h / 2); i++) {
      u[i] = clamp_level(122 + grain.next() / 2);
      vp[i] = clamp_level(134 + grain.next() / 2);
    }
    c.frames.push_back(std::move(f));
  }
  return c;
}

}  // namespace low_detail

#endif
