#include "frame.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "lowres.h"
#include "tool_config.h"

namespace oriel_ns {

namespace {

// Motion vectors are two 16-bit components moved as one 32-bit word.
constexpr int32_t kMotionVectorBytes = 4;

}  // namespace

void frame_planes_init(FramePlanes *frame, const oriel_param *param, const EncSizeAndPos *geometry,
                       bool copy) {
  for (int i = 0; i < 3; i++) {
    frame->plane[i] = nullptr;
    frame->view[i] = nullptr;
  }
  const bool planes = copy || param->cfg->CopyInput;
  for (int i = 0; i < 3; i++) {
    if (planes) {
      frame->plane[i] = plane_base_reserve_in(frame->arena, geometry->plane_width[i], geometry->plane_height[i],
                                              geometry->block[i], geometry->pad[i]);
    } else {
      frame->view[i] = new SrcPlane{nullptr, geometry->block[i], geometry->pad[i] / 2, 0};
    }
  }
}

void frame_planes_attach(FramePlanes *frame) {
  for (EncPlaneBase *plane : frame->plane)
    if (plane) plane_base_attach(plane, frame->arena);
}

void frame_planes_free(FramePlanes *frame) {
  for (int i = 0; i < 3; i++) {
    plane_base_destroy(frame->plane[i]);
    delete frame->view[i];
    frame->plane[i] = nullptr;
    frame->view[i] = nullptr;
  }
  aligned_free(frame->arena.base);
  frame->arena.base = nullptr;
}

InputFrame *input_frame_create(const oriel_param *param, const EncSizeAndPos *geometry, bool with_lowres) {
  auto *frame = new InputFrame();
  // The copied picture and its lowres planes in one block: with a copy it is
  // large enough for huge pages (see recon_frame_create).
  frame_planes_init(frame, param, geometry, false);
  if (with_lowres) frame->lowres = lowres_frame_create(geometry, &frame->arena);
  frame->arena.commit("InputFrame");
  frame_planes_attach(frame);
  if (with_lowres) lowres_frame_attach(frame->lowres, frame->arena);
  return frame;
}

void input_frame_destroy(InputFrame *frame) {
  if (!frame) return;
  frame_planes_free(frame);
  delete frame;
}

int32_t frame_row_delay(const oriel_param &param) {
  const int32_t delay = param.cfg->RowDelay;
  return param.frame_threads > 1 ? std::max(delay, 1) : delay;
}

int32_t frame_ref_rows_ahead(const oriel_param &param, const InputFrame &input, int32_t mb_height) {
  const int32_t delay = frame_row_delay(param);
  const ComLowres *lowres = input.lowres;
  if (param.frame_threads < 2 || input.slice_type == kSliceI || !lowres || lowres->mvs[0][0].x == kLowresMvUnset)
    return delay;
  // Beyond the last row every row waits for the whole reference.
  const int32_t most = std::max(delay, mb_height - 1);
  // The macroblocks that chose inter, by the rows their lowres vector
  // (against the previous picture) needs.
  std::vector<int32_t> needing(static_cast<size_t>(most) + 1, 0);
  for (int32_t i = 0; i < lowres->mb_count; i++) {
    const int32_t down = lowres->mvs[0][i].y;
    if (!(lowres->mb_costs[1][0][i] & kInterListBit) || down <= 0) continue;
    // Quarter samples below the macroblock that its search reads: the
    // full-size vector, twice the lowres one, and the four samples below it
    // that the refinement reads. The window of r rows holds 64 r - 16.
    const int32_t reach = 2 * down + 16;
    needing[std::min((reach + 16 + 63) / 64, most)]++;
  }
  int32_t beyond = 0;
  for (int32_t rows = delay + 1; rows <= most; rows++) beyond += needing[rows];
  // A few stray vectors (noise, a repeated pattern) do not hold the frame back.
  const int32_t allowed = lowres->mb_count / 20;
  int32_t rows = delay;
  while (beyond > allowed && rows < most) beyond -= needing[++rows];
  return rows;
}

ComFdec *recon_frame_create(const oriel_param *param, const EncSizeAndPos *geometry) {
  auto *frame = new ComFdec();
  // The six luma and chroma planes first, in one block: large enough for
  // the allocator to back it with huge pages where it can, so that the
  // frame's first use faults in a few pages instead of a thousand.
  frame_planes_init(frame, param, geometry, true);
  for (EncPlaneBase *&plane : frame->hpel)
    plane = plane_base_reserve_in(frame->arena, geometry->plane_width[0], geometry->plane_height[0], 16, 16);
  const int32_t mb_count = geometry->mb_count, mb_height = geometry->mb_height;
  EncMemory &arena = frame->arena;
  arena.reserve((mb_count + 1) * kMotionVectorBytes);
  arena.reserve(geometry->mb_width * 32 + 160);
  arena.reserve<int32_t>(mb_height);
  arena.reserve<float>(mb_height);
  arena.reserve<float>(mb_height);
  arena.reserve<int32_t>(mb_height);
  arena.reserve<int32_t>(mb_count + 1);
  arena.reserve<uint8_t>(mb_count + 1);
  arena.reserve<uint8_t>(mb_count);
  arena.commit("ComFdec");
  frame_planes_attach(frame);
  for (EncPlaneBase *plane : frame->hpel) plane_base_attach(plane, arena);
  auto *mv_storage = arena.get<uint8_t>();
  memset(mv_storage, 0, size_t(mb_count + 1) * kMotionVectorBytes);
  frame->mv_field = reinterpret_cast<MotionVector *>(mv_storage + kMotionVectorBytes);
  frame->hpel_scratch = arena.get<int16_t>();
  frame->row_bits = arena.get<int32_t>();
  frame->row_qp = arena.get<float>();
  frame->row_qscale = arena.get<float>();
  frame->row_cost = arena.get<int32_t>();
  frame->mb_skip_sad = arena.get<int32_t>();
  frame->mb_type = arena.get<uint8_t>();
  frame->mb_priced_qp = arena.get<uint8_t>();
  frame->luma = frame->plane[0];
  return frame;
}

void recon_frame_destroy(ComFdec *frame) {
  if (!frame) return;
  for (EncPlaneBase *plane : frame->hpel) plane_base_destroy(plane);
  frame_planes_free(frame);
  delete frame;
}

void recon_dump_write(FILE *file, const ComFdec *frame, int32_t width, int32_t height) {
  const int64_t luma_size = int64_t(width) * height;
  if (fseeko(file, off_t(frame->index * (luma_size + luma_size / 2)), SEEK_SET) != 0) return;
  const EncPlaneBase *luma = frame->plane[0];
  for (int32_t y = 0; y < height; y++)
    fwrite(luma->origin + ptrdiff_t(y) * luma->stride, 1, size_t(width), file);
  if (height < 2) return;
  for (int i = 1; i < 3; i++) {
    const EncPlaneBase *chroma = frame->plane[i];
    for (int32_t y = 0; y < height / 2; y++)
      fwrite(chroma->origin + ptrdiff_t(y) * chroma->stride, 1, size_t(width / 2), file);
  }
}

}  // namespace oriel_ns
