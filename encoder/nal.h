// NAL layer over a BitWriter: one Annex B unit at a time at the start of the
// writer's buffer, laid out as 3 unused bytes, the start code 00 00 00 01,
// the header byte and the RBSP, which is escaped once it is complete.
//
// Order of use per unit: bitwriter_reset, nal_unit_begin, RBSP, trailing bits
// (or CABAC flush), bitwriter_flush, nal_reserve, nal_escape_payload,
// nal_unit_end.
#ifndef ORIEL_NAL_H
#define ORIEL_NAL_H

#include "bitwriter.h"
#include "oriel.h"

namespace oriel_ns {

// The entry's payload points at the start code.
void nal_unit_begin(BitWriter *w, int32_t nal_unit_type, int32_t nal_ref_idc, NalEntry *entry);
// Makes room for the worst-case escaping of the flushed RBSP.
void nal_reserve(BitWriter *w, NalEntry *entry);
void nal_escape_payload(BitWriter *w);
// Size of the unit, start code included.
void nal_unit_end(BitWriter *w, NalEntry *entry);
// Copies `count` bytes starting at the current unit's start code.
void nal_copy_payload(const BitWriter *w, uint8_t *destination, int32_t count);

// Runs the steps after the RBSP: trailing bits, flush, reserve, escape, end.
void nal_finish_rbsp(BitWriter *w, NalEntry *entry);

}  // namespace oriel_ns

#endif
