// The tune names the public interface hands out (FFmpeg's help prints them):
// every tune open takes, the default record's first, the untuned last.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "oriel.h"

namespace {

// Appends only warning-level lines to the std::string the user pointer names, so open's warnings
// can be searched afterwards.
void keep_warnings(void *user, int32_t level, const char *format, va_list args) {
  char line[512];
  std::vsnprintf(line, sizeof line, format, args);
  if (level == ORIEL_LOG_WARNING) *static_cast<std::string *>(user) += line;
}

TEST(Api, TuneNamesAreTheTunesOpenTakes) {
  std::vector<std::string> names;
  // Indices from 0 are asked for until the first null name; a negative index must also give null,
  // as the next check shows.
  for (int32_t i = 0; oriel_tune_name(i); i++) names.push_back(oriel_tune_name(i));
  EXPECT_EQ(names, (std::vector<std::string>{"zerolatency", "meetingCamera", "meetingScreen", "meetingRecord",
                                             "default"}));
  EXPECT_EQ(oriel_tune_name(-1), nullptr);

  oriel_param *p = oriel_param_alloc();
  oriel_param_default(p);
  // The default record's tune must be the first name handed out.
  EXPECT_STREQ(oriel_tune_name(0), p->tune);
  for (const std::string &name : names) {
    oriel_param_default(p);
    std::string warnings;
    p->width = 64;
    p->height = 48;
    p->rc_method = ORIEL_RC_CQP;
    p->qp = 30;
    p->log_level = ORIEL_LOG_WARNING;
    p->log_callback = keep_warnings;
    p->log_user = &warnings;
    // Each name is copied into the record's fixed tune buffer; snprintf cuts it to that size.
    std::snprintf(p->tune, sizeof p->tune, "%s", name.c_str());
    oriel_encoder *encoder = oriel_encoder_open(p);
    EXPECT_NE(encoder, nullptr) << name;
    // Each listed name must open a 64x48 CQP encoder without an "unknown tune" warning.
    EXPECT_EQ(warnings.find("unknown tune"), std::string::npos) << name << ": " << warnings;
    oriel_encoder_close(encoder);
  }
  oriel_param_free(p);
}

}  // namespace
