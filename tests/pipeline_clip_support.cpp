/*
 * Loads the Y4M test clip from ORIEL_CLIP_DIR into whole 4:2:0 frames, cuts a centred window out
 * of each frame, and wraps one frame as an EncPicture. read_test_clip takes the size and frame
 * rate from the stream header. crop and clip_picture find every plane from those dimensions, with
 * Y, U and V stored back to back. The picture borrows the frame's bytes, so the Clip must outlive
 * it.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pipeline_clip.h"

namespace pipeline {

const char *const kTestClip = "camera_bikes_scenecuts_640x272.y4m";

Clip read_test_clip(int count) {
  Clip clip;
  const std::string path = std::string(ORIEL_CLIP_DIR) + "/" + kTestClip;
  FILE *f = std::fopen(path.c_str(), "rb");
  // A missing file gives an empty clip with a zero size, and callers see fewer frames than they
  // asked for.
  if (!f) return clip;
  char header[512];
  if (std::fgets(header, sizeof header, f)) {
    for (char *token = std::strtok(header, " \n"); token; token = std::strtok(nullptr, " \n")) {
      if (token[0] == 'W') clip.width = std::atoi(token + 1);
      if (token[0] == 'H') clip.height = std::atoi(token + 1);
      if (token[0] == 'F') std::sscanf(token + 1, "%d:%d", &clip.fps_num, &clip.fps_den);
    }
  }
  // For 4:2:0, a 640x272 frame has 174080 luma bytes plus two quarter-size chroma planes, 261120
  // bytes in all.
  const size_t size = size_t(clip.width) * clip.height * 3 / 2;
  char line[128];
  for (int i = 0; i < count && std::fgets(line, sizeof line, f); i++) {
    std::vector<uint8_t> frame(size);
    // A frame cut short at the end of the file is dropped, so the clip holds only whole frames.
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
  // The offsets are rounded down to even so the chroma window starts on a whole sample: cropping
  // 640 wide to 320 gives x = 160 for luma and 80 for chroma.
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
    // The cropped rows were packed from the start of the copied buffer, so truncating leaves
    // exactly the Y, U and V planes of the crop.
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
