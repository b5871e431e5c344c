// Time of each 4x4 intra prediction per instruction-set layer that this
// processor runs, against the portable kernel. Every call sees another of a
// ring of random edges, as the mode searches do.
//
//   build/release/bench/bench_intra_pred_4x4 [--benchmark_filter=hu]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <string>

#include "common/cpu.h"
#include "common/cpu_detect.h"
#include "common/dsp.h"

namespace {

using oriel_ns::DspFunctions;
using oriel_ns::IntraPred4x4Fn;

const char *const kModes[12] = {"v", "h", "dc", "ddl", "ddr", "vr", "hd", "vl", "hu", "dc_left", "dc_top", "dc_128"};

struct Layer {
  const char *name;
  uint32_t flags;
};
const Layer kLayers[] = {{"portable", 0},
                         {"sse2", oriel_ns::CPU_SSE2},
                         {"sse4", oriel_ns::CPU_SSE2 | oriel_ns::CPU_SSE41},
                         {"avx2", oriel_ns::CPU_SSE2 | oriel_ns::CPU_SSE41 | oriel_ns::CPU_AVX2}};

// Left columns and top rows (top-left sample first) of 64 blocks.
struct Edges {
  uint8_t left[64][4];
  uint8_t top[64][9];
  Edges() {
    std::mt19937 rng(1);
    for (auto &l : left)
      for (uint8_t &v : l) v = uint8_t(rng());
    for (auto &t : top)
      for (uint8_t &v : t) v = uint8_t(rng());
  }
};

void predict(benchmark::State &state, IntraPred4x4Fn fn) {
  static const Edges edges;
  alignas(16) uint8_t block[16];
  unsigned i = 0;
  for (auto _ : state) {
    fn(edges.left[i % 64], edges.top[i % 64] + 1, block);
    benchmark::DoNotOptimize(block);
    i++;
  }
}

}  // namespace

int main(int argc, char **argv) {
  const uint32_t host = oriel_ns::cpu_detect_flags(oriel_ns::kProcessorRegisters);
  static DspFunctions tables[std::size(kLayers)];
  for (size_t l = 0; l < std::size(kLayers); l++) oriel_ns::dsp_table_build(&tables[l], kLayers[l].flags, 0);
  for (int mode = 0; mode < 12; mode++)
    for (size_t l = 0; l < std::size(kLayers); l++) {
      if ((kLayers[l].flags & host) != kLayers[l].flags) continue;
      const std::string name = std::string("intra_pred_4x4_") + kModes[mode] + "/" + kLayers[l].name;
      benchmark::RegisterBenchmark(name.c_str(), predict, tables[l].intra_pred_4x4[mode]);
    }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
