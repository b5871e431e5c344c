/*
 * Builds a short stream of random macroblocks for entropy-coder tests. After a 96x64 constant-QP
 * setup and the stream headers, each picture gets an input, a reconstruction, reference lists and
 * a slice header at its own QP. RandomMacroblocks then decides skip for every macroblock, and the
 * macroblock is written through CABAC, with the caller's hooks around it, or through CAVLC. Each
 * slice becomes a NAL unit appended to the result, and per-picture references and frames are
 * released before the next picture.
 */
#include "entropy_random_stream.h"

#include <memory>

#include "bitwriter.h"
#include "cavlc.h"
#include "common/dsp.h"
#include "frame.h"
#include "geometry.h"
#include "mb_syntax_cabac.h"
#include "param_sets.h"
#include "random_macroblocks.h"
#include "slice.h"
#include "stream_headers.h"
#include "tool_config.h"

namespace oriel_ns {
namespace {

// Six columns by four rows of 16x16 macroblocks.
constexpr int kWidth = 96, kHeight = 64;

}  // namespace

StreamResult encode_random(uint32_t seed, int frames, Entropy entropy, const MacroblockHooks &hooks) {
  oriel_param *param = oriel_param_alloc();
  oriel_param_default(param);
  param->width = kWidth;
  param->height = kHeight;
  param->rc_method = ORIEL_RC_CQP;
  param->qp = 26;
  param->aq_mode = 0;
  param->cfg->Mbtree = 0;
  param->cfg->Cabac = entropy.cabac;
  param->cfg->CabacInitIdc = entropy.cabac_init_idc;
  param->cfg->Transform8x8 = 1;
  param->cfg->Deblock = 0;
  param->cfg->FastPath8x8 = 0;
  if (param->cfg->LevelIdc < 0) param->cfg->LevelIdc = 30;
  // Every table is built before the headers or any macroblock are written.
  dsp_table_build_once(param);
  cabac_context_tables_init();
  cavlc_init_level_tables();

  StreamResult result;
  SeqParamSet sps;
  PicParamSet pps;
  write_stream_headers(param, &sps, &pps, &result.stream);
  BitWriter slice_writer;
  bitwriter_init(&slice_writer, 256);
  NalEntry entry;

  EncSizeAndPos geometry(kWidth, kHeight, kWidth / 2, kHeight / 2);
  PartitionTree tree;
  RefListManager manager(param, &sps);
  std::vector<ComFdec *> recons;
  std::vector<uint8_t> flat[3];
  EncMb mb{};
  mb_ctx_create(&mb, param, &tree, &geometry, &pps, nullptr);
  LineBuffer lb{};
  line_buffer_create(&lb, geometry.mb_width, geometry.mb_height);
  auto cabac = std::make_unique<CabacWriter>();
  CavlcWriter cavlc{};
  SliceContext slice{};
  slice.sps = &sps;
  slice.pps = &pps;

  for (int k = 0; k < frames; k++) {
    InputFrame *input = input_frame_create(param, &geometry);
    for (int p = 0; p < 3; p++) {
      // Planes are flat 128 with stride equal to width; flat outlives each input that points into
      // it.
      flat[p].assign(static_cast<size_t>(geometry.plane_width[p] * geometry.plane_height[p]), 128);
      input->view[p]->data = flat[p].data();
      input->view[p]->stride = geometry.plane_width[p];
    }
    // Picture 0 is an IDR (NAL type 5, ref idc 3); later ones are referenced P slices (type 1, idc
    // 2), with POC rising by 2.
    const bool idr = k == 0;
    input->index = k;
    input->poc = 2 * k;
    input->slice_type = idr ? kSliceI : kSliceP;
    input->nal_unit_type = idr ? 5 : 1;
    input->nal_ref_idc = idr ? 3 : 2;
    input->keyframe = idr;
    input->frame_num = k;
    input->ref_count_since_idr = k;
    // Initial context states depend on the slice QP: spread it over the range.
    const int slice_qp = static_cast<int>((seed * 17 + static_cast<uint32_t>(k) * 13) % 52);
    ComFdec *recon = recon_frame_create(param, &geometry);
    recons.push_back(recon);
    reflist_take_frame(&manager, input, recon);
    reflist_build(&manager, input);
    RefLists lists = manager.lists;
    slice_recon_start(recon, input, &lists, param, &geometry);
    recon->mb_qp = static_cast<float>(slice_qp);
    slice_context_fill(&slice, param, input, recon, FrameQpStart{slice_qp, false, 0.0f});
    slice_header_write(&slice_writer, &entry, &slice, param, input, &lists);

    *cabac = CabacWriter{};
    // The reset above clears every field, so the tree, swap buffer, cache, lists and bit writer
    // are attached again before slice init.
    cabac->partition_tree = &tree;
    cabac->swap_buffer = mb.swap;
    cabac->mb_cache = mb.cache;
    cabac->reflists = &lists;
    cabac->writer = &slice_writer;
    cabac_slice_init(cabac.get(), &slice, &slice_writer);
    cavlc = CavlcWriter{slice.slice_type, &tree, mb.swap, mb.cache, &lists, &slice_writer, 0};
    mb_ctx_frame_start(&mb, input, recon, &slice, &lists);
    RandomMacroblocks random(&mb, &lists, seed * 31 + static_cast<uint32_t>(k));

    for (int i = 0; i < geometry.mb_count; i++) {
      mb_load(&mb, geometry.mb_x[i], geometry.mb_y[i], slice_qp, &lb);
      const bool skip = random.decide(slice.slice_type);
      if (entropy.cabac) {
        if (hooks.before) hooks.before(mb, *cabac, slice.slice_type, skip);
        // Counting starts after the before hook, so the bits cover the skip flag and the
        // macroblock but not the terminal bin written below.
        const int before = cabac_bits_written(&cabac->coder);
        if (slice.slice_type == kSliceP) cabac_write_skip_flag(cabac.get(), mb.skip_ctx, kSliceP, skip);
        if (!skip)
          cabac_write_macroblock(cabac.get(), slice.slice_type, mb.neighbour_flags, pps.transform_8x8_mode_flag);
        if (hooks.after) hooks.after(mb, slice.slice_type, skip, cabac_bits_written(&cabac->coder) - before);
        // A terminal bin follows every macroblock except the last one of the slice.
        if (i + 1 < geometry.mb_count) g_dsp.cabac_encode_terminal(&cabac->coder);
      } else if (skip) {
        // CAVLC only counts skipped macroblocks; a coded macroblock in a P slice first writes the
        // run as ue(v) and resets it, and a run still open at the end reaches slice_nal_finish
        // through cavlc.
        cavlc.skip_run++;
      } else {
        if (slice.slice_type == kSliceP) {
          bitwriter_put_ue(&slice_writer, uint32_t(cavlc.skip_run));
          cavlc.skip_run = 0;
        }
        cavlc_write_mb(&cavlc, slice.slice_type, pps.transform_8x8_mode_flag);
      }
      mb_store_context(&mb, &lb);
    }
    slice_nal_finish(&slice_writer, &entry, entropy.cabac ? cabac.get() : nullptr, &cavlc);
    append_nal(result.stream, entry);
    result.frames++;

    // Drops the use count of each list-0 reference before the frame is handed back to the manager.
    for (int i = 0; i < lists.count[0]; i++) lists.list[0][i]->use_count--;
    reflist_frame_done(&manager, input, recon, false);
    recon->encoding = 0;
    input_frame_destroy(input);
  }

  line_buffer_destroy(&lb);
  mb_ctx_destroy(&mb);
  reflist_clear(&manager);
  // The manager is cleared before the reconstructions it was given are destroyed.
  for (ComFdec *r : recons) recon_frame_destroy(r);
  bitwriter_free(&slice_writer);
  oriel_param_free(param);
  return result;
}

}  // namespace oriel_ns
