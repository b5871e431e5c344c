// The search path: splitting, dropping entries into other versions beside the
// executable, and the installation directory put first.
#include <gtest/gtest.h>

#include <windows.h>

#include "search_path.h"
#include "support/debug_capture.h"

namespace {

TEST(SplitWide, PiecesBetweenDelimiters) {
  const struct {
    const wchar_t* text;
    std::vector<std::wstring> pieces;
  } cases[] = {
      {L"", {}},
      {L"a", {L"a"}},
      {L"a;b", {L"a", L"b"}},
      {L"a;;b", {L"a", L"", L"b"}},
      {L"a;", {L"a"}},
      {L";", {L""}},
      {L";a", {L"", L"a"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitWide(c.text, L';'), c.pieces) << c.text;
}

struct FilterCase {
  const wchar_t* path;
  const wchar_t* exe_dir;
  const wchar_t* install_dir;
  const wchar_t* kept;
};

TEST(FilterPathEntries, DropsOnlyEntriesIntoOtherVersions) {
  // The kept entries are re-joined with a ';' after each one, so in every row a non-empty result
  // ends with ';' and empty entries vanish. Matching ignores case. It also works on folder
  // boundaries: C:\App\1.2.30 is dropped, although it begins with the install directory. A forward
  // slash counts as a separator, as in C:\App/old.
  const FilterCase cases[] = {
      {L"C:\\App;C:\\App\\1.2.3;C:\\Windows", L"C:\\App", L"C:\\App\\1.2.3",
       L"C:\\App\\1.2.3;C:\\Windows;"},
      {L"c:\\app\\BIN;C:\\Windows", L"C:\\App", L"C:\\App\\1.2.3", L"C:\\Windows;"},
      {L"C:\\App\\1.2.2\\bin;C:\\APP\\1.2.3\\bin", L"C:\\App", L"C:\\App\\1.2.3",
       L"C:\\APP\\1.2.3\\bin;"},
      // Folder boundaries: C:\Apps is not inside C:\App.
      {L"C:\\Apps;C:\\App;C:\\Appx\\bin", L"C:\\App", L"C:\\App\\1.2.3", L"C:\\Apps;C:\\Appx\\bin;"},
      {L"C:\\App\\1.2.30;C:\\App\\1.2.3", L"C:\\App", L"C:\\App\\1.2.3", L"C:\\App\\1.2.3;"},
      {L"C:\\App\\;C:\\App/old", L"C:\\App", L"C:\\App\\1.2.3", L""},
      {L";;C:\\Windows;;", L"C:\\App", L"C:\\App\\1.2.3", L"C:\\Windows;"},
      // Without one of the directories nothing counts as another version.
      {L"C:\\App;C:\\App\\old", L"C:\\App", L"", L"C:\\App;C:\\App\\old;"},
      {L"C:\\App;C:\\Windows", L"", L"C:\\App\\1.2.3", L"C:\\App;C:\\Windows;"},
  };
  for (const FilterCase& c : cases) {
    EXPECT_EQ(FilterPathEntries(c.path, c.exe_dir, c.install_dir), c.kept) << c.path;
  }
}

TEST(FilterPathEntries, LogsDirectoriesAndRemovedEntries) {
  DebugOutputCapture capture;
  FilterPathEntries(L"C:\\App\\old;C:\\Windows", L"C:\\App", L"C:\\App\\1.2.3");
  // Each piece is a separate debugger write, so the label, the removed path and the final newline
  // arrive as separate entries.
  EXPECT_EQ(capture.entries(),
            (std::vector<std::string>{"parlaneapp_path:C:\\App", "install_dir_:C:\\App\\1.2.3",
                                      "remove:", "C:\\App\\old", "\n"}));
}

// Saves the process Path in SetUp and restores it in TearDown, so each test may overwrite it.
class SearchPathTest : public testing::Test {
 protected:
  void SetUp() override { saved_ = Read(); }
  void TearDown() override { _wputenv_s(L"Path", saved_.c_str()); }

  static std::wstring Read() {
    // Called with no buffer, GetEnvironmentVariableW returns the size including the terminator.
    // The second call returns the length without it, and the resize uses that to drop the
    // terminator slot.
    const DWORD size = GetEnvironmentVariableW(L"Path", nullptr, 0);
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(L"Path", value.data(), size));
    return value;
  }

  std::wstring saved_;
};

TEST_F(SearchPathTest, InstallDirectoryComesFirstInRuntimeAndSystemEnvironment) {
  _wputenv_s(L"Path", L"C:\\App\\old;C:\\Windows");
  PrependInstallDirToPath(L"C:\\App", L"C:\\App\\1.2.3");
  // Both the Win32 environment block and the C runtime's copy are checked, and both must hold the
  // rewritten Path.
  EXPECT_EQ(Read(), L"C:\\App\\1.2.3;C:\\Windows;");
  EXPECT_STREQ(_wgetenv(L"Path"), L"C:\\App\\1.2.3;C:\\Windows;");
}

TEST_F(SearchPathTest, EmptyInstallDirectoryAddsNoEmptyEntry) {
  _wputenv_s(L"Path", L"C:\\Windows");
  // An empty install directory is not prepended, but the remaining entries are still re-joined
  // with a trailing ';'.
  PrependInstallDirToPath(L"C:\\App", L"");
  EXPECT_EQ(Read(), L"C:\\Windows;");
}

}  // namespace
