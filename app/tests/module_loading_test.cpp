// Loading the process-module library: UTF-8 conversion, path rules and the
// lines of the failure paths that can be seen without loading the library.
// (A loaded process module stays for the life of the process, so the paths
// that load it run in the executable's own tests.)
#include <gtest/gtest.h>

#include <filesystem>

#include "app_module.h"
#include "process_module.h"
#include "support/app_runner.h"
#include "support/debug_capture.h"
#include "utf8.h"

namespace {

namespace fs = std::filesystem;

// Covers empty text, ASCII, and characters of two, three and four UTF-8 bytes. The last lies
// beyond the basic plane, so on Windows its wide form is a surrogate pair.
TEST(Utf8, RoundTripsEveryPlane) {
  const struct {
    const wchar_t* wide;
    const char* utf8;
  } cases[] = {
      {L"", ""},
      {L"--module=C:\\a\\parlane.dll", "--module=C:\\a\\parlane.dll"},
      {L"Gr\u00fc\u00dfe", "Gr\xc3\xbc\xc3\x9f" "e"},
      {L"\u4f1a\u8bae", "\xe4\xbc\x9a\xe8\xae\xae"},
      {L"\U0001F600", "\xf0\x9f\x98\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WideToUtf8(c.wide), c.utf8);
    // Seeded so the empty case proves the output is replaced, not appended to.
    std::wstring back = L"stale";
    EXPECT_TRUE(Utf8ToWide(c.utf8, back));
    EXPECT_EQ(back, c.wide);
  }
}

TEST(Utf8, MalformedTextIsRejected) {
  for (const char* malformed : {"\xc3\x28", "\xff", "a\xe4\xbc", "\xed\xa0\x80"}) {
    std::wstring wide;
    EXPECT_FALSE(Utf8ToWide(malformed, wide)) << malformed;
  }
}

TEST(LoadLibraryUtf8, RefusesNamesWithoutAFullPath) {
  // A bare name, a relative path and an empty name each give null and exactly one line, all with
  // the same error number.
  for (const char* name : {"parlane_x.dll", "sub\\parlane_x.dll", ""}) {
    DebugOutputCapture capture;
    EXPECT_EQ(LoadLibraryUtf8(name), nullptr);
    EXPECT_EQ(capture.entries(),
              (std::vector<std::string>{std::string("LoadLibrary failed: ") + name + ", error: 161\n"}));
  }
}

// Unlike a refused or missing path, text that is not UTF-8 fails before any line is written.
TEST(LoadLibraryUtf8, MalformedPathGivesNoLibraryAndNoLine) {
  DebugOutputCapture capture;
  EXPECT_EQ(LoadLibraryUtf8("C:\\\xff.dll"), nullptr);
  EXPECT_TRUE(capture.entries().empty());
}

// A full path passes the rule and reaches the loader, and the loader's error number is written
// into the line.
TEST(LoadLibraryUtf8, MissingLibraryReportsTheSystemError) {
  const std::string path = (BuildOutputDir() / L"no_such_library.dll").u8string();
  DebugOutputCapture capture;
  EXPECT_EQ(LoadLibraryUtf8(path), nullptr);
  EXPECT_EQ(capture.entries(),
            (std::vector<std::string>{"LoadLibrary failed: " + path + ", error: 126\n"}));
}

// The loaded module's own file name must equal the copy's path, non-ASCII folder name included.
TEST(LoadLibraryUtf8, NonAsciiFolderReachesTheLoaderUnchanged) {
  const fs::path dir = fs::temp_directory_path() / L"parlane_\u00fc\u4f1a";
  fs::create_directories(dir);
  const fs::path copy = dir / L"pn_double_copy.dll";
  fs::copy_file(BuildOutputDir() / L"pn_double.dll", copy, fs::copy_options::overwrite_existing);
  HMODULE library = LoadLibraryUtf8(copy.u8string());
  ASSERT_NE(library, nullptr);
  wchar_t loaded[MAX_PATH] = {};
  GetModuleFileNameW(library, loaded, MAX_PATH);
  EXPECT_EQ(fs::path(loaded), copy);
  // Freed before the folder is removed, since Windows keeps the file of a loaded library from
  // being deleted.
  FreeLibrary(library);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

TEST(LoadProcessModule, EmptyInstallDirectoryTakesTheModuleBesideTheExecutable) {
  const std::string path = (BuildOutputDir() / L"parlane_process.dll").u8string();
  DebugOutputCapture capture;
  // The arguments name only prog.exe, yet the module is looked for in the build output folder. No
  // module lies there, so the three lines appear in this order.
  EXPECT_EQ(LoadProcessModule(L"", {L"prog.exe"}), nullptr);
  EXPECT_EQ(capture.entries(),
            (std::vector<std::string>{"start module create: " + path + "\n",
                                      "LoadLibrary failed: " + path + ", error: 126\n",
                                      "module load failed: " + path + "\n"}));
}

TEST(LoadProcessModule, PathThatDoesNotFitIsNeverLoaded) {
  // 3 + 237 characters; a backslash and parlane_process.dll add 20 more, making 260. That leaves
  // no room for the terminator within MAX_PATH, so the single line is the length refusal.
  const std::wstring dir = L"C:\\" + std::wstring(MAX_PATH - 3 - 20, L'd');  // 20 short of the name
  DebugOutputCapture capture;
  EXPECT_EQ(LoadProcessModule(dir, {L"prog.exe"}), nullptr);
  ASSERT_EQ(capture.entries().size(), 1u);
  EXPECT_EQ(capture.entries()[0].rfind("module path too long: C:\\ddd", 0), 0u);
}

// Only the process and type values matter to the functions tested below; every other member does
// nothing or returns 0.
class FakeModule final : public parlane_process::PNModule {
 public:
  FakeModule(int process, int type) : process_(process), type_(type) {}
  void Reserved0() override {}
  int Start() override { return 0; }
  void Reserved2() override {}
  void Reserved3() override {}
  void Reserved4() override {}
  void Reserved5() override {}
  void Reserved6() override {}
  void Reserved7() override {}
  void Reserved8() override {}
  void Reserved9() override {}
  void Reserved10() override {}
  int GetProcess() override { return process_; }
  int GetType() override { return type_; }
  int Run() override { return 0; }

 private:
  int process_;
  int type_;
};

TEST(ShouldStartWebBroker, ProcessKindAndType) {
  const struct {
    int process, type;
    bool broker;
  } cases[] = {
      {0, 0, true}, {0, 8, true},  {1, 8, true},  {1, 1, false}, {2, 1, true},
      {2, 8, false}, {3, 8, false}, {3, 1, false}, {-1, 8, false},
  };
  // In these cases process 0 starts the broker for both types, process 1 only for type 8, process
  // 2 only for type 1, and processes 3 and -1 never do.
  for (const auto& c : cases) {
    FakeModule module(c.process, c.type);
    EXPECT_EQ(ShouldStartWebBroker(module), c.broker) << c.process << "/" << c.type;
  }
}

TEST(ShouldPreDetectD3D, RoleAndFlagBit) {
  const struct {
    int role;
    uint32_t flags;
    bool probe;
  } cases[] = {
      {1, 4, false}, {1, 1, true},  {1, 6, false}, {8, 2, true},  {8, 5, false},
      {9, 4, true},  {9, 3, false}, {2, 7, false}, {0, 7, false}, {13, 7, false},
  };
  // Role 1 probes only with the 1 bit set, role 8 with the 2 bit, role 9 with the 4 bit. Roles 0,
  // 2 and 13 never probe, even with all three bits set.
  for (const auto& c : cases) {
    EXPECT_EQ(ShouldPreDetectD3D(c.role, c.flags), c.probe) << c.role << "/" << c.flags;
  }
}

}  // namespace
