// Peak resident memory of one encoder at 1920x1080 with default settings:
// the process's high-water mark before the encoder exists, after open, and
// after encoding and draining a few pictures.
//   usage: bench_encoder_memory [FRAMES]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "oriel.h"

namespace {

// VmHWM of /proc/self/status in KiB; 0 where it is not available.
long peak_resident_kib() {
  FILE *f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long kib = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::strtol(line + 6, nullptr, 10);
  std::fclose(f);
  return kib;
}

}  // namespace

int main(int argc, char **argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 30;
  const int width = 1920, height = 1080;
  std::vector<uint8_t> luma(size_t(width) * height), chroma(size_t(width / 2) * (height / 2), 128);
  for (size_t i = 0; i < luma.size(); i++) luma[i] = uint8_t((i * 7) ^ (i >> 11));

  const long before = peak_resident_kib();
  oriel_param *p = oriel_param_alloc();
  oriel_param_default(p);
  p->width = width;
  p->height = height;
  p->fps_num = 30;
  p->bitrate = 2000;
  oriel_encoder *e = oriel_encoder_open(p);
  if (!e) {
    std::fprintf(stderr, "open failed\n");
    return 1;
  }
  const long opened = peak_resident_kib();
  EncOutput out;
  for (int i = 0; i < frames; i++) {
    EncPicture pic{};
    pic.pts = i;
    pic.plane[0] = luma.data();
    pic.plane[1] = pic.plane[2] = chroma.data();
    pic.stride[0] = width;
    pic.stride[1] = pic.stride[2] = width / 2;
    oriel_encoder_encode(e, &pic, &out);
  }
  while (oriel_encoder_encode(e, nullptr, &out)) {
  }
  const long encoded = peak_resident_kib();
  oriel_encoder_close(e);
  oriel_param_free(p);
  std::printf("peak resident KiB: before %ld, after open %ld (+%ld), after %d frames %ld (+%ld)\n", before, opened,
              opened - before, frames, encoded, encoded - before);
  return 0;
}
