// The primitive table builder: which slots the portable layer fills, the
// motion-search metric, and the once-per-process build under concurrency.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "common/cpu.h"
#include "common/dsp.h"
#include "common/quant_tables.h"
#include "oriel.h"
#include "tool_config.h"

namespace oriel_ns {
namespace {

// The slot words of a table, from the first slot to the end.
std::vector<const void *> slot_words(const DspFunctions &t) {
  const char *first = reinterpret_cast<const char *>(&t.copy[0]);
  const char *end = reinterpret_cast<const char *>(&t + 1);
  std::vector<const void *> words((size_t)(end - first) / sizeof(void *));
  memcpy(words.data(), first, words.size() * sizeof(void *));
  return words;
}

size_t slot_index(const DspFunctions &t, const void *field) {
  return (size_t)(static_cast<const char *>(field) - reinterpret_cast<const char *>(&t.copy[0])) /
         sizeof(void *);
}

TEST(DspBuilder, PortableLayerFillsEverySlotButTheEmptyOnes) {
  DspFunctions t;
  dsp_table_build(&t, 0, 0);
  // Null in every layer.
  std::set<size_t> must_be_null = {slot_index(t, &t.intra_satd_16x16[3])};
  for (int c = CAT_CB_DC; c <= CAT_CR_8x8; c++) must_be_null.insert(slot_index(t, &t.coeff_last[c]));
  // Array entries without a block size of their own.
  for (const void *f :
       {(const void *)&t.sa8d[1], (const void *)&t.sa8d[2], (const void *)&t.ssd[1], (const void *)&t.ssd[2],
        (const void *)&t.ssd[4], (const void *)&t.ssd[5], (const void *)&t.sad_avg[7]})
    must_be_null.insert(slot_index(t, f));
  std::vector<const void *> words = slot_words(t);
  for (size_t i = 0; i < words.size(); i++) {
    if (must_be_null.count(i)) {
      EXPECT_EQ(words[i], nullptr) << "slot word " << i;
    } else {
      EXPECT_NE(words[i], nullptr) << "slot word " << i;
    }
  }
  EXPECT_EQ(t.built, 0);  // the build only stores pointers; the flag is the caller's
}

TEST(DspBuilder, MotionSearchMetricFollowsChromaMeSadOnlyWithLayers) {
  struct Case {
    uint32_t flags;
    int chroma_me_sad;
    bool expect_sad;
  };
  const Case cases[] = {
      {0, 0, false},        {0, 1, false},  // the portable table always searches with SATD
      {CPU_SSE2, 0, false}, {CPU_SSE2, 1, true}, {CPU_SSE41 | CPU_AVX2 | CPU_BMI2, 1, true},
  };
  for (const Case &c : cases) {
    DspFunctions t;
    dsp_table_build(&t, c.flags, c.chroma_me_sad);
    for (int k = 0; k < 7; k++) {
      EXPECT_EQ(t.me_cmp[k], c.expect_sad ? t.sad[k] : t.satd[k])
          << "flags " << c.flags << " ChromaMeSAD " << c.chroma_me_sad << " k " << k;
      EXPECT_NE(t.me_cmp[k], nullptr);
    }
  }
}

TEST(DspBuilder, ProcessTableIsBuiltOnceWhateverLaterEncodersAsk) {
  EncToolConfig first_cfg{};
  oriel_param first{};
  first.cpu_flags = 0;
  first.cfg = &first_cfg;
  EncToolConfig other_cfg{};
  other_cfg.ChromaMeSAD = 1;
  oriel_param other{};
  other.cpu_flags = CPU_SSE2 | CPU_SSE41 | CPU_AVX2 | CPU_LZCNT | CPU_BMI2;
  other.cfg = &other_cfg;

  // Encoders opened at the same moment, with different settings.
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; i++) threads.emplace_back([&, i] { dsp_table_build_once(i % 2 ? &other : &first); });
  for (std::thread &th : threads) th.join();

  ASSERT_EQ(g_dsp.built, 1);
  // Exactly one build took place: the metric is wholly SAD or wholly SATD.
  bool sad = g_dsp.me_cmp[0] == g_dsp.sad[0];
  for (int k = 0; k < 7; k++) EXPECT_EQ(g_dsp.me_cmp[k], sad ? g_dsp.sad[k] : g_dsp.satd[k]);
  // The quantisation tables are complete before any encoder reads them.
  EXPECT_EQ(quant4_mf[0][0][0], 26214);
  EXPECT_EQ(quant8_mf[1][51][0], 37);

  std::vector<const void *> before = slot_words(g_dsp);
  dsp_table_build_once(sad ? &first : &other);
  EXPECT_EQ(slot_words(g_dsp), before);
}

}  // namespace
}  // namespace oriel_ns
