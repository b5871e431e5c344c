// Runs every slot of every table this processor can build against the
// bench's references; with --bench, prints the time of every slot and each
// kernel's speed-up over the portable one instead. --expect-layers fails the
// run unless detection finds exactly the given layer bits, for the runs
// under emulated processors. A kernel that faults is named (layer, family,
// slot and trial) before the signal ends the run.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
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

constexpr uint32_t kLayerBits = CPU_SSE2 | CPU_LZCNT | CPU_SSE41 | CPU_BMI2 | CPU_AVX2;

// Flag words whose tables differ in what they hold: each layer alone, the
// layers as processors stack them, and the extensions with and without.
const Layer kLayers[] = {
    {"portable", 0},
    {"sse2", CPU_SSE2},
    {"sse2+lzcnt", CPU_SSE2 | CPU_LZCNT},
    {"sse4", CPU_SSE41},
    {"sse2+sse4", CPU_SSE2 | CPU_SSE41},
    {"sse2+sse4+lzcnt", CPU_SSE2 | CPU_SSE41 | CPU_LZCNT},
    {"avx2", CPU_AVX2},
    {"avx2+lzcnt", CPU_AVX2 | CPU_LZCNT},
    {"avx2+bmi2", CPU_AVX2 | CPU_BMI2},
    {"sse2+sse4+avx2", CPU_SSE2 | CPU_SSE41 | CPU_AVX2},
    {"sse2+sse4+avx2+lzcnt", CPU_SSE2 | CPU_SSE41 | CPU_AVX2 | CPU_LZCNT},
    {"sse2+sse4+avx2+bmi2", CPU_SSE2 | CPU_SSE41 | CPU_AVX2 | CPU_BMI2},
    {"bmi2", CPU_BMI2},
    {"sse2+bmi2", CPU_SSE2 | CPU_BMI2},
    {"all", kLayerBits},
};

std::vector<SlotEntry> all_slots() {
  const struct {
    const char *name;
    void (*add)(std::vector<SlotEntry> &);
  } families[] = {{"pixel", bench::add_pixel_slots},       {"intra", bench::add_intra_slots},
                  {"transform", bench::add_transform_slots}, {"quant", bench::add_quant_slots},
                  {"mc", bench::add_mc_slots},             {"lowres and cabac", bench::add_other_family_slots},
                  {"deblock", bench::add_deblock_slots}};
  std::vector<SlotEntry> slots;
  for (const auto &f : families) {
    const size_t first = slots.size();
    f.add(slots);
    for (size_t i = first; i < slots.size(); i++) slots[i].family = f.name;
  }
  return slots;
}

// The kernel under way, for the fault handler: a kernel that reads past its
// guard page or executes an instruction its processor lacks ends the program
// from a signal, and the line says whose it was.
struct KernelUnderWay {
  const char *layer = nullptr, *family = nullptr, *slot = nullptr;
  int trial = -1;  // -1 while timing
};
volatile KernelUnderWay g_under_way;

void under_way(const char *layer, const SlotEntry &s, int trial) {
  g_under_way.layer = layer;
  g_under_way.family = s.family;
  g_under_way.slot = s.name.c_str();
  g_under_way.trial = trial;
}

// Only async-signal-safe calls: write and a hand-made decimal.
void write_text(const char *text) {
  if (text) write(STDERR_FILENO, text, strlen(text));
}

const char *fault_name(int signal) {
  switch (signal) {
    case SIGSEGV:
      return "segmentation fault";
    case SIGBUS:
      return "bus error";
    case SIGILL:
      return "illegal instruction";
    default:
      return "arithmetic fault";
  }
}

void on_fault(int signal) {
  const volatile KernelUnderWay &k = g_under_way;
  write_text("\nkernel bench: ");
  write_text(fault_name(signal));
  if (k.slot) {
    write_text(" in [");
    write_text(k.layer);
    write_text("] ");
    write_text(k.family);
    write_text(" ");
    write_text(k.slot);
    if (k.trial >= 0) {
      char digits[16], *p = digits + sizeof digits;
      *--p = 0;
      int t = k.trial;
      do *--p = char('0' + t % 10); while ((t /= 10) > 0);
      write_text(", trial ");
      write_text(p);
    }
  }
  write_text("\n");
  // The handler is reset: the faulting instruction runs again and the signal
  // ends the program as it would have.
}

