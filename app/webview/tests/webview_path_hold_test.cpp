#include <gtest/gtest.h>

#include "final_path.h"
#include "folder_identity.h"
#include "path_hold.h"
#include "test_support.h"

namespace webview_app {
namespace {

using webview_test::NewScratchFolder;
using webview_test::Utf8;

std::wstring FinalPath(const std::wstring& folder) { return FindFolder(folder).final_path; }

DWORD MoveError(const std::wstring& path) {
  const std::wstring moved = path + L".moved";
  if (!MoveFileW(path.c_str(), moved.c_str())) return GetLastError();
  MoveFileW(moved.c_str(), path.c_str());
  return ERROR_SUCCESS;
}

// What others may do with a held file and its folders: read the file, as the
// loader does, but neither write it nor move any of them.
TEST(PathHold, HeldFileAndFoldersCanBeReadButNotMovedOrWritten) {
  const std::wstring top = NewScratchFolder();
  const std::wstring inner = NewScratchFolder(NewScratchFolder(top));
  const std::wstring file = inner + L"\\core.dll";
  CloseHandle(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
  const std::wstring held[] = {top, inner.substr(0, inner.rfind(L'\\')), inner, file};
  {
    PathHold hold;
    ASSERT_TRUE(hold.Hold(FinalPath(top), FinalPath(inner) + L"\\core.dll"));
    for (const std::wstring& path : held)
      EXPECT_EQ(MoveError(path), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << Utf8(path);
    const HANDLE reader = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_EXECUTE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    CloseHandle(reader);
    EXPECT_EQ(CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  }
  for (const std::wstring& path : held) EXPECT_EQ(MoveError(path), static_cast<DWORD>(ERROR_SUCCESS)) << Utf8(path);
}

// Only a path whose every step is what its final path names is held: a link
// on the way, or a link as the file, has another final path, as has anything
// renamed into a place after the path was read. Wine reports the fixture's
// Unix links as reparse points and follows them.
TEST(PathHold, PathThatLeadsElsewhereIsNotHeld) {
  const std::wstring fixture = webview_test::TestDir() + L"\\webview_fixture";
  webview_test::FillCoreFolder(fixture + L"\\linked_install\\inner");
  webview_test::FillCoreFolder(fixture + L"\\linked_install\\library_target");
  const std::wstring install = FinalPath(fixture + L"\\linked_install");
  ASSERT_FALSE(install.empty());
  struct Case {
    std::wstring file;
    DWORD error;  // ERROR_SUCCESS: held
  };
  const Case cases[] = {
      {install + L"\\inner\\webview\\ParlaneWebCore.dll", ERROR_SUCCESS},
      {install + L"\\stays_inside\\webview\\ParlaneWebCore.dll", ERROR_ACCESS_DENIED},
      {install + L"\\webview_stays_inside\\webview\\ParlaneWebCore.dll", ERROR_ACCESS_DENIED},
      {install + L"\\library_stays_inside\\webview\\ParlaneWebCore.dll", ERROR_ACCESS_DENIED},
      {install + L"\\inner\\webview\\missing.dll", ERROR_FILE_NOT_FOUND},
      {install + L"\\missing\\webview\\ParlaneWebCore.dll", ERROR_FILE_NOT_FOUND},
      {install, ERROR_ACCESS_DENIED},
      {FinalPath(fixture + L"\\outside_install") + L"\\webview\\ParlaneWebCore.dll", ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    PathHold hold;
    const bool held = hold.Hold(install, c.file);
    const DWORD error = GetLastError();
    EXPECT_EQ(held, c.error == ERROR_SUCCESS) << Utf8(c.file);
    if (!held) {
      EXPECT_EQ(error, c.error) << Utf8(c.file);
    }
    EXPECT_EQ(hold.file() != INVALID_HANDLE_VALUE, held) << Utf8(c.file);
  }
  // Nothing stays held by a path that was refused.
  PathHold hold;
  EXPECT_FALSE(hold.Hold(install, install + L"\\stays_inside\\webview\\ParlaneWebCore.dll"));
  EXPECT_EQ(MoveError(install + L"\\inner"), static_cast<DWORD>(ERROR_SUCCESS));
}

}  // namespace
}  // namespace webview_app
