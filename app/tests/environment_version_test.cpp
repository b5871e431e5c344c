// Version texts of files and the Windows version code.
#include <gtest/gtest.h>

#include "file_version.h"
#include "support/app_runner.h"
#include "windows_version.h"

namespace {

// The cases fit 10,000,000 plus major times 10,000, minor times 100 and the service pack: 6, 1,
// SP1 gives 10,000,000 + 60,000 + 100 + 1 = 10,060,101. Build 22000 and later add a further 100;
// 21999 does not.
TEST(WindowsVersionCode, CombinesMajorMinorAndServicePack) {
  const struct {
    uint32_t major, minor, build, service_pack, code;
  } cases[] = {
      {6, 1, 7601, 1, 10060101},   // Windows 7 SP1
      {6, 3, 9600, 0, 10060300},   // Windows 8.1
      {10, 0, 19045, 0, 10100000}, // Windows 10
      {10, 0, 21999, 0, 10100000},
      {10, 0, 22000, 0, 10100100}, // Windows 11
      {10, 0, 26100, 0, 10100100},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WindowsVersionCode(c.major, c.minor, c.build, c.service_pack), c.code) << c.build;
  }
}

TEST(FileVersion, ReadsFileVersionTextOfTheResourceWithinItsStatedLength) {
  const struct {
    const wchar_t* file;
    const wchar_t* version;
  } cases[] = {
      {L"pn_double.dll", PARLANE_APP_VERSION_TEXT},
      {L"client_lib_short_file_version.dll", L"1.0."},  // "1.0.0.1" stated as four characters
  };
  for (const auto& c : cases) {
    // Seeded with text, so an output left untouched by a successful read could not match the
    // expected version.
    std::wstring version = L"unchanged";
    // ASSERT ends the loop at the first file that cannot be read, since comparing its text would
    // mean nothing.
    ASSERT_TRUE(GetFileVersionString((BuildOutputDir() / c.file).wstring(), version)) << c.file;
    EXPECT_EQ(version, c.version);
  }
}

TEST(FileVersion, FailsWithoutVersionResourceAndKeepsTheText) {
  const std::wstring files[] = {
      L"",
      (BuildOutputDir() / L"test_app_environment.exe").wstring(),  // built without a resource
      (BuildOutputDir() / L"no_such_file.dll").wstring(),
  };
  for (const std::wstring& file : files) {
    // The seed must survive every failure: an empty name, a file without a resource, and a file
    // that does not exist.
    std::wstring version = L"unchanged";
    EXPECT_FALSE(GetFileVersionString(file, version)) << file.c_str();
    EXPECT_EQ(version, L"unchanged");
  }
}

}  // namespace
