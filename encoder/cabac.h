// CABAC binary arithmetic coder: the coder record, its three coding
// primitives, the bit count and the per-slice context initialisation.
#ifndef ORIEL_CABAC_H
#define ORIEL_CABAC_H

#include <cstdint>

namespace oriel_ns {

struct BitWriter;
struct PartitionTree;
struct SwapBuffer;
struct MbCache;
struct RefLists;

constexpr int kCabacContextCount = 460;
constexpr int kCabacQpCount = 52;

// Context state byte: ((63 - pStateIdx) << 1) | valMPS.
struct CabacCoder {
  int32_t low;          // interval low end, pending bits above the 10-bit working part
  int32_t range;        // 256..510 after every renormalisation
  int32_t queue;        // bits waiting in low beyond the working part, minus 8
  int32_t outstanding;  // 0xff bytes held back for a possible carry
  uint8_t *cur;         // next output byte
  uint8_t *start;       // first byte of the slice data
};

// One per frame thread.
struct CabacWriter {
  alignas(64) uint8_t states[1024];  // ctxIdx 0..459 used
  const PartitionTree *partition_tree;
  SwapBuffer *swap_buffer;
  MbCache *mb_cache;
  const RefLists *reflists;
  CabacCoder coder;
  BitWriter *writer;
};

// Portable kernels of the three coder slots. Bypass takes a mask: 0 codes
// bin 0, -1 bin 1. Terminal codes a terminating bin 0 and never outputs a byte.
void cabac_encode_decision_c(CabacCoder *coder, int ctx, int bin, uint8_t *states);
void cabac_encode_bypass_c(CabacCoder *coder, int mask);
void cabac_encode_terminal_c(CabacCoder *coder);

// Codes end_of_slice_flag 1 and writes every pending byte; the slice data
// then ends at coder->cur.
void cabac_encode_flush(CabacCoder *coder);

// Moves one byte out of low when queue has reached 0, holding 0xff bytes
// back until the carry into them is known.
void cabac_put_byte(CabacCoder *coder);

// Coder reset, slice data starting at the bit writer's write position.
void cabac_writer_init(CabacWriter *writer);
void cabac_coder_reset(CabacCoder *coder);

// Bytes one macroblock can need at most: every context bin renormalises by
// at most 6 bits, and 384 levels of 16 bits with their maps and prefixes
// stay below 6.1 KB; headers and vector differences add less than 1 KB.
constexpr int kCabacMbWorstBytes = 8192;
// Grows the bit writer's buffer when fewer than `bytes` bytes, plus the
// held-back bytes and the final flush, remain after the coder's cursor.
void cabac_writer_ensure_room(CabacWriter *writer, int bytes);

// Bits produced since the slice data began (-9 right after a reset).
int cabac_bits_written(const CabacCoder *coder);

// Fills the process-wide initial states once per process; thread-safe.
void cabac_context_tables_init();
// Copies the 460 initial states of the slice's model at the slice QP.
void cabac_context_load(uint8_t *states, int slice_type, int slice_qp, int cabac_init_idc);

// The coder's tables in the packed state layout.
struct CabacTables {
  uint8_t range_lps[64][4];    // [63 - pStateIdx][(range >> 6) & 3]
  uint8_t transition[128][2];  // [state byte][bin]
  uint8_t renorm_shift[64];    // [range >> 3]
};
extern const CabacTables cabac_tables;

}  // namespace oriel_ns

#endif
