// The processor-identification primitives and the order in which the
// instruction-set layers overwrite the primitive table. Compiled for the
// base instruction set: it only stores pointers.
#include <cpuid.h>

#include "common/cpu.h"
#include "common/dsp.h"
#include "x86/simd_setters.h"

namespace oriel_ns {

#if defined(__x86_64__)

// CPUID exists when bit 21 of EFLAGS (the ID flag) can be flipped: the flags are saved, the bit
// toggled, read back, then the saved flags restored.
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
  // Returns 0x200000 rather than 1 when the bit changed, 0 otherwise.
  return static_cast<uint32_t>((saved ^ changed) & 0x200000);
}

#else  // 32-bit x86

// Same test with 32-bit pushes and pops.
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
  // Subleaf 0 is always requested.
  __cpuid_count(leaf, 0, a, b, c, d);
  *eax = a;
  *ebx = b;
  *ecx = c;
  *edx = d;
}

// Executing xgetbv faults unless XSAVE is enabled, so this must only be called after CPUID reports
// it.
uint64_t cpu_xgetbv(uint32_t index) {
  uint32_t lo, hi;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(index));
  return (static_cast<uint64_t>(hi) << 32) | lo;
}

// Only this layer sets the CABAC coder; later layers leave it in place unless BMI2 replaces it.
void setup_dsp_sse2(DspFunctions *table) {
  setup_pixel_sse2(table);
  setup_mc_sse2(table);
  setup_deblock_sse2(table);
  setup_quant_sse2(table);
  setup_intra_pred_sse2(table);
  setup_lowres_sse2(table);
  setup_cabac_coder_sse2(table);
}

void setup_dsp_sse4(DspFunctions *table) {
  setup_pixel_sse4(table);
  setup_mc_sse4(table);
  setup_deblock_sse4(table);
  setup_quant_sse4(table);
  setup_intra_pred_sse4(table);
  setup_lowres_sse4(table);
}

void setup_dsp_avx2(DspFunctions *table) {
  setup_pixel_avx2(table);
  setup_mc_avx2(table);
  setup_deblock_avx2(table);
  setup_quant_avx2(table);
  setup_intra_pred_avx2(table);
  setup_lowres_avx2(table);
  setup_quant_avx2_extra(table);
}

// Every layer tests its own bits only: a word with SSE4.1 but not SSE2 skips
// the SSE2 layer and still applies the SSE4.1 one.
void setup_dsp_simd(uint32_t cpu_flags, DspFunctions *table) {
  if (cpu_flags & CPU_SSE2) {
    setup_dsp_sse2(table);
    // The LZCNT scans must follow their layer's setters, which store the plain scans into the same
    // slots; setup_quant_sse4 overwrites them, hence the SSE4.1 LZCNT call.
    if (cpu_flags & CPU_LZCNT) setup_coeff_scan_sse2_lzcnt(table);
  }
  if (cpu_flags & CPU_SSE41) {
    setup_dsp_sse4(table);
    if (cpu_flags & CPU_LZCNT) setup_coeff_scan_sse4_lzcnt(table);
  }
  if (cpu_flags & CPU_AVX2) {
    setup_dsp_avx2(table);
    if (cpu_flags & CPU_LZCNT) setup_coeff_scan_avx2_lzcnt(table);
    // Applied only inside the AVX2 branch, so BMI2 alone does not set these.
    if (cpu_flags & CPU_BMI2) {
      setup_deblock_strength_avx2_bmi2(table);
      setup_quant_avx2_bmi2(table);
    }
  }
  // Last, so it overwrites the SSE2 coder whatever layers ran.
  if (cpu_flags & CPU_BMI2) setup_cabac_coder_bmi2(table);
}

}  // namespace oriel_ns
