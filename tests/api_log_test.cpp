/*
 * Checks the library's logging. The default sink writes each message to stderr after an "oriel
 * [word]: " prefix for levels 0 to 3, and after "oriel : " for any other level. oriel_log passes a
 * message to the record's callback only when its level is at most log_level, except level -1,
 * which passes at log levels 0 and -1 alike.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "log.h"
#include "oriel.h"

namespace {

// Packs the variadic arguments into the va_list that oriel_log_default takes; the user pointer is
// null here.
void call_default(int32_t level, const char *format, ...) {
  va_list args;
  va_start(args, format);
  oriel_log_default(nullptr, level, format, args);
  va_end(args);
}

TEST(LogDefault, WritesLevelWordPrefixToStderr) {
  struct Case {
    int32_t level;
    const char *expected;
  };
  const Case cases[] = {
      {0, "oriel [error]: x=5\n"},  {1, "oriel [warning]: x=5\n"}, {2, "oriel [info]: x=5\n"},
      {3, "oriel [debug]: x=5\n"},  {7, "oriel : x=5\n"},          {-1, "oriel : x=5\n"},
  };
  // Capture restarts for each case, so every expected line is compared on its own.
  for (const Case &c : cases) {
    testing::internal::CaptureStderr();
    call_default(c.level, "x=%d\n", 5);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected) << "level " << c.level;
  }
}

struct Recorded {
  std::vector<std::pair<int32_t, std::string>> lines;
};

// Formats into 256 bytes, so longer text is cut, then records the level with the text in the
// Recorded that the user pointer names.
void record(void *user, int32_t level, const char *format, va_list args) {
  char text[256];
  vsnprintf(text, sizeof text, format, args);
  static_cast<Recorded *>(user)->lines.emplace_back(level, text);
}

TEST(LogFilter, PassesLevelsUpToTheRecordsLevel) {
  struct Case {
    int32_t log_level;
    int32_t level;
    bool passes;
  };
  const Case cases[] = {
      {1, 2, false}, {1, 1, true}, {1, 0, true}, {0, 1, false}, {3, 3, true},
      {0, -1, true},  // the one-line summary passes every level
      {-1, -1, true}, {-1, 0, false},
  };
  // Example: log_level 1 drops level 2 and passes levels 1 and 0; log_level -1 drops level 0.
  for (const Case &c : cases) {
    Recorded rec;
    oriel_param param{};
    param.log_level = c.log_level;
    param.log_callback = record;
    param.log_user = &rec;
    oriel_ns::oriel_log(&param, c.level, "v%d", 42);
    if (c.passes) {
      ASSERT_EQ(rec.lines.size(), 1u) << c.log_level << "/" << c.level;
      EXPECT_EQ(rec.lines[0], std::make_pair(c.level, std::string("v42")));
    } else {
      EXPECT_TRUE(rec.lines.empty()) << c.log_level << "/" << c.level;
    }
  }
}

}  // namespace
