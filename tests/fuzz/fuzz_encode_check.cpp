/*
 * Encodes a script of frames through the public interface and checks the result against a
 * reference decoder. encode_and_check opens the encoder with the Record's parameters and builds
 * each Frame into a Picture with its own plane allocations. It joins the headers and every access
 * unit's NAL payloads into one stream and checks the time stamps as they arrive. Closing the
 * encoder leaves the reconstruction in the Record's file, which is read and deleted, then trimmed
 * by the crop fields; the decoded stream must equal it. Every failed check goes through fail,
 * which aborts.
 */
#include "fuzz_encode_check.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "oracle/oracle.h"
#include "tool_config.h"

namespace fuzz {

namespace {

std::string recon_path_of_process() {
  const char *dir = std::getenv("TMPDIR");
  // The process id keeps fuzzer processes running side by side from sharing one dump file; an
  // unset or empty TMPDIR falls back to /tmp.
  return std::string(dir && *dir ? dir : "/tmp") + "/oriel_fuzz_recon_" + std::to_string(getpid()) + ".yuv";
}

void no_log(void *, int32_t, const char *, va_list) {}

// One picture in its own allocations of exactly the plane sizes its strides
// give (|stride| x (height - 1) + width), so that the sanitizer sees any read
// past them.
struct Picture {
  std::unique_ptr<uint8_t[]> plane[3];
  EncPicture record{};
  bool readable = true;  // no stride narrower than its plane

  Picture(int width, int height, const Frame &f) {
    uint32_t noise = f.seed * 2654435761u + 1;
    for (int i = 0; i < 3; i++) {
      // Chroma planes are half size in each direction, rounding down: a width of 41 gives chroma
      // rows of 20 samples.
      const int w = i ? width / 2 : width, h = i ? height / 2 : height;
      const PlaneLayout &layout = f.layout[i];
      // A negative past_width makes rows overlap; such a picture is expected to be refused and is
      // not counted as taken.
      readable &= layout.past_width >= 0;
      const size_t pitch = size_t(std::max(0, w + layout.past_width));
      // The last row ends exactly at the end of the buffer: width 40, past_width 8 and height 24
      // give 48 × 23 + 40 = 1144 bytes.
      plane[i].reset(new uint8_t[pitch * size_t(h - 1) + size_t(w)]);
      // For bottom-up rows, row 0 starts at the last row in memory and the stride is negative, so
      // y × stride walks back towards the buffer's start.
      uint8_t *row0 = plane[i].get() + (layout.bottom_up ? pitch * size_t(h - 1) : 0);
      record.plane[i] = row0;
      record.stride[i] = int32_t(layout.bottom_up ? -ptrdiff_t(pitch) : ptrdiff_t(pitch));
      for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
          noise = noise * 1103515245u + 12345u;
          const uint8_t noisy = uint8_t(noise >> 16), flat = uint8_t(f.seed);
          const uint32_t ux = uint32_t(x), uy = uint32_t(y);
          const uint8_t gradient = uint8_t(ux * 7 + uy * 3 + f.seed);
          const uint8_t stripes = ((ux + f.seed) / 2 + uy) % 2 ? 235 : 16;
          // Pattern 4 is noise on the left half and flat on the right.
          const uint8_t choices[] = {flat, noisy, gradient, stripes, x < w / 2 ? noisy : flat};
          row0[ptrdiff_t(y) * record.stride[i] + x] = choices[f.pattern % 5];
        }
    }
    record.type_request = f.type_request;
    record.pts = f.pts;
  }
};

std::vector<uint8_t> read_and_remove(const std::string &path) {
  std::vector<uint8_t> bytes;
  if (FILE *file = std::fopen(path.c_str(), "rb")) {
    uint8_t buffer[65536];
    // Reads in 64 KiB chunks until fread gives 0; a missing file gives an empty vector.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(file);
  }
  // Removed even when it could not be opened, so no dump is left over for the next run.
  std::remove(path.c_str());
  return bytes;
}

// The part of each picture that the stream's crops leave, as a decoder shows it.
std::vector<oracle::Picture> cropped(std::vector<oracle::Picture> pictures, const oriel_param &p) {
  for (oracle::Picture &picture : pictures) {
    oracle::Picture shown;
    shown.width = picture.width - p.crop_left - p.crop_right;
    shown.height = picture.height - p.crop_top - p.crop_bottom;
    for (int i = 0; i < 3; i++) {
      const int shift = i ? 1 : 0;
      for (int y = 0; y < shown.plane_height(i); y++) {
        // Crops count luma samples, so chroma offsets are halved: a crop_top of 4 starts chroma at
        // row 2.
        const uint8_t *row = &picture.plane[i][size_t((y + (p.crop_top >> shift))) * picture.plane_width(i)];
        shown.plane[i].insert(shown.plane[i].end(), row + (p.crop_left >> shift),
                              row + (p.crop_left >> shift) + shown.plane_width(i));
      }
    }
    picture = std::move(shown);
  }
  return pictures;
}

void append(std::vector<uint8_t> &stream, const NalEntry *nals, int32_t count) {
  for (int32_t i = 0; i < count; i++) stream.insert(stream.end(), nals[i].payload, nals[i].payload + nals[i].size);
}

}  // namespace

