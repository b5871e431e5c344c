#include "nal.h"

#include <cstring>

namespace oriel_ns {

namespace {

// Start code and header byte sit before the RBSP; the first 3 bytes stay unused.
constexpr int32_t start_code_offset = 3;
constexpr int32_t rbsp_offset = 8;

int32_t whole_bytes(const BitWriter *w) { return bitwriter_bits_written(w) / 8; }

void nal_escape_payload(BitWriter *w) {
  uint8_t *p = w->nal_start + w->escape_offset;
  uint8_t *end = w->nal_start + whole_bytes(w);
  while (p + 2 < end) {
    if (p[0] != 0) {
      p += 1;
    } else if (p[1] != 0) {
      p += 2;
    } else if (p[2] <= 3) {
      memmove(p + 3, p + 2, size_t(end - (p + 2)));
      p[2] = 3;
      w->write_pos += 1;
      end += 1;
      p += 3;
    } else {
      p += 3;
    }
  }
  w->escape_offset = int32_t(p - w->nal_start);
}

void nal_unit_end(BitWriter *w, NalEntry *entry) {
  entry->size = whole_bytes(w) - start_code_offset;
  // The buffer may have grown while the slice data was written.
  entry->payload = w->nal_start + start_code_offset;
}

}  // namespace

void nal_unit_begin(BitWriter *w, int32_t nal_unit_type, int32_t nal_ref_idc, NalEntry *entry) {
  entry->nal_ref_idc = nal_ref_idc;
  entry->nal_unit_type = nal_unit_type;
  entry->size = 0;
  entry->long_start_code = 1;
  entry->payload = w->nal_start + start_code_offset;
  uint8_t *p = w->nal_start;
  p[3] = 0;
  p[4] = 0;
  p[5] = 0;
  p[6] = 1;
  p[7] = uint8_t((nal_ref_idc << 5) | nal_unit_type);
  w->escape_offset += rbsp_offset;
  w->write_pos += rbsp_offset;
}

void nal_reserve(BitWriter *w, NalEntry *entry) {
  int32_t used = whole_bytes(w);
  // One inserted byte per two payload bytes at worst.
  int32_t need = used * 3 / 2 + 64;
  if (need > w->capacity) bitwriter_grow(w, 2 * need, used);
  // Slice data may have grown the buffer since the unit began.
  entry->payload = entry->long_start_code ? w->nal_start + start_code_offset : w->nal_start;
}

void nal_copy_payload(const BitWriter *w, uint8_t *destination, int32_t count) {
  memcpy(destination, w->nal_start + start_code_offset, size_t(count));
}

void nal_finish_flushed(BitWriter *w, NalEntry *entry) {
  nal_reserve(w, entry);
  nal_escape_payload(w);
  nal_unit_end(w, entry);
}

void nal_finish_rbsp(BitWriter *w, NalEntry *entry) {
  bitwriter_trailing_bits(w);
  bitwriter_flush(w);
  nal_finish_flushed(w, entry);
}

}  // namespace oriel_ns
