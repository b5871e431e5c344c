// Real clips through the public interface: the first frames of a .y4m, a
// centred crop, and an encode that collects the stream and the
// reconstruction dump.
#ifndef ORIEL_TESTS_CLIP_ENCODE_H
#define ORIEL_TESTS_CLIP_ENCODE_H

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "encoder.h"
#include "oriel.h"
#include "tool_config.h"

namespace clip {

struct Clip {
  int width = 0, height = 0, fps_num = 0, fps_den = 0;
  std::vector<std::vector<uint8_t>> frames;  // Y, U, V back to back
};

// `count` frames of a .y4m with a 4:2:0 colour space, from frame `first` on.
inline Clip read_y4m(const char *path, int count, int first = 0) {
  Clip clip;
  FILE *f = std::fopen(path, "rb");
  if (!f) return clip;
  char header[512];
  if (std::fgets(header, sizeof header, f)) {
    for (char *token = std::strtok(header, " \n"); token; token = std::strtok(nullptr, " \n")) {
      if (token[0] == 'W') clip.width = std::atoi(token + 1);
      if (token[0] == 'H') clip.height = std::atoi(token + 1);
      if (token[0] == 'F') std::sscanf(token + 1, "%d:%d", &clip.fps_num, &clip.fps_den);
    }
  }
  const size_t size = size_t(clip.width) * clip.height * 3 / 2;
  char line[128];
  for (int i = 0; i < first + count && std::fgets(line, sizeof line, f); i++) {
    // Frames before `first` are passed over unread: the 720p clips are large,
    // and under an emulator every byte read costs.
    if (i < first) {
      if (std::fseek(f, long(size), SEEK_CUR) != 0) break;
      continue;
    }
    std::vector<uint8_t> frame(size);
    if (std::fread(frame.data(), 1, size, f) != size) break;
    clip.frames.push_back(std::move(frame));
  }
  std::fclose(f);
  return clip;
}

// The width x height part of every frame from (x, y), both even.
inline Clip crop_at(const Clip &clip, int x, int y, int width, int height) {
  Clip out;
  out.width = width;
  out.height = height;
  out.fps_num = clip.fps_num;
  out.fps_den = clip.fps_den;
  for (const std::vector<uint8_t> &frame : clip.frames) {
    std::vector<uint8_t> part(size_t(width) * height * 3 / 2);
    uint8_t *dst = part.data();
    const uint8_t *plane = frame.data();
    for (int c = 0; c < 3; c++) {
      const int s = c ? 2 : 1;
      for (int row = 0; row < height / s; row++, dst += width / s)
        std::memcpy(dst, plane + size_t(y / s + row) * (clip.width / s) + x / s, size_t(width / s));
      plane += size_t(clip.width / s) * (clip.height / s);
    }
    out.frames.push_back(std::move(part));
  }
  return out;
}

// The centred width x height part of every frame.
inline Clip crop(const Clip &clip, int width, int height) {
  return crop_at(clip, (clip.width - width) / 4 * 2, (clip.height - height) / 4 * 2, width, height);
}

// Frame i as a picture with time stamp i.
inline EncPicture picture(const Clip &clip, size_t i) {
  EncPicture pic{};
  pic.pts = int64_t(i);
  const int luma = clip.width * clip.height;
  uint8_t *data = const_cast<uint8_t *>(clip.frames[i].data());
  pic.plane[0] = data;
  pic.plane[1] = data + luma;
  pic.plane[2] = data + luma + luma / 4;
  pic.stride[0] = clip.width;
  pic.stride[1] = pic.stride[2] = clip.width / 2;
  return pic;
}

// The preset's defaults, then the tune (which open applies over them).
inline void set_preset_and_tune(oriel_param *p, int preset, const char *tune) {
  p->preset = preset;
  oriel_param_apply_preset(p);
  std::snprintf(p->tune, sizeof p->tune, "%s", tune);
}

struct Encoded {
  std::vector<uint8_t> stream, recon;
  int access_units = 0;
};

// adjust runs on the defaulted record after the clip's size and rate are set;
// opened, on the open encoder's own tool block (the tunes have set their
// tools there by then; the record's block no longer reaches the encoder);
// before_frame, with the open encoder and its record before each frame.
inline Encoded encode_clip(const Clip &clip, const std::function<void(oriel_param *)> &adjust,
                           const std::function<void(oriel_ns::EncToolConfig *)> &opened = {},
                           const std::function<void(oriel_encoder *, oriel_param *, size_t)> &before_frame = {}) {
  Encoded result;
  const std::string recon_path = "clip_recon_" + std::to_string(getpid()) + ".yuv";
  oriel_param *p = oriel_param_alloc();
  oriel_param_default(p);
  p->width = clip.width;
  p->height = clip.height;
  p->fps_num = clip.fps_num;
  p->fps_den = clip.fps_den;
  p->repeat_headers = 1;
  p->log_level = -1;
  p->cfg->ReconFile = recon_path.c_str();
  adjust(p);
  oriel_encoder *e = oriel_encoder_open(p);
  if (e && opened) opened(e->tool_config);
  EncOutput out;
  auto keep = [&] {
    for (int i = 0; i < out.nal_count; i++)
      result.stream.insert(result.stream.end(), out.nals[i].payload, out.nals[i].payload + out.nals[i].size);
    result.access_units++;
  };
  for (size_t i = 0; e && i < clip.frames.size(); i++) {
    if (before_frame) before_frame(e, p, i);
    const EncPicture pic = picture(clip, i);
    if (oriel_encoder_encode(e, &pic, &out)) keep();
  }
  while (e && oriel_encoder_encode(e, nullptr, &out)) keep();
  oriel_encoder_close(e);
  oriel_param_free(p);
  FILE *f = std::fopen(recon_path.c_str(), "rb");
  if (f) {
    uint8_t buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
      result.recon.insert(result.recon.end(), buffer, buffer + n);
    std::fclose(f);
  }
  std::remove(recon_path.c_str());
  return result;
}

}  // namespace clip

#endif
