// NAL layer over a BitWriter: one Annex B unit at a time at the start of the
// writer's buffer, laid out as 3 unused bytes, the start code 00 00 00 01,
// the header byte and the RBSP, which is escaped once it is complete.
//
// Order of use per unit: bitwriter_reset, nal_unit_begin, RBSP, then
// nal_finish_rbsp; or, where the RBSP ends otherwise (a CABAC flush), its end
// and nal_finish_flushed.
#ifndef ORIEL_NAL_H
#define ORIEL_NAL_H

#include "bitwriter.h"
#include "oriel.h"

namespace oriel_ns {

// The entry's payload points at the start code.
void nal_unit_begin(BitWriter *w, int32_t nal_unit_type, int32_t nal_ref_idc, NalEntry *entry);
// Makes room for the worst-case escaping of the flushed RBSP.
void nal_reserve(BitWriter *w, NalEntry *entry);
// Copies `count` bytes starting at the current unit's start code.
void nal_copy_payload(const BitWriter *w, uint8_t *destination, int32_t count);

// Ends the unit of a flushed RBSP: reserves room, escapes it and sets the
// entry's size, start code included.
void nal_finish_flushed(BitWriter *w, NalEntry *entry);
// Ends the RBSP with its trailing bits and flushes it, then nal_finish_flushed.
void nal_finish_rbsp(BitWriter *w, NalEntry *entry);

}  // namespace oriel_ns

#endif
