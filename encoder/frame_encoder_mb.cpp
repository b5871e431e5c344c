// Macroblock coding of the frame encoder: QP, load, decision, deblocking,
// write and store through the macroblock layer. CAVLC slices send every
// macroblock as I_PCM (raw samples, the source as reconstruction) until the
// CAVLC macroblock writer exists.
#include <algorithm>

#include "deblock.h"
#include "frame_encoder.h"
#include "geometry.h"
#include "mb_context.h"
#include "mb_decide.h"
#include "planes.h"
#include "tool_config.h"

namespace oriel_ns {

namespace {

// mb_type codes of I_PCM under CAVLC.
constexpr uint32_t kPcmMbTypeI = 25;
constexpr uint32_t kPcmMbTypeP = 30;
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

void code_pcm_cavlc(EncFrame *f, int32_t mb_x, int32_t mb_y) {
  uint8_t samples[kPcmBytes];
  gather_macroblock(f, mb_x, mb_y, samples);
  store_recon(f->recon, mb_x, mb_y, samples);
  bitwriter_ensure_room(f->writer, kMaxMacroblockBytes);
  write_pcm_cavlc(f, f->input->slice_type != kSliceI, samples);
}

}  // namespace

void frame_code_macroblock(EncFrame *f, int32_t mb_x, int32_t mb_y) {
  if (!f->cfg->Cabac) {
    code_pcm_cavlc(f, mb_x, mb_y);
    return;
  }
  EncMb *mb = f->mb;
  const int qp = mb_qp_decide(mb, f->recon->mb_qp, mb_x, mb_y);
  mb_load(mb, mb_x, mb_y, qp, f->line_buffer);
  mb_mode_decision(mb, qp, f->line_buffer);
  if (f->deblock) deblock_macroblock(mb->deblock, mb->neighbour_flags);
  mb_write(mb);
  mb_store_context(mb, f->line_buffer);
}

}  // namespace oriel_ns
