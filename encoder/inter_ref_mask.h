// Which list-0 references a 16x16 search or an 8x8 block search visits,
// from the references and vectors of the neighbouring blocks and from what
// the lookahead found for the macroblock. Bit r set: reference r may be
// searched; 0xffff allows all.
#ifndef ORIEL_INTER_REF_MASK_H
#define ORIEL_INTER_REF_MASK_H

#include <cstdint>

#include "inter_context.h"

namespace oriel_ns {

// block: the eight-column grid entry of the partition's first 4x4 block.
uint16_t ref_mask_16x16(const EncInter *ctx, int block);
uint16_t ref_mask_8x8(const EncInter *ctx, int block);

}  // namespace oriel_ns

#endif
