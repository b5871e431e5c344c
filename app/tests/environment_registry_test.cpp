// Installation settings from the registry: machine-wide hive first, then the
// per-user hive. Both hives are redirected to private keys of this test.
#include <gtest/gtest.h>

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "install_info.h"
#include "local_drive.h"
#include "support/debug_capture.h"

namespace {

namespace fs = std::filesystem;

// The test prefix maps N: as a network drive (cmake/wine-prefix.sh); D: does
// not exist there.
const wchar_t kNetworkDrive[] = L"N:\\";

// Passed to ReadRegistrySettings as the running version, against which each hive's Version text is
// compared.
const std::wstring kVersion = L"1.2.3.4";

// An empty optional leaves that value unwritten, so a test can leave a single value missing.
struct HiveValues {
  std::optional<std::wstring> version;
  std::optional<std::wstring> dependence;
  std::optional<DWORD> flags;
};

class RegistrySettingsTest : public testing::Test {
 protected:
  // Both keys are created through the real HKCU before either override is set, since after the
  // HKCU override the same path would resolve under user_. Keys under the process id keep parallel
  // test processes apart.
  void SetUp() override {
    root_ = L"Software\\ParlaneTest\\" + std::to_wstring(GetCurrentProcessId());
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (root_ + L"\\machine").c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &machine_, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (root_ + L"\\user").c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &user_, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, machine_), ERROR_SUCCESS);
    ASSERT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, user_), ERROR_SUCCESS);
    dirs_ = fs::temp_directory_path() / (L"parlane_registry_" + std::to_wstring(GetCurrentProcessId()));
    fs::create_directories(dirs_ / L"machine");
    fs::create_directories(dirs_ / L"user");
  }

  void TearDown() override {
    // The overrides are removed first, so that RegDeleteTreeW reaches root_ through the real HKCU
    // and not through user_.
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegCloseKey(machine_);
    RegCloseKey(user_);
    RegDeleteTreeW(HKEY_CURRENT_USER, root_.c_str());
    std::error_code ignored;
    // The error_code overload keeps leftover or locked files from throwing during teardown.
    fs::remove_all(dirs_, ignored);
  }

  // Opens or creates kSettingsKey under the given hive. Because of the overrides, HKLM and HKCU
  // land under machine_ and user_. Returns null if creation fails.
  HKEY SettingsKey(HKEY hive) {
    HKEY key = nullptr;
    RegCreateKeyExW(hive, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    return key;
  }

  void Write(HKEY hive, const HiveValues& values) {
    HKEY key = SettingsKey(hive);
    ASSERT_NE(key, nullptr);
    if (values.version) SetText(key, L"Version", *values.version);
    if (values.dependence) SetText(key, L"Dependence", *values.dependence);
    if (values.flags) {
      RegSetValueExW(key, L"flags", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&*values.flags),
                     sizeof(DWORD));
    }
    RegCloseKey(key);
  }

  // Stores the bytes as given, as Windows does; wine's RegSetValueExW would
  // add a terminator to a text that lacks one.
  void WriteRaw(HKEY hive, const wchar_t* name, DWORD type, const void* data, DWORD size) {
    using NtSetValueKeyFn = LONG(NTAPI*)(HANDLE, UNICODE_STRING*, ULONG, ULONG, const void*, ULONG);
    const auto set_value = reinterpret_cast<NtSetValueKeyFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtSetValueKey")));
    ASSERT_NE(set_value, nullptr);
    // UNICODE_STRING lengths are in bytes and exclude the terminator.
    const USHORT name_bytes = static_cast<USHORT>(wcslen(name) * sizeof(wchar_t));
    UNICODE_STRING value_name = {name_bytes, name_bytes, const_cast<wchar_t*>(name)};
    HKEY key = SettingsKey(hive);
    // NtSetValueKey returns status 0 on success.
    EXPECT_EQ(set_value(key, &value_name, 0, type, data, size), 0);
    RegCloseKey(key);
  }

  static void SetText(HKEY key, const wchar_t* name, const std::wstring& text) {
    // The size counts the text's full length plus its terminator, so any null inside the wstring
    // is stored as well.
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }

  std::wstring Dir(const wchar_t* name) const { return (dirs_ / name).wstring(); }

  // Starts from a default InstallInfo, so anything the registry does not set keeps its default;
  // for example, flags stays kDefaultFlags.
  InstallInfo Read() {
    InstallInfo info;
    ReadRegistrySettings(kVersion, info);
    return info;
  }

  std::wstring root_;
  HKEY machine_ = nullptr;
  HKEY user_ = nullptr;
  fs::path dirs_;
};

