/*
 * Arithmetic coder over the packed state byte of cabac.h: build_tables recasts the standard's LPS
 * range and transition tables into that layout at compile time, and each kernel narrows range and
 * low, renormalises by a table shift and lets cabac_put_byte release whole bytes with their carry.
 * A slice runs cabac_writer_init, then cabac_writer_ensure_room before each macroblock, then the
 * kernels, and cabac_encode_flush last.
 */
#include "cabac.h"

#include <algorithm>
#include <cstdint>

#include "bitwriter.h"

namespace oriel_ns {
namespace {

// rangeTabLPS by pStateIdx (rows) and qCodIRangeIdx (columns).
constexpr uint8_t kRangeTabLps[64][4] = {
    {128, 176, 208, 240}, {128, 167, 197, 227}, {128, 158, 187, 216}, {123, 150, 178, 205},
    {116, 142, 169, 195}, {111, 135, 160, 185}, {105, 128, 152, 175}, {100, 122, 144, 166},
    {95, 116, 137, 158},  {90, 110, 130, 150},  {85, 104, 123, 142},  {81, 99, 117, 135},
    {77, 94, 111, 128},   {73, 89, 105, 122},   {69, 85, 100, 116},   {66, 80, 95, 110},
    {62, 76, 90, 104},    {59, 72, 86, 99},     {56, 69, 81, 94},     {53, 65, 77, 89},
    {51, 62, 73, 85},     {48, 59, 69, 80},     {46, 56, 66, 76},     {43, 53, 63, 72},
    {41, 50, 59, 69},     {39, 48, 56, 65},     {37, 45, 54, 62},     {35, 43, 51, 59},
    {33, 41, 48, 56},     {32, 39, 46, 53},     {30, 37, 43, 50},     {29, 35, 41, 48},
    {27, 33, 39, 45},     {26, 31, 37, 43},     {24, 30, 35, 41},     {23, 28, 33, 39},
    {22, 27, 32, 37},     {21, 26, 30, 35},     {20, 24, 29, 33},     {19, 23, 27, 31},
    {18, 22, 26, 30},     {17, 21, 25, 28},     {16, 20, 23, 27},     {15, 19, 22, 25},
    {14, 18, 21, 24},     {14, 17, 20, 23},     {13, 16, 19, 22},     {12, 15, 18, 21},
    {12, 14, 17, 20},     {11, 14, 16, 19},     {11, 13, 15, 18},     {10, 12, 15, 17},
    {10, 12, 14, 16},     {9, 11, 13, 15},      {9, 11, 12, 14},      {8, 10, 12, 14},
    {8, 9, 11, 13},       {7, 9, 11, 12},       {7, 9, 10, 12},       {7, 8, 10, 11},
    {6, 8, 9, 11},        {6, 7, 9, 10},        {6, 7, 8, 9},         {2, 2, 2, 2},
};

// transIdxLPS by pStateIdx; transIdxMPS is min(pStateIdx + 1, 62), and 63
// (the terminating state) never moves.
constexpr uint8_t kTransIdxLps[64] = {
    0,  0,  1,  2,  2,  4,  4,  5,  6,  7,  8,  9,  9,  11, 11, 12,
    13, 13, 15, 15, 16, 16, 18, 18, 19, 19, 21, 21, 22, 22, 23, 24,
    24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30, 31, 32, 32, 33,
    33, 33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63,
};

constexpr CabacTables build_tables() {
  CabacTables t{};
  for (int k = 0; k < 64; k++)
    for (int q = 0; q < 4; q++) t.range_lps[k][q] = kRangeTabLps[63 - k][q];
  for (int s = 0; s < 128; s++) {
    int p = 63 - (s >> 1), mps = s & 1;
    for (int bin = 0; bin < 2; bin++) {
      int np = p, nmps = mps;
      // State 63 keeps itself on either bin; an LPS at pStateIdx 0 also flips valMPS.
      if (p == 63) {
        np = 63;
      } else if (bin == mps) {
        np = p < 62 ? p + 1 : 62;
      } else {
        np = kTransIdxLps[p];
        if (p == 0) nmps = 1 - mps;
      }
      t.transition[s][bin] = static_cast<uint8_t>(((63 - np) << 1) | nmps);
    }
  }
  for (int i = 0; i < 64; i++) {
    int shift = 0;
    // Counts the doublings that lift the lowest range with this range >> 3 to at least 256: range
    // 100 gives i = 12, r runs 96, 192, 384, so shift 2 and range 400. Entry 0 takes 6, which
    // lifts the smallest LPS range 6 to 384.
    for (int r = i == 0 ? 1 : i << 3; r < 256; r <<= 1) shift++;
    t.renorm_shift[i] = static_cast<uint8_t>(i == 0 ? 6 : shift);
  }
  return t;
}

}  // namespace

// Being a constant expression, it lets cabac_tables be constant-initialised before any dynamic
// initialisation reads it.
constexpr CabacTables kBuiltTables = build_tables();
const CabacTables cabac_tables = kBuiltTables;

void cabac_put_byte(CabacCoder *c) {
  if (c->queue < 0) return;
  // out is the next byte with the carry in bit 8; low keeps only the queue + 10 bits below it.
  int out = c->low >> (c->queue + 10);
  c->low &= (0x400 << c->queue) - 1;
  c->queue -= 8;
  // A later carry could still turn 0xff into 0x00, so only its count is kept.
  if ((out & 0xff) == 0xff) {
    c->outstanding++;
    return;
  }
  int carry = out >> 8;
  // The carry lands on the last byte written and turns the held-back 0xff bytes into 0x00.
  c->cur[-1] = static_cast<uint8_t>(c->cur[-1] + carry);
  for (; c->outstanding > 0; c->outstanding--) *c->cur++ = static_cast<uint8_t>(0xff + carry);
  *c->cur++ = static_cast<uint8_t>(out);
}

void cabac_encode_decision_c(CabacCoder *c, int ctx, int bin, uint8_t *states) {
  int s = states[ctx];
  int lps = cabac_tables.range_lps[s >> 1][(c->range >> 6) & 3];
  c->range -= lps;
  if (bin != (s & 1)) {
    c->low += c->range;
    c->range = lps;
  }
  states[ctx] = cabac_tables.transition[s][bin];
  // Shifts are at most 6 bits, so releasing at most one byte per bin keeps up with the output.
  int shift = cabac_tables.renorm_shift[c->range >> 3];
  c->low <<= shift;
  c->range <<= shift;
  c->queue += shift;
  cabac_put_byte(c);
}

void cabac_encode_bypass_c(CabacCoder *c, int mask) {
  // Mask -1 adds range (bin 1), mask 0 adds nothing; range itself is unchanged.
  c->low = (c->low << 1) + (c->range & mask);
  c->queue++;
  cabac_put_byte(c);
}

void cabac_encode_terminal_c(CabacCoder *c) {
  // Only range 256 or 257 drops below 256 here and shifts by 1; no byte is put, so the next kernel
  // releases it.
  c->range -= 2;
  int shift = cabac_tables.renorm_shift[c->range >> 3];
  c->low <<= shift;
  c->range <<= shift;
  c->queue += shift;
}

void cabac_encode_flush(CabacCoder *c) {
  c->low = ((c->low + c->range - 2) << 9) | 0x200;
  c->queue += 9;
  cabac_put_byte(c);
  cabac_put_byte(c);
  // queue is negative here; shifting by -queue zero-pads the last bits to a whole byte.
  c->low <<= -c->queue;
  c->queue = 0;
  cabac_put_byte(c);
  // No carry can follow, so the held-back bytes go out as 0xff.
  for (; c->outstanding > 0; c->outstanding--) *c->cur++ = 0xff;
}

void cabac_writer_init(CabacWriter *w) {
  cabac_coder_reset(&w->coder);
  w->coder.cur = w->coder.start = w->writer->write_pos;
}

void cabac_writer_ensure_room(CabacWriter *w, int bytes) {
  constexpr int kFlushBytes = 16;
  BitWriter *bw = w->writer;
  CabacCoder *c = &w->coder;
  // Offsets are taken first because bitwriter_grow may move the buffer. With capacity 4096, cur
  // 4000, 2 held back and 8192 asked, need is 12210, which beats the doubled 8192.
  const int32_t cur = static_cast<int32_t>(c->cur - bw->buffer);
  const int32_t start = static_cast<int32_t>(c->start - bw->buffer);
  const int32_t need = cur + c->outstanding + bytes + kFlushBytes;
  if (need <= bw->capacity) return;
  const int64_t doubled = std::min<int64_t>(2 * int64_t{bw->capacity}, INT32_MAX);
  bitwriter_grow(bw, static_cast<int32_t>(std::max<int64_t>(need, doubled)), cur);
  c->cur = bw->buffer + cur;
  c->start = bw->buffer + start;
}

void cabac_coder_reset(CabacCoder *c) {
  c->low = 0;
  c->range = 510;
  c->queue = -9;
  c->outstanding = 0;
}

int cabac_bits_written(const CabacCoder *c) {
  // Held-back bytes count as written; only their carry is still pending.
  return c->queue + static_cast<int>(c->cur + c->outstanding - c->start) * 8;
}

}  // namespace oriel_ns
