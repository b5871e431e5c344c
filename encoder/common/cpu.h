// CPU feature flag word and the processor-identification primitives (those
// are defined with the layer order, in x86/cpu_layers.cpp).
#ifndef ORIEL_COMMON_CPU_H
#define ORIEL_COMMON_CPU_H

#include <cstdint>

namespace oriel_ns {

constexpr uint32_t CPU_MMX = 0x1;
constexpr uint32_t CPU_MMX2 = 0x2;
constexpr uint32_t CPU_SSE = 0x4;
constexpr uint32_t CPU_SSE2 = 0x8;
constexpr uint32_t CPU_LZCNT = 0x10;
constexpr uint32_t CPU_SSE3 = 0x20;
constexpr uint32_t CPU_SSSE3 = 0x40;
constexpr uint32_t CPU_SSE41 = 0x80;
constexpr uint32_t CPU_SSE42 = 0x100;
constexpr uint32_t CPU_AVX = 0x200;
constexpr uint32_t CPU_XOP = 0x400;
constexpr uint32_t CPU_FMA4 = 0x800;
constexpr uint32_t CPU_FMA3 = 0x1000;
constexpr uint32_t CPU_BMI1 = 0x2000;
constexpr uint32_t CPU_BMI2 = 0x4000;
constexpr uint32_t CPU_AVX2 = 0x8000;
constexpr uint32_t CPU_AVX512 = 0x10000;
constexpr uint32_t CPU_CACHE32 = 0x20000;
constexpr uint32_t CPU_CACHE64 = 0x40000;
constexpr uint32_t CPU_SSE2_SLOW = 0x80000;
constexpr uint32_t CPU_SSE2_FAST = 0x100000;
constexpr uint32_t CPU_SLOW_SHUFFLE = 0x200000;
constexpr uint32_t CPU_UNALIGNED_STACK = 0x400000;
constexpr uint32_t CPU_SLOW_ATOM = 0x800000;
constexpr uint32_t CPU_SLOW_PSHUFB = 0x1000000;
constexpr uint32_t CPU_SLOW_PALIGNR = 0x2000000;

// Names with cumulative masks, as the configuration print lists them; the
// entry with an empty name ends the table.
struct CpuName {
  const char *name;
  uint32_t mask;
};
extern const CpuName CpuNameTable[];

// Nonzero when the processor has the cpuid instruction (bit 21 of the flags
// register can be toggled).
uint32_t cpu_cpuid_available();
// cpuid for leaf with sub-leaf 0.
void cpu_cpuid(uint32_t leaf, uint32_t *eax, uint32_t *ebx, uint32_t *ecx, uint32_t *edx);
// Extended control register index; only after cpuid leaf 1 reported OSXSAVE.
uint64_t cpu_xgetbv(uint32_t index);

}  // namespace oriel_ns

#endif
