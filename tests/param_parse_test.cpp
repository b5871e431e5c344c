/*
 * Tests for oriel_param_parse, which takes a key name and a text value and stores the value in the
 * matching oriel_param field or in its EncToolConfig block reached through cfg. Each case runs
 * against a freshly defaulted record from the Parser fixture. A KeyCase pairs the call with a
 * Reader that pulls one field back out as a double, so int and floating fields share one table.
 * The tests cover the key table's coverage, refusal without side effects, name normalisation,
 * negation, frame-rate forms and the tune length limit. In the cases, 0 means taken, -1 an unknown
 * key and -2 a known key whose value was refused.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "option_parse.h"
#include "oriel.h"
#include "tool_config.h"

namespace {

using Reader = double (*)(const oriel_param &);
// FIELD reads a member of the record itself, and TOOL reads through cfg into the tool block; both
// widen to double so EXPECT_EQ compares every field type against one expected column.
#define FIELD(f) [](const oriel_param &p) { return static_cast<double>(p.f); }
#define TOOL(f) [](const oriel_param &p) { return static_cast<double>(p.cfg->f); }

// result is the expected return of oriel_param_parse; value may be null to test a key given
// without a value, and expected is compared exactly after the call.
struct KeyCase {
  const char *name;
  const char *value;
  int32_t result;
  Reader read;
  double expected;
};

// param is allocated as a member initialiser and freed in the destructor, so every test owns one
// record with its tool block for its whole life.
struct Parser : ::testing::Test {
  oriel_param *param = oriel_param_alloc();
  std::vector<std::string> warnings;

  Parser() { reset(); }
  ~Parser() override { oriel_param_free(param); }

  // Static with a void* user so it fits log_callback; user is the Parser set in reset. vsnprintf
  // cuts a message to 255 characters, and only warning-level lines are kept, so tests compare
  // warnings alone.
  static void record(void *user, int32_t level, const char *format, va_list args) {
    char text[256];
    vsnprintf(text, sizeof text, format, args);
    if (level == ORIEL_LOG_WARNING) static_cast<Parser *>(user)->warnings.push_back(text);
  }
  // The log hooks are installed after oriel_param_default, so the callback is in place for the
  // parse that follows; warnings is cleared so each case sees only its own lines.
  void reset() {
    oriel_param_default(param);
    param->log_callback = record;
    param->log_user = this;
    param->log_level = ORIEL_LOG_DEBUG;
    warnings.clear();
  }
  // reset runs before every case, so one case's stored value or side effect never leaks into the
  // next; a null value is printed as "null" so streaming it is defined.
  void run(const KeyCase &c) {
    reset();
    EXPECT_EQ(oriel_param_parse(param, c.name, c.value), c.result) << c.name << " = " << (c.value ? c.value : "null");
    EXPECT_EQ(c.read(*param), c.expected) << c.name << " = " << (c.value ? c.value : "null");
  }
};

// Every key with a value it takes.
const KeyCase kEveryKey[] = {
    {"wdt", "1280", 0, FIELD(width), 1280},
    {"hgt", "720", 0, FIELD(height), 720},
    {"frames", "300", 0, TOOL(TotalFrames), 300},
    {"qp", "26", 0, FIELD(qp), 26},
    {"keyint", "60", 0, FIELD(keyint), 60},
    {"log-level", "3", 0, FIELD(log_level), 3},
    {"log-psnr", "1", 0, FIELD(log_psnr), 1},
    {"deblock", "0", 0, TOOL(Deblock), 0},
    {"deblock-alpha", "-2", 0, TOOL(DeblockAlpha), -2},
    {"deblock-beta", "3", 0, TOOL(DeblockBeta), 3},
    {"ref", "2", 0, TOOL(Ref), 2},
    {"hb", "1", 0, TOOL(HB), 1},
    {"trellis", "2", 0, TOOL(Trellis), 2},
    {"aq-mode", "2", 0, FIELD(aq_mode), 2},
    {"aq-strength", "0.5", 0, FIELD(aq_strength), 0.5},
    {"random-IDRInsert", "1", 0, TOOL(RandomIdrInsert), 1},
    {"qpmin", "10", 0, FIELD(qpmin), 10},
    {"qpmax", "51", 0, FIELD(qpmax), 51},
    {"qpmin-flat", "20", 0, FIELD(qpmin_flat), 20},
    {"qpmin-cplx", "22", 0, FIELD(qpmin_cplx), 22},
    {"aqcost-thres", "500", 0, FIELD(aqcost_thres), 500},
    {"vfr", "1", 0, FIELD(vfr), 1},
    {"me", "hex", 0, TOOL(MeMethod), 1},
    {"me", "umh", 0, TOOL(MeMethod), 2},
    {"preset", "8", 0, FIELD(preset), 8},
    {"asm", "no_asm", 0, TOOL(Asm), 0},
    {"rc", "2", 0, FIELD(rc_method), 2},
    {"ipratio", "1.25", 0, FIELD(ipratio), 1.25},
    {"vbv-bufsize", "1000", 0, FIELD(vbv_bufsize), 1000},
    {"vbv-maxrate", "1200", 0, FIELD(vbv_maxrate), 1200},
    {"vbv-init", "0.5", 0, FIELD(vbv_init), 0.5},
    {"bitrate", "800", 0, FIELD(bitrate), 800},
    {"crf", "23.5", 0, FIELD(crf), 23.5},
    {"crf-max", "40", 0, FIELD(crf_max), 40},
    {"crf-min", "18", 0, FIELD(crf_min), 18},
    {"sub-layer", "2", 0, FIELD(sub_layer), 2},
    {"range", "1", 0, FIELD(range), 1},
    {"vui", "1", 0, FIELD(vui), 1},
    {"ref-mask-p16x16", "12", 0, TOOL(RefMaskP16x16), 12},
    {"mbtree-length", "20", 0, TOOL(MbtreeLength), 20},
    {"lookahead-length", "8", 0, TOOL(LHLength), 8},
    {"lookahead-delay", "2", 0, TOOL(LHDelay), 2},
    {"lookahead-output", "4", 0, TOOL(LHOutput), 4},
    {"mbtree", "1", 0, TOOL(Mbtree), 1},
    {"lookahead-cost-scale", "35", 0, TOOL(LHCostScaleQPTh), 35},
    {"lookahead-cost-scale-th1", "300", 0, TOOL(LHCostScaleCostTh1), 300},
    {"lookahead-cost-scale-th2", "700", 0, TOOL(LHCostScaleCostTh2), 700},
    {"decimate-thr", "5", 0, TOOL(DecimateThresh), 5},
    {"adaptive-qcompress", "1", 0, TOOL(AdaptQCompress), 1},
    {"intra8x8-th", "2500", 0, TOOL(SkipPIntra8x8Th), 2500},
    {"intra8x8-scale", "60", 0, TOOL(SkipPIntra8x8Scale), 60},
    {"opt-tmvp", "3", 0, TOOL(OptTMVP), 3},
    {"fine-tune", "2", 0, FIELD(fine_tune), 2},
    {"frame-threads", "4", 0, FIELD(frame_threads), 4},
    {"lookahead-threads", "3", 0, TOOL(LHThreads), 3},
    {"force-fine-tune", "1", 0, TOOL(ForceFineTune), 1},
    {"fine-tune-test", "1", 0, TOOL(FineTuneTest), 1},
    {"row-delay", "3", 0, TOOL(RowDelay), 3},
    {"svc-gop8", "1", 0, FIELD(svc_gop8), 1},
    {"cross-thr", "15", 0, TOOL(CrossSkip), 15},
    {"tune", "meetingScreen", 0, [](const oriel_param &p) { return double(std::strcmp(p.tune, "meetingScreen") == 0); },
     1},
    {"fr", "24000/1001", 0, FIELD(fps_num), 24000},
    {"random-reconfig", "1", 0, FIELD(width), 0},  // taken, and read by nothing
};

// Every key of the parser's table is among the cases, and every case is a
// key of that table.
TEST_F(Parser, EveryKeyStoresItsField) {
  // The two sets catch a key with no case and a case naming no key; "me" appears twice in the
  // table but counts once in the set.
  std::set<std::string> keys, tested;
  for (const std::string &name : oriel_ns::option_key_names()) keys.insert(name);
  for (const KeyCase &c : kEveryKey) {
    tested.insert(c.name);
    run(c);
  }
  EXPECT_EQ(tested, keys);
}

// A refused pair changes nothing, neither the field, nor a side effect (the
// method of qp, bitrate and crf, the preset's tools, vui of range), however
// much of the value would convert.
TEST_F(Parser, ARefusedPairLeavesTheRecordAsItWas) {
  // Refused forms cover no value, empty text, words, numbers with trailing text, a second decimal
  // point, an overflowing exponent and nan.
  const char *const refused[] = {nullptr, "", "abc", "5M", "3O", "4x", "1.5.2", "1e999", "nan"};
  // These take any text; only a missing value is refused.
  const std::set<std::string> text_keys = {"me", "asm", "tune", "random-reconfig"};
  // Raw byte snapshots of the record and its tool block, so any write at all, including to fields
  // other than the key's own, is caught.
  std::vector<unsigned char> before_param(sizeof(oriel_param)), before_cfg(sizeof(oriel_ns::EncToolConfig));
  for (const KeyCase &c : kEveryKey) {
    for (const char *value : refused) {
      reset();
      // The key first takes its accepted value from kEveryKey, so the refused parse starts from a
      // known, non-default state.
      ASSERT_EQ(oriel_param_parse(param, c.name, c.value), 0) << c.name;
      std::memcpy(before_param.data(), param, before_param.size());
      std::memcpy(before_cfg.data(), param->cfg, before_cfg.size());
      const int32_t result = oriel_param_parse(param, c.name, value);
      const char *shown = value ? value : "null";
      if (!value || !text_keys.count(c.name)) {
        EXPECT_EQ(result, -2) << c.name << " = " << shown;
      }
      // A text key may take a non-null refused value with 0; only a -2 result promises an
      // untouched record, so the byte comparison is skipped otherwise.
      if (result != -2) continue;
      EXPECT_EQ(std::memcmp(before_param.data(), param, before_param.size()), 0) << c.name << " = " << shown;
      EXPECT_EQ(std::memcmp(before_cfg.data(), param->cfg, before_cfg.size()), 0) << c.name << " = " << shown;
    }
  }
}

// Side effects and special forms: qp, crf and bitrate each set rc_method (0, 3 and 1 here); preset
// 10 sets AdaptiveRDO to 30 and preset 25 lands on column 10, where Ref is 3; "auto" stores 0
// threads; keyint reads "0x20" as 32 and "010" as 8, and a leading '=' is skipped; refused values
// leave the defaults, such as keyint 1 << 30 and frame_threads 1.
TEST_F(Parser, SideEffectsAndSpecialValues) {
  const KeyCase cases[] = {
      {"qp", "26", 0, FIELD(rc_method), 0},
      {"crf", "20", 0, FIELD(rc_method), 3},
      {"bitrate", "500", 0, FIELD(rc_method), 1},
      {"range", "1", 0, FIELD(vui), 1},
      {"range", "x", -2, FIELD(vui), 0},  // refused: vui is not set either
      {"preset", "10", 0, TOOL(AdaptiveRDO), 30},
      {"preset", "25", 0, TOOL(Ref), 3},
      {"frame-threads", "auto", 0, FIELD(frame_threads), 0},
      {"lookahead-threads", "auto", 0, TOOL(LHThreads), 0},
      {"frame-threads", "4x", -2, FIELD(frame_threads), 1},  // a partial value is not stored
      {"asm", "avx2", 0, TOOL(Asm), 1},
      {"asm", "sse2", 0, TOOL(Asm), 1},  // unknown: unchanged, no error
      {"random-reconfig", "anything", 0, FIELD(width), 0},
      {"random-reconfig", nullptr, -2, FIELD(width), 0},
      {"keyint", "=60", 0, FIELD(keyint), 60},
      {"keyint", "0x20", 0, FIELD(keyint), 32},
      {"keyint", "010", 0, FIELD(keyint), 8},
      {"keyint", "", -2, FIELD(keyint), 1 << 30},
      {"keyint", nullptr, -2, FIELD(keyint), 1 << 30},  // a key needs a value
      {"aq-strength", "1.5.2", -2, FIELD(aq_strength), 1},
      // values that are not finite numbers are refused
      {"crf", "nan", -2, FIELD(crf), -1},
      {"vbv-init", "inf", -2, FIELD(vbv_init), 0.9},
      {"aq-strength", "1e39", -2, FIELD(aq_strength), 1},
  };
  for (const KeyCase &c : cases) run(c);
}

// A key of other encoders' callers that nothing here would read is no key:
// refused as an unknown one, and a warning says why.
TEST_F(Parser, AKeyTheEncoderDoesNotReadIsRefused) {
  // Both spellings produce the same warning with the hyphenated name, so the leading "--" and the
  // underscore are normalised before the lookup.
  for (const char *name : {"rc-peakratetol", "--rc_peakratetol"}) {
    reset();
    EXPECT_EQ(oriel_param_parse(param, name, "0.25"), -1) << name;
    EXPECT_EQ(warnings, std::vector<std::string>{"rc-peakratetol is not read by the encoder (the rate control has no "
                                                 "peak rate tolerance): refused\n"})
        << name;
  }
}

// rc_method is preset to ORIEL_RC_ABR2; bitrate, which sets method 1 from the defaults, must leave
// this mode in place.
TEST_F(Parser, BitrateKeepsTheSecondAverageMode) {
  param->rc_method = ORIEL_RC_ABR2;
  EXPECT_EQ(oriel_param_parse(param, "bitrate", "700"), 0);
  EXPECT_EQ(param->rc_method, ORIEL_RC_ABR2);
}

// A fraction is stored as given, a decimal scales by 1000 ("29.97" gives 29970/1000), and a plain
// integer such as "25" gives 25000/1000, yet "2147484", "-5" and "0" keep denominator 1; 2147484
// times 1000 would be 2147484000, above INT32_MAX. A refused value leaves the defaults 0/1.
TEST_F(Parser, FrameRateForms) {
  const struct {
    const char *value;
    int32_t result, num, den;
  } cases[] = {
      {"30000/1001", 0, 30000, 1001}, {"29.97", 0, 29970, 1000}, {"25", 0, 25000, 1000},
      {"0", 0, 0, 1},                 {"abc", -2, 0, 1},         {"2147484", 0, 2147484, 1},
      {"-5", 0, -5, 1},               {"25fps", -2, 0, 1},
      // each term of a fraction fits 32 bits or the pair is refused
      {"2147483647/1", 0, INT32_MAX, 1}, {"1/2147483647", 0, 1, INT32_MAX},
      {"4294967295/1", -2, 0, 1},     {"2147483648/1", -2, 0, 1}, {"30/4294967296", -2, 0, 1},
      {"99999999999999999999/1", -2, 0, 1}, {"-30/1", -2, 0, 1},  // a sign wraps round
      {" 30/ 1", 0, 30, 1},  // blanks before a term, as before
  };
  // reset before each form, so the check of 0/1 after a refusal compares against the defaults, not
  // the previous form's result.
  for (const auto &c : cases) {
    reset();
    EXPECT_EQ(oriel_param_parse(param, "fr", c.value), c.result) << c.value;
    EXPECT_EQ(param->fps_num, c.num) << c.value;
    EXPECT_EQ(param->fps_den, c.den) << c.value;
  }
}

// A leading "--" is stripped, but a single '-' is not; underscores match the hyphenated key; case
// matters; unknown and empty names give -1, as does a null name below.
TEST_F(Parser, NameForms) {
  const KeyCase cases[] = {
      {"--keyint", "60", 0, FIELD(keyint), 60},
      {"-keyint", "60", -1, FIELD(keyint), 1 << 30},  // a single hyphen matches nothing
      {"aq_mode", "2", 0, FIELD(aq_mode), 2},
      {"--aq_mode", "0", 0, FIELD(aq_mode), 0},
      {"KEYINT", "60", -1, FIELD(keyint), 1 << 30},  // keys are case-sensitive
      {"sar", "1:1", -1, FIELD(width), 0},
      {"", "1", -1, FIELD(width), 0},
  };
  for (const KeyCase &c : cases) run(c);
  EXPECT_EQ(oriel_param_parse(param, nullptr, "1"), -1);
}

// The 63-character name proves that a long name is not normalised, since its "aq_mode" prefix
// would otherwise be rewritten and could never match; 200 underscores also give -1 without
// failing.
TEST_F(Parser, LongNamesAreNotRewritten) {
  // 63 characters with underscores: left as they are, so no key matches.
  const std::string name = "aq_mode" + std::string(56, 'x');
  ASSERT_EQ(name.size(), 63u);
  EXPECT_EQ(oriel_param_parse(param, name.c_str(), "1"), -1);
  const std::string long_name(200, '_');
  EXPECT_EQ(oriel_param_parse(param, long_name.c_str(), "1"), -1);
}

// The prefixes "no-", "no" and "no_" are recognised: a known negated key returns -2 or 0, not -1,
// while "no-sar" stays unknown. Deblock keeps its default 1 and Asm its 1 through each refusal.
TEST_F(Parser, Negation) {
  const KeyCase cases[] = {
      // the negated value is a boolean word, which an int field cannot take:
      // refused, and the field keeps its value
      {"no-deblock", nullptr, -2, TOOL(Deblock), 1},
      {"nodeblock", "true", -2, TOOL(Deblock), 1},
      {"no-deblock", "false", -2, TOOL(Deblock), 1},
      {"no-deblock", "maybe", -2, TOOL(Deblock), 1},
      {"no_deblock", "yes", -2, TOOL(Deblock), 1},
      {"no-asm", nullptr, -2, TOOL(Asm), 1},
      {"no-random-reconfig", "1", 0, FIELD(width), 0},
      {"no-sar", nullptr, -1, FIELD(width), 0},
  };
  for (const KeyCase &c : cases) run(c);
}

// MeMethod starts at 1, so reading 2 afterwards proves the fallback wrote umh rather than leaving
// the old value.
TEST_F(Parser, MeWithUnknownValueWarnsAndTakesUmh) {
  param->cfg->MeMethod = 1;
  EXPECT_EQ(oriel_param_parse(param, "me", "dia"), 0);
  EXPECT_EQ(param->cfg->MeMethod, 2);
  EXPECT_EQ(warnings, std::vector<std::string>{"me method invalid value! set to umh\n"});
}

// Nineteen characters are the most tune takes; any longer value, whether 20 or 500 characters,
// returns -2 and keeps the previous name whole.
TEST_F(Parser, TuneFitsNineteenCharacters) {
  EXPECT_EQ(oriel_param_parse(param, "tune", "screen"), 0);
  EXPECT_STREQ(param->tune, "screen");

  const std::string fits(19, 'a');
  EXPECT_EQ(oriel_param_parse(param, "tune", fits.c_str()), 0);
  EXPECT_EQ(param->tune, fits);

  // One more character does not fit: refused, the old name stays.
  EXPECT_EQ(oriel_param_parse(param, "tune", std::string(20, 'b').c_str()), -2);
  EXPECT_EQ(param->tune, fits);
  EXPECT_EQ(oriel_param_parse(param, "tune", std::string(500, 'c').c_str()), -2);
  EXPECT_EQ(param->tune, fits);
}

}  // namespace
