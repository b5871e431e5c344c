/*
 * Tests ApplyLogSettings and two path helpers. A usable absolute path yields log-file and
 * log-severity=3, with its folders and an empty file created. A relative path, or one that passes
 * through a link, yields only log-severity=99 and creates nothing; an empty path yields no setting
 * at all. A file already at kLogFileSizeLimit is emptied unless it is reached through a link.
 * NormalizeLogPath and FindReparsePointOnPath are checked on their own with prefixed, short-form,
 * missing and device paths.
 */
#include <gtest/gtest.h>

#include "log_path.h"
#include "log_settings.h"
#include "test_support.h"

namespace webview_app {
namespace {

using webview_test::NewScratchFolder;
using webview_test::TestDir;
using webview_test::Utf8;
using Lines = std::vector<std::string>;

// Records each setting as key=value in call order; the two slot methods do nothing.
class RecordingSettings : public webview_test::Unowned<BrowserSettings> {
 public:
  void STDMETHODCALLTYPE SetBool(const char* key, bool value) override {
    lines.push_back(std::string(key) + "=" + (value ? "true" : "false"));
  }
  void STDMETHODCALLTYPE SetInt(const char* key, int value) override {
    lines.push_back(std::string(key) + "=" + std::to_string(value));
  }
  void STDMETHODCALLTYPE UnusedSlot1() override {}
  void STDMETHODCALLTYPE UnusedSlot2() override {}
  void STDMETHODCALLTYPE SetUtf8String(const char* key, const char* value) override {
    lines.push_back(std::string(key) + "=" + value);
  }
  void STDMETHODCALLTYPE SetWideString(const char* key, const wchar_t* value) override {
    lines.push_back(std::string(key) + "=" + Utf8(value));
  }

