/*
 * Checks AppendPathComponent, which joins a component onto a path held in a fixed-size buffer. The
 * join puts exactly one backslash between the two, and an empty base stays empty. When the result
 * would not fit, the call returns false and leaves the buffer as it was. JoinPath is also checked:
 * it clears its output on an empty base or an overflow and fills it on success.
 */
#include <gtest/gtest.h>

#include <cwchar>

#include "path_join.h"
#include "test_support.h"

namespace webview_app {
namespace {

TEST(AppendPathComponent, JoinsWithOneBackslashOrReportsOverflow) {
  // Three characters of drive prefix plus 250, so the two long cases sit exactly at and one past
  // the buffer limit.
  const std::wstring long_base = L"C:\\" + std::wstring(250, L'd');  // 253 characters
  struct Case {
    std::wstring base;
    const wchar_t* component;
    bool fits;
    std::wstring result;
  };
  const Case cases[] = {
      {L"C:\\Parlane", L"marrowpane.dll", true, L"C:\\Parlane\\marrowpane.dll"},
      {L"C:\\Parlane\\", L"marrowpane.dll", true, L"C:\\Parlane\\marrowpane.dll"},
      {L"", L"marrowpane.dll", true, L""},
      // 253 + "\" + 5 = 259 characters and the terminator fill the buffer.
      {long_base, L"a.dll", true, long_base + L"\\a.dll"},
      {long_base, L"ab.dll", false, long_base},
  };
  for (const Case& c : cases) {
    // Zero-filled so that after a refused append the buffer still reads as the base alone, and
    // each failure is reported by its base.
    wchar_t buffer[kPathBufferSize] = {};
    std::wcscpy(buffer, c.base.c_str());
    EXPECT_EQ(AppendPathComponent(buffer, kPathBufferSize, c.component), c.fits) << webview_test::Utf8(c.base);
    EXPECT_EQ(std::wstring(buffer), c.result) << webview_test::Utf8(c.base);
  }
}

TEST(JoinPath, EmptyBaseOrOverflowGivesNoPath) {
  std::wstring path = L"stale";
  EXPECT_FALSE(JoinPath(L"", L"ParlaneWebBroker.dll", path));
  EXPECT_EQ(path, L"");
  path = L"stale";
  // The base alone is 262 characters, so the joined path cannot fit and the stale value must be
  // cleared rather than left.
  EXPECT_FALSE(JoinPath(L"C:\\" + std::wstring(259, L'x'), L"a", path));
  EXPECT_EQ(path, L"");
  // path is empty from the previous failure here; a successful join overwrites it with the full
  // joined path.
  EXPECT_TRUE(JoinPath(L"C:\\Parlane", L"ParlaneWebBroker.dll", path));
  EXPECT_EQ(path, L"C:\\Parlane\\ParlaneWebBroker.dll");
}

}  // namespace
}  // namespace webview_app
