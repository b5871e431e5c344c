/*
 * Measures and reports coding quality. stats_frame_ssd stores each plane's squared error in
 * stats.ssd, with chroma planes at half width and height, and stats_frame_log turns those into
 * PSNR, so it must follow it for the same frame. stats_frame_log also counts the frame's bytes and
 * adds bits, PSNR and frame counts into per-slice-type sums. stats_summary averages those sums
 * over all frames and then per type.
 */
#include "stats.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <initializer_list>

#include "log.h"

namespace oriel_ns {

namespace {

// Indexed by slice type: 0 P, 1 B, 2 I.
constexpr char kTypeLetter[3] = {'P', 'B', 'I'};

// Appends to a fixed text buffer; output beyond its end is cut off.
class TextBuffer {
 public:
#if defined(__GNUC__)
  __attribute__((format(printf, 2, 3)))
#endif
  void append(const char *format, ...) {
    va_list args;
    va_start(args, format);
    // vsnprintf returns the length the text would need, even when cut off, so used_ is capped
    // below.
    const int n = std::vsnprintf(text_ + used_, sizeof(text_) - used_, format, args);
    va_end(args);
    // Capping at size minus 1 keeps the terminator, and later appends then write only an empty
    // string; a negative return leaves used_ unchanged.
    if (n > 0) used_ = std::min(sizeof(text_) - 1, used_ + static_cast<size_t>(n));
  }
  const char *c_str() const { return text_; }

