#include "intra_picture_encoder.h"

#include <cstring>
#include <stdexcept>

#include "bitwriter.h"
#include "cabac.h"
#include "cavlc.h"
#include "deblock.h"
#include "frame.h"
#include "geometry.h"
#include "intra_support.h"
#include "mb_context.h"
#include "mb_decide.h"
#include "param_sets.h"
#include "reflist.h"
#include "slice.h"
#include "stream_headers.h"
#include "tool_config.h"

using namespace oriel_ns;

namespace intra_test {
namespace {


// The source stride equals the visible width w; the plane's aligned size is passed on so the copy
// can fill the encoder's larger buffer.
void fill_input(InputFrame *input, const oracle::Picture &pic) {
  for (int p = 0; p < 3; p++) {
    EncPlaneBase *plane = input->plane[p];
    const int w = pic.plane_width(p), h = pic.plane_height(p);
    plane_copy_in(plane, pic.plane[p].data(), w, w, h, plane->aligned_width, plane->aligned_height);
  }
}

// Copies row by row with the plane stride so only the visible width and height reach the returned
// picture.
oracle::Picture visible(const ComFdec *recon, int width, int height) {
  oracle::Picture pic;
  pic.width = width;
  pic.height = height;
  for (int p = 0; p < 3; p++) {
    const EncPlaneBase *plane = recon->plane[p];
    const int w = pic.plane_width(p), h = pic.plane_height(p);
    pic.plane[p].resize(size_t(w) * h);
    for (int y = 0; y < h; y++) std::memcpy(&pic.plane[p][size_t(y) * w], plane->origin + y * plane->stride, w);
  }
  return pic;
}

}  // namespace

Encoded encode_intra(oriel_param *param, const std::vector<oracle::Picture> &pictures, int qp,
                     const MacroblockObserver &observe) {
  build_portable_dsp();
  cavlc_init_level_tables();
  const int width = pictures.at(0).width, height = pictures.at(0).height;
  param->width = width;
  param->height = height;
  param->rc_method = ORIEL_RC_CQP;
  param->qp = qp;
  param->aq_mode = 0;
  param->cfg->Mbtree = 0;
  param->cfg->CopyInput = 1;
  // A negative level is replaced by 40; any other value is kept.
  if (param->cfg->LevelIdc < 0) param->cfg->LevelIdc = 40;

  Encoded out;
  SeqParamSet sps;
  PicParamSet pps;
  write_stream_headers(param, &sps, &pps, &out.stream);
  BitWriter slice_writer;
  bitwriter_init(&slice_writer, 4096);
  NalEntry entry;

  // Chroma planes are half the luma size in both directions.
  EncSizeAndPos geometry(width, height, width / 2, height / 2);
  PartitionTree tree;
  EncMb mb;
  mb_ctx_create(&mb, param, &tree, &geometry, &pps, nullptr);
  LineBuffer lb;
  line_buffer_create(&lb, geometry.mb_width, geometry.mb_height);
  // Both entropy writers share the tree, swap buffer, cache and slice writer with the macroblock
  // context; only CABAC needs per-slice initialisation below.
  CabacWriter cabac{};
  cabac.partition_tree = &tree;
  cabac.swap_buffer = mb.swap;
  cabac.mb_cache = mb.cache;
  cabac.writer = &slice_writer;
  mb.cabac = &cabac;
  CavlcWriter cavlc{kSliceI, &tree, mb.swap, mb.cache, nullptr, &slice_writer, 0};
  mb.cavlc = &cavlc;
  const bool with_cabac = param->cfg->Cabac != 0;

  RefListManager manager(param, &sps);
  SliceContext slice{};
  slice.sps = &sps;
  slice.pps = &pps;
  for (size_t k = 0; k < pictures.size(); k++) {
    InputFrame *input = input_frame_create(param, &geometry);
    fill_input(input, pictures[k]);
    input->index = static_cast<int32_t>(k);
    input->poc = 0;
    input->slice_type = kSliceI;
    input->nal_unit_type = 5;
    input->nal_ref_idc = 3;
    input->keyframe = 1;
    input->frame_num = 0;
    // Alternates 0 and 1, so consecutive IDR pictures carry different ids.
    input->idr_pic_id = static_cast<int32_t>(k & 1);
    ComFdec *recon = recon_frame_create(param, &geometry);
    reflist_take_frame(&manager, input, recon);
    reflist_build(&manager, input);
    RefLists lists = manager.lists;
    // Both writers point at this local copy, which is valid only for the current picture.
    cabac.reflists = &lists;
    cavlc.reflists = &lists;
    slice_recon_start(recon, input, &lists, param, &geometry);
    recon->mb_qp = static_cast<float>(qp);
    slice_context_fill(&slice, param, input, recon, FrameQpStart{qp, false, 0.0f});
    slice_header_write(&slice_writer, &entry, &slice, param, input, &lists);
    if (with_cabac) cabac_slice_init(&cabac, &slice, &slice_writer);

    mb_ctx_frame_start(&mb, input, recon, &slice, &lists);
    for (int i = 0; i < geometry.mb_count; i++) {
      const int mb_x = geometry.mb_x[i], mb_y = geometry.mb_y[i];
      const int mb_qp = mb_qp_decide(&mb, recon->mb_qp, mb_x, mb_y);
      mb_load(&mb, mb_x, mb_y, mb_qp, &lb);
      mb_mode_decision(&mb, mb_qp, &lb);
      // Deblocking runs after the decision and before writing, and only when the slice header
      // leaves it enabled.
      if (!slice.disable_deblocking_filter_idc) deblock_macroblock(mb.deblock, mb.neighbour_flags);
      const int bits = mb_write(&mb);
      if (observe) observe(mb, bits);
      mb_store_context(&mb, &lb);
    }
    slice_nal_finish(&slice_writer, &entry, with_cabac ? &cabac : nullptr, &cavlc);
    append_nal(out.stream, entry);
    // Taken before the reconstruction frame is destroyed below.
    out.recon.push_back(visible(recon, width, height));

    reflist_frame_done(&manager, input, recon, false);
    recon->encoding = 0;
    reflist_clear(&manager);
    recon_frame_destroy(recon);
    input_frame_destroy(input);
  }

  line_buffer_destroy(&lb);
  mb_ctx_destroy(&mb);
  bitwriter_free(&slice_writer);
  return out;
}

}  // namespace intra_test
