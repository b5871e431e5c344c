// CAVLC residual blocks: coeff_token, trailing-one signs, levels,
// total_zeros and run_before, with the nC rule over the cache's counts.
#include <cstdlib>
#include <mutex>

#include "bitwriter.h"
#include "cavlc.h"
#include "cavlc_tables.h"
#include "common/dsp.h"
#include "mb_context_types.h"

namespace oriel_ns {

namespace {

// Concatenated run_before codes of a whole block by significance mask:
// (code << 5) | length. Masks with fewer than two coefficients stay 0.
uint32_t run_before_codes[1 << 16];
std::once_flag run_before_once;

// TrailingOnes by a mask of which of the first three levels exceed 1.
constexpr uint8_t kTrailingOnes[8] = {3, 0, 1, 0, 2, 0, 1, 0};
constexpr int kMaxCoefficients[5] = {16, 15, 16, 4, 15};

void put(BitWriter *bw, const VlcCode &c) { bitwriter_put_bits(bw, c.length, c.code); }

// The codes run from the highest coefficient down, and what follows the
// first code is exactly the code of the mask without its highest
// coefficient (whose zerosLeft is what remains): each entry extends a
// smaller one. A mask whose zeros are used up codes nothing more.
void build_run_before_codes() {
  for (uint32_t m = 2; m < (1u << 16); m++) {
    const int count = __builtin_popcount(m);
    const int last = 31 - __builtin_clz(m);
    const int zeros_left = last + 1 - count;
    if (count < 2 || zeros_left == 0) continue;
    const uint32_t rest = m ^ (1u << last);
    const int run = last - 1 - (31 - __builtin_clz(rest));
    const VlcCode &c = cavlc_run_before[(zeros_left < 7 ? zeros_left : 7) - 1][run];
    // A whole block's codes take at most 25 bits.
    const uint32_t tail = run_before_codes[rest], tail_length = tail & 31;
    run_before_codes[m] = (uint32_t{c.code} << (tail_length + 5)) | (tail & ~31u) | (tail_length + c.length);
  }
}

}  // namespace

void cavlc_init_level_tables() { std::call_once(run_before_once, build_run_before_codes); }

int cavlc_write_level_escape(BitWriter *bw, int suffix_length, int level) {
  const int s = suffix_length;
  int level_code = level > 0 ? 2 * level - 2 : -2 * level - 1;
  if ((level_code >> s) < 15) {
    bitwriter_put_bits(bw, (level_code >> s) + s + 1, (1u << s) | (level_code & ((1 << s) - 1)));
  } else {
    level_code -= 15 << s;
    if (s == 0) level_code -= 15;
    int prefix = 15;
    while (level_code >= (1 << (prefix - 3))) {
      level_code -= 1 << (prefix - 3);
      prefix++;
    }
    bitwriter_put_bits(bw, prefix + 1, 1);
    bitwriter_put_bits(bw, prefix - 3, uint32_t(level_code));
  }
  const int next = s < 1 ? 1 : s;
  return std::abs(level) > cavlc_suffix_thresholds[next] ? next + 1 : next;
}

int cavlc_write_residual(BitWriter *bw, int category, int table, const int16_t *levels) {
  RunLevel run;
  const int total = g_dsp.coeff_level_run[category](levels, &run);
  if (total == 0) {
    put(bw, cavlc_coeff_token[table][0][0]);
    return 0;
  }
  run.levels[total] = run.levels[total + 1] = 2;  // stop the trailing-one count
  const int total_zeros = run.last + 1 - total;
  const int big = (std::abs(run.levels[0]) > 1) | (std::abs(run.levels[1]) > 1) << 1 |
                  (std::abs(run.levels[2]) > 1) << 2;
  const int ones = kTrailingOnes[big];

  put(bw, cavlc_coeff_token[table][total][ones]);
  if (ones > 0) {
    uint32_t signs = 0;
    for (int i = 0; i < ones; i++) signs = (signs << 1) | (run.levels[i] < 0);
    bitwriter_put_bits(bw, ones, signs);
  }
  int suffix_length = total > 10 && ones < 3;
  for (int i = ones; i < total; i++) {
    const int level = run.levels[i];
    // After fewer than three trailing ones the next level cannot be +-1,
    // so it is sent one step closer to zero.
    const int coded = (i == ones && ones < 3) ? level - (level > 0 ? 1 : -1) : level;
    if (level >= kCavlcTableLevelMin && level <= kCavlcTableLevelMax) {
      const LevelCode &e = cavlc_level_code[suffix_length][coded + 64];
      bitwriter_put_bits(bw, e.length, e.code);
      suffix_length = cavlc_level_code[suffix_length][level + 64].next_suffix_length;
    } else {
      suffix_length = cavlc_write_level_escape(bw, suffix_length, coded);
    }
  }
  if (category == kCavlcChromaDc) {
    if (total < 4) put(bw, cavlc_total_zeros_chroma_dc[total - 1][total_zeros]);
  } else if (total < kMaxCoefficients[category]) {
    put(bw, cavlc_total_zeros[total - 1][total_zeros]);
  }
  const uint32_t runs = run_before_codes[run.mask & 0xffff];
  if (runs & 31) bitwriter_put_bits(bw, runs & 31, runs >> 5);
  return total;
}

void cavlc_write_block(CavlcWriter *w, int category, int plane, int pos, const int16_t *levels) {
  MbCache *c = w->mb_cache;
  uint64_t &mask = c->nz_mask[plane];
  uint8_t *counts = c->nz_count_cache[plane];
  int table = 4;
  if (category != kCavlcChromaDc) {
    const int at = category == kCavlcLumaDc ? block_nz_bit_table[0] : pos;
    const bool left_absent = ((mask >> (at - 2)) & 3) == kNzAbsent;
    const bool top_absent = ((mask >> (at - 12)) & 3) == kNzAbsent;
    const int left = counts[at / 2 - 1] & 31, top = counts[at / 2 - 6] & 31;
    const int nc = left_absent ? (top_absent ? 0 : top) : top_absent ? left : (left + top + 1) >> 1;
    table = cavlc_nc_class[nc];
  }
  int total = 0;
  if (((mask >> pos) & 3) == kNzNone)
    put(w->writer, cavlc_coeff_token[table][0][0]);
  else
    total = cavlc_write_residual(w->writer, category, table, levels);
  mask = (mask & ~(uint64_t{3} << pos)) | (uint64_t(total > 0) << pos);
  counts[pos / 2] = uint8_t(total);
}

}  // namespace oriel_ns
