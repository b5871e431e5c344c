// Macroblock coding of the frame encoder until the macroblock layer takes
// over: every macroblock is sent as I_PCM (raw samples), valid in I and P
// slices under CABAC and CAVLC, and its reconstruction is the source itself.
#include <algorithm>

#include "frame_encoder.h"
#include "geometry.h"
#include "planes.h"
#include "tool_config.h"

namespace oriel_ns {

namespace {

constexpr int32_t kSliceI = 2;
// mb_type codes of I_PCM under CAVLC.
constexpr uint32_t kPcmMbTypeI = 25;
constexpr uint32_t kPcmMbTypeP = 30;
// Context indices of the bins coded before the samples under CABAC.
constexpr int kCtxSkipFlagP = 11;
constexpr int kCtxMbTypeI = 3;
constexpr int kCtxMbTypePrefixP = 14;
constexpr int kCtxMbTypeIntraInP = 17;
constexpr int kPcmBytes = 384;

// One plane's samples of the macroblock, the picture edge repeated past its end.
void gather_block(const InputFrame *input, int plane, int32_t x0, int32_t y0, int32_t size, int32_t width,
                  int32_t height, uint8_t *out) {
  const uint8_t *data;
  int32_t stride;
  if (input->plane[plane]) {
    data = input->plane[plane]->origin;
    stride = input->plane[plane]->stride;
  } else {
    data = input->view[plane]->data;
    stride = input->view[plane]->stride;
  }
  for (int32_t y = 0; y < size; y++) {
    const uint8_t *row = data + ptrdiff_t(std::min(y0 + y, height - 1)) * stride;
    for (int32_t x = 0; x < size; x++) *out++ = row[std::min(x0 + x, width - 1)];
  }
}

// Samples Y (16x16), U and V (8x8 each) in the order I_PCM sends them.
void gather_macroblock(const EncFrame *f, int32_t mb_x, int32_t mb_y, uint8_t *samples) {
  const EncSizeAndPos *g = f->geometry;
  gather_block(f->input, 0, mb_x * 16, mb_y * 16, 16, g->plane_width[0], g->plane_height[0], samples);
  for (int plane = 1; plane < 3; plane++)
    gather_block(f->input, plane, mb_x * 8, mb_y * 8, 8, g->plane_width[plane], g->plane_height[plane],
                 samples + 256 + (plane - 1) * 64);
}

void store_recon(ComFdec *recon, int32_t mb_x, int32_t mb_y, const uint8_t *samples) {
  const int sizes[3] = {16, 8, 8};
  for (int plane = 0; plane < 3; plane++) {
    const int size = sizes[plane];
    EncPlaneBase *p = recon->plane[plane];
    uint8_t *dst = p->origin + ptrdiff_t(mb_y) * size * p->stride + mb_x * size;
    for (int y = 0; y < size; y++, samples += size) std::copy(samples, samples + size, dst + ptrdiff_t(y) * p->stride);
  }
}

void write_pcm_cavlc(EncFrame *f, bool p_slice, const uint8_t *samples) {
  BitWriter *w = f->writer;
  if (p_slice) bitwriter_put_ue(w, 0);  // no skipped macroblock before this one
  bitwriter_put_ue(w, p_slice ? kPcmMbTypeP : kPcmMbTypeI);
  bitwriter_align_zero(w);
  for (int i = 0; i < kPcmBytes; i++) bitwriter_put_bits(w, 8, samples[i]);
}

void write_pcm_cabac(EncFrame *f, int32_t mb_x, int32_t mb_y, bool p_slice, bool last, const uint8_t *samples) {
  CabacWriter *cabac = f->cabac;
  CabacCoder *coder = &cabac->coder;
  // Every neighbour is an I_PCM macroblock: coded, and not I_NxN.
  const int neighbours = (mb_x > 0) + (mb_y > 0);
  if (p_slice) {
    cabac_encode_decision_c(coder, kCtxSkipFlagP + neighbours, 0, cabac->states);
    cabac_encode_decision_c(coder, kCtxMbTypePrefixP, 1, cabac->states);
    cabac_encode_decision_c(coder, kCtxMbTypeIntraInP, 1, cabac->states);
  } else {
    cabac_encode_decision_c(coder, kCtxMbTypeI + neighbours, 1, cabac->states);
  }
  // The terminating bin 1 of I_PCM ends the arithmetic code word like the
  // end of a slice; the samples follow byte-aligned and the coder restarts.
  cabac_encode_flush(coder);
  std::copy(samples, samples + kPcmBytes, coder->cur);
  coder->cur += kPcmBytes;
  cabac_coder_reset(coder);
  coder->start = coder->cur;
  if (!last) cabac_encode_terminal_c(coder);
}

}  // namespace

void frame_code_macroblock(EncFrame *f, int32_t mb_x, int32_t mb_y) {
  uint8_t samples[kPcmBytes];
  gather_macroblock(f, mb_x, mb_y, samples);
  store_recon(f->recon, mb_x, mb_y, samples);
  const bool p_slice = f->input->slice_type != kSliceI;
  BitWriter *w = f->writer;
  if (f->cfg->Cabac) {
    // The coder writes behind the writer's back: make room and rebase.
    const ptrdiff_t cur = f->cabac->coder.cur - w->buffer, start = f->cabac->coder.start - w->buffer;
    w->write_pos = f->cabac->coder.cur;
    if (bitwriter_ensure_room(w, kMaxMacroblockBytes)) {
      f->cabac->coder.cur = w->buffer + cur;
      f->cabac->coder.start = w->buffer + start;
    }
    const bool last = mb_x == f->geometry->mb_width - 1 && mb_y == f->geometry->mb_height - 1;
    write_pcm_cabac(f, mb_x, mb_y, p_slice, last, samples);
    w->write_pos = f->cabac->coder.cur;
  } else {
    bitwriter_ensure_room(w, kMaxMacroblockBytes);
    write_pcm_cavlc(f, p_slice, samples);
  }
}

}  // namespace oriel_ns
