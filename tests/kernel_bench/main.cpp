// Runs every slot of every table this processor can build against the
// bench's references; with --bench, prints the time of every slot instead.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "common/cpu.h"
#include "common/cpu_detect.h"
#include "common/quant_tables.h"
#include "kernel_bench/harness.h"

using namespace oriel_ns;
using bench::Fill;
using bench::SlotEntry;

namespace {

struct Layer {
  const char *name;
  uint32_t flags;
};

// Flag words whose tables differ in what they hold.
const Layer kLayers[] = {
    {"portable", 0},
    {"sse2", CPU_SSE2},
    {"sse2+lzcnt", CPU_SSE2 | CPU_LZCNT},
    {"sse4", CPU_SSE41},
    {"sse2+sse4", CPU_SSE2 | CPU_SSE41},
    {"sse2+sse4+lzcnt", CPU_SSE2 | CPU_SSE41 | CPU_LZCNT},
    {"avx2", CPU_AVX2},
    {"sse2+sse4+avx2", CPU_SSE2 | CPU_SSE41 | CPU_AVX2},
    {"sse2+sse4+avx2+lzcnt", CPU_SSE2 | CPU_SSE41 | CPU_AVX2 | CPU_LZCNT},
    {"sse2+bmi2", CPU_SSE2 | CPU_BMI2},
    {"all", CPU_SSE2 | CPU_SSE41 | CPU_AVX2 | CPU_LZCNT | CPU_BMI2},
};

std::vector<SlotEntry> all_slots() {
  std::vector<SlotEntry> slots;
  bench::add_pixel_slots(slots);
  bench::add_intra_slots(slots);
  bench::add_transform_slots(slots);
  bench::add_quant_slots(slots);
  bench::add_mc_slots(slots);
  bench::add_other_family_slots(slots);
  bench::add_deblock_slots(slots);
  return slots;
}

// Every pointer of the table must belong to exactly one registered slot, so
// that a slot added to the table cannot escape the bench.
bool check_coverage(const DspFunctions &table, const std::vector<SlotEntry> &slots) {
  const char *first = reinterpret_cast<const char *>(&table.copy[0]);
  const char *end = reinterpret_cast<const char *>(&table + 1);
  std::set<const void *> fields;
  bool ok = true;
  for (const SlotEntry &s : slots) {
    const char *f = static_cast<const char *>(s.field(table));
    if (f < first || f >= end || !fields.insert(f).second) {
      fprintf(stderr, "slot %s: field outside the table or listed twice\n", s.name.c_str());
      ok = false;
    }
  }
  size_t words = (size_t)(end - first) / sizeof(void *);
  if (fields.size() != words) {
    fprintf(stderr, "the bench lists %zu slots, the table holds %zu\n", fields.size(), words);
    ok = false;
  }
  return ok;
}

int check_table(const char *layer, const DspFunctions &table, const std::vector<SlotEntry> &slots,
                uint64_t seed, int trials) {
  int failures = 0;
  for (const SlotEntry &s : slots) {
    if (!bench::slot_filled(table, s)) continue;
    if (!s.make) {
      fprintf(stderr, "[%s] %s: holds a kernel the bench has no check for\n", layer, s.name.c_str());
      failures++;
      continue;
    }
    bench::Rng rng(seed ^ std::hash<std::string>()(s.name));
    for (int t = 0; t < trials; t++) {
      Fill fill = t % 4 == 3 ? Fill::Extreme : Fill::Random;
      bench::Trial trial = s.make(table, rng, fill);
      trial.run_kernel();
      std::string diff = trial.check();
      if (!diff.empty()) {
        fprintf(stderr, "[%s] %s, trial %d%s: %s\n", layer, s.name.c_str(), t,
                fill == Fill::Extreme ? " (extremes)" : "", diff.c_str());
        failures++;
        break;
      }
    }
  }
  return failures;
}

double time_slot(const DspFunctions &table, const SlotEntry &s) {
  bench::Rng rng(1);
  bench::Trial trial = s.make(table, rng, Fill::Random);
  using clock = std::chrono::steady_clock;
  long iterations = 64;
  for (;;) {
    auto start = clock::now();
    for (long i = 0; i < iterations; i++) trial.run_kernel();
    double ns = std::chrono::duration<double, std::nano>(clock::now() - start).count();
    if (ns > 2e6 || iterations > (1L << 24)) return ns / (double)iterations / trial.calls;
    iterations *= 4;
  }
}

bool same_slots(const DspFunctions &a, const DspFunctions &b) {
  const char *a0 = reinterpret_cast<const char *>(&a.copy[0]);
  const char *b0 = reinterpret_cast<const char *>(&b.copy[0]);
  return memcmp(a0, b0, (size_t)(reinterpret_cast<const char *>(&a + 1) - a0)) == 0;
}

}  // namespace

int main(int argc, char **argv) {
  bool bench_mode = false;
  uint64_t seed = 20261213;
  int trials = 200;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (arg == "--bench") {
      bench_mode = true;
    } else if (arg == "--seed" && i + 1 < argc) {
      seed = strtoull(argv[++i], nullptr, 0);
    } else if (arg == "--trials" && i + 1 < argc) {
      trials = atoi(argv[++i]);
    } else {
      fprintf(stderr, "usage: %s [--bench] [--seed N] [--trials N]\n", argv[0]);
      return 2;
    }
  }
  quant_tables_init();
  const std::vector<SlotEntry> slots = all_slots();
  const uint32_t host = cpu_detect_flags(kProcessorRegisters);

  // Tables of the flag words this processor can run, without repeats.
  std::vector<const Layer *> layers;
  std::vector<std::unique_ptr<DspFunctions>> tables;
  for (const Layer &layer : kLayers) {
    if ((layer.flags & host) != layer.flags) continue;
    auto table = std::make_unique<DspFunctions>();
    dsp_table_build(table.get(), layer.flags, 0);
    bool repeat = false;
    for (auto &t : tables) repeat |= same_slots(*t, *table);
    if (repeat) continue;
    layers.push_back(&layer);
    tables.push_back(std::move(table));
  }

  if (bench_mode) {
    printf("%-28s", "slot (ns per call)");
    for (const Layer *l : layers) printf(" %14s", l->name);
    printf("\n");
    for (const SlotEntry &s : slots) {
      if (!s.make || !bench::slot_filled(*tables[0], s)) continue;
      printf("%-28s", s.name.c_str());
      double portable = time_slot(*tables[0], s);
      printf(" %14.1f", portable);
      for (size_t i = 1; i < tables.size(); i++) {
        double t = time_slot(*tables[i], s);
        printf(" %8.1f x%4.1f", t, portable / t);
      }
      printf("\n");
    }
    return 0;
  }

  int failures = check_coverage(*tables[0], slots) ? 0 : 1;
  for (size_t i = 0; i < tables.size(); i++)
    failures += check_table(layers[i]->name, *tables[i], slots, seed, trials);
  printf("%zu slots, %zu distinct tables checked, %d failures\n", slots.size(), tables.size(), failures);
  return failures ? 1 : 0;
}
