// Encodes generated pictures through the public interface.
#include "pipeline_support.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "tool_config.h"

namespace pipeline {

void fill_picture(int index, int width, int height, std::vector<uint8_t> planes[3]) {
  const int cw = width / 2, ch = height / 2;
  planes[0].resize(size_t(width) * height);
  planes[1].resize(size_t(cw) * ch);
  planes[2].resize(size_t(cw) * ch);
  uint32_t noise = 12345u + uint32_t(index);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      noise = noise * 1103515245u + 12345u;
      const int moving = ((x + 2 * index) / 8 + (y + index) / 8) % 2 ? 180 : 60;
      planes[0][size_t(y) * width + x] = uint8_t(x < width / 2 ? moving : ((noise >> 16) & 0xff));
    }
  for (int y = 0; y < ch; y++)
    for (int x = 0; x < cw; x++) {
      planes[1][size_t(y) * cw + x] = uint8_t(128 + (x + index) % 32);
      planes[2][size_t(y) * cw + x] = uint8_t(100 + (y * 3) % 64);
    }
}

namespace {

void append(std::vector<uint8_t> &out, const NalEntry *nals, int count) {
  for (int i = 0; i < count; i++) out.insert(out.end(), nals[i].payload, nals[i].payload + nals[i].size);
}

void collect(Result &r, const EncOutput &out) {
  append(r.stream, out.nals, out.nal_count);
  r.output_pts.push_back(out.pts);
  r.slice_types.push_back(out.slice_type);
  r.temporal_layers.push_back(out.temporal_layer);
  r.slice_ref_idc.push_back(out.nals[out.nal_count - 1].nal_ref_idc);
  r.access_units++;
}

std::vector<uint8_t> read_file(const std::string &path) {
  std::vector<uint8_t> bytes;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  uint8_t buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);
  return bytes;
}

}  // namespace

Result encode(const Settings &s) {
  Result r;
  oriel_param *p = oriel_param_alloc();
  oriel_param_default(p);
  p->preset = s.preset;
  oriel_param_apply_preset(p);
  std::snprintf(p->tune, sizeof p->tune, "%s", s.tune);
  p->width = s.width;
  p->height = s.height;
  p->fps_num = 30;
  p->fps_den = 1;
  p->bitrate = 300;
  p->frame_threads = s.frame_threads;
  p->log_level = -1;  // quiet
  const std::string recon_path = "pipeline_recon_" + std::to_string(getpid()) + ".yuv";
  if (s.dump_recon) p->cfg->ReconFile = recon_path.c_str();
  if (s.adjust) s.adjust(p);

  oriel_encoder *encoder = oriel_encoder_open(p);
  r.opened = encoder != nullptr;
  if (encoder) {
    NalEntry *headers;
    int32_t count;
    oriel_encoder_headers(encoder, &headers, &count);
    append(r.stream, headers, count);
    std::vector<uint8_t> planes[3];
    EncOutput out;
    for (int i = 0; i < s.frames; i++) {
      fill_picture(i, s.width, s.height, planes);
      EncPicture pic{};
      pic.pts = s.pts.empty() ? i : s.pts[size_t(i)];
      for (int k = 0; k < 3; k++) {
        pic.plane[k] = planes[k].data();
        pic.stride[k] = k ? s.width / 2 : s.width;
      }
      const int32_t got = oriel_encoder_encode(encoder, &pic, &out);
      r.returned.push_back(got);
      if (got) collect(r, out);
    }
    for (int guard = 0; guard < 1000 && oriel_encoder_encode(encoder, nullptr, &out); guard++) collect(r, out);
    oriel_encoder_close(encoder);
  }
  oriel_param_free(p);
  if (s.dump_recon) {
    r.recon = read_file(recon_path);
    std::remove(recon_path.c_str());
  }
  return r;
}

const char *const kTestClip = "camera_bikes_scenecuts_640x272.y4m";

Clip read_test_clip(int count) {
  Clip clip;
  const std::string path = std::string(ORIEL_CLIP_DIR) + "/" + kTestClip;
  FILE *f = std::fopen(path.c_str(), "rb");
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
  for (int i = 0; i < count && std::fgets(line, sizeof line, f); i++) {
    std::vector<uint8_t> frame(size);
    if (std::fread(frame.data(), 1, size, f) != size) break;
    clip.frames.push_back(std::move(frame));
  }
  std::fclose(f);
  return clip;
}

Clip crop(const Clip &clip, int width, int height) {
  Clip out = clip;
  out.width = width;
  out.height = height;
  const int x = (clip.width - width) / 4 * 2, y = (clip.height - height) / 4 * 2;
  for (size_t i = 0; i < clip.frames.size(); i++) {
    uint8_t *dst = out.frames[i].data();
    const uint8_t *plane = clip.frames[i].data();
    for (int c = 0; c < 3; c++) {
      const int s = c ? 2 : 1;
      for (int row = 0; row < height / s; row++, dst += width / s)
        std::memcpy(dst, plane + size_t(y / s + row) * (clip.width / s) + x / s, size_t(width / s));
      plane += size_t(clip.width / s) * (clip.height / s);
    }
    out.frames[i].resize(size_t(width) * height * 3 / 2);
  }
  return out;
}

EncPicture clip_picture(const Clip &clip, size_t i) {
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

}  // namespace pipeline
