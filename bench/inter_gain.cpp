// Prints, for camera and screen clips at one constant QP, the bits and the
// luma PSNR of an all-intra stream and of an IP stream (one I picture, then
// P pictures): what predicting from the previous picture saves.
//   usage: bench_inter_gain [FRAMES [QP]]
// The clips are the shared test clips converted to .y4m by their
// make-y4m.sh, read from OUTDIR (default /tmp/oriel-clips).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "clip_encode.h"

namespace {

double psnr_y(const clip::Clip &c, const std::vector<uint8_t> &recon) {
  const size_t luma = size_t(c.width) * c.height, frame = luma * 3 / 2;
  double sse = 0;
  size_t count = 0;
  for (size_t i = 0; i < c.frames.size() && (i + 1) * frame <= recon.size(); i++, count += luma)
    for (size_t j = 0; j < luma; j++) {
      const double d = double(c.frames[i][j]) - recon[i * frame + j];
      sse += d * d;
    }
  return sse > 0 ? 10 * std::log10(255.0 * 255.0 * double(count) / sse) : 99.0;
}

}  // namespace

int main(int argc, char **argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 30;
  const int qp = argc > 2 ? std::atoi(argv[2]) : 30;
  const char *dir = std::getenv("OUTDIR") ? std::getenv("OUTDIR") : "/tmp/oriel-clips";
  struct Clip {
    const char *name, *tune;
  };
  const Clip clips[] = {{"camera_bikes_scenecuts_640x272", "meetingCamera"},
                        {"camera_flower_720p30", "meetingCamera"},
                        {"screen_terminal_man_720p30", "meetingScreen"},
                        {"screen_pdf_scroll_1024x768", "meetingScreen"}};
  std::printf("%-32s %-8s %12s %8s\n", "CLIP", "STREAM", "BITS", "PSNR-Y");
  for (const Clip &k : clips) {
    const std::string path = std::string(dir) + "/" + k.name + ".y4m";
    const clip::Clip c = clip::read_y4m(path.c_str(), frames);
    if (c.frames.empty()) {
      std::printf("%-32s missing: convert it with make-y4m.sh\n", k.name);
      continue;
    }
    for (int keyint : {1, 1000}) {
      const clip::Encoded e = clip::encode_clip(c, [&](oriel_param *p) {
        std::snprintf(p->tune, sizeof p->tune, "%s", k.tune);
        p->rc_method = ORIEL_RC_CQP;
        p->qp = qp;
        p->keyint = keyint;
      });
      std::printf("%-32s %-8s %12zu %8.2f\n", k.name, keyint == 1 ? "intra" : "IP", 8 * e.stream.size(),
                  psnr_y(c, e.recon));
    }
  }
  return 0;
}
