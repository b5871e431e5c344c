// Encoders may open on several threads at once; each open builds the
// process-wide bit-cost run tables if they are missing. Every opener must
// find them complete, and none may read them while another writes them
// (the ThreadSanitizer build checks the second).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "cabac_cost.h"

using namespace oriel_ns;

namespace {

TEST(ThreadsCostTables, ConcurrentOpenersFindThemComplete) {
  std::atomic<bool> go{false};
  std::atomic<int> incomplete{0};
  std::vector<std::thread> openers;
  for (int t = 0; t < 8; t++)
    openers.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      cabac_cost_tables_init();
      // Every run costs at least its sign bit once built.
      for (int s = 0; s < 128; s++) {
        for (int r = 0; r < 15; r++) incomplete += cabac_unary_cost[r][s] < 256;
        incomplete += cabac_mvd_cut_cost[s] < 256;
      }
    });
  go = true;
  for (std::thread &t : openers) t.join();
  EXPECT_EQ(incomplete.load(), 0);
}

}  // namespace
