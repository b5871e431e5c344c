// Tunes: adapt the shared tool block to a kind of content, then recompute
// its lambda tables. Run at open as the first step of the validation and,
// for the screen tune's fine-tune path, again at reconfiguration.
#ifndef ORIEL_TUNE_H
#define ORIEL_TUNE_H

#include <cstdint>

#include "oriel.h"

namespace oriel_ns {

struct ValidationScope;

// A tune: its name, the tools it sets at open, and what the rest of the
// encoder asks of it.
struct Tune {
  const char *name;
  // Adapts the tool block over the preset's and recomputes the lambda tables;
  // nullptr keeps the preset's tools untuned.
  void (*apply)(oriel_param &param, const ValidationScope &scope);
  // A camera tune: at the fastest preset without layers, the camera set's
  // one-reference tools; the reported QP follows the camera rule.
  bool camera;
  // The screen-sharing tune: fine_tune 1 codes video shown on the screen with
  // the camera tools (with one reference: a reference window of one and three
  // vector fields), and outside constant QP a new selector or preset re-tunes
  // a running encoder (tune_screen_retunes).
  bool screen;
  // The recording tune: frame threads and, below preset 10, the lookahead
  // and the screen extras; preset 12, the fast CAVLC mode.
  bool record;
};

// Every tune, the default ("zerolatency") first and the untuned "default"
// last.
constexpr int kTuneCount = 5;
extern const Tune kTunes[kTuneCount];

// The tune param.tune names; any other name runs as "default".
const Tune &tune_of(const oriel_param &param);

// Whether name is a tune: one of kTunes.
bool tune_known(const char *name);

// The tune names for a message: "a, b, ... and z".
const char *tune_names();

// Whether the screen tune codes video shown on the screen (fine_tune 1).
bool tune_screen_fine_tune(const oriel_param &param);

// Whether the screen tune's selector and preset choose its tools: outside
// constant QP, which codes the screen tools whatever they say. Open, the QP
// floors and reconfiguration read it.
bool tune_screen_retunes(const oriel_param &param);
// Where tune_screen_retunes holds, in words for a message.
const char *tune_screen_retune_rule();

// Runs the tune's tools (tune_of(param).apply). scope gives the encoder's
// picture size in macroblocks and its working record (whose tune the camera
// set's fastest-preset extras test, and which the screen tune revalidates).
void apply_tune(oriel_param &param, const ValidationScope &scope);

// The preset whose tools run: presets above the last differ in nothing from
// it (10, and under the recording tune also 12, with 11 coding as 10).
int32_t preset_in_effect(const oriel_param &param);

// The screen tune's fine-tune sequence, then the revalidation of scope.current.
void tune_screen_refine(oriel_param &param, const ValidationScope &scope);

// Every field of the zerolatency tool table takes its entry for preset column p.
void apply_zerolatency_tools(int32_t p, oriel_param &param);

void tune_tools_camera(oriel_param &param, const ValidationScope &scope);
void tune_tools_screen(oriel_param &param, const ValidationScope &scope);
void tune_tools_screen_extra(oriel_param &param, const ValidationScope &scope);
void tune_record_tools(oriel_param &param);

// Whether the tune floors the QPs of flat and detailed macroblocks: the
// screen extras, which run under the screen tune outside constant QP and
// under the recording tune below preset 10, without fine-tune 1. Elsewhere
// qpmin_flat and qpmin_cplx are never read.
bool tune_derives_important_area(const oriel_param &param);
// The important-area switch (importarea_on) the tune derives from the
// record as given: on where it floors the QPs and both floors are given
// within qpmin..qpmax, else off. apply_tune sets it; reconfiguration
// derives it again from the record it is given.
int32_t important_area_switch(const oriel_param &param);
// Where tune_derives_important_area holds, in words for a message.
const char *tune_floors_rule();

// The four lambda tables of the tool block, by QP 0..51.
void lambda_tables_init(oriel_param &param);

}  // namespace oriel_ns

#endif