TEST_F(RegistrySettingsTest, MachineWideInstallationWinsAndUserKeyIsNotRead) {
  // Both hives hold this version. The machine entry is taken, and the log shows only the version
  // comparison and the chosen path, with no line from the user hive.
  Write(HKEY_LOCAL_MACHINE, {kVersion, Dir(L"machine"), 1});
  Write(HKEY_CURRENT_USER, {kVersion, Dir(L"user"), 2});
  DebugOutputCapture capture;
  const InstallInfo info = Read();
  EXPECT_EQ(info.install_dir, Dir(L"machine"));
  EXPECT_EQ(info.flags, 1u);
  // The capture holds narrow text, so the expected path is converted to UTF-8.
  const std::string dir = fs::path(Dir(L"machine")).u8string();
  EXPECT_EQ(capture.entries(),
            (std::vector<std::string>{"reg ver:1.2.3.4 app_ver:1.2.3.4", "reg path:" + dir}));
}

TEST_F(RegistrySettingsTest, UserInstallationOfThisVersionAndItsFlags) {
  // The machine version differs in its last part, so the user hive supplies both the directory and
  // the flags. The reg ver line still shows the machine hive's value.
  Write(HKEY_LOCAL_MACHINE, {L"1.2.3.3", Dir(L"machine"), 1});
  Write(HKEY_CURRENT_USER, {kVersion, Dir(L"user"), 2});
  DebugOutputCapture capture;
  const InstallInfo info = Read();
  EXPECT_EQ(info.install_dir, Dir(L"user"));
  EXPECT_EQ(info.flags, 2u);
  EXPECT_EQ(capture.entries().front(), "reg ver:1.2.3.3 app_ver:1.2.3.4");
}

TEST_F(RegistrySettingsTest, MissingKeysAndValuesAreLoggedAndSkipped) {
  {
    DebugOutputCapture capture;
    // With neither key present, each hive logs the same open error and the defaults remain.
    const InstallInfo info = Read();
    EXPECT_EQ(info.install_dir, L"");
    EXPECT_EQ(info.flags, kDefaultFlags);
    EXPECT_EQ(capture.entries(),
              (std::vector<std::string>{"open reg key error:2", "open reg key error:2"}));
  }
  // The machine key has a Dependence but no Version and is skipped with item 0. The user key
  // matches the version but lacks Dependence, so no directory is set.
  Write(HKEY_LOCAL_MACHINE, {std::nullopt, Dir(L"machine"), std::nullopt});
  Write(HKEY_CURRENT_USER, {kVersion, std::nullopt, std::nullopt});
  DebugOutputCapture capture;
  EXPECT_EQ(Read().install_dir, L"");
  EXPECT_EQ(capture.entries(),
            (std::vector<std::string>{"query version item error:2 hkey item:0",
                                      "reg ver:1.2.3.4 app_ver:1.2.3.4",
                                      "query version Dependence error:2"}));
}

TEST_F(RegistrySettingsTest, ValuesOfTheWrongShapeAreRejected) {
  const DWORD number = 7;
  const std::wstring too_long(300, L'1');
  const std::wstring filling(260, L'1');
  const struct {
    const char* name;
    DWORD type;
    const void* data;
    DWORD size;
    const char* line;
  } cases[] = {
      {"number", REG_DWORD, &number, sizeof(number), "query version item error:13 hkey item:0"},
      {"binary", REG_BINARY, L"1.2.3.4", 16, "query version item error:13 hkey item:0"},
      {"odd length", REG_SZ, L"1.2.3.4", 15, "query version item error:13 hkey item:0"},
      {"no terminator", REG_SZ, L"1.2.3.4", 14, "query version item error:13 hkey item:0"},
      {"whole buffer without terminator", REG_EXPAND_SZ, filling.c_str(), 520,
       "query version item error:13 hkey item:0"},
      {"too long", REG_SZ, too_long.c_str(), static_cast<DWORD>((too_long.size() + 1) * 2),
       "query version item error:234 hkey item:0"},
  };
  for (const auto& c : cases) {
    WriteRaw(HKEY_LOCAL_MACHINE, L"Version", c.type, c.data, c.size);
    DebugOutputCapture capture;
    // Only the first log line is checked; the returned settings are not.
    Read();
    ASSERT_FALSE(capture.entries().empty());
    EXPECT_EQ(capture.entries().front(), c.line) << c.name;
  }
}

