// The real test clip (scene cuts and camera motion) that the "test_clip"
// fixture of the test list converts into the build tree, for the tests of
// the pipeline area.
#ifndef ORIEL_TESTS_PIPELINE_CLIP_H
#define ORIEL_TESTS_PIPELINE_CLIP_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "oriel.h"

namespace pipeline {

struct Clip {
  int width = 0, height = 0, fps_num = 0, fps_den = 0;
  std::vector<std::vector<uint8_t>> frames;  // Y, U, V back to back
};
extern const char *const kTestClip;
// Its first `count` frames; fewer when the file is missing or short.
Clip read_test_clip(int count);
// The centred width x height part of every frame.
Clip crop(const Clip &clip, int width, int height);
// Frame i of the clip as a picture with time stamp i.
EncPicture clip_picture(const Clip &clip, size_t i);

// Sanitized builds run many times slower: they code the middle of the clip,
// ThreadSanitizer a strip that still has rows for threads to wait on.
#if defined(__SANITIZE_THREAD__)
constexpr int kClipWidth = 160, kClipHeight = 96;
#elif defined(__SANITIZE_ADDRESS__)
constexpr int kClipWidth = 320, kClipHeight = 144;
#else
constexpr int kClipWidth = 640, kClipHeight = 272;
#endif

}  // namespace pipeline

#endif
