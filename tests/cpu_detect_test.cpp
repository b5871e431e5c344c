/*
 * Drives cpu_detect_flags with fake processors built from register tables and checks the exact
 * flag set for each, then compares the live detection with the flags that /proc/cpuinfo lists.
 * FakeCpu hands its cpuid leaves, its xcr0 value and whether cpuid exists to the detector through
 * the three callbacks of a CpuRegisterSource, each given the FakeCpu as its context pointer.
 * Helpers build leaf 0 from a vendor string, leaf 1 eax from a family and model, and three
 * processor profiles. The cases copy a profile and change one field at a time, so each expected
 * set differs from its profile's by the flags that field governs.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "common/cpu.h"
#include "common/cpu_detect.h"

using namespace oriel_ns;

namespace {

// A processor described by its register values.
struct FakeCpu {
  // When false the first callback returns 0 instead of its nonzero value, and detection reports no
  // flags at all.
  bool has_cpuid = true;
  std::map<uint32_t, CpuidRegs> leaves;  // missing leaves read as zero
  // Returned for any register index the detector asks for.
  uint64_t xcr0 = 0;

  CpuRegisterSource source() {
    // The source holds this as its context, so the FakeCpu must stay alive while the source is
    // used, as it does in each detection call below.
    return {this, [](void *self) -> uint32_t { return static_cast<FakeCpu *>(self)->has_cpuid ? 0x200000 : 0; },
            [](void *self, uint32_t leaf) {
              auto &leaves = static_cast<FakeCpu *>(self)->leaves;
              auto it = leaves.find(leaf);
              return it == leaves.end() ? CpuidRegs{0, 0, 0, 0} : it->second;
            },
            [](void *self, uint32_t) { return static_cast<FakeCpu *>(self)->xcr0; }};
  }
};

CpuidRegs vendor_leaf(uint32_t max_leaf, const char *vendor) {
  // The highest basic leaf goes in eax; the twelve vendor characters fill ebx, edx and ecx in that
  // order.
  CpuidRegs r{max_leaf, 0, 0, 0};
  std::memcpy(&r.ebx, vendor, 4);
  std::memcpy(&r.edx, vendor + 4, 4);
  std::memcpy(&r.ecx, vendor + 8, 4);
  return r;
}

constexpr uint32_t bit(int n) { return 1u << n; }
// Leaf 1 eax for a family and model, with the extended fields split as the
// processor reports them.
constexpr uint32_t signature(uint32_t family, uint32_t model) {
  // Families above 0xF keep 0xF in the base field and put the rest in bits 20 and up; the model's
  // high nibble goes to bits 16 to 19. signature(6, 0x5E) is 0x506E0, and signature(0x16, 1) is
  // 0x700F10.
  const uint32_t base_family = family > 0xF ? 0xF : family;
  return (base_family << 8) | ((family - base_family) << 20) | ((model & 0xF) << 4) | ((model >> 4) << 16);
}

constexpr uint32_t kMmxSse2Edx = bit(23) | bit(25) | bit(26);
constexpr uint32_t kBase = CPU_MMX | CPU_MMX2 | CPU_SSE | CPU_SSE2;

// A current Intel desktop processor: family 6 model 0x5E, AVX2, BMI, LZCNT.
FakeCpu modern_intel() {
  FakeCpu cpu;
  cpu.leaves[0] = vendor_leaf(0xD, "GenuineIntel");
  cpu.leaves[1] = {signature(6, 0x5E), 0x00100800,
                   bit(0) | bit(9) | bit(12) | bit(19) | bit(20) | bit(27) | bit(28), kMmxSse2Edx};
  cpu.leaves[7] = {0, bit(3) | bit(5) | bit(8), 0, 0};
  cpu.leaves[0x80000000] = {0x80000008, 0, 0, 0};
  // LZCNT comes from this extended leaf: it survives the case that hides leaf 7.
  cpu.leaves[0x80000001] = {0, 0, bit(5), 0};
  // The no AVX state case lowers this to 0x3 and loses AVX, FMA3, BMI1, BMI2 and AVX2.
  cpu.xcr0 = 0x7;
  return cpu;
}

// The expected set for the modern profile unchanged; most cases are this set with flags added or
// removed.
constexpr uint32_t kModernIntelFlags = kBase | CPU_SSE3 | CPU_SSSE3 | CPU_SSE2_FAST | CPU_SSE41 | CPU_SSE42 |
                                       CPU_AVX | CPU_FMA3 | CPU_BMI1 | CPU_BMI2 | CPU_AVX2 | CPU_LZCNT |
                                       CPU_UNALIGNED_STACK;

// An older Intel processor without SSE4.2, so the cache line is looked up.
FakeCpu old_intel(uint32_t model, uint32_t leaf1_ecx) {
  FakeCpu cpu;
  cpu.leaves[0] = vendor_leaf(2, "GenuineIntel");
  cpu.leaves[1] = {signature(6, model), 0x00000800, leaf1_ecx, kMmxSse2Edx};  // 8 x 8 = 64-byte line
  cpu.leaves[0x80000000] = {0x80000004, 0, 0, 0};
  return cpu;
}

// The family is written into both leaf 1 and extended leaf 1; ext_ecx supplies the extended
// feature bits the cases vary.
FakeCpu amd(uint32_t family, uint32_t ext_ecx, uint32_t leaf1_ecx) {
  FakeCpu cpu;
  cpu.leaves[0] = vendor_leaf(0xD, "AuthenticAMD");
  cpu.leaves[1] = {signature(family, 1), 0, leaf1_ecx, kMmxSse2Edx};
  cpu.leaves[0x80000000] = {0x8000001E, 0, 0, 0};
  cpu.leaves[0x80000001] = {signature(family, 1), 0, ext_ecx, bit(22)};
  cpu.xcr0 = 0x7;
  return cpu;
}

TEST(CpuDetect, FakeProcessors) {
  struct Case {
    const char *name;
    FakeCpu cpu;
    uint32_t flags;
  };
  std::vector<Case> cases;

  // With no cpuid, a highest leaf of 0, or the MMX bit cleared, the result is 0 even though every
  // other bit remains set.
  FakeCpu c = modern_intel();
  c.has_cpuid = false;
  cases.push_back({"no cpuid instruction", c, 0});

  c = modern_intel();
  c.leaves[0].eax = 0;
  cases.push_back({"no basic leaf beyond 0", c, 0});

  c = modern_intel();
  c.leaves[1].edx &= ~bit(23);
  cases.push_back({"no MMX", c, 0});

  cases.push_back({"modern Intel", modern_intel(), kModernIntelFlags});

  c = modern_intel();
  c.leaves[1].ecx &= ~bit(27);
  // Clearing OSXSAVE drops BMI1 and BMI2 as well as the AVX family.
  cases.push_back({"no OSXSAVE", c, kModernIntelFlags & ~(CPU_AVX | CPU_FMA3 | CPU_BMI1 | CPU_BMI2 | CPU_AVX2)});

  c = modern_intel();
  c.xcr0 = 0x3;  // the system does not save the 256-bit state
  cases.push_back({"no AVX state", c, kModernIntelFlags & ~(CPU_AVX | CPU_FMA3 | CPU_BMI1 | CPU_BMI2 | CPU_AVX2)});

  c = modern_intel();
  c.leaves[0].eax = 6;
  // Leaf 7 is still in the table, but a highest leaf of 6 keeps the detector from reading it.
  cases.push_back({"no leaf 7", c, kModernIntelFlags & ~(CPU_BMI1 | CPU_BMI2 | CPU_AVX2)});

  c = modern_intel();
  c.leaves[7].ebx |= 0xD0030000;
  c.xcr0 = 0xE7;
  // AVX-512 needs both the leaf 7 bits and the extra xcr0 state; the next case has the bits
  // without the state and gets the modern set unchanged.
  cases.push_back({"AVX-512", c, kModernIntelFlags | CPU_AVX512});

  c = modern_intel();
  c.leaves[7].ebx |= 0xD0030000;  // state not saved by the system
  cases.push_back({"AVX-512 without its state", c, kModernIntelFlags});

  const uint32_t sse3_ssse3 = bit(0) | bit(9);
  cases.push_back({"Atom (model 28)", old_intel(28, sse3_ssse3),
                   kBase | CPU_SSE3 | CPU_SSSE3 | CPU_SSE2_FAST | CPU_SLOW_ATOM | CPU_SLOW_PSHUFB |
                       CPU_UNALIGNED_STACK | CPU_CACHE64});
  // Model 13 reports neither SSE2 nor SSE3 although edx carries the SSE2 bit and ecx bit 0 is set.
  cases.push_back({"Pentium M (model 13)", old_intel(13, bit(0)),
                   CPU_MMX | CPU_MMX2 | CPU_SSE | CPU_UNALIGNED_STACK | CPU_CACHE64});
  // Model 15 gains CPU_SLOW_SHUFFLE; model 23 with SSE4.1 does not.
  cases.push_back({"Core 2 (model 15)", old_intel(15, sse3_ssse3),
                   kBase | CPU_SSE3 | CPU_SSSE3 | CPU_SSE2_FAST | CPU_SLOW_SHUFFLE | CPU_UNALIGNED_STACK |
                       CPU_CACHE64});
  cases.push_back({"Penryn (model 23)", old_intel(23, sse3_ssse3 | bit(19)),
                   kBase | CPU_SSE3 | CPU_SSSE3 | CPU_SSE2_FAST | CPU_SSE41 | CPU_UNALIGNED_STACK | CPU_CACHE64});

  // Same registers with the vendor changed: this vendor still gets its cache line looked up, while
  // the next one does not.
  c = old_intel(15, sse3_ssse3);
  c.leaves[0] = vendor_leaf(2, "CyrixInstead");
  cases.push_back({"Cyrix looks up its cache line", c,
                   kBase | CPU_SSE3 | CPU_SSSE3 | CPU_SSE2_FAST | CPU_UNALIGNED_STACK | CPU_CACHE64});

  c = old_intel(15, sse3_ssse3);
  c.leaves[0] = vendor_leaf(2, "SomeOtherCPU");
  cases.push_back({"other vendors skip the cache line", c,
                   kBase | CPU_SSE3 | CPU_SSSE3 | CPU_SSE2_FAST | CPU_UNALIGNED_STACK});

  const uint32_t ssse3_only = kBase | CPU_SSE3 | CPU_SSSE3 | CPU_SSE2_FAST | CPU_SLOW_SHUFFLE | CPU_UNALIGNED_STACK;

  // With leaf 1 ebx cleared the line size no longer comes from leaf 1, so the sources set up below
  // decide CPU_CACHE64 or CPU_CACHE32.
  c = old_intel(15, sse3_ssse3);
  c.leaves[1].ebx = 0;
  c.leaves[0x80000000].eax = 0x80000006;
  c.leaves[0x80000006] = {0, 0, 0x01006040, 0};
  cases.push_back({"cache line from leaf 0x80000006", c, ssse3_only | CPU_CACHE64});

  c = old_intel(15, sse3_ssse3);
  c.leaves[1].ebx = 0;
  c.leaves[2] = {0x00000001, 0x0000432C, 0x8000002C, 0};
  cases.push_back({"descriptors: the last match decides", c, ssse3_only | CPU_CACHE32});

  c = old_intel(15, sse3_ssse3);
  c.leaves[1].ebx = 0;
  c.leaves[2] = {0x00000001, 0, 0, 0x01000043};
  cases.push_back({"descriptors: an inner zero byte counts as 64", c, ssse3_only | CPU_CACHE64});

  c = old_intel(15, sse3_ssse3);
  c.leaves[1].ebx = 0;
  c.leaves[2] = {0x00000001, 0x80000043, 0, 0x00000050};
  cases.push_back({"descriptors: none known", c, ssse3_only});

  const uint32_t amd_base = kBase | CPU_SSE3 | CPU_UNALIGNED_STACK;
  cases.push_back({"AMD K8: SSE2 is slow", amd(0xF, 0, bit(0)), amd_base | CPU_SSE2_SLOW});
  cases.push_back({"AMD family 0x14 with SSE4a", amd(0x14, bit(5) | bit(6), sse3_ssse3),
                   amd_base | CPU_SSSE3 | CPU_LZCNT | CPU_SSE2_SLOW | CPU_SLOW_PALIGNR});
  cases.push_back({"AMD family 0x16 with SSE4a", amd(0x16, bit(5) | bit(6), sse3_ssse3 | bit(19) | bit(20)),
                   amd_base | CPU_SSSE3 | CPU_SSE41 | CPU_SSE42 | CPU_LZCNT | CPU_SSE2_FAST | CPU_SLOW_PSHUFB});
  cases.push_back({"AMD family 0x15 with XOP and FMA4",
                   amd(0x15, bit(6) | bit(11) | bit(16), sse3_ssse3 | bit(27) | bit(28)),
                   amd_base | CPU_SSSE3 | CPU_SSE2_FAST | CPU_AVX | CPU_XOP | CPU_FMA4});
  cases.push_back({"XOP and FMA4 need AVX", amd(0x15, bit(6) | bit(11) | bit(16), sse3_ssse3),
                   amd_base | CPU_SSSE3 | CPU_SSE2_FAST});

  // On failure detection runs again only to print the flags in hex.
  for (Case &cs : cases) {
    EXPECT_EQ(cpu_detect_flags(cs.cpu.source()), cs.flags)
        << cs.name << std::hex << ": got 0x" << cpu_detect_flags(cs.cpu.source()) << ", want 0x" << cs.flags;
  }
}

// Only the first flags line counts; a missing file or no flags line gives an empty set, which
// skips the test.
std::set<std::string> proc_cpuinfo_flags() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("flags", 0) != 0) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    std::set<std::string> flags;
    for (std::string w; words >> w;) flags.insert(w);
    return flags;
  }
  return {};
}

TEST(CpuDetect, ThisMachineAgreesWithProcCpuinfo) {
  const std::set<std::string> listed = proc_cpuinfo_flags();
  if (listed.empty()) GTEST_SKIP() << "no /proc/cpuinfo";

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const uint32_t flags = oriel_cpu_detect();
  // Neither: stdout may carry the encoded stream, and the host's log level
  // governs what reaches stderr (open logs the detection).
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // Leaves 1 and 7 only: some virtual machines list a filtered set of the
  // extended-leaf features (lzcnt as "abm", sse4a) although cpuid reports them.
  const struct {
    const char *name;
    uint32_t flag;
  } pairs[] = {
      {"mmx", CPU_MMX},      {"sse", CPU_SSE},     {"sse2", CPU_SSE2}, {"pni", CPU_SSE3},
      {"ssse3", CPU_SSSE3},  {"sse4_1", CPU_SSE41}, {"sse4_2", CPU_SSE42}, {"avx", CPU_AVX},
      {"fma", CPU_FMA3},     {"bmi1", CPU_BMI1},   {"bmi2", CPU_BMI2}, {"avx2", CPU_AVX2},
  };
  // Each flag must agree both ways: listed when detected and detected when listed.
  for (const auto &p : pairs) EXPECT_EQ(listed.count(p.name) == 1, (flags & p.flag) != 0) << p.name;
  // Every nonzero expected set in the fake cases also includes this flag.
  EXPECT_TRUE(flags & CPU_UNALIGNED_STACK);
}

}  // namespace
