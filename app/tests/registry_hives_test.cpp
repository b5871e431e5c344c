// The environment that the module finds from the registry's machine-wide and
// per-user settings. These tests write the settings key that every start of
// the executable in the test prefix reads, so they run alone.
#include <gtest/gtest.h>

#include <windows.h>

#include "install_info.h"
#include "support/app_runner.h"

namespace {

namespace fs = std::filesystem;

std::string Utf8(const fs::path& path) { return path.u8string(); }

// Writes the settings key of the test prefix's registry; removed afterwards.
class StartupRegistryTest : public testing::Test {
 protected:
  void TearDown() override {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kSettingsKey);
    RegDeleteTreeW(HKEY_CURRENT_USER, kSettingsKey);
  }

  void Write(HKEY hive, const std::wstring& version, const std::wstring& dependence, DWORD flags = 0) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(hive, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr), ERROR_SUCCESS);
    SetText(key, L"Version", version);
    SetText(key, L"Dependence", dependence);
    if (flags) {
      RegSetValueExW(key, L"flags", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&flags), sizeof(flags));
    }
    RegCloseKey(key);
  }

  static void SetText(HKEY key, const wchar_t* name, const std::wstring& text) {
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }

  void ExpectInstalledAt(const AppRun& run, const fs::path& dir) {
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exit_code, 0u) << run.Joined();
    const std::string text = Utf8(dir);
    EXPECT_TRUE(run.Has("reg path:" + text)) << run.Joined();
    EXPECT_EQ(run.Single("double: cwd="), text);
    EXPECT_EQ(run.Single("double: dll_dir="), text);
    EXPECT_EQ(run.Single("double: path=").rfind(text + ";", 0), 0u) << run.Joined();
  }

  FixtureInstall install_;
  const fs::path machine_dir_ = install_.root() / L"machine";
  const fs::path user_dir_ = install_.root() / L"user";
};

TEST_F(StartupRegistryTest, PerUserInstallation) {
  install_.InstallDouble(user_dir_);
  Write(HKEY_CURRENT_USER, PARLANE_APP_VERSION_TEXT, user_dir_);
  ExpectInstalledAt(install_.Run(L""), user_dir_);
}

TEST_F(StartupRegistryTest, MachineWideInstallationComesFirst) {
  install_.InstallDouble(machine_dir_);
  install_.InstallDouble(user_dir_);
  Write(HKEY_LOCAL_MACHINE, PARLANE_APP_VERSION_TEXT, machine_dir_);
  Write(HKEY_CURRENT_USER, PARLANE_APP_VERSION_TEXT, user_dir_);
  ExpectInstalledAt(install_.Run(L""), machine_dir_);
}

TEST_F(StartupRegistryTest, MachineWideInstallationOfAnotherVersion) {
  install_.InstallDouble(machine_dir_);
  install_.InstallDouble(user_dir_);
  Write(HKEY_LOCAL_MACHINE, L"0.0.0.1", machine_dir_, 2);
  Write(HKEY_CURRENT_USER, PARLANE_APP_VERSION_TEXT, user_dir_, 1);
  const AppRun run = install_.Run(L"");
  ExpectInstalledAt(run, user_dir_);
  EXPECT_TRUE(run.Has("**** AppModule::Run(1:0:3) ****\n")) << run.Joined();
}

// A library planted as the "Dependence", with text after an embedded
// terminator so that the stored value is not the library's path: the
// executable neither takes it for the installation nor loads it.
TEST_F(StartupRegistryTest, DependenceNamingAFileIsNoInstallation) {
  install_.InstallDouble(install_.version_dir());
  install_.InstallFile(machine_dir_, L"pn_double.dll", L"evil.dll");
  const std::wstring planted = (machine_dir_ / L"evil.dll").wstring();
  Write(HKEY_LOCAL_MACHINE, PARLANE_APP_VERSION_TEXT, planted + std::wstring(1, L'\0') + L"junk");
  const AppRun run = install_.Run(L"");
  ASSERT_TRUE(run.finished);
  EXPECT_TRUE(run.After("reg path:").empty()) << run.Joined();
  EXPECT_EQ(run.Single("double: cwd="), Utf8(install_.version_dir()));
  EXPECT_EQ(run.Single("double: dll_dir="), Utf8(install_.version_dir()));
}

}  // namespace
