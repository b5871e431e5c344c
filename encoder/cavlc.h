// CAVLC slice data: the macroblock layer of I and P slices and its residual
// blocks as variable-length codes through the frame thread's bit writer.
#ifndef ORIEL_CAVLC_H
#define ORIEL_CAVLC_H

#include <cstdint>

namespace oriel_ns {

struct BitWriter;
struct PartitionTree;
struct SwapBuffer;
struct MbCache;
struct RefLists;

// One per frame thread.
struct CavlcWriter {
  int32_t slice_type;
  const PartitionTree *partition_tree;
  SwapBuffer *swap_buffer;  // levels of the decided candidate
  MbCache *mb_cache;
  const RefLists *reflists;  // number of active list-0 references
  BitWriter *writer;
  int32_t skip_run;  // skipped macroblocks not yet written
};

// Residual block categories.
enum CavlcCategory { kCavlcLumaDc, kCavlcLumaAc, kCavlcLuma4x4, kCavlcChromaDc, kCavlcChromaAc };

// Builds the shared run_before table once per process; needs the DSP table.
void cavlc_init_level_tables();

// One residual block of a plane (0 Y, 1 Cb, 2 Cr) whose 2-bit code sits at
// bit `pos` of the plane's nonzero mask (22 for DC blocks); levels in scan
// order. Updates the block's code and coefficient count for later blocks.
void cavlc_write_block(CavlcWriter *w, int category, int plane, int pos, const int16_t *levels);
// The block's codes with coeff_token table t (0..3 by nC, 4 chroma DC);
// returns TotalCoeff.
int cavlc_write_residual(BitWriter *bw, int category, int table, const int16_t *levels);
// A level outside -64..63 at the given suffixLength; returns the next one.
int cavlc_write_level_escape(BitWriter *bw, int suffix_length, int level);

// The macroblock layer of the current coded macroblock; slice_type 0 P,
// 2 I (B writes no header).
void cavlc_write_mb(CavlcWriter *w, int slice_type, int transform_8x8_mode);
void cavlc_write_intra_header(CavlcWriter *w, int type_offset, int transform_8x8_mode);
void cavlc_write_p_header(CavlcWriter *w, int transform_8x8_mode);
void cavlc_write_qp_delta(CavlcWriter *w);

// Skip runs: a skipped macroblock only counts; a coded one in a P slice is
// preceded by the run so far, and the slice end writes what is left.
void cavlc_reset_skip_run(CavlcWriter *w);
void cavlc_write_skip_run(CavlcWriter *w);

}  // namespace oriel_ns

#endif
