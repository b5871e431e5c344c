// The arithmetic coder's three operations as the coder units build them,
// apart from two steps each unit supplies (Bits): the renormalisation shift
// of a range and the cut of low to its lowest bits. Internal to each unit
// that includes it, so every copy is compiled with that unit's instruction
// sets. The results equal the portable coder's, field for field.
#ifndef ORIEL_X86_CABAC_CODER_OPS_H
#define ORIEL_X86_CABAC_CODER_OPS_H

#include <cstdint>

#include "cabac.h"

namespace oriel_ns {
namespace {

// Moves the due byte out of low, holding 0xff bytes back until the carry
// into them is known.
template <typename Bits>
inline void coder_put_byte(CabacCoder *c) {
  const int bits = c->queue + 10;
  const int out = c->low >> bits;
  c->low = Bits::keep_low(c->low, bits);
  c->queue -= 8;
  if ((out & 0xff) == 0xff) {
    c->outstanding++;
    return;
  }
  const int carry = out >> 8;
  c->cur[-1] = static_cast<uint8_t>(c->cur[-1] + carry);
  for (; c->outstanding > 0; c->outstanding--) *c->cur++ = static_cast<uint8_t>(0xff + carry);
  *c->cur++ = static_cast<uint8_t>(out);
}

// The interval is split without a branch on the bin, which is as often
// mispredicted as the symbols are unlikely: a mask selects the outcome.
template <typename Bits>
inline void coder_decision(CabacCoder *c, int ctx, int bin, uint8_t *states) {
  const int s = states[ctx];
  const int lps = cabac_tables.range_lps[s >> 1][(c->range >> 6) & 3];
  const int mps_range = c->range - lps;
  const int lps_mask = -(bin ^ (s & 1));  // all ones for the less probable symbol
  const int low = c->low + (mps_range & lps_mask);
  const int range = mps_range + ((lps - mps_range) & lps_mask);
  states[ctx] = cabac_tables.transition[s][bin];
  const int shift = Bits::renorm_shift(range);
  c->low = low << shift;
  c->range = range << shift;
  c->queue += shift;
  if (c->queue >= 0) coder_put_byte<Bits>(c);
}

template <typename Bits>
inline void coder_bypass(CabacCoder *c, int bin_mask) {
  c->low = (c->low << 1) + (c->range & bin_mask);
  if (++c->queue >= 0) coder_put_byte<Bits>(c);
}

// A terminating bin 0 renormalises by at most one bit and, as the portable
// coder, leaves a due byte to the next bin.
inline void coder_terminal(CabacCoder *c) {
  c->range -= 2;
  if (c->range >= 256) return;
  c->low <<= 1;
  c->range <<= 1;
  c->queue++;
}

}  // namespace
}  // namespace oriel_ns

#endif
