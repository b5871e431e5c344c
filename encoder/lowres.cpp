#include "lowres.h"

#include <cstring>

#include "encoder/common/dsp.h"
#include "encoder/frame.h"
#include "encoder/geometry.h"
#include "encoder/planes.h"
#include "encoder/tool_config.h"

namespace oriel_ns {

namespace {

constexpr int32_t kLowresBlock = 8;
constexpr int32_t kLowresPad = 24;

// Whole plane including its borders.
void plane_copy_whole(EncPlaneBase *to, const EncPlaneBase *from) {
  const int32_t rows = from->aligned_height + 2 * from->border;
  std::memcpy(to->buffer, from->buffer, static_cast<size_t>(from->stride) * rows);
}

}  // namespace

ComLowres *lowres_frame_create(const EncSizeAndPos *geometry, EncMemory *plane_owner) {
  ComLowres *lowres = new ComLowres();
  const int32_t mbs = geometry->mb_count;
  const int32_t rows = geometry->mb_height;
  lowres->reserve<float>(mbs);     // qp_offset
  lowres->reserve<float>(mbs);     // qp_offset_aq
  lowres->reserve<int32_t>(mbs);   // ac_energy
  lowres->reserve<uint16_t>(mbs);  // inv_qscale
  lowres->reserve<int32_t>(mbs);   // intra_cost
  lowres->reserve<uint16_t>(mbs);  // propagate
  for (int pair = 0; pair < 4; pair++) {
    lowres->reserve<int32_t>(rows);
    lowres->reserve<uint16_t>(mbs);
  }
  for (int list = 0; list < 2; list++) {
    lowres->reserve<MotionVector>(mbs);
    lowres->reserve<int32_t>(mbs);
  }
  lowres->reserve<MotionVector>(mbs);  // lowres_move
  lowres->commit("ComLowres");
  // Several arrays are read before this frame writes them (the weights when
  // adaptive quantisation leaves them alone): never from leftovers.
  if (lowres->base) std::memset(lowres->base, 0, static_cast<size_t>(lowres->total_size));

  lowres->qp_offset = lowres->get<float>();
  lowres->qp_offset_aq = lowres->get<float>();
  lowres->ac_energy = lowres->get<int32_t>();
  lowres->inv_qscale = lowres->get<uint16_t>();
  lowres->intra_cost = lowres->get<int32_t>();
  lowres->propagate = lowres->get<uint16_t>();
  for (int pair = 0; pair < 4; pair++) {
    lowres->row_costs[pair >> 1][pair & 1] = lowres->get<int32_t>();
    lowres->mb_costs[pair >> 1][pair & 1] = lowres->get<uint16_t>();
  }
  for (int list = 0; list < 2; list++) {
    lowres->mvs[list] = lowres->get<MotionVector>();
    lowres->mv_costs[list] = lowres->get<int32_t>();
  }
  lowres->lowres_move = lowres->get<MotionVector>();

  lowres->mb_width = geometry->mb_width;
  lowres->mb_height = geometry->mb_height;
  lowres->mb_count = mbs;
  lowres->width = kLowresBlock * geometry->mb_width;
  lowres->height = kLowresBlock * geometry->mb_height;
  for (EncPlaneBase *&plane : lowres->planes)
    plane = plane_owner ? plane_base_reserve_in(*plane_owner, lowres->width, lowres->height, kLowresBlock, kLowresPad)
                        : plane_base_create(lowres->width, lowres->height, kLowresBlock, kLowresPad);
  lowres->stride = lowres->planes[0]->stride;
  return lowres;
}

void lowres_frame_attach(ComLowres *lowres, EncMemory &plane_owner) {
  for (EncPlaneBase *plane : lowres->planes) plane_base_attach(plane, plane_owner);
}

void lowres_frame_destroy(ComLowres *lowres) {
  if (!lowres) return;
  for (EncPlaneBase *plane : lowres->planes) plane_base_destroy(plane);
  aligned_free(lowres->base);
  delete lowres;
}

void lowres_frame_build(ComLowres *lowres, InputFrame *frame, const oriel_param *param) {
  const EncToolConfig *cfg = param->cfg;
  const size_t mbs = static_cast<size_t>(lowres->mb_count);
  lowres->held = 0;
  lowres->estimated_qp = kNoQpEstimate;
  for (int i = 0; i < kLowresMaxDistance; i++)
    for (int j = 0; j < kLowresMaxDistance; j++) lowres->totals[i][j] = lowres->totals_aq[i][j] = -1;
  // Results the estimates leave out (edge macroblocks of a reduced pass) read
  // as nothing rather than as the frame's previous picture. Only the previous
  // frame is ever a reference: the second list and the other distance pairs
  // are never written and keep the zeros they were created with.
  std::memset(lowres->mvs[0], 0, sizeof(MotionVector) * mbs);
  std::memset(lowres->mv_costs[0], 0, sizeof(int32_t) * mbs);
  std::memset(lowres->mb_costs[1][0], 0, sizeof(uint16_t) * mbs);
  std::memset(lowres->propagate, 0, sizeof(uint16_t) * mbs);
  lowres->mvs[0][0].x = kLowresMvUnset;
  if (cfg->CrossLowresDeltaMV) std::memset(lowres->lowres_move, 0, sizeof(MotionVector) * mbs);

  EncPlaneBase **planes = lowres->planes;
  if (frame->plane[0]) {
    EncPlaneBase *luma = frame->plane[0];
    // The reduction reads one column and one row past the padded picture.
    plane_expand_border(luma);
    if (cfg->SkipLookaheadFrac) {
      g_dsp.lowres_downscale(luma->origin, planes[0]->origin, luma->stride, lowres->stride, lowres->width,
                             lowres->height);
      plane_expand_border(planes[0]);
    } else {
      g_dsp.lowres_downscale_hpel(luma->origin, planes[0]->origin, planes[1]->origin, planes[2]->origin,
                                  planes[3]->origin, luma->stride, lowres->stride, lowres->width, lowres->height);
      for (EncPlaneBase *plane : lowres->planes) plane_expand_border(plane);
    }
    return;
  }
  // The caller's plane has no border to read beyond the picture: only the
  // whole-sample plane is computed, the rest of it extrapolated.
  const SrcPlane *view = frame->view[0];
  const int32_t valid_width = param->width / 2, valid_rows = param->height / 2;
  g_dsp.lowres_downscale(view->data, planes[0]->origin, view->stride, lowres->stride, valid_width, valid_rows);
  plane_expand_border_partial(planes[0], view->data, view->stride, valid_width, valid_rows);
  // The half-sample planes repeat it rather than keep an earlier picture.
  if (!cfg->SkipLookaheadFrac)
    for (int i = 1; i < 4; i++) plane_copy_whole(planes[i], planes[0]);
}

}  // namespace oriel_ns
