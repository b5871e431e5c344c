// The debug-output helpers: narrow lines from pieces, wide printf-style lines,
// and bounded formatting.
#include <gtest/gtest.h>

#include "debug_log.h"
#include "support/debug_capture.h"

namespace {

// The pieces are written back to back with no separator, and a newline is added. Signed, negative
// and unsigned long values print in decimal, and std::string and C strings print alike.
TEST(DebugLogLine, JoinsPiecesWithoutSeparators) {
  DebugOutputCapture capture;
  DebugLogLine("LoadParlaneModule failed");
  DebugLogLine("Startup failed: ", 5);
  DebugLogLine("start module create: ", std::string("C:\\a\\parlane_process.dll"));
  DebugLogLine("module process:", 3, " module type:", -1);
  DebugLogLine("LoadLibrary failed: ", "C:\\a.dll", ", error: ", 126ul);
  EXPECT_EQ(capture.entries(),
            (std::vector<std::string>{"LoadParlaneModule failed\n", "Startup failed: 5\n",
                                      "start module create: C:\\a\\parlane_process.dll\n",
                                      "module process:3 module type:-1\n",
                                      "LoadLibrary failed: C:\\a.dll, error: 126\n"}));
}

TEST(DebugLogFormat, WideAndNarrowTextArguments) {
  DebugOutputCapture capture;
  // Under the wide printf convention, %s takes wide text and %S narrow text, and both end up in
  // the same narrow line.
  DebugLogFormat(L"%s|%S|%d|%lu\n", L"wide", "narrow", -4, 4000000000ul);
  EXPECT_EQ(capture.entries(), (std::vector<std::string>{"wide|narrow|-4|4000000000\n"}));
}

TEST(DebugLogFormat, LongLineIsCutAt1023Characters) {
  const std::wstring long_text(3000, L'x');
  DebugOutputCapture capture;
  DebugLogFormat(L"**** Scheme(%s)\n", long_text.c_str());
  ASSERT_EQ(capture.entries().size(), 1u);
  // The formatted text is cut at 1023 characters, and the format's trailing newline is lost with
  // the cut. The 12-character prefix leaves 1011 x's.
  EXPECT_EQ(capture.entries()[0], "**** Scheme(" + std::string(1023 - 12, 'x'));
}

TEST(FormatBounded, CutsAtTheCapacity) {
  const std::wstring dir(300, L'd');
  const struct {
    size_t capacity;
    std::wstring expected;
  } cases[] = {
      {260, (L"reg path:" + dir).substr(0, 259)},
      {10, L"reg path:"},
      {1, L""},
      {400, L"reg path:" + dir},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatBounded(c.capacity, L"reg path:%s", dir.c_str()), c.expected) << c.capacity;
  }
}

TEST(DebugLogBounded, LinesOfTheRegistryStepStayWithin260Characters) {
  const std::wstring version(259, L'9');
  DebugOutputCapture capture;
  DebugLogBounded(L"reg ver:%s app_ver:%s", version.c_str(), version.c_str());
  ASSERT_EQ(capture.entries().size(), 1u);
  // "reg ver:" is 8 characters, so 251 nines fill the 259-character line and the second argument
  // never appears.
  EXPECT_EQ(capture.entries()[0], "reg ver:" + std::string(259 - 8, '9'));
}

}  // namespace
