// AVX2 averaging of any width and height: 32 columns per step, the rest of
// a row as the SSE2 kernel does it. The fixed sizes keep the SSE2 kernels.
#include <immintrin.h>

#include "x86/mc_avg_ops.h"
#include "x86/mc_kernels.h"

namespace oriel_ns {

void avg_wxh_avx2(uint8_t *dst, int dst_stride, const uint8_t *a, int a_stride, const uint8_t *b, int b_stride,
                  int width, int height) {
  for (int y = 0; y < height; y++, dst += dst_stride, a += a_stride, b += b_stride) {
    int x = 0;
    for (; x + 32 <= width; x += 32)
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + x),
                          _mm256_avg_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(a + x)),
                                          _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + x))));
    avg_columns_from(dst, a, b, x, width);
  }
}

}  // namespace oriel_ns
