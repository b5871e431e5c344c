/*
 * Defines the name table declared in cpu.h, where each name pairs with a flag mask and the entry
 * with an empty name ends the table, so a reader stops there.
 */
#include "common/cpu.h"

namespace oriel_ns {

// Some names share one mask, as MMX2 with MMXEXT and SSE4.1 with SSE4.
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

}  // namespace oriel_ns
