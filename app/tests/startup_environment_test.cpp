// The environment that the module finds from the default installation
// directory: current directory, library directory and search path.
#include <gtest/gtest.h>

#include <windows.h>

#include "support/app_runner.h"

namespace {

namespace fs = std::filesystem;

std::string Utf8(const fs::path& path) { return path.u8string(); }

TEST(StartupEnvironment, DefaultInstallationBesideTheExecutable) {
  FixtureInstall install;
  install.InstallDouble(install.version_dir());
  const fs::path old_version = install.root() / L"0.9.0.0";
  // Its text starts with the root's text, but it lies outside the root, so it must stay on the
  // path.
  const fs::path sibling = install.root().wstring() + L"s\\bin";
  // The inherited search path: an old version folder inside the root, the sibling, and C:\windows.
  const std::wstring path = old_version.wstring() + L";" + sibling.wstring() + L";C:\\windows";
  const AppRun run = install.Run(L"", {{L"Path", path}});
  ASSERT_TRUE(run.finished);
  const std::string dir = Utf8(install.version_dir());
  EXPECT_EQ(run.Single("double: cwd="), dir);
  EXPECT_EQ(run.Single("double: dll_dir="), dir);
  // The version directory comes first and the old version folder is dropped. The rest keep their
  // order, followed by a trailing separator.
  EXPECT_EQ(run.Single("double: path="), dir + ";" + Utf8(sibling) + ";C:\\windows;");
  EXPECT_TRUE(run.Has("ver path:" + dir)) << run.Joined();
  EXPECT_TRUE(run.Has("remove:")) << run.Joined();
  EXPECT_TRUE(run.Has(Utf8(old_version))) << run.Joined();
  EXPECT_TRUE(run.Has("**** AppModule::Run(4:0:3) ****\n")) << run.Joined();
}

}  // namespace
