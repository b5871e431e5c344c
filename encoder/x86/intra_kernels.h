// Intra kernels that a later layer's setter stores too.
#ifndef ORIEL_X86_INTRA_KERNELS_H
#define ORIEL_X86_INTRA_KERNELS_H

#include <cstdint>

namespace oriel_ns {

// SSE2 kernels that the SSE4.1 and AVX2 setters store: copies, fills and
// byte sums gain nothing from the later instructions.
void intra_pred_16x16_v_sse2(const uint8_t *edge, uint8_t *dst);
void intra_pred_16x16_dc_sse2(const uint8_t *edge, uint8_t *dst);
void intra_pred_16x16_dc_left_sse2(const uint8_t *edge, uint8_t *dst);
void intra_pred_16x16_dc_top_sse2(const uint8_t *edge, uint8_t *dst);
void intra_pred_16x16_dc_128_sse2(const uint8_t *edge, uint8_t *dst);
void intra_pred_8x8_v_sse2(const uint8_t *edge, uint8_t *dst);
void intra_pred_8x8_dc_sse2(const uint8_t *edge, uint8_t *dst);
void intra_pred_8x8_dc_left_sse2(const uint8_t *edge, uint8_t *dst);
void intra_pred_8x8_dc_top_sse2(const uint8_t *edge, uint8_t *dst);
void intra_pred_8x8_dc_128_sse2(const uint8_t *edge, uint8_t *dst);
void intra_pred_4x4_v_sse2(const uint8_t *left, const uint8_t *top, uint8_t *dst);
void intra_pred_4x4_dc_sse2(const uint8_t *left, const uint8_t *top, uint8_t *dst);
void intra_pred_4x4_dc_left_sse2(const uint8_t *left, const uint8_t *top, uint8_t *dst);
void intra_pred_4x4_dc_top_sse2(const uint8_t *left, const uint8_t *top, uint8_t *dst);
void intra_pred_4x4_dc_128_sse2(const uint8_t *left, const uint8_t *top, uint8_t *dst);
void intra_pred_8x8c_dc_sse2(const uint8_t *edge, uint8_t *dst);
void intra_pred_8x8c_v_sse2(const uint8_t *edge, uint8_t *dst);
void intra_pred_8x8c_dc_left_sse2(const uint8_t *edge, uint8_t *dst);
void intra_pred_8x8c_dc_top_sse2(const uint8_t *edge, uint8_t *dst);
void intra_pred_8x8c_dc_128_sse2(const uint8_t *edge, uint8_t *dst);
void intra_sad_x2_8x8c_sse2(const uint8_t *edge, const uint8_t *fenc, int32_t *scores);

// SSE4.1 kernels that the AVX2 setter stores: a 4x4 block or the 33-byte
// filtered edge fills no 256-bit register.
void intra_pred_4x4_h_sse4(const uint8_t *left, const uint8_t *top, uint8_t *dst);
void intra_pred_4x4_ddl_sse4(const uint8_t *left, const uint8_t *top, uint8_t *dst);
void intra_pred_4x4_ddr_sse4(const uint8_t *left, const uint8_t *top, uint8_t *dst);
void intra_pred_4x4_vr_sse4(const uint8_t *left, const uint8_t *top, uint8_t *dst);
void intra_pred_4x4_hd_sse4(const uint8_t *left, const uint8_t *top, uint8_t *dst);
void intra_pred_4x4_vl_sse4(const uint8_t *left, const uint8_t *top, uint8_t *dst);
void intra_pred_4x4_hu_sse4(const uint8_t *left, const uint8_t *top, uint8_t *dst);
void intra_8x8_filter_edge_sse4(const uint8_t *left, const uint8_t *top, int avail, int want, uint8_t *edge);

}  // namespace oriel_ns

#endif
