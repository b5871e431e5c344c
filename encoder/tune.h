// Tunes: adapt the shared tool block to a kind of content, then recompute
// its lambda tables. Run at open as the first step of the validation and,
// for the screen tune's fine-tune path, again at reconfiguration.
#ifndef ORIEL_TUNE_H
#define ORIEL_TUNE_H

#include <cstdint>

#include "oriel.h"

namespace oriel_ns {

struct ValidationScope;

// Dispatches on param.tune ("zerolatency", "meetingCamera", "meetingScreen",
// "meetingRecord"); any other name leaves the tool block alone. scope gives
// the encoder's picture size in macroblocks and its working record (whose
// tune the camera set's fastest-preset extras test, and which the screen
// tune revalidates).
void apply_tune(oriel_param &param, const ValidationScope &scope);

// Whether name is a tune: the four above, or "default", which like any
// other name leaves the preset's tools untuned.
bool tune_known(const char *name);

// The preset whose tools run: presets above the last differ in nothing from
// it (10, and under "meetingRecord" also 12, with 11 coding as 10).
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
// screen extras, which run under "meetingScreen" outside constant QP and
// under "meetingRecord" below preset 10, without fine-tune 1. Elsewhere
// qpmin_flat and qpmin_cplx are never read, and importarea_on stays as the
// caller set it.
bool tune_derives_important_area(const oriel_param &param);
// The important-area switch of the screen extras: on when both floors are
// given and lie within qpmin..qpmax.
void important_area_rule(oriel_param &param);

// The four lambda tables of the tool block, by QP 0..51.
void lambda_tables_init(oriel_param &param);

}  // namespace oriel_ns

#endif
