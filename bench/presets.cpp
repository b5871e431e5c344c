// One encode of a clip for the preset benchmark (bench/presets), as a
// meeting sends it: the second of the clip's four target rates in bench/peers
// with a one-second buffer, by oriel through its public interface with one
// frame thread (the recording tune with four), or, as a black-box peer, by
// x264 "veryfast" "zerolatency" with one thread through libavcodec. Prints
// one line:
//   <frames per CPU second of the encoder calls> <kbit/s> <PSNR-Y> <hash>
// PSNR-Y is measured on the stream decoded by FFmpeg's h264 decoder; the
// hash (64-bit FNV-1a of the whole stream) tells whether two builds coded the
// same stream.
//   usage: bench_presets [--frames N] CLIP.y4m oriel TUNE PRESET
//          bench_presets [--frames N] CLIP.y4m x264
// The program uses only the encoder's public interface and its table of
// tunes, so that it builds against another checkout's library too
// (bench_presets_base).
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "meeting_encode.h"
#include "tune.h"

namespace {

int frame_threads(const char *tune) {
  oriel_param *p = oriel_param_alloc();
  oriel_param_default(p);
  oriel_param_parse(p, "tune", tune);
  const int threads = oriel_ns::tune_of(*p).record ? 4 : 1;
  oriel_param_free(p);
  return threads;
}

}  // namespace

int main(int argc, char **argv) {
  int frames = 60;
  int a = 1;
  if (a + 1 < argc && std::strcmp(argv[a], "--frames") == 0) {
    frames = std::atoi(argv[a + 1]);
    a += 2;
  }
  const bool x264 = argc - a == 2 && std::strcmp(argv[a + 1], "x264") == 0;
  const bool oriel = argc - a == 4 && std::strcmp(argv[a + 1], "oriel") == 0;
  if (frames <= 0 || !(x264 || oriel))
    meeting::die("usage: bench_presets [--frames N] CLIP.y4m oriel TUNE PRESET | CLIP.y4m x264");
  const std::string clip = argv[a];
  const meeting::Y4m y4m(clip, frames);
  const int kbps = meeting::rates_kbps(y4m.width, y4m.height)[1];
  av_log_set_level(AV_LOG_ERROR);
  const meeting::Encoded e =
      x264 ? meeting::encode_x264(clip, frames, "veryfast", kbps, 1)
           : meeting::encode_oriel(clip, frames, argv[a + 2], std::atoi(argv[a + 3]), kbps, frame_threads(argv[a + 2]));
  const meeting::Measured m = meeting::measure(clip, frames, e);
  std::printf("%.2f %.1f %.3f %016" PRIx64 "\n", e.units.size() / e.cpu_seconds, m.kbps, m.psnr_y, m.hash);
  return 0;
}