  Lines lines;
};

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Joins the two 32-bit halves of the size. It returns UINT64_MAX when the attributes cannot be
// read, so a missing file fails any size expected here.
uint64_t FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return UINT64_MAX;
  return (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// CREATE_ALWAYS empties an existing file; moving the pointer to size and then calling SetEndOfFile
// sets the length without writing any data.
void MakeFileOfSize(const std::wstring& path, uint64_t size) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  LARGE_INTEGER end;
  end.QuadPart = LONGLONG(size);
  SetFilePointerEx(file, end, nullptr, FILE_BEGIN);
  SetEndOfFile(file);
  CloseHandle(file);
}

// A folder reached through a symbolic link, made by the build.
std::wstring LinkedFolder() { return TestDir() + L"\\webview_fixture\\linked_folder"; }

// Both missing folders, logs and web, are created, and the file exists with size 0.
TEST(LogSettings, UsablePathGetsItsFoldersAndFile) {
  const std::wstring path = NewScratchFolder() + L"\\logs\\web\\core.log";
  RecordingSettings settings;
  ApplyLogSettings(path, settings);
  EXPECT_EQ(settings.lines, (Lines{"log-file=" + Utf8(path), "log-severity=3"}));
  EXPECT_EQ(FileSize(path), 0u);
}

// The trailing backslash is kept in log-file, and only folders are made.
TEST(LogSettings, PathWithoutFileNameGetsItsFolders) {
  const std::wstring folder = NewScratchFolder() + L"\\logs\\web\\";
  RecordingSettings settings;
  ApplyLogSettings(folder, settings);
  EXPECT_EQ(settings.lines, (Lines{"log-file=" + Utf8(folder), "log-severity=3"}));
  EXPECT_TRUE(GetFileAttributesW(folder.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
}

// Neither path gets a log-file setting or any folder, either in the current folder or under the
// link's target.
TEST(LogSettings, UnusablePathTurnsLoggingOffAndTouchesNothing) {
  const std::wstring relative = L"webview_relative_logs\\core.log";
  const std::wstring through_link = LinkedFolder() + L"\\created_through_link\\core.log";
  for (const std::wstring& path : {relative, through_link}) {
    RecordingSettings settings;
    ApplyLogSettings(path, settings);
    EXPECT_EQ(settings.lines, Lines{"log-severity=99"}) << Utf8(path);
  }
  EXPECT_FALSE(Exists(L"webview_relative_logs"));
  EXPECT_FALSE(Exists(TestDir() + L"\\webview_fixture\\link_target\\created_through_link"));
}

// A file at the limit on a direct path is emptied, as FileAtTheSizeLimitStartsAfresh shows, but
// here, through the link, it keeps its full size. The file is deleted afterwards so the shared
// fixture folder starts clean.
TEST(LogSettings, ExistingFileThroughALinkIsNotRemoved) {
  const std::wstring target = TestDir() + L"\\webview_fixture\\link_target\\big.log";
  MakeFileOfSize(target, kLogFileSizeLimit);
  RecordingSettings settings;
  ApplyLogSettings(LinkedFolder() + L"\\big.log", settings);
  EXPECT_EQ(FileSize(target), kLogFileSizeLimit);
  DeleteFileW(target.c_str());
}

// Unlike an unusable path, an empty one does not even set the severity.
TEST(LogSettings, EmptyPathWritesNothing) {
  RecordingSettings settings;
  ApplyLogSettings(L"", settings);
  EXPECT_TRUE(settings.lines.empty());
}

// A file of exactly kLogFileSizeLimit bytes is reset to 0, while one byte less, or 5 bytes, leaves
// it untouched.
TEST(LogSettings, FileAtTheSizeLimitStartsAfresh) {
  struct Case {
    uint64_t size;
    uint64_t size_after;
  };
  const Case cases[] = {{kLogFileSizeLimit, 0}, {kLogFileSizeLimit - 1, kLogFileSizeLimit - 1}, {5, 5}};
  for (const Case& c : cases) {
    const std::wstring path = NewScratchFolder() + L"\\core.log";
    MakeFileOfSize(path, c.size);
    RecordingSettings settings;
    ApplyLogSettings(path, settings);
    EXPECT_EQ(FileSize(path), c.size_after) << c.size;
  }
}

TEST(NormalizeLogPath, KeepsPrefixesAndMissingTails) {
  const std::wstring scratch = NewScratchFolder();
  wchar_t short_form[MAX_PATH] = {};
  GetShortPathNameW(scratch.c_str(), short_form, MAX_PATH);
  // Without a short name, the short-form case would only repeat the long-form one.
  ASSERT_NE(std::wstring(short_form), scratch) << "the scratch folder needs a short name";
  struct Case {
    std::wstring path;
    bool normalised;
    std::wstring result;
  };
  const Case cases[] = {
      {scratch + L"\\not\\yet\\core.log", true, scratch + L"\\not\\yet\\core.log"},
      {short_form + std::wstring(L"\\not\\yet\\core.log"), true, scratch + L"\\not\\yet\\core.log"},
      {L"\\??\\" + scratch + L"\\core.log", true, L"\\??\\" + scratch + L"\\core.log"},
      {L"\\??\\pipe\\logs", true, L"\\??\\pipe\\logs"},
      {L"\\Device\\HarddiskVolume1\\logs\\core.log", false, L"\\Device\\HarddiskVolume1\\logs\\core.log"},
      {L"\\Device\\Mup\\server\\core.log", false, L"\\Device\\Mup\\server\\core.log"},
      {L"", false, L""},
  };
  for (const Case& c : cases) {
    std::wstring path = c.path;
    EXPECT_EQ(NormalizeLogPath(path), c.normalised) << Utf8(c.path);
    EXPECT_EQ(path, c.result) << Utf8(c.path);
  }
}

TEST(FindReparsePointOnPath, WalksUpToTheFirstExistingFolder) {
  const std::wstring scratch = NewScratchFolder();
  struct Case {
    std::wstring path;
    DWORD result;
  };
  const Case cases[] = {
      {scratch + L"\\missing\\core.log", ERROR_NOT_A_REPARSE_POINT},
      {L"\\??\\" + scratch + L"\\core.log", ERROR_NOT_A_REPARSE_POINT},
      {L"pipe\\logs", ERROR_NOT_A_REPARSE_POINT},
      {LinkedFolder(), ERROR_SUCCESS},
      {LinkedFolder() + L"\\missing\\core.log", ERROR_SUCCESS},
      {L"\\??\\" + LinkedFolder() + L"\\core.log", ERROR_SUCCESS},
      {L"logs\\core.log", ERROR_INVALID_NAME},
      {L"\\\\server\\share\\core.log", ERROR_INVALID_NAME},
  };
  for (const Case& c : cases) EXPECT_EQ(FindReparsePointOnPath(c.path), c.result) << Utf8(c.path);
}

}  // namespace
}  // namespace webview_app
