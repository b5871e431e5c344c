// Encodes generated pictures through the public interface.
#include "pipeline_support.h"

#include <unistd.h>

#include <cstring>
#include <mutex>

#include "clip_encode.h"
#include "common/dsp.h"
#include "common/quant_tables.h"
#include "tool_config.h"

namespace pipeline {

// The left half of luma is a checkerboard of 8x8 cells that moves two samples right and one down
// per index, and the right half is noise from a linear congruential generator seeded by the index.
// With index 1, sample (6, 0) gives (8/8 + 1/8) % 2 = 1, so 180. Chroma sizes are truncated
// halves, so a width of 2 gives chroma one sample wide.
void fill_picture(int index, int width, int height, std::vector<uint8_t> planes[3]) {
  const int cw = width / 2, ch = height / 2;
  planes[0].resize(size_t(width) * height);
  planes[1].resize(size_t(cw) * ch);
  planes[2].resize(size_t(cw) * ch);
  uint32_t noise = 12345u + uint32_t(index);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      // The generator steps on every luma sample, the left half included, so the noise at a sample
      // depends on the width as well as the index.
      noise = noise * 1103515245u + 12345u;
      const int moving = ((x + 2 * index) / 8 + (y + index) / 8) % 2 ? 180 : 60;
      planes[0][size_t(y) * width + x] = uint8_t(x < width / 2 ? moving : ((noise >> 16) & 0xff));
    }
  for (int y = 0; y < ch; y++)
    for (int x = 0; x < cw; x++) {
      // Cb ramps over 32 values across a row and shifts with the index; Cr depends only on the
      // row.
      planes[1][size_t(y) * cw + x] = uint8_t(128 + (x + index) % 32);
      planes[2][size_t(y) * cw + x] = uint8_t(100 + (y * 3) % 64);
    }
}

namespace {

// Appends the NAL units; returns their bytes.
int64_t append(std::vector<uint8_t> &out, const NalEntry *nals, int count) {
  int64_t bytes = 0;
  for (int i = 0; i < count; i++) {
    out.insert(out.end(), nals[i].payload, nals[i].payload + nals[i].size);
    bytes += nals[i].size;
  }
  return bytes;
}

// The ref idc is taken from the unit's last NAL, which the header names the slice; a unit needs at
// least one NAL.
void collect(Result &r, const EncOutput &out) {
  append_access_unit(r.stream, out);
  r.output_pts.push_back(out.pts);
  r.slice_types.push_back(out.slice_type);
  r.temporal_layers.push_back(out.temporal_layer);
  r.slice_ref_idc.push_back(out.nals[out.nal_count - 1].nal_ref_idc);
  r.access_units++;
}

std::vector<uint8_t> read_file(const std::string &path) {
  std::vector<uint8_t> bytes;
  FILE *f = std::fopen(path.c_str(), "rb");
  // A missing file gives an empty vector, so an unwritten reconstruction shows up as an empty
  // recon.
  if (!f) return bytes;
  uint8_t buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);
  return bytes;
}

}  // namespace

int64_t append_access_unit(std::vector<uint8_t> &stream, const EncOutput &out) {
  return append(stream, out.nals, out.nal_count);
}

oriel_param *record_for(const Settings &s) {
  oriel_param *p = oriel_param_alloc();
  oriel_param_default(p);
  // The preset and tune go first, so the size, rate and thread fields below override what they
  // set, and `adjust` overrides these in turn.
  clip::set_preset_and_tune(p, s.preset, s.tune);
  p->width = s.width;
  p->height = s.height;
  p->fps_num = 30;
  p->fps_den = 1;
  p->bitrate = 300;
  p->frame_threads = s.frame_threads;
  return p;
}

Result encode(const Settings &s) {
  Result r;
  oriel_param *p = record_for(s);
  p->log_level = -1;  // quiet
  // The process id keeps test processes from sharing a dump file. The record keeps recon_path's
  // characters, which live until the function returns.
  const std::string recon_path = "pipeline_recon_" + std::to_string(getpid()) + ".yuv";
  if (s.dump_recon) p->cfg->ReconFile = recon_path.c_str();
  if (s.adjust) s.adjust(p);

  oriel_encoder *encoder = oriel_encoder_open(p);
  r.opened = encoder != nullptr;
  if (encoder) {
    // This runs before headers or pictures are asked for.
    if (s.after_open) s.after_open(encoder);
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
      if (!s.types.empty()) pic.type_request = s.types[size_t(i)];
      for (int k = 0; k < 3; k++) {
        pic.plane[k] = planes[k].data();
        // Chroma strides are the truncated half width, matching fill_picture's planes.
        pic.stride[k] = k ? s.width / 2 : s.width;
      }
      if (s.lay_out) s.lay_out(&pic);
      const int32_t got = oriel_encoder_encode(encoder, &pic, &out);
      r.returned.push_back(got);
      // A zero return carries no access unit, because pictures can be held back, so only nonzero
      // returns are collected; `returned` still keeps each result.
      if (got) collect(r, out);
    }
    // A null picture drains the held-back pictures until the call returns zero; the guard stops a
    // flush that never ends after 1000 calls.
    for (int guard = 0; guard < 1000 && oriel_encoder_encode(encoder, nullptr, &out); guard++) collect(r, out);
    oriel_encoder_close(encoder);
  }
  oriel_param_free(p);
  if (s.dump_recon) {
    // The dump is read only after the encoder is closed, then deleted.
    r.recon = read_file(recon_path);
    std::remove(recon_path.c_str());
  }
  return r;
}

// The built flag keeps open from building the table again, and from
// filling the quantisation tables, which an encode needs to code any
// residual.
void use_kernels(uint32_t cpu_flags) {
  using oriel_ns::g_dsp;
  oriel_ns::quant_tables_init();
  // The lock keeps an open in another thread from reading a half-built table.
  std::lock_guard<std::mutex> guard(g_dsp.lock);
  oriel_ns::dsp_table_build(&g_dsp, cpu_flags, 0);
  g_dsp.built = 1;
}

void use_detected_kernels() {
  std::lock_guard<std::mutex> guard(oriel_ns::g_dsp.lock);
  // With the flag cleared under the lock, the next open builds the table for the detected CPU.
  oriel_ns::g_dsp.built = 0;
}

}  // namespace pipeline
