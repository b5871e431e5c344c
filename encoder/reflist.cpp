#include "reflist.h"

#include <algorithm>
#include <cstdlib>

#include "tool_config.h"
#include "tune.h"

namespace oriel_ns {

namespace {

constexpr int32_t kSliceP = 0;
constexpr int32_t kSliceI = 2;
constexpr int32_t kNalIdr = 5;
constexpr int32_t kFarDistance = 64;

struct LayerLimits {
  int32_t layer1_distance, layer2_distance, layer0_reuse_limit;
};

// By pattern index, with and without the eight-picture pattern.
constexpr LayerLimits kLimitsGop8[4] = {{64, 18, 11}, {64, 2, 7}, {8, 2, 5}, {8, 2, 5}};
constexpr LayerLimits kLimitsGop4[4] = {{64, 18, 11}, {64, 2, 7}, {12, 2, 6}, {10, 2, 4}};

struct LayerPattern {
  int32_t period;
  int32_t layer[8];
  int32_t flag[8];
  int32_t top;  // non-reference layer, -1 for none
};

// Indexed by the distance in pictures from the last IDR.
constexpr LayerPattern kThreeLayers = {4, {0, 2, 1, 2}, {0, 0, 0, 1}, 2};
constexpr LayerPattern kThreeLayersGop8 = {8, {0, 2, 1, 2, 1, 2, 1, 2}, {0, 0, 0, 1, 0, 1, 1, 1}, 2};
constexpr LayerPattern kTwoLayers = {2, {0, 1}, {0, 0}, 1};
constexpr LayerPattern kNoLayers = {4, {0, 2, 1, 2}, {0, 0, 0, 0}, -1};

const LayerPattern &layer_pattern(const oriel_param *p) {
  if (p->sub_layer == 2) return p->svc_gop8 ? kThreeLayersGop8 : kThreeLayers;
  if (p->sub_layer == 1) return kTwoLayers;
  return kNoLayers;
}

void remove_at(RefListManager *m, size_t i) {
  m->dpb[i]->in_dpb = 0;
  m->dpb.erase(m->dpb.begin() + ptrdiff_t(i));
}

void append(RefListManager *m, ComFdec *recon) {
  recon->in_dpb = 1;
  m->dpb.push_back(recon);
}

// Whether picture p of the buffer goes into list 0 of the input (p is older).
bool take_older(RefListManager *m, const InputFrame *in, ComFdec *p, int32_t smallest_index) {
  const oriel_param *params = m->params;
  const EncToolConfig *cfg = params->cfg;
  const int32_t distance = in->poc - p->poc;
  if (params->sub_layer != 0 && cfg->SvcMultiRef) {
    if (in->temporal_layer == 2) {
      if (distance > m->layer2_distance) return false;
      if (p->temporal_layer == 0) p->layer_ref_count++;
      return true;
    }
    if (in->layer_flag) return p->temporal_layer == 1;
    if (p->temporal_layer != 0 || distance > reflist_layer_distance(m, in)) return false;
    p->layer_ref_count++;
    return true;
  }
  if (params->sub_layer != 0) return p->temporal_layer <= in->temporal_layer;
  if (cfg->HB) {
    bool skip = cfg->EnableTwoRef && !cfg->EnableTwoRef2 && in->temporal_layer != 0 && in->frame_num > 3 &&
                p->index == smallest_index;
    if (p->temporal_layer == 0) p->layer_ref_count++;
    return !skip;
  }
  // Unreachable after open: no key sets RefSkip.
  bool skip =
      cfg->RefSkip && in->poc > 6 && in->temporal_layer == 0 && p->temporal_layer == 2 && distance > 2;
  return !skip;
}

// The decoder holds, by its sliding window, only the max_num_ref_frames most
// recent reference pictures, which frame_num counts. The layer and HB
// policies keep pictures by rules of their own, which may keep one longer:
// an I picture asked for mid-stream counts no use of the pictures before it.
bool decoder_holds(const RefListManager *m, const InputFrame *in, const ComFdec *p) {
  return in->frame_num - p->frame_num <= m->sps->max_num_ref_frames;
}

// Orders by distance in input order, keeping buffer order among equals.
void sort_by_distance(ComFdec **list, int32_t count, int32_t index) {
  std::stable_sort(list, list + count, [index](const ComFdec *a, const ComFdec *b) {
    return abs(index - a->index) < abs(index - b->index);
  });
}

}  // namespace

RefListManager::RefListManager(const oriel_param *p, const SeqParamSet *s)
    : params(p),
      sps(s),
      lists(),
      layer1_distance(0),
      layer2_distance(0),
      layer0_reuse_limit(0),
      next_frame_num(0) {
  if (p->sub_layer != 0) {
    int32_t i = std::clamp(p->cfg->SvcPatternIndex, 0, 3);
    const LayerLimits &limits = p->svc_gop8 ? kLimitsGop8[i] : kLimitsGop4[i];
    layer1_distance = limits.layer1_distance;
    layer2_distance = limits.layer2_distance;
    layer0_reuse_limit = limits.layer0_reuse_limit;
  }
}

int32_t reflist_layer_distance(const RefListManager *manager, const InputFrame *input) {
  return input->temporal_layer == 1 ? manager->layer1_distance : kFarDistance;
}

void reflist_clear(RefListManager *manager) {
  for (ComFdec *p : manager->dpb) p->in_dpb = 0;
  manager->dpb.clear();
}

void reflist_build(RefListManager *manager, const InputFrame *input) {
  RefLists &lists = manager->lists;
  lists.count[0] = lists.count[1] = 0;
  if (input->slice_type == kSliceI) {
    if (input->nal_unit_type == kNalIdr) reflist_clear(manager);
    return;
  }
  int32_t smallest = input->index;
  for (const ComFdec *p : manager->dpb) smallest = std::min(smallest, p->index);
  for (ComFdec *p : manager->dpb) {
    if (p->poc > input->poc) {
      if (lists.count[1] < RefLists::kMaxEntries) lists.list[1][lists.count[1]++] = p;
    } else if (p->poc < input->poc && take_older(manager, input, p, smallest) &&
               decoder_holds(manager, input, p)) {
      if (lists.count[0] < RefLists::kMaxEntries) lists.list[0][lists.count[0]++] = p;
    }
  }
  for (int l = 0; l < 2; l++) sort_by_distance(lists.list[l], lists.count[l], input->index);

  const EncToolConfig *cfg = manager->params->cfg;
  int32_t limit = cfg->HB ? 4 : cfg->Ref;
  // Never more than the stream declares: a decoder keeps no more references.
  limit = std::min(limit, manager->sps->max_num_ref_frames);
  lists.count[0] = std::max(0, std::min(lists.count[0], limit));
  if (cfg->HB) lists.count[1] = 0;
  for (int32_t i = 0; i < lists.count[0]; i++) lists.list[0][i]->use_count++;
}

void reflist_insert(RefListManager *manager, const InputFrame *input, ComFdec *recon) {
  const oriel_param *params = manager->params;
  if (params->sub_layer == 0) {
    append(manager, recon);
    return;
  }
  if (params->cfg->SvcMultiRef) {
    if (params->sub_layer == 2 && input->temporal_layer != 2)
      append(manager, recon);
    else
      recon->in_dpb = 0;
    return;
  }
  // Under three layers a layer-0 I picture empties it too: the next layer-0
  // picture's one reordering command counts on no older layer-0 picture.
  const bool empties = input->slice_type == kSliceP || params->sub_layer == 2;
  if (input->temporal_layer == 0 && empties && !manager->dpb.empty()) reflist_clear(manager);
  if (input->temporal_layer == params->sub_layer)
    recon->in_dpb = 0;
  else
    append(manager, recon);
}

void reflist_frame_done(RefListManager *manager, const InputFrame *input, ComFdec *recon, bool threaded) {
  if (!threaded) reflist_insert(manager, input, recon);

  const oriel_param *params = manager->params;
  const EncToolConfig *cfg = params->cfg;
  std::vector<ComFdec *> &dpb = manager->dpb;
  if (cfg->HB) {
    const int32_t keep = cfg->EnableTwoRef2 ? 2 : 3;
    if (int32_t(dpb.size()) <= keep) return;
    const int32_t reuse_limit = cfg->EnableTwoRef2 ? 5 : 9;
    if (dpb[0]->temporal_layer == 0 && dpb[0]->layer_ref_count >= reuse_limit) remove_at(manager, 0);
    int32_t budget = keep - 1;
    for (size_t i = 0; i < dpb.size();) {
      ComFdec *p = dpb[i];
      if (p->temporal_layer == 0) {
        budget--;
        i++;
      } else if ((input->poc - p->poc) / 2 > budget) {
        remove_at(manager, i);
      } else {
        i++;
      }
    }
    return;
  }
  if (params->sub_layer != 0 && cfg->SvcMultiRef) {
    if (dpb.size() <= 1) return;
    while (!dpb.empty() && dpb[0]->temporal_layer == 0 &&
           dpb[0]->layer_ref_count >= manager->layer0_reuse_limit)
      remove_at(manager, 0);
    for (size_t i = 0; i < dpb.size();) {
      if (dpb[i]->temporal_layer != 0 && input->poc - dpb[i]->poc >= 4)
        remove_at(manager, i);
      else
        i++;
    }
    return;
  }
  int32_t window = manager->sps->max_num_ref_frames;
  if (tune_screen_fine_tune(*params) && cfg->Ref == 1) window = 1;
  // A picture still listed by a frame in flight stays until a later frame.
  if (int32_t(dpb.size()) > window && dpb[0]->use_count == 0) remove_at(manager, 0);
}

void reflist_take_frame(RefListManager *manager, InputFrame *input, ComFdec *recon) {
  const oriel_param *params = manager->params;
  const LayerPattern &pattern = layer_pattern(params);
  const int32_t phase = (input->poc / 2) % pattern.period;
  input->temporal_layer = recon->temporal_layer = pattern.layer[phase];
  input->layer_flag = recon->layer_flag = pattern.flag[phase];
  if (params->sub_layer != 1) recon->layer_ref_count = 0;
  if (pattern.top >= 0 && input->temporal_layer == pattern.top) input->nal_ref_idc = 0;

  if (input->nal_unit_type == kNalIdr) manager->next_frame_num = 0;
  input->frame_num = recon->frame_num = manager->next_frame_num;
  if (input->nal_ref_idc != 0) manager->next_frame_num++;
}

}  // namespace oriel_ns
