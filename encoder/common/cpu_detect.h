// Works out the CPU feature flag word that selects the SIMD kernels.
#ifndef ORIEL_COMMON_CPU_DETECT_H
#define ORIEL_COMMON_CPU_DETECT_H

#include <cstdint>

namespace oriel_ns {

struct CpuidRegs {
  uint32_t eax, ebx, ecx, edx;
};

// Where detection reads processor registers from: the processor itself, or a
// table of values that stands for another processor.
struct CpuRegisterSource {
  void *context;
  uint32_t (*cpuid_available)(void *context);
  CpuidRegs (*cpuid)(void *context, uint32_t leaf);
  uint64_t (*xgetbv)(void *context, uint32_t index);
};

extern const CpuRegisterSource kProcessorRegisters;

// The flag word for the processor that source describes; 0 for a processor
// without cpuid or MMX.
uint32_t cpu_detect_flags(const CpuRegisterSource &source);

// This processor's flags. Writes nothing: it runs before a caller can set its
// log, so open reports the detection through the log instead.
uint32_t oriel_cpu_detect();

}  // namespace oriel_ns

#endif
