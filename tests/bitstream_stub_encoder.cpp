/*
 * Produces a test stream by driving the parameter-set, reference-list and slice-header code with a
 * minimal macroblock writer. encode writes the SPS and PPS first, so they become units 0 and 1.
 * For each picture it then fills an input descriptor, takes a reconstruction frame from a reusable
 * pool, and lets the reference list manager take the frame before building its lists. It then
 * writes the slice header and macroblocks, appends the NAL unit and dumps the reconstruction. List
 * use counts are dropped before reflist_frame_done, and a fixed random seed makes every run write
 * the same samples.
 */
#include "bitstream_stub_encoder.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>

#include "bitwriter.h"
#include "cavlc.h"
#include "frame.h"
#include "geometry.h"
#include "param_sets.h"
#include "reflist.h"
#include "slice.h"
#include "stream_headers.h"
#include "tool_config.h"

using namespace oriel_ns;

namespace stub {

namespace {

constexpr int kSliceP = 0;
constexpr int kSliceI = 2;
constexpr uint32_t kMbTypeIPcmInI = 25;
constexpr uint32_t kMbTypeIPcmInP = 30;

uint8_t *at(EncPlaneBase *plane, int x, int y) { return plane->origin + ptrdiff_t(y) * plane->stride + x; }

// Writes one I_PCM macroblock with random samples (many zeros, so that the
// slice needs emulation prevention) into the stream and the reconstruction.
void write_pcm(BitWriter *w, ComFdec *recon, int mb_x, int mb_y, bool in_p_slice, std::mt19937 &rng) {
  bitwriter_ensure_room(w, kMaxMacroblockBytes);
  bitwriter_put_ue(w, in_p_slice ? kMbTypeIPcmInP : kMbTypeIPcmInI);
  bitwriter_align_zero(w);
  for (int plane = 0; plane < 3; plane++) {
    int size = plane ? 8 : 16;
    for (int y = 0; y < size; y++) {
      for (int x = 0; x < size; x++) {
        // Two of three draws give 0, so long zero runs appear.
        uint8_t v = rng() % 3 ? 0 : uint8_t(rng());
        bitwriter_put_bits(w, 8, v);
        *at(recon->plane[plane], mb_x * size + x, mb_y * size + y) = v;
      }
    }
  }
}

// Fills a skipped macroblock by copying the co-located blocks of ref, the picture the decoder must
// also predict from.
void copy_skipped(ComFdec *recon, const ComFdec *ref, int mb_x, int mb_y) {
  for (int plane = 0; plane < 3; plane++) {
    int size = plane ? 8 : 16;
    for (int y = 0; y < size; y++)
      memcpy(at(recon->plane[plane], mb_x * size, mb_y * size + y),
             at(ref->plane[plane], mb_x * size, mb_y * size + y), size_t(size));
  }
}

// Reuses any pooled frame that is not being coded, not held in the buffer and not used by a list;
// otherwise it grows the pool. The pool owns its frames until encode returns.
ComFdec *acquire(std::vector<ComFdec *> &pool, const oriel_param *param, const EncSizeAndPos *geometry) {
  for (ComFdec *f : pool)
    if (!f->encoding && !f->in_dpb && f->use_count == 0) return f;
  pool.push_back(recon_frame_create(param, geometry));
  return pool.back();
}

}  // namespace

Result encode(oriel_param *param, const Settings &s) {
  param->width = s.width;
  param->height = s.height;
  param->rc_method = ORIEL_RC_CQP;
  param->qp = s.qp;
  param->cfg->Deblock = 0;
  // The macroblock writer emits only CAVLC syntax: ue mb_type, mb_skip_run and raw PCM bytes.
  param->cfg->Cabac = 0;
  if (param->cfg->LevelIdc < 0) param->cfg->LevelIdc = 30;

  Result result;
  SeqParamSet sps;
  PicParamSet pps;
  write_stream_headers(param, &sps, &pps, &result.stream);
  BitWriter slice_writer;
  bitwriter_init(&slice_writer, s.slice_capacity);
  NalEntry entry;

  EncSizeAndPos geometry(s.width, s.height, s.width / 2, s.height / 2);
  RefListManager manager(param, &sps);
  std::vector<ComFdec *> pool;
  FILE *dump = tmpfile();
  if (!dump) throw std::runtime_error("no temporary file");
  SliceContext slice{};
  slice.sps = &sps;
  slice.pps = &pps;

  // Decision state as the lookahead keeps it: every picture counts as a
  // reference when it is decided, so its frame_num may be wrong until taken.
  int last_idr = 0, decided_since_idr = 0, idr_toggle = 0;
  std::mt19937 rng(1234);
  for (int k = 0; k < s.frames; k++) {
    InputFrame *input = input_frame_create(param, &geometry);
    // keyint 0 gives one IDR at picture 0; keyint 5 gives IDRs at 0, 5 and 10.
    bool idr = k == 0 || (s.keyint > 0 && k % s.keyint == 0);
    if (idr) {
      // idr_pic_id alternates between successive IDRs: 0, 1, 0 for keyint 5 over 12 pictures.
      if (k > 0) idr_toggle ^= 1;
      last_idr = k;
      decided_since_idr = 0;
    }
    input->index = k;
    input->poc = 2 * (k - last_idr);
    input->slice_type = idr ? kSliceI : kSliceP;
    input->nal_unit_type = idr ? 5 : 1;
    input->nal_ref_idc = idr ? 3 : 2;
    input->keyframe = idr;
    input->frame_num = decided_since_idr;
    input->ref_count_since_idr = decided_since_idr++;
    input->idr_pic_id = idr_toggle;

    ComFdec *recon = acquire(pool, param, &geometry);
    reflist_take_frame(&manager, input, recon);
    reflist_build(&manager, input);
    RefLists lists = manager.lists;
    slice_recon_start(recon, input, &lists, param, &geometry);
    recon->mb_qp = float(s.qp);
    slice_context_fill(&slice, param, input, recon, FrameQpStart{s.qp, false, 0.0f});
    slice_header_write(&slice_writer, &entry, &slice, param, input, &lists);

    CavlcWriter cavlc{};
    cavlc.writer = &slice_writer;
    for (int i = 0; i < geometry.mb_count; i++) {
      int mb_x = geometry.mb_x[i], mb_y = geometry.mb_y[i];
      bool pcm = input->slice_type == kSliceI || (i + k) % s.pcm_period == 0;
      if (!pcm) {
        cavlc.skip_run++;
        copy_skipped(recon, lists.list[0][0], mb_x, mb_y);
        continue;
      }
      // Each coded macroblock in a P slice is preceded by the skip run before it, which then
      // restarts.
      if (input->slice_type == kSliceP) {
        bitwriter_ensure_room(&slice_writer, kMaxMacroblockBytes);
        bitwriter_put_ue(&slice_writer, uint32_t(cavlc.skip_run));
        cavlc.skip_run = 0;
      }
      write_pcm(&slice_writer, recon, mb_x, mb_y, input->slice_type == kSliceP, rng);
    }
    // Any skip run left at the end of the slice stays in cavlc for slice_nal_finish.
    slice_nal_finish(&slice_writer, &entry, nullptr, &cavlc);
    append_nal(result.stream, entry);
    recon_dump_write(dump, recon, s.width, s.height);

    // Read after reflist_take_frame and reflist_build, when layer, reference flag and frame_num
    // are settled.
    FrameRecord record{k, input->slice_type, input->nal_ref_idc, input->temporal_layer, input->frame_num, {}};
    for (int i = 0; i < lists.count[0]; i++) record.list0.push_back(lists.list[0][i]->index);
    result.frames.push_back(record);

    // Drops the use counts the lists hold, so acquire can reuse these frames once nothing else
    // needs them.
    for (int i = 0; i < lists.count[0]; i++) lists.list[0][i]->use_count--;
    reflist_frame_done(&manager, input, recon, false);
    recon->encoding = 0;
    input_frame_destroy(input);
  }

  fflush(dump);
  // The dump size is its write position after flushing.
  result.recon_dump.resize(size_t(ftell(dump)));
  rewind(dump);
  if (fread(result.recon_dump.data(), 1, result.recon_dump.size(), dump) != result.recon_dump.size())
    throw std::runtime_error("reconstruction dump unreadable");
  fclose(dump);
  for (ComFdec *f : pool) recon_frame_destroy(f);
  bitwriter_free(&slice_writer);
  return result;
}

}  // namespace stub
