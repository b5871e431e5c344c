// The bench's own transcriptions of the formulas that several families use.
#ifndef ORIEL_TESTS_KERNEL_BENCH_REFERENCES_H
#define ORIEL_TESTS_KERNEL_BENCH_REFERENCES_H

#include <cstdint>

namespace bench {

// Sum of |coefficients| of H . D . H over each 4x4 block of the w x h
// difference, halved: the SATD of a w x h block.
int ref_satd(const uint8_t *a, int sa, const uint8_t *b, int sb, int w, int h);
int ref_sad(const uint8_t *a, int sa, const uint8_t *b, int sb, int w, int h);

}  // namespace bench

#endif
