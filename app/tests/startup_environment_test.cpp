// The environment that the module finds: current directory, library
// directory and search path, from the default installation directory and
// from the registry's machine-wide and per-user settings.
#include <gtest/gtest.h>

#include <windows.h>

#include "install_info.h"
#include "support/app_runner.h"

namespace {

namespace fs = std::filesystem;

std::string Utf8(const fs::path& path) { return path.u8string(); }

std::string Single(const AppRun& run, const std::string& prefix) {
  const std::vector<std::string> found = run.After(prefix);
  return found.size() == 1 ? found[0] : "<" + std::to_string(found.size()) + " lines>";
}

TEST(StartupEnvironment, DefaultInstallationBesideTheExecutable) {
  FixtureInstall install;
  install.InstallDouble(install.version_dir());
  const fs::path old_version = install.root() / L"0.9.0.0";
  const fs::path sibling = install.root().wstring() + L"s\\bin";
  const std::wstring path = old_version.wstring() + L";" + sibling.wstring() + L";C:\\windows";
  const AppRun run = install.Run(L"", {{L"Path", path}});
  ASSERT_TRUE(run.finished);
  const std::string dir = Utf8(install.version_dir());
  EXPECT_EQ(Single(run, "double: cwd="), dir);
  EXPECT_EQ(Single(run, "double: dll_dir="), dir);
  EXPECT_EQ(Single(run, "double: path="), dir + ";" + Utf8(sibling) + ";C:\\windows;");
  EXPECT_TRUE(run.Has("ver path:" + dir)) << run.Joined();
  EXPECT_TRUE(run.Has("remove:")) << run.Joined();
  EXPECT_TRUE(run.Has(Utf8(old_version))) << run.Joined();
  EXPECT_TRUE(run.Has("**** AppModule::Run(4:0:3) ****\n")) << run.Joined();
}

// Writes the settings key of the test prefix's registry; removed afterwards.
class StartupRegistryTest : public testing::Test {
 protected:
  void TearDown() override {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kSettingsKey);
    RegDeleteTreeW(HKEY_CURRENT_USER, kSettingsKey);
  }

  void Write(HKEY hive, const std::wstring& version, const fs::path& dependence, DWORD flags = 0) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(hive, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr), ERROR_SUCCESS);
    SetText(key, L"Version", version);
    SetText(key, L"Dependence", dependence.wstring());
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
    EXPECT_EQ(Single(run, "double: cwd="), text);
    EXPECT_EQ(Single(run, "double: dll_dir="), text);
    EXPECT_EQ(Single(run, "double: path=").rfind(text + ";", 0), 0u) << run.Joined();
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

}  // namespace
