// Closing an encoder that was never drained, whatever its frame threads and
// its lookahead are doing at that moment.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clip_encode.h"
#include "pipeline_support.h"

namespace {

// A close that hangs would stop the whole test run: the watchdog ends the
// process with a message naming the close instead.
class CloseWatchdog {
 public:
  explicit CloseWatchdog(std::chrono::seconds limit) : limit_(limit), thread_([this] { watch(); }) {}
  ~CloseWatchdog() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      finished_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  void arm(const std::string &what) {
    std::lock_guard<std::mutex> hold(mutex_);
    what_ = what;
    armed_ = true;
    ++generation_;
    changed_.notify_all();
  }
  void disarm() {
    std::lock_guard<std::mutex> hold(mutex_);
    armed_ = false;
    changed_.notify_all();
  }

 private:
  void watch() {
    std::unique_lock<std::mutex> hold(mutex_);
    while (!finished_) {
      if (!armed_) {
        changed_.wait(hold);
        continue;
      }
      const uint64_t generation = generation_;
      if (!changed_.wait_for(hold, limit_, [&] { return finished_ || !armed_ || generation_ != generation; })) {
        std::fprintf(stderr, "oriel_encoder_close did not return within %lld s: %s\n",
                     static_cast<long long>(limit_.count()), what_.c_str());
        std::fflush(stderr);
        std::abort();
      }
    }
  }

  const std::chrono::seconds limit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string what_;
  bool armed_ = false;
  bool finished_ = false;
  uint64_t generation_ = 0;
  std::thread thread_;
};

struct CloseCase {
  int preset;  // 0 to 9 run the lookahead on its pool, 10 none
  int frame_threads;
};

// Encodes `pictures` moving pictures and closes without a null picture;
// returns the access units that came out before the close.
int encode_then_close(const CloseCase &c, int pictures, CloseWatchdog &watchdog) {
  const int width = 96, height = 240;
  oriel_param *p = oriel_param_alloc();
  oriel_param_default(p);
  clip::set_preset_and_tune(p, c.preset, "meetingRecord");
  p->width = width;
  p->height = height;
  p->fps_num = 25;
  p->fps_den = 1;
  p->bitrate = 300;
  p->frame_threads = c.frame_threads;
  p->log_level = -1;
  oriel_encoder *encoder = oriel_encoder_open(p);
  EXPECT_NE(encoder, nullptr);
  int access_units = 0;
  if (encoder) {
    std::vector<uint8_t> planes[3];
    EncOutput out;
    for (int i = 0; i < pictures; i++) {
      pipeline::fill_picture(i, width, height, planes);
      EncPicture pic{};
      pic.pts = i;
      for (int k = 0; k < 3; k++) {
        pic.plane[k] = planes[k].data();
        pic.stride[k] = k ? width / 2 : width;
      }
      access_units += oriel_encoder_encode(encoder, &pic, &out);
    }
    watchdog.arm("meetingRecord preset " + std::to_string(c.preset) + ", " + std::to_string(c.frame_threads) +
                 " frame threads, closed after " + std::to_string(pictures) + " pictures");
    EXPECT_EQ(oriel_encoder_close(encoder), 0);
    watchdog.disarm();
  }
  oriel_param_free(p);
  return access_units;
}

// Frames in flight reference each other's rows: a thread stopped before it
// took up its frame must not leave a later frame waiting for those rows.
// The lookahead (presets 0 to 9) hands out its first frames after 22
// pictures, so the close points reach past that; at preset 10 frames start
// with the first picture. The memory builds see that everything is freed.
TEST(PipelineClose, ClosesWithoutDrainAtEveryPoint) {
  const CloseCase cases[] = {{0, 4}, {5, 6}, {9, 8}, {10, 2}, {10, 4}, {10, 8}};
  constexpr int kLastClosePoint = 30;
  CloseWatchdog watchdog(std::chrono::seconds(60));
  for (const CloseCase &c : cases) {
    int access_units = 0;
    for (int pictures = 0; pictures <= kLastClosePoint; pictures++)
      access_units += encode_then_close(c, pictures, watchdog);
    EXPECT_GT(access_units, 0) << "preset " << c.preset << ", " << c.frame_threads
                               << " frame threads: no frame reached the frame threads";
  }
}

}  // namespace