TEST_F(RegistrySettingsTest, FlagsOnlyAsNumber) {
  // The 4 bytes hold "1" and its terminator. Text is ignored for flags, which keep the default.
  WriteRaw(HKEY_LOCAL_MACHINE, L"flags", REG_SZ, L"1", 4);
  EXPECT_EQ(Read().flags, kDefaultFlags);
}

// Each refusal says why in one debugger line.
TEST_F(RegistrySettingsTest, DependenceMustBeAnExistingDirectoryOnALocalFixedDrive) {
  // The network row depends on the prefix's N: mapping, so the test stops here if that mapping is
  // absent.
  ASSERT_EQ(GetDriveTypeW(kNetworkDrive), static_cast<UINT>(DRIVE_REMOTE));
  const fs::path on_network_drive = fs::path(kNetworkDrive) / dirs_.filename();
  fs::create_directories(on_network_drive);
  const std::wstring planted_file = Dir(L"machine") + L"\\evil.dll";
  std::ofstream(fs::path(planted_file)) << "MZ";
  const std::string not_local = "not on a local fixed drive, error:5";
  const struct {
    std::wstring dependence;
    std::string refusal;  // reason and error of the line
  } rejected[] = {
      {planted_file, "not a folder, error:267"},
      {planted_file + std::wstring(1, L'\0') + L"junk", "not a folder, error:267"},
      {on_network_drive.wstring(), not_local},
      {L"\\\\server\\share\\parlane", not_local},
      {L"\\\\?\\" + Dir(L"machine"), not_local},
      {L"\\\\.\\" + Dir(L"machine"), not_local},
      {L"relative\\dir", not_local},
      {L"C:relative", not_local},
      {Dir(L"missing"), "not found, error:2"},
  };
  // The user hive holds a valid entry, so each refused machine path must fall back to
  // Dir(L"user"). This tells a refusal apart from an acceptance.
  Write(HKEY_CURRENT_USER, {kVersion, Dir(L"user"), std::nullopt});
  for (const auto& c : rejected) {
    Write(HKEY_LOCAL_MACHINE, {kVersion, c.dependence, std::nullopt});
    DebugOutputCapture capture;
    EXPECT_EQ(Read().install_dir, Dir(L"user")) << fs::path(c.dependence).u8string();
    // c_str() stops at the first null, so the logged path excludes anything stored after an
    // embedded terminator.
    const std::wstring read_back = c.dependence.c_str();  // the text up to its terminator
    const std::vector<std::string> entries = capture.entries();
    // The count must be exactly 1, so the refusal is logged once and is not repeated.
    EXPECT_EQ(std::count(entries.begin(), entries.end(),
                         "reg path refused, " + c.refusal + ", path:" + fs::path(read_back).u8string()), 1)
        << capture.text();
  }
  fs::remove_all(on_network_drive);
}

// Text ends at its first terminator, as Windows' own readers of it take it.
TEST_F(RegistrySettingsTest, TextEndsAtAnEmbeddedTerminator) {
  const std::wstring junk = std::wstring(1, L'\0') + L"junk";
  // The null and the junk are stored inside both values, because SetText sizes from the full
  // wstring.
  Write(HKEY_LOCAL_MACHINE, {kVersion + junk, Dir(L"machine") + junk, std::nullopt});
  DebugOutputCapture capture;
  const InstallInfo info = Read();
  EXPECT_EQ(info.install_dir, Dir(L"machine"));
  EXPECT_EQ(capture.entries().front(), "reg ver:1.2.3.4 app_ver:1.2.3.4");
}

TEST(LocalFixedDrive, OnlyDriveLetterPathsOnFixedDrives) {
  const struct {
    const wchar_t* path;
    bool local;
  } cases[] = {
      {L"C:\\Program Files\\Parlane", true}, {L"z:/parlane", true}, {L"C:\\", true},
      {L"N:\\parlane", false},  // network drive
      {L"D:\\parlane", false},  // no such drive
      {L"C:", false}, {L"C:x", false}, {L"\\\\host\\share", false}, {L"\\\\?\\C:\\x", false},
      {L"\\\\.\\pipe\\x", false}, {L"\\x", false}, {L"x\\y", false}, {L"", false}, {L"1:\\x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsOnLocalFixedDrive(c.path), c.local) << fs::path(c.path).u8string();
}

}  // namespace
