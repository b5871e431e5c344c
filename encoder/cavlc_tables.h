// Code tables of the CAVLC residual: coeff_token, total_zeros, run_before
// and the level codes of the common level range.
#ifndef ORIEL_CAVLC_TABLES_H
#define ORIEL_CAVLC_TABLES_H

#include <array>
#include <cstdint>

namespace oriel_ns {

struct VlcCode {
  uint8_t length, code;
};

// [table][TotalCoeff][TrailingOnes]; tables 0..3 by nC class, 4 chroma DC
// (TotalCoeff up to 4). TotalCoeff 0 sits at TrailingOnes 0.
using CoeffTokenTable = std::array<std::array<std::array<VlcCode, 4>, 17>, 5>;
extern const CoeffTokenTable cavlc_coeff_token;
extern const VlcCode cavlc_total_zeros[15][16];            // [TotalCoeff - 1][total_zeros]
extern const VlcCode cavlc_total_zeros_chroma_dc[3][4];    // [TotalCoeff - 1][total_zeros]
extern const VlcCode cavlc_run_before[7][15];              // [min(zerosLeft, 7) - 1][run_before]
extern const uint8_t cavlc_nc_class[17];                   // coeff_token table by nC 0..16

// Levels -64..63 at each suffixLength: the code, its length, and the
// suffixLength that follows a level of this magnitude.
constexpr int kCavlcTableLevelMin = -64, kCavlcTableLevelMax = 63;
struct LevelCode {
  uint16_t code;
  uint8_t length;
  uint8_t next_suffix_length;
};
using LevelCodeTable = std::array<std::array<LevelCode, 128>, 7>;  // [suffixLength][level + 64]
extern const LevelCodeTable cavlc_level_code;
// A level above the threshold of its suffixLength (at least 1) raises it.
extern const uint16_t cavlc_suffix_thresholds[7];

}  // namespace oriel_ns

#endif