Record::Record() : param(oriel_param_alloc()), recon_path(recon_path_of_process()) {
  oriel_param_default(param);
  // ORIEL_FUZZ_LOG=3 shows the encoder's log up to debug level, for triage.
  if (const char *level = std::getenv("ORIEL_FUZZ_LOG")) {
    param->log_level = std::atoi(level);
  } else {
    param->log_callback = no_log;
  }
  // Points into recon_path's buffer, which is const and lives as long as the Record.
  param->cfg->ReconFile = recon_path.c_str();
}

Record::~Record() { oriel_param_free(param); }

void fail(const std::string &what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::abort();
}

void encode_and_check(Record &record, const std::vector<Frame> &frames, bool drain) {
  oriel_param *p = record.param;
  // The caller's record is read before open changes its copy.
  const int width = p->width, height = p->height;
  // A whole copy, because parse pairs and reconfig calls may change the record's crops mid-stream,
  // while the comparison uses the crops the encoder opened with.
  const oriel_param crops = *p;
  oriel_encoder *encoder = oriel_encoder_open(p);
  if (!encoder) {
    std::remove(record.recon_path.c_str());
    return;
  }
  std::vector<uint8_t> stream;
  NalEntry *headers = nullptr;
  int32_t header_count = 0;
  if (oriel_encoder_headers(encoder, &headers, &header_count) <= 0) fail("no headers");
  append(stream, headers, header_count);

  EncOutput out;
  int64_t last_pts = INT64_MIN;
  size_t units = 0;
  // Runs once per returned access unit: it appends its NALs, requires non-decreasing pts and dts
  // no later than pts, and counts it.
  auto collect = [&]() {
    append(stream, out.nals, out.nal_count);
    if (out.pts < last_pts) fail("output time stamps go backwards");
    if (out.dts > out.pts) fail("dts after pts");
    last_pts = out.pts;
    units++;
  };
  size_t taken = 0;
  for (const Frame &f : frames) {
    if (!f.parse_key.empty()) oriel_param_parse(p, f.parse_key.c_str(), f.parse_value.c_str());
    if (f.reconfig) {
      f.reconfig(*p);
      const int32_t answer = oriel_encoder_reconfig(encoder, p);
      if (answer != 0 && answer != 1) fail("reconfig answered " + std::to_string(answer));
    }
    const Picture picture(width, height, f);
    // Only pictures with no overlapping rows can yield an access unit.
    taken += picture.readable;
    if (oriel_encoder_encode(encoder, &picture.record, &out)) collect();
  }
  if (drain)
    for (size_t guard = 0; guard <= frames.size() + 256 && oriel_encoder_encode(encoder, nullptr, &out); guard++)
      collect();
  oriel_encoder_close(encoder);
  std::vector<oracle::Picture> recon = oracle::parse_recon_dump(read_and_remove(record.recon_path), width, height);

  // After a drain, every taken frame must have come out; without one, frames still in flight may
  // be lost, so only an excess fails.
  if (drain ? units != taken : units > taken)
    fail(std::to_string(units) + " access units for " + std::to_string(taken) + " frames taken of " +
         std::to_string(frames.size()));
  if (units == 0) return;  // headers alone are no picture to decode
  const oracle::Decoded decoded = oracle::decode_annexb(stream.data(), stream.size());
  if (!decoded.clean()) fail("the decoder complains: " + decoded.report());
  if (decoded.pictures.size() != units)
    fail(std::to_string(decoded.pictures.size()) + " pictures decoded of " + std::to_string(units));
  // Closing without a drain may dump frames it finished but never gave out.
  if (recon.size() > units) recon.resize(units);
  const std::string difference = oracle::compare(decoded.pictures, cropped(recon, crops));
  if (!difference.empty()) fail("decoded pictures differ from the reconstruction: " + difference);
}

}  // namespace fuzz
