/*
 * Builds the feature flag word from processor identification registers read through a
 * CpuRegisterSource, so the same detection runs on the processor itself or on a table standing for
 * another. cpu_detect_flags reads leaf 0 for the highest leaf and the vendor, and leaf 1 for the
 * base instruction sets. It reads leaf 7 only after the operating-system state check passes, then
 * the extended leaves for further sets and speed hints, then vendor and model quirks. For Intel
 * and Cyrix processors without SSE4.2 it also finds the cache line size.
 */
#include "common/cpu_detect.h"

#include <cstring>
#include <initializer_list>

#include "common/cpu.h"

namespace oriel_ns {

namespace {

bool bit(uint32_t word, int n) { return (word >> n) & 1; }

// Base field plus extended field, always summed: a base family of 0xF with an extended family of 5
// gives 0x14.
uint32_t family_of(uint32_t eax) { return ((eax >> 8) & 0xF) + ((eax >> 20) & 0xFF); }
// The extended model lands in the high nibble: base model 0xD with extended model 1 gives 0x1D,
// which is 29.
uint32_t model_of(uint32_t eax) { return ((eax >> 4) & 0xF) + ((eax >> 12) & 0xF0); }

// strchr semantics: the terminating zero is part of the searched text, so a
// zero byte always matches.
bool in_c_string(const char *list, uint8_t byte) { return std::strchr(list, byte) != nullptr; }

// Cache line size from the leaf 2 descriptors; 0 when none is known. The last
// matching byte of the last round decides.
uint32_t cache_line_from_descriptors(const CpuRegisterSource &src) {
  static const char kLine64[] = "\x22\x23\x25\x29\x2C\x46\x47\x49\x60\x66\x67\x68\x78\x79\x7A\x7B\x7C\x7F\x86\x87";
  static const char kLine32[] = "\x0A\x0C\x41\x42\x43\x44\x45\x82\x83\x84\x85";
  uint32_t line = 0;
  uint32_t rounds = 1;
  for (uint32_t round = 0; round < rounds; round++) {
    CpuidRegs r = src.cpuid(src.context, 2);
    // Only the first round's low byte sets the round count; the byte is then cleared in every
    // round so it is not read as a descriptor.
    if (round == 0 && (r.eax & 0xFF) > 1) rounds = r.eax & 0xFF;
    r.eax &= ~0xFFu;
    for (uint32_t reg : {r.eax, r.ebx, r.ecx, r.edx}) {
      // A zero register, or one with bit 31 set, is skipped whole.
      if (reg == 0 || bit(reg, 31)) continue;
      for (; reg != 0; reg >>= 8) {
        const uint8_t byte = reg & 0xFF;
        if (in_c_string(kLine64, byte))
          line = 64;
        else if (in_c_string(kLine32, byte))
          line = 32;
      }
    }
  }
  return line;
}

uint32_t hw_cpuid_available(void *) { return cpu_cpuid_available(); }
CpuidRegs hw_cpuid(void *, uint32_t leaf) {
  CpuidRegs r;
  cpu_cpuid(leaf, &r.eax, &r.ebx, &r.ecx, &r.edx);
  return r;
}
uint64_t hw_xgetbv(void *, uint32_t index) { return cpu_xgetbv(index); }

}  // namespace

// The hardware source: its context is null and each wrapper ignores it.
const CpuRegisterSource kProcessorRegisters = {nullptr, hw_cpuid_available, hw_cpuid, hw_xgetbv};

uint32_t cpu_detect_flags(const CpuRegisterSource &src) {
  if (!src.cpuid_available(src.context)) return 0;
  const CpuidRegs leaf0 = src.cpuid(src.context, 0);
  const uint32_t max_leaf = leaf0.eax;
  if (max_leaf == 0) return 0;
  // The twelve vendor bytes come in ebx, edx, ecx order; the zeroed thirteenth byte ends the
  // string for strcmp.
  char vendor[13] = {};
  std::memcpy(vendor, &leaf0.ebx, 4);
  std::memcpy(vendor + 4, &leaf0.edx, 4);
  std::memcpy(vendor + 8, &leaf0.ecx, 4);
  const bool intel = std::strcmp(vendor, "GenuineIntel") == 0;
  const bool amd = std::strcmp(vendor, "AuthenticAMD") == 0;
  const bool cyrix = std::strcmp(vendor, "CyrixInstead") == 0;

  const CpuidRegs leaf1 = src.cpuid(src.context, 1);
  // Without leaf 1 edx bit 23 the result is 0 even though cpuid exists.
  if (!bit(leaf1.edx, 23)) return 0;
  uint32_t flags = CPU_MMX;
  if (bit(leaf1.edx, 25)) flags |= CPU_MMX2 | CPU_SSE;
  if (bit(leaf1.edx, 26)) flags |= CPU_SSE2;
  if (bit(leaf1.ecx, 0)) flags |= CPU_SSE3;
  if (bit(leaf1.ecx, 9)) flags |= CPU_SSSE3 | CPU_SSE2_FAST;
  if (bit(leaf1.ecx, 19)) flags |= CPU_SSE41;
  if (bit(leaf1.ecx, 20)) flags |= CPU_SSE42;

  // The 256-bit features count only when the operating system saves the
  // SSE and AVX register state.
  if (bit(leaf1.ecx, 27)) {
    const uint64_t xcr0 = src.xgetbv(src.context, 0);
    if ((xcr0 & 6) == 6) {
      if (bit(leaf1.ecx, 28)) flags |= CPU_AVX;
      if (bit(leaf1.ecx, 12)) flags |= CPU_FMA3;
      if (max_leaf >= 7) {
        const CpuidRegs leaf7 = src.cpuid(src.context, 7);
        if (bit(leaf7.ebx, 3)) flags |= CPU_BMI1;
        if (bit(leaf7.ebx, 8)) flags |= CPU_BMI2;
        if (bit(leaf7.ebx, 5)) flags |= CPU_AVX2;
        // AVX512 needs all of the xcr0 bits in 0xE0 and every leaf 7 bit in the mask, not just any
        // one of them.
        if ((xcr0 & 0xE0) == 0xE0 && (leaf7.ebx & 0xD0030000) == 0xD0030000) flags |= CPU_AVX512;
      }
    }
  }

  const uint32_t max_ext = src.cpuid(src.context, 0x80000000).eax;
  if (max_ext >= 0x80000001) {
    const CpuidRegs ext1 = src.cpuid(src.context, 0x80000001);
    if (bit(ext1.ecx, 5)) flags |= CPU_LZCNT;
    if (bit(ext1.ecx, 6)) {  // SSE4a
      flags |= CPU_SSE2_FAST;
      // The family here comes from the extended leaf's eax, not from leaf 1.
      const uint32_t family = family_of(ext1.eax);
      if (family == 0x14) {
        flags &= ~CPU_SSE2_FAST;
        flags |= CPU_SSE2_SLOW | CPU_SLOW_PALIGNR;
      }
      if (family == 0x16) flags |= CPU_SLOW_PSHUFB;
    }
    // XOP and FMA4 depend on the AVX flag set above, so they stay off when the register-state
    // check failed.
    if (flags & CPU_AVX) {
      if (bit(ext1.ecx, 11)) flags |= CPU_XOP;
      if (bit(ext1.ecx, 16)) flags |= CPU_FMA4;
    }
    if (amd) {
      if (bit(ext1.edx, 22)) flags |= CPU_MMX2;
      // On AMD, SSE2 that was not marked fast is marked slow.
      if ((flags & CPU_SSE2) && !(flags & CPU_SSE2_FAST)) flags |= CPU_SSE2_SLOW;
    }
  }

  if (intel) {
    const uint32_t eax = src.cpuid(src.context, 1).eax;
    const uint32_t model = model_of(eax);
    if (family_of(eax) == 6) {
      // Because of the else-if order, models 9, 13 and 14 lose SSE2 and SSE3 and get no further
      // flags.
      if (model == 9 || model == 13 || model == 14)
        flags &= ~(CPU_SSE2 | CPU_SSE3);
      else if (model == 28)
        flags |= CPU_SLOW_ATOM | CPU_SLOW_PSHUFB;
      else if ((flags & CPU_SSSE3) && !(flags & CPU_SSE41) && model < 23)
        flags |= CPU_SLOW_SHUFFLE;
    }
  }

  // Every nonzero result carries CPU_UNALIGNED_STACK; this early return skips the cache line
  // search and leaves both cache flags clear.
  if ((!intel && !cyrix) || (flags & CPU_SSE42)) return flags | CPU_UNALIGNED_STACK;

  // Leaf 1 gives the line size in 8-byte units, so a field of 8 gives 64; a zero field falls
  // through to the extended leaf, then to the leaf 2 descriptors.
  uint32_t line = ((leaf1.ebx >> 8) & 0xFF) * 8;
  if (line == 0 && max_ext >= 0x80000006) line = src.cpuid(src.context, 0x80000006).ecx & 0xFF;
  if (line == 0 && max_leaf >= 2) line = cache_line_from_descriptors(src);

  flags |= CPU_UNALIGNED_STACK;
  // Any other size, such as 128, sets neither cache flag.
  if (line == 32) flags |= CPU_CACHE32;
  if (line == 64) flags |= CPU_CACHE64;
  return flags;
}

uint32_t oriel_cpu_detect() { return cpu_detect_flags(kProcessorRegisters); }

}  // namespace oriel_ns
