#include "common/cpu.h"

#include <cpuid.h>

namespace oriel_ns {

const CpuName CpuNameTable[] = {
    {"MMX2", 0x3},          {"MMXEXT", 0x3},        {"SSE", 0x7},
    {"SSE2Slow", 0x8000F},  {"SSE2", 0xF},          {"SSE2Fast", 0x10000F},
    {"LZCNT", 0x1F},        {"SSE3", 0x2F},         {"SSSE3", 0x6F},
    {"SSE4.1", 0xEF},       {"SSE4", 0xEF},         {"SSE4.2", 0x1EF},
    {"AVX", 0x3EF},         {"XOP", 0x7EF},         {"FMA4", 0xBEF},
    {"FMA3", 0x13EF},       {"BMI1", 0x23FF},       {"BMI2", 0x63FF},
    {"AVX2", 0xF3FF},       {"AVX512", 0x1F3FF},    {"Cache32", 0x20000},
    {"Cache64", 0x40000},   {"SlowAtom", 0x800000}, {"SlowPshufb", 0x1000000},
    {"SlowPalignr", 0x2000000}, {"SlowShuffle", 0x200000}, {"UnalignedStack", 0x400000},
    {"", 0},
};

#if defined(__x86_64__)

uint32_t cpu_cpuid_available() {
  uint64_t saved, changed;
  __asm__ volatile(
      "pushfq\n\t"
      "popq %0\n\t"
      "movq %0, %1\n\t"
      "xorq $0x200000, %1\n\t"
      "pushq %1\n\t"
      "popfq\n\t"
      "pushfq\n\t"
      "popq %1\n\t"
      "pushq %0\n\t"
      "popfq"
      : "=&r"(saved), "=&r"(changed)
      :
      : "cc");
  return static_cast<uint32_t>((saved ^ changed) & 0x200000);
}

#else  // 32-bit x86

uint32_t cpu_cpuid_available() {
  uint32_t saved, changed;
  __asm__ volatile(
      "pushfl\n\t"
      "popl %0\n\t"
      "movl %0, %1\n\t"
      "xorl $0x200000, %1\n\t"
      "pushl %1\n\t"
      "popfl\n\t"
      "pushfl\n\t"
      "popl %1\n\t"
      "pushl %0\n\t"
      "popfl"
      : "=&r"(saved), "=&r"(changed)
      :
      : "cc");
  return (saved ^ changed) & 0x200000;
}

#endif

void cpu_cpuid(uint32_t leaf, uint32_t *eax, uint32_t *ebx, uint32_t *ecx, uint32_t *edx) {
  unsigned a, b, c, d;
  __cpuid_count(leaf, 0, a, b, c, d);
  *eax = a;
  *ebx = b;
  *ecx = c;
  *edx = d;
}

uint64_t cpu_xgetbv(uint32_t index) {
  uint32_t lo, hi;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(index));
  return (static_cast<uint64_t>(hi) << 32) | lo;
}

}  // namespace oriel_ns
