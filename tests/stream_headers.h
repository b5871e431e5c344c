// Test encoders' stream start: the SPS and PPS filled from the parameter
// record, written as NAL units at the front of the stream.
#ifndef ORIEL_TESTS_STREAM_HEADERS_H
#define ORIEL_TESTS_STREAM_HEADERS_H

#include <cstdint>
#include <vector>

#include "bitwriter.h"
#include "oriel.h"
#include "param_sets.h"

inline void append_nal(std::vector<uint8_t> &stream, const NalEntry &e) {
  stream.insert(stream.end(), e.payload, e.payload + e.size);
}

inline void write_stream_headers(oriel_param *param, oriel_ns::SeqParamSet *sps, oriel_ns::PicParamSet *pps,
                                 std::vector<uint8_t> *stream) {
  using namespace oriel_ns;
  sps_fill(sps, param);
  pps_fill(pps, sps, param);
  BitWriter header;
  bitwriter_init(&header, 10240);
  NalEntry entry;
  sps_write(&header, &entry, sps);
  append_nal(*stream, entry);
  pps_write(&header, &entry, pps);
  append_nal(*stream, entry);
  bitwriter_free(&header);
}

#endif