 private:
  size_t used_ = 0;
  char text_[1024] = {};
};

void plane_size(const oriel_param &p, int plane, int32_t *width, int32_t *height) {
  *width = plane ? p.width / 2 : p.width;
  *height = plane ? p.height / 2 : p.height;
}

void append_header(TextBuffer &text, bool psnr) {
  text.append("\tTotal Frames |   Bitrate      ");
  if (psnr) text.append("Y-PSNR    U-PSNR    V-PSNR    YUV-PSNR-611    ");
}

void append_row(TextBuffer &text, bool psnr, int32_t frames, char letter, double kbps, const double yuv[3]) {
  text.append("\t %8d    %c %12.4lf  ", frames, letter, kbps);
  if (psnr)
    text.append("%8.4lf  %8.4lf  %8.4lf   %8.4lf      ", yuv[0], yuv[1], yuv[2],
                (6 * yuv[0] + yuv[1] + yuv[2]) / 8);
}

}  // namespace

uint64_t plane_ssd(const uint8_t *source, const uint8_t *recon, int32_t source_stride, int32_t recon_stride,
                   int32_t width, int32_t height) {
  uint64_t sum = 0;
  for (int32_t y = 0; y < height; y++, source += source_stride, recon += recon_stride)
    for (int32_t x = 0; x < width; x++) {
      // d lies in -255..255, so d*d fits in int before widening.
      const int32_t d = source[x] - recon[x];
      sum += static_cast<uint64_t>(d * d);
    }
  return sum;
}

void stats_frame_ssd(EncStats &stats, const StatsPlanes &source, const StatsPlanes &recon) {
  for (int i = 0; i < 3; i++) {
    int32_t w, h;
    plane_size(*stats.param, i, &w, &h);
    stats.ssd[i] = plane_ssd(source.plane[i], recon.plane[i], source.stride[i], recon.stride[i], w, h);
  }
}

void stats_frame_log(EncStats &stats, const StatsFrameInfo &frame, const EncOutput &output, const NalEntry *headers) {
  const oriel_param &p = *stats.param;
  double psnr[3] = {};
  if (p.log_psnr) {
    for (int i = 0; i < 3; i++) {
      int32_t w, h;
      plane_size(p, i, &w, &h);
      // 65025 is 255 squared. For example, w*h=100 with ssd 650.25 gives 10*log10(10000) = 40 dB.
      // A zero error is reported as 100 dB instead of dividing by zero.
      psnr[i] = stats.ssd[i] == 0 ? 100.0
                                  : 10.0 * std::log10(static_cast<double>(w) * h * 65025.0 / stats.ssd[i]);
    }
  }

  int64_t bytes = 0;
  for (int32_t i = 0; i < output.nal_count; i++) bytes += output.nals[i].size;
  // The first frame also carries entries 7 and 8 of headers.
  if (frame.frame_index == 0) bytes += headers[7].size + headers[8].size;
  const int32_t bits = static_cast<int32_t>(bytes * 8);

  const int c = output.slice_type;
  stats.bits_by_type[c] += bits;
  for (int i = 0; i < 3; i++) stats.psnr_sum[c][i] += psnr[i];
  stats.logged_by_type[c] += 1;
  stats.frames_by_type[c] += 1;

  TextBuffer text;
  text.append("CODED: %4d POC %4d (%c-SLICE,QP %d,  QP_AQ %d,  init_qp %d, QP_RC %d) %10d bits", frame.coded_index,
              frame.poc, kTypeLetter[c], frame.qp, frame.qp_aq, frame.init_qp, output.reported_qp, bits);
  text.append(" [scene_cut:%d]", frame.scene_cut);
  text.append(" [%5lldms]", static_cast<long long>((frame.encode_end_us - frame.encode_start_us) / 1000));
  if (p.log_level > 2) {
    for (int list = 0; list < 2; list++) {
      text.append(" [L%d ", list);
      // POCs are printed halved.
      for (int32_t i = 0; i < frame.ref_count[list]; i++) text.append("%d ", frame.ref_pocs[list][i] / 2);
      text.append("]");
    }
  }
  text.append("\n");
  oriel_log(&p, p.log_level, "%s", text.c_str());
}

void stats_summary(const EncStats &stats) {
  const oriel_param &p = *stats.param;
  const bool psnr = p.log_psnr != 0;
  // Frames per second divided by 1000, so bits per frame times rate gives kbit/s. For example,
  // 3,000,000 bits over 300 frames at 30 fps gives 10000*0.03 = 300 kbps.
  const double rate = static_cast<double>(p.fps_num) / p.fps_den / 1000;

  uint64_t frames = 0;
  double bits = 0, yuv[3] = {};
  for (int t = 0; t < 3; t++) {
    frames += stats.frames_by_type[t];
    bits += stats.bits_by_type[t];
    for (int i = 0; i < 3; i++) yuv[i] += stats.psnr_sum[t][i];
  }
  // With no frame collected the averages stay 0 rather than dividing by zero.
  const double kbps = frames ? bits * rate / frames : 0;
  if (frames)
    for (double &v : yuv) v /= frames;

  // This line logs at debug level, unlike the rows.
  oriel_log(&p, ORIEL_LOG_DEBUG, "SUMMARY --------------------------------------------------------\n");
  TextBuffer header;
  append_header(header, psnr);
  TextBuffer total;
  append_row(total, psnr, static_cast<int32_t>(frames), 'A', kbps, yuv);
  oriel_log(&p, p.log_level, "%s\n", header.c_str());
  oriel_log(&p, p.log_level, "%s\n", total.c_str());

  // Rows go I, then B, then P.
  for (int t : {2, 1, 0}) {
    // Types without a logged frame are skipped; stats_frame_log raises logged_by_type and
    // frames_by_type together, so n is not zero here.
    if (stats.logged_by_type[t] == 0) continue;
    const double n = static_cast<double>(stats.frames_by_type[t]);
    double type_yuv[3];
    for (int i = 0; i < 3; i++) type_yuv[i] = stats.psnr_sum[t][i] / n;
    TextBuffer row;
    append_row(row, psnr, stats.logged_by_type[t], kTypeLetter[t], stats.bits_by_type[t] * rate / n, type_yuv);
    oriel_log(&p, p.log_level, "%c Slices--------------------------------------------------------\n", kTypeLetter[t]);
    oriel_log(&p, p.log_level, "%s\n", header.c_str());
    oriel_log(&p, p.log_level, "%s\n", row.c_str());
  }
}

}  // namespace oriel_ns