void name_faults() {
  struct sigaction action = {};
  action.sa_handler = on_fault;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) sigaction(signal, &action, nullptr);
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

const void *kernel_in(const DspFunctions &table, const SlotEntry &s) {
  const void *value;
  memcpy(&value, s.field(table), sizeof(value));
  return value;
}

// checked holds the (slot, kernel) pairs of earlier tables: a kernel that
// several tables share in one slot is checked once.
int check_table(const char *layer, const DspFunctions &table, const std::vector<SlotEntry> &slots,
                uint64_t seed, int trials, std::set<std::pair<std::string, const void *>> &checked) {
  int failures = 0;
  for (const SlotEntry &s : slots) {
    if (!bench::slot_filled(table, s)) continue;
    if (!checked.insert({s.name, kernel_in(table, s)}).second) continue;
    if (!s.make) {
      fprintf(stderr, "[%s] %s: holds a kernel the bench has no check for\n", layer, s.name.c_str());
      failures++;
      continue;
    }
    bench::Rng rng(seed ^ std::hash<std::string>()(s.name));
    for (int t = 0; t < trials; t++) {
      under_way(layer, s, t);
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

// The fastest of five runs of about 2 ms: on a shared machine the slower
// runs measure the other programs.
double time_slot(const DspFunctions &table, const SlotEntry &s) {
  bench::Rng rng(1);
  bench::Trial trial = s.make(table, rng, Fill::Random);
  using clock = std::chrono::steady_clock;
  auto run = [&](long iterations) {
    auto start = clock::now();
    for (long i = 0; i < iterations; i++) trial.run_kernel();
    return std::chrono::duration<double, std::nano>(clock::now() - start).count();
  };
  long iterations = 64;
  while (run(iterations) < 2e6 && iterations < (1L << 24)) iterations *= 4;
  double best = run(iterations);
  for (int i = 0; i < 4; i++) best = std::min(best, run(iterations));
  return best / (double)iterations / trial.calls;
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
  long expect_layers = -1;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (arg == "--bench") {
      bench_mode = true;
    } else if (arg == "--expect-layers" && i + 1 < argc) {
      expect_layers = strtol(argv[++i], nullptr, 0);
    } else if (arg == "--seed" && i + 1 < argc) {
      seed = strtoull(argv[++i], nullptr, 0);
    } else if (arg == "--trials" && i + 1 < argc) {
      trials = atoi(argv[++i]);
    } else {
      fprintf(stderr, "usage: %s [--bench] [--seed N] [--trials N] [--expect-layers BITS]\n", argv[0]);
      return 2;
    }
  }
  name_faults();
  quant_tables_init();
  const std::vector<SlotEntry> slots = all_slots();
  const uint32_t host = cpu_detect_flags(kProcessorRegisters);
  if (expect_layers >= 0 && (host & kLayerBits) != (uint32_t)expect_layers) {
    fprintf(stderr, "detected layer bits 0x%x, expected 0x%lx\n", host & kLayerBits, expect_layers);
    return 1;
  }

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
    // One column per table: the time of its kernel and the speed-up over the
    // portable one; "." where the table keeps the portable kernel.
    bench::g_guard_pages = false;
    bench::g_timing = true;
    printf("%-28s", "slot (ns per call)");
    for (const Layer *l : layers) printf(" %20s", l->name);
    printf("\n");
    for (const SlotEntry &s : slots) {
      if (!s.make || !bench::slot_filled(*tables[0], s)) continue;
      printf("%-28s", s.name.c_str());
      under_way(layers[0]->name, s, -1);
      double portable = time_slot(*tables[0], s);
      printf(" %20.1f", portable);
      for (size_t i = 1; i < tables.size(); i++) {
        if (kernel_in(*tables[i], s) == kernel_in(*tables[0], s)) {
          printf(" %20s", ".");
          continue;
        }
        under_way(layers[i]->name, s, -1);
        double t = time_slot(*tables[i], s);
        printf(" %12.1f x%6.2f", t, portable / t);
      }
      printf("\n");
    }
    return 0;
  }

  int failures = check_coverage(*tables[0], slots) ? 0 : 1;
  std::set<std::pair<std::string, const void *>> checked;
  for (size_t i = 0; i < tables.size(); i++)
    failures += check_table(layers[i]->name, *tables[i], slots, seed, trials, checked);
  printf("%zu slots, %zu distinct tables checked, %d failures\n", slots.size(), tables.size(), failures);
  return failures ? 1 : 0;
}
