/*
 * Writes the encoder's configuration through oriel_log. print_config first sends a header whose
 * form depends on encoder_log_level: one summary line below debug, or labelled lines with the
 * named files at debug and above. It then stops unless the parameter's own log level reaches info.
 * Past that point it reports tune, version, the rate-control target, the VBV settings when a
 * buffer runs, the QP bounds and the remaining rate and thread values. Unless brief is set, it
 * ends with the CPU capability line at info and the tool line at debug, each built as a string by
 * a helper from the kToolLabels table of member pointers.
 */
#include "config_print.h"

#include <string>

#include "common/cpu.h"
#include "log.h"
#include "ratecontrol.h"
#include "tool_config.h"
#include "tune.h"

namespace oriel_ns {

// The version digits 1.5.11 in hexadecimal.
const char kBuildIdentifier[] = "0001050b";

namespace {

// One printed tool: a label plus exactly one member pointer. int_field is used for int32_t members
// and float_field for float ones, with the other left null.
struct ToolLabel {
  const char *label;
  int32_t EncToolConfig::*int_field;
  float EncToolConfig::*float_field;
};

// Stringizes the member name and appends a colon: TOOL(Ref) becomes {"Ref:", &EncToolConfig::Ref,
// nullptr}.
#define TOOL(field) {#field ":", &EncToolConfig::field, nullptr}
#define TOOL_FLOAT(field) {#field ":", nullptr, &EncToolConfig::field}

// In print order; "RowRc:" follows them.
const ToolLabel kToolLabels[] = {
    TOOL(EarlyTerminate), TOOL(FastPskip), TOOL(FastPskip2), TOOL(RefMask), TOOL(SkipLookaheadFrac),
    TOOL(FastQpel), TOOL(ChromaMe), TOOL(SkipHpelThresh), TOOL(LookaheadCostSAD), TOOL(RefMaskP16x16),
    TOOL(SkipSub8x8), TOOL(Sub8x8Thr), TOOL(SkipIntraInterFrames), TOOL(LHCostScaleQPTh),
    TOOL(LHCostScaleCostTh1), TOOL(LHCostScaleCostTh2), TOOL(SingleP8x8Ref),
    TOOL(IntraChromaP16x16Sad), TOOL(RefSkip), TOOL(SkipPIntra4x4), TOOL(SkipPIntra8x8Th),
    TOOL_FLOAT(SkipPIntra8x8Th2), TOOL(SkipPIntra8x8Scale), TOOL(DecimateThresh), TOOL(FastLookaheadIntra),
    TOOL(P16x16FastFMERef), TOOL(PrecFastRdo), TOOL(P16x16FastRefMask), TOOL(LookaheadMeMethod),
    TOOL(SADQpel), TOOL(QpelRound), TOOL(SkipQpelCorner), TOOL(CloseIntra4x4), TOOL(SkipP8x8Mad),
    TOOL(EnableTwoRef), TOOL(EnableTwoRef2), TOOL(Close8x8Fme), TOOL(NoBitsRdo), TOOL(NoFme),
    TOOL(Intra8x8SAD), TOOL(AdaptiveRDO), TOOL(Direct8x8RDO), TOOL(ChromaWeight),
    TOOL(ChromaWeightQpThres), TOOL(DeciSkipQpThres), TOOL(CrossSearchRange16x16), TOOL(CrossSkip),
    TOOL(EnableSadx8), TOOL(EnableSadx16), TOOL(SimpleMV), TOOL(CheckDeltaMv),
    TOOL(DeltaMvForSetRange), TOOL(SkipP8x8ByLookahead), TOOL(EnableLookaheadCross),
    TOOL(EnableCrossStep2), TOOL(Mad8x8SkipThres), TOOL(CheckSub8x8Range), TOOL(Skip8x8MadThres),
    TOOL(Skip8x8MadThresHori), TOOL(SkipCross8x16Thres), TOOL(SkipCross8x16Thres2),
    TOOL(OptPskip2Screen), TOOL(OptRefMaskScreen), TOOL(OptRefMaskScreen2), TOOL(OptRefMaskThresh),
    TOOL(CrossSub8x8Offset), TOOL(SkipCross16x16Th1), TOOL(SkipCross16x16Th2), TOOL(Skip8x8MeanMad1),
    TOOL(Skip8x8MeanMad2), TOOL(Sub8x8ThrScreen), TOOL(SkipCrossSub8x8Thres), TOOL(SkipCross16x8Thres),
    TOOL(SkipConditionBaseQP), TOOL(SkipCross8x8Thres), TOOL(CrossSkip16x16),
    TOOL(CrossSkip16x16Thres), TOOL(HalfpelThreshScreen), TOOL(SkipCross8x8range),
    TOOL(OptFastPskip2Screen), TOOL(SkipCrossSub8x8Thres2), TOOL(CrossSkip8x8), TOOL(LHCrossSkip),
    TOOL(CrossDeltaMV), TOOL(SkipSub8x8MadThres), TOOL(CrossDeltaMv16x8), TOOL(CrossSkipLocalNon16x16),
    TOOL(Sub8x8Thr2), TOOL(ChromaMeSAD), TOOL(Skip8x8ThresMad), TOOL(Skip8x8ThresCost),
    TOOL(LittleCostScale), TOOL(HalfpelThreshScreen2), TOOL(ScaleBcost), TOOL(CheckSkiphme),
    TOOL(CrossLowresDeltaMV), TOOL(SkipCross8x16Range), TOOL(CrossSkip16x16Thres2), TOOL(CheckMvxMvy),
    TOOL(FracSkip168), TOOL(TrellisSkipZeroBlock), TOOL(CrossSkip16x16ByMv), TOOL(DeltaCostThr),
    TOOL(Skip8x8Thres), TOOL(DoDiaFlag), TOOL(SkipIntraInterScreen2), TOOL(SkipIntra8x8),
    TOOL(SkipIntra8x8_2), TOOL(DoDiaFlag2), TOOL(SkipIntra4x4Screen), TOOL(SkipP8x8Offset),
    TOOL(OptRefMaskScreen3), TOOL(CheckLatestMe), TOOL(CheckLatestMe2), TOOL(CheckSkipMe),
    TOOL(SkipIntra8x8_3), TOOL(OptThresh8x4Screen), TOOL(OptThresh8x4SccMad), TOOL(SkipTrans8x8),
    TOOL(SkipIntraScreen), TOOL(SkipIntraScreen2), TOOL(CrossSkip16x8), TOOL(OptSub8x8Thresh),
    TOOL(SkipRdo8x8), TOOL(Skip8x8ThresCost2), TOOL(LittleBlockSkiphme), TOOL(SkipP8x8ByIntranum),
    TOOL(SkipcsByIntra2), TOOL(SkipSub8x8ThresCost), TOOL(Skiphme16x16Scale), TOOL(OptRefMaskScreen4),
    TOOL(SkipI8x8By16x16), TOOL(OptIntraTrellis), TOOL(SkipCross8x8Thres2), TOOL(Skip8x8ThresSkipnum),
    TOOL(SkipSub8x8CostScale), TOOL(SkipTrans8x8Screen), TOOL(OptTrellisQuant), TOOL(SkipP8x8RDO),
    TOOL(OptTMVP), TOOL(OptRefMask16x16), TOOL(Skip8x8ThresCost3), TOOL(SkipcsByIntra3),
    TOOL(CrossSkip8x8_2), TOOL(FastI16x16Screen), TOOL(FastI8x8Screen), TOOL(SkipP16x8Thr),
    TOOL(CrossSkipLH), TOOL(CrossSkipLocalAll), TOOL(CheckSkipMe2), TOOL(FastTrellis),
    TOOL(FastTrellisMad), TOOL(FastTrellisMad2), TOOL(OptMeRange), TOOL(OptLHMeRange),
    TOOL(FastPskip3), TOOL(Close8x16), TOOL(SimpleRdo), TOOL(RdoNoCoeffBits), TOOL(BgdSkipThr),
    TOOL(FastLHIntraMode), TOOL(LHInterlaced), TOOL(LHLength), TOOL(LHDelay), TOOL(RowDelay),
    TOOL(Ref), TOOL(Mbtree), TOOL(MbtreeLength),
};

#undef TOOL
#undef TOOL_FLOAT

// Names the features of the flag word, leaving out those that a stronger
// listed feature implies.
std::string capability_line(uint32_t flags) {
  // Walks CpuNameTable until it reaches an entry with an empty name. Each printed name is wrapped
  // in spaces, so consecutive names end up two spaces apart.
  std::string text = "using cpu capabilities:";
  auto has = [flags](uint32_t bits) { return (flags & bits) != 0; };
  for (const CpuName *entry = CpuNameTable; entry->name[0]; entry++) {
    const std::string name = entry->name;
    // Skips a name when a stronger feature in the flags implies it: "SSE" whenever CPU_SSE2 is
    // set, and "BMI1" whenever CPU_BMI2 is set. "SSE3" is also skipped when CPU_SSSE3 is set or
    // CPU_CACHE64 is clear.
    if ((name == "SSE" && has(CPU_SSE2)) || (name == "SSE2" && has(CPU_SSE2_SLOW | CPU_SSE2_FAST)) ||
        (name == "SSE3" && (has(CPU_SSSE3) || !has(CPU_CACHE64))) || (name == "SSE4.1" && has(CPU_SSE42)) ||
        (name == "LZCNT" && has(CPU_BMI1)) || (name == "BMI1" && has(CPU_BMI2)) ||
        (name == "FMA4" && has(CPU_FMA3)))
      continue;
    const bool all_bits = (flags & entry->mask) == entry->mask;
    // Only the first of a run of entries with equal masks counts as new. The first entry is tested
    // before entry[-1] could be read.
    const bool new_mask = entry == CpuNameTable || entry->mask != entry[-1].mask;
    // These three names also print on their single named bit, even with the rest of their mask
    // missing. For example, "SSE2" appears with CPU_SSE2 set and neither CPU_SSE2_SLOW nor
    // CPU_SSE2_FAST set.
    const bool single_bit = (name == "SSE2" && has(CPU_SSE2)) || (name == "SSE4.1" && has(CPU_SSE41)) ||
                            (name == "AVX2" && has(CPU_AVX2));
    if ((all_bits && new_mask) || single_bit) text += " " + name + " ";
  }
  // With no flags at all, the line reads "using cpu capabilities: none!".
  if (flags == 0) text += " none!";
  return text + "\n";
}

// Lists every label in kToolLabels followed by its value and a space, as "Ref:3 ", then the row
// rate-control flag.
std::string tool_line(const EncToolConfig &cfg) {
  std::string text = "TOOL CFG: ";
  char value[32];
  for (const ToolLabel &tool : kToolLabels) {
    // Uses %d for integer members and %g for the float member, so 0.5 prints as "0.5" and 2.0 as
    // "2". 32 bytes hold either form.
    if (tool.int_field)
      std::snprintf(value, sizeof value, "%d", cfg.*tool.int_field);
    else
      std::snprintf(value, sizeof value, "%g", static_cast<double>(cfg.*tool.float_field));
    text += std::string(tool.label) + value + " ";
  }
  // Printed inverted: RowRc:1 when RowRcOff is 0, and RowRc:0 otherwise.
  text += std::string("RowRc:") + (cfg.RowRcOff == 0 ? "1" : "0") + " \n";
  return text;
}

}  // namespace

void print_config(const oriel_param &p, int32_t encoder_log_level, bool brief) {
  const EncToolConfig &cfg = *p.cfg;
  // Computed as a double quotient: 30000/1001 prints as 29.970 in the %0.3f fields.
  const double fps = static_cast<double>(p.fps_num) / p.fps_den;
  const char *version = oriel_version();
  const int32_t preset = preset_in_effect(p);

  // Below debug, one line is written. It is the bracketed compact form, with QP, ip ratio,
  // bitrate, rc method, time base and the importarea values, when aims_at_average_bitrate(p)
  // holds. Otherwise it is the Resolution line with tune and QP.
  if (encoder_log_level < ORIEL_LOG_DEBUG) {
    if (aims_at_average_bitrate(p))
      oriel_log(&p, ORIEL_LOG_ALWAYS,
                "[%s %s]P[%d]qp[%d]ipF[%.2lf]bit[%d]rc[%d]Res[%dx%d]fps[%0.1f]tb[%d/%d]svc[%d]"
                "importarea[%d/%d/%d/%d]\n",
                version, kBuildIdentifier, preset, p.qp, static_cast<double>(p.ipratio), p.bitrate, p.rc_method,
                p.width, p.height, fps, p.timebase_num, p.timebase_den, p.sub_layer, p.aqcost_thres, p.importarea_on,
                p.qpmin_flat, p.qpmin_cplx);
    else
      oriel_log(&p, ORIEL_LOG_ALWAYS,
                "Resolution:%dx%d %0.3fHz CSP:420 %dBits Preset:%d Tune:%s ORIEL Version:%s %s QP:%d\n", p.width,
                p.height, fps, 8, preset, p.tune, version, kBuildIdentifier, p.qp);
  } else {
    // A host that names no files (FFmpeg names none) gets no empty lines.
    if (cfg.InputYuvFile) oriel_log(&p, ORIEL_LOG_INFO, "InputYuv       File               : %s\n", cfg.InputYuvFile);
    if (cfg.BitstreamFile) oriel_log(&p, ORIEL_LOG_INFO, "Bitstream      File               : %s\n", cfg.BitstreamFile);
    if (cfg.ReconFile) oriel_log(&p, ORIEL_LOG_INFO, "Reconstruction File               : %s\n", cfg.ReconFile);
    // Bit depth is printed as the constant 8 and the colour space as 420.
    oriel_log(&p, ORIEL_LOG_INFO, "Resolution                        : %dx%d %0.3fHz\n", p.width, p.height, fps);
    oriel_log(&p, ORIEL_LOG_INFO, "TimeBase                          : %d/%d\n", p.timebase_num, p.timebase_den);
    oriel_log(&p, ORIEL_LOG_INFO, "CSP                               : 420 %dBits\n", 8);
    oriel_log(&p, ORIEL_LOG_INFO, "Total frames                      : %d frames\n", cfg.TotalFrames);
    oriel_log(&p, ORIEL_LOG_INFO, "Preset                            : %d \n", preset);
  }
  // Tests p.log_level, not encoder_log_level. With the detailed header chosen above but
  // p.log_level below info, nothing after the header is written.
  if (p.log_level < ORIEL_LOG_INFO) return;

  oriel_log(&p, ORIEL_LOG_INFO, "Tune                              : %s\n", p.tune);
  oriel_log(&p, ORIEL_LOG_INFO, "ORIEL Version                      : %s %s\n", version, kBuildIdentifier);

  // Widened to double for the %0.2f fields.
  const double qcompress = cfg.QCompress;
  // Only constant QP, the two average-bitrate methods and CRF have a line here; any other
  // rc_method prints nothing. CRF shows with no decimals.
  switch (p.rc_method) {
    case ORIEL_RC_CQP:
      oriel_log(&p, ORIEL_LOG_INFO, "CQP / qCompress                   : %d / %0.2f\n", p.qp, qcompress);
      break;
    case ORIEL_RC_ABR:
    case ORIEL_RC_ABR2:
      oriel_log(&p, ORIEL_LOG_INFO, "TargetBitrate / qCompress         : %d kbps / %0.2f\n", p.bitrate, qcompress);
      break;
    case ORIEL_RC_CRF:
      oriel_log(&p, ORIEL_LOG_INFO, "CRF / qCompress                   : %.0lf / %0.2f\n", static_cast<double>(p.crf),
                qcompress);
      break;
  }
  // The buffer that runs: none under constant QP or under CRF with only a
  // size, the bitrate's under average bitrate with no maximum rate.
  if (ratecontrol_vbv_runs(p))
    oriel_log(&p, ORIEL_LOG_INFO, "VBV/HRD buffer / max-rate / init / rate_tolerance : %d / %d / %.2lf / %.2lf\n",
              p.vbv_bufsize, ratecontrol_vbv_maxrate(p), p.vbv_init, static_cast<double>(p.rate_tolerance));

  oriel_log(&p, ORIEL_LOG_INFO, "Sub Layers                        : %d\n", p.sub_layer);
  oriel_log(&p, ORIEL_LOG_INFO, "QP min                            : %d\n", p.qpmin);
  oriel_log(&p, ORIEL_LOG_INFO, "QP max                            : %d\n", p.qpmax);
  oriel_log(&p, ORIEL_LOG_INFO, "I-QP min                          : %d\n", p.qpmin_i);
  oriel_log(&p, ORIEL_LOG_INFO, "I-QP max                          : %d\n", p.qpmax_i);
  // ipratio and aq_strength are floats, converted explicitly to double for %f.
  oriel_log(&p, ORIEL_LOG_INFO, "Ip Factor                         : %f\n", static_cast<double>(p.ipratio));
  oriel_log(&p, ORIEL_LOG_INFO, "AQ mode                           : %d\n", p.aq_mode);
  oriel_log(&p, ORIEL_LOG_INFO, "AQ strength                       : %f\n", static_cast<double>(p.aq_strength));
  oriel_log(&p, ORIEL_LOG_INFO, "HB                                : %d\n", cfg.HB);
  oriel_log(&p, ORIEL_LOG_INFO, "HB QP Adjust                      : %d\n", cfg.HBQpAdjust);
  oriel_log(&p, ORIEL_LOG_INFO, "Adapt qCompress                   : %d\n", cfg.AdaptQCompress);
  oriel_log(&p, ORIEL_LOG_INFO, "Vfr                               : %d\n", p.vfr);
  // Frame threads, then cfg.LHThreads, separated by a slash.
  oriel_log(&p, ORIEL_LOG_INFO, "Threads                           : %d/%d\n", p.frame_threads, cfg.LHThreads);
  oriel_log(&p, ORIEL_LOG_INFO, "Fine Tune                         : %d\n", p.fine_tune);
  // A brief report stops here, after the rate and QP lines.
  if (brief) return;

  // Passed as an argument, never as the format: the text is data.
  oriel_log(&p, ORIEL_LOG_INFO, "%s", capability_line(p.cpu_flags).c_str());
  // The tool line goes out at debug level, the capability line before it at info.
  oriel_log(&p, ORIEL_LOG_DEBUG, "%s", tool_line(cfg).c_str());
}

}  // namespace oriel_ns
