// oriel_param_parse: sets one parameter from a text key and value.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "option_parse.h"

#include "log.h"
#include "option_convert.h"
#include "oriel.h"
#include "param.h"
#include "tool_config.h"

using namespace oriel_ns;

namespace {

// State of one key's conversion. The references point at the staged copies that oriel_param_parse
// builds, never at the caller's record. Every converter call ORs into error, so a key that
// converts twice is refused if either conversion fails.
struct ParseContext {
  oriel_param &param;
  EncToolConfig &cfg;
  const char *value;
  bool error;

  int32_t to_int() { return string_to_int(value, &error); }
  float to_float() { return string_to_float(value, &error); }
  double to_double() { return string_to_double(value, &error); }
  // "auto" maps to 0, which the record treats as automatic for frame_threads; any other text must
  // be an integer.
  int32_t to_int_or_auto() { return std::strcmp(value, "auto") == 0 ? 0 : to_int(); }
  bool is(const char *text) const { return std::strcmp(value, text) == 0; }
};

// Two unsigned decimals "num/den", read as the C library's "%u/%u" reads
// them (leading blanks and a sign allowed), but whole: false when the text
// has not that form.
bool read_fraction(const char *text, unsigned long long &num, unsigned long long &den) {
  char *end;
  num = std::strtoull(text, &end, 10);
  if (end == text || *end != '/') return false;
  const char *second = end + 1;
  den = std::strtoull(second, &end, 10);
  // Only the denominator's start is checked here. Text after its digits, as in "30/1x", is still
  // accepted.
  return end != second;
}

void parse_frame_rate(ParseContext &c) {
  unsigned long long num, den;
  // "30000/1001" is stored as 30000 over 1001 without rounding.
  if (read_fraction(c.value, num, den)) {
    // A term beyond 32 bits, or one with a minus sign (which wraps), would
    // be stored as another rate.
    if (num > INT32_MAX || den > INT32_MAX) {
      c.error = true;
      return;
    }
    c.param.fps_num = static_cast<int32_t>(num);
    c.param.fps_den = static_cast<int32_t>(den);
    return;
  }
  // Plain text such as "29.97" becomes fps_num 29970 over fps_den 1000, rounded to the nearest
  // thousandth.
  const float fps = c.to_float();
  // The upper bound keeps fps * 1000 within int32: 2147483 * 1000 is just below INT32_MAX. Zero,
  // negative or larger values fall through and are read as an integer over 1.
  if (fps > 0 && fps <= 2147483) {
    c.param.fps_den = 1000;
    c.param.fps_num = static_cast<int32_t>(static_cast<double>(fps * 1000.0f) + 0.5);
  } else {
    c.param.fps_num = c.to_int();
    c.param.fps_den = 1;
  }
}

void parse_tune(ParseContext &c) {
  // The field holds at most ORIEL_TUNE_SIZE - 1 characters: refuse longer.
  if (std::strlen(c.value) >= ORIEL_TUNE_SIZE) {
    c.error = true;
    return;
  }
  std::strcpy(c.param.tune, c.value);
}

// One parser key: the exact name it is matched under and the function that converts
// ParseContext::value into the staged record or tool block.
struct OptionKey {
  const char *name;
  void (*apply)(ParseContext &);
};

// Compared in order; the first exact match wins.
const OptionKey kKeys[] = {
    {"wdt", [](ParseContext &c) { c.param.width = c.to_int(); }},
    {"hgt", [](ParseContext &c) { c.param.height = c.to_int(); }},
    {"frames", [](ParseContext &c) { c.cfg.TotalFrames = c.to_int(); }},
    {"qp",
     [](ParseContext &c) {
       // Giving a QP also selects constant-QP rate control. Whichever of qp, bitrate or crf is
       // parsed last decides the method.
       c.param.qp = c.to_int();
       c.param.rc_method = ORIEL_RC_CQP;
     }},
    {"keyint", [](ParseContext &c) { c.param.keyint = c.to_int(); }},
    {"log-level", [](ParseContext &c) { c.param.log_level = c.to_int(); }},
    {"log-psnr", [](ParseContext &c) { c.param.log_psnr = c.to_int(); }},
    {"deblock", [](ParseContext &c) { c.cfg.Deblock = c.to_int(); }},
    {"deblock-alpha", [](ParseContext &c) { c.cfg.DeblockAlpha = c.to_int(); }},
    {"deblock-beta", [](ParseContext &c) { c.cfg.DeblockBeta = c.to_int(); }},
    {"ref", [](ParseContext &c) { c.cfg.Ref = c.to_int(); }},
    {"hb", [](ParseContext &c) { c.cfg.HB = c.to_int(); }},
    {"trellis", [](ParseContext &c) { c.cfg.Trellis = c.to_int(); }},
    {"aq-mode", [](ParseContext &c) { c.param.aq_mode = c.to_int(); }},
    {"aq-strength", [](ParseContext &c) { c.param.aq_strength = c.to_float(); }},
    {"random-IDRInsert", [](ParseContext &c) { c.cfg.RandomIdrInsert = c.to_int(); }},
    {"qpmin", [](ParseContext &c) { c.param.qpmin = c.to_int(); }},
    {"qpmax", [](ParseContext &c) { c.param.qpmax = c.to_int(); }},
    {"qpmin-flat", [](ParseContext &c) { c.param.qpmin_flat = c.to_int(); }},
    {"qpmin-cplx", [](ParseContext &c) { c.param.qpmin_cplx = c.to_int(); }},
    {"aqcost-thres", [](ParseContext &c) { c.param.aqcost_thres = c.to_int(); }},
    {"vfr", [](ParseContext &c) { c.param.vfr = c.to_int(); }},
    {"me",
     [](ParseContext &c) {
       // Any value other than "hex" selects method 2, so a misspelt value is still accepted, with
       // only a warning.
       if (c.is("hex")) {
         c.cfg.MeMethod = 1;
       } else {
         if (!c.is("umh")) oriel_log(&c.param, ORIEL_LOG_WARNING, "me method invalid value! set to umh\n");
         c.cfg.MeMethod = 2;
       }
     }},
    {"preset",
     [](ParseContext &c) {
       // The preset is applied at once, on the staged copy, so its settings land on whatever the
       // record holds at this point in the sequence of calls.
       c.param.preset = c.to_int();
       oriel_param_apply_preset(&c.param);
     }},
    {"asm",
     [](ParseContext &c) {
       // Other values leave Asm as it was and raise no error.
       if (c.is("avx2")) c.cfg.Asm = 1;
       if (c.is("no_asm")) c.cfg.Asm = 0;
     }},
    {"tune", parse_tune},
    {"rc", [](ParseContext &c) { c.param.rc_method = c.to_int(); }},
    {"ipratio", [](ParseContext &c) { c.param.ipratio = c.to_float(); }},
    {"vbv-bufsize", [](ParseContext &c) { c.param.vbv_bufsize = c.to_int(); }},
    {"vbv-maxrate", [](ParseContext &c) { c.param.vbv_maxrate = c.to_int(); }},
    {"vbv-init", [](ParseContext &c) { c.param.vbv_init = c.to_double(); }},
    {"bitrate",
     [](ParseContext &c) {
       c.param.bitrate = c.to_int();
       // An ABR2 choice made earlier survives a later bitrate; every other method is replaced by
       // ABR.
       if (c.param.rc_method != ORIEL_RC_ABR2) c.param.rc_method = ORIEL_RC_ABR;
     }},
    {"crf",
     [](ParseContext &c) {
       c.param.crf = c.to_float();
       c.param.rc_method = ORIEL_RC_CRF;
     }},
    {"crf-max", [](ParseContext &c) { c.param.crf_max = c.to_float(); }},
    {"crf-min", [](ParseContext &c) { c.param.crf_min = c.to_float(); }},
    {"fr", parse_frame_rate},
    {"sub-layer", [](ParseContext &c) { c.param.sub_layer = c.to_int(); }},
    {"random-reconfig", [](ParseContext &) {}},
    {"range",
     [](ParseContext &c) {
       // Giving a range switches VUI on so that the range is signalled.
       c.param.vui = 1;
       c.param.range = c.to_int();
     }},
    {"vui", [](ParseContext &c) { c.param.vui = c.to_int(); }},
    {"ref-mask-p16x16", [](ParseContext &c) { c.cfg.RefMaskP16x16 = c.to_int(); }},
    {"mbtree-length", [](ParseContext &c) { c.cfg.MbtreeLength = c.to_int(); }},
    {"lookahead-length", [](ParseContext &c) { c.cfg.LHLength = c.to_int(); }},
    {"lookahead-delay", [](ParseContext &c) { c.cfg.LHDelay = c.to_int(); }},
    {"lookahead-output", [](ParseContext &c) { c.cfg.LHOutput = c.to_int(); }},
    {"mbtree", [](ParseContext &c) { c.cfg.Mbtree = c.to_int(); }},
    {"lookahead-cost-scale", [](ParseContext &c) { c.cfg.LHCostScaleQPTh = c.to_int(); }},
    {"lookahead-cost-scale-th1", [](ParseContext &c) { c.cfg.LHCostScaleCostTh1 = c.to_int(); }},
    {"lookahead-cost-scale-th2", [](ParseContext &c) { c.cfg.LHCostScaleCostTh2 = c.to_int(); }},
    {"decimate-thr", [](ParseContext &c) { c.cfg.DecimateThresh = c.to_int(); }},
    {"adaptive-qcompress", [](ParseContext &c) { c.cfg.AdaptQCompress = c.to_int(); }},
    {"intra8x8-th", [](ParseContext &c) { c.cfg.SkipPIntra8x8Th = c.to_int(); }},
    {"intra8x8-scale", [](ParseContext &c) { c.cfg.SkipPIntra8x8Scale = c.to_int(); }},
    {"opt-tmvp", [](ParseContext &c) { c.cfg.OptTMVP = c.to_int(); }},
    {"fine-tune", [](ParseContext &c) { c.param.fine_tune = c.to_int(); }},
    {"frame-threads", [](ParseContext &c) { c.param.frame_threads = c.to_int_or_auto(); }},
    {"lookahead-threads", [](ParseContext &c) { c.cfg.LHThreads = c.to_int_or_auto(); }},
    {"force-fine-tune", [](ParseContext &c) { c.cfg.ForceFineTune = c.to_int(); }},
    {"fine-tune-test", [](ParseContext &c) { c.cfg.FineTuneTest = c.to_int(); }},
    {"row-delay", [](ParseContext &c) { c.cfg.RowDelay = c.to_int(); }},
    {"svc-gop8", [](ParseContext &c) { c.param.svc_gop8 = c.to_int(); }},
    {"cross-thr", [](ParseContext &c) { c.cfg.CrossSkip = c.to_int(); }},
};

// Keys that other encoders' callers pass but that this encoder would not
// read: refused, with a warning saying why, rather than taken without effect.
struct RefusedKey {
  const char *name;
  const char *why;
};
const RefusedKey kRefusedKeys[] = {
    {"rc-peakratetol", "the rate control has no peak rate tolerance"},
};

// Compares only the prefix's length, so "no" matches "node" as well as "no-vui".
bool starts_with(const char *text, const char *prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

}  // namespace

// Built from kKeys on each call, so the list always matches the table, in its order of comparison.
std::vector<std::string> oriel_ns::option_key_names() {
  std::vector<std::string> names;
  for (const OptionKey &key : kKeys) names.push_back(key.name);
  return names;
}

extern "C" int32_t oriel_param_parse(oriel_param *param, const char *name, const char *value) {
  if (!name) return -1;
  // "--qp" and "qp" name the same key.
  if (starts_with(name, "--")) name += 2;

  // Underscores read as hyphens, so "aq_mode" is "aq-mode".
  char rewritten[64];
  // The length test keeps the copy and its terminator within rewritten's 64 bytes. Longer names
  // are compared as given, underscores included.
  if (std::strlen(name) < 63 && std::strchr(name, '_')) {
    std::strcpy(rewritten, name);
    for (char *p = rewritten; *p; p++)
      if (*p == '_') *p = '-';
    name = rewritten;
  }

  bool error = false;
  const char *text = value;
  // "no-X" or "noX" reaches key X with its value read as a boolean and replaced by the opposite
  // word. For example "no-vui" with "1" hands "false" to the vui key. A value that is not a
  // boolean sets error here, and that error is carried into the context below.
  if (starts_with(name, "no")) {
    name += starts_with(name, "no-") ? 3 : 2;
    if (value) text = string_to_bool(value, &error) ? "false" : "true";
  } else if (value && value[0] == '=') {
    text = value + 1;
  }

  for (const OptionKey &key : kKeys) {
    if (std::strcmp(name, key.name) != 0) continue;
    // Every key has a value to convert: one without is refused. The key
    // works on copies so that a refused pair leaves the record and its tool
    // block exactly as they were, side effects included.
    if (!value || !record_has_tool_block(param, "oriel_param_parse", true)) return -2;
    oriel_param staged_param;
    EncToolConfig staged_cfg;
    std::memcpy(&staged_param, param, sizeof staged_param);
    std::memcpy(&staged_cfg, param->cfg, sizeof staged_cfg);
    // Points the staged record at the staged block, so a key that reaches the tool block through
    // the record (the preset) also works on the copy.
    staged_param.cfg = &staged_cfg;
    ParseContext context{staged_param, staged_cfg, text, error};
    key.apply(context);
    // A refusal returns before anything is copied back, leaving the caller's record and block
    // untouched.
    if (context.error) return -2;
    EncToolConfig *cfg = param->cfg;
    std::memcpy(cfg, &staged_cfg, sizeof staged_cfg);
    // The block is copied into the caller's own block first. The record copy then brings in a cfg
    // pointer to the local staged block, which the next line puts back.
    std::memcpy(param, &staged_param, sizeof staged_param);
    param->cfg = cfg;
    return 0;
  }
  // A refused key is still answered -1, as an unknown one is; only the warning, logged when a
  // record is given, tells the two apart.
  for (const RefusedKey &key : kRefusedKeys)
    if (param && std::strcmp(name, key.name) == 0)
      oriel_log(param, ORIEL_LOG_WARNING, "%s is not read by the encoder (%s): refused\n", key.name, key.why);
  return -1;
}
