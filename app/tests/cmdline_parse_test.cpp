// Splitting the command line, the appended start stamps, meeting-link
// rewriting and the choice of the process role.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include "command_line.h"
#include "support/debug_capture.h"

namespace {

// Stamp values for every Parse; they reappear as "--creation_time=100" and "--main_start_time=200"
// after the original arguments.
constexpr int64_t kCreation = 100;
constexpr int64_t kMainStart = 200;

// A failed parse is recorded, not fatal, so a role case still reports the role it got.
StartupArguments Parse(const std::wstring& command_line) {
  StartupArguments args;
  EXPECT_TRUE(ParseStartupArguments(command_line.c_str(), kCreation, kMainStart, args));
  return args;
}

struct RoleCase {
  const char* name;
  const wchar_t* arguments;  // after the program name
  int role;
};

// The role comes from the file name of a --module path, in exact letter case only. A bare name
// without a folder gives 0 and ends the scan, though a role found before it stands. The key must
// be exactly "--module", taken before the last '='.
const RoleCase kRoleCases[] = {
    {"no arguments", L"", 0},
    {"backslash before main client", L"--module=C:\\c\\parlane.dll", 1},
    {"forward slash before codec loader", L"--module=C:/c/quillet.dll", 9},
    {"companion", L"--module=C:\\c\\brindle.dll", 2},
    {"recording", L"--module=C:\\c\\morvath.dll", 3},
    {"remote control", L"--module=C:\\c\\varrow.dll", 7},
    {"launcher library", L"--module=C:\\c\\parlanelauncher.dll", 8},
    {"package update", L"--module=C:\\c\\ostrand.dll", 10},
    {"file-delta update", L"--module=C:\\c\\dermond.dll", 11},
    {"presentation detection", L"--module=C:\\c\\slatefinch.dll", 12},
    {"dxgi detection", L"--module=C:\\c\\glimmerby.dll", 13},
    {"other letter case", L"--module=C:\\c\\Parlane.dll", 0},
    {"unknown library", L"--module=C:\\c\\other.dll", 0},
    {"bare name", L"--module=parlane.dll", 0},
    {"bare name ends the scan", L"--module=parlane.dll --module=C:\\c\\brindle.dll", 0},
    {"role before a bare name stands",
     L"--module=C:\\c\\brindle.dll --module=parlane.dll --module=C:\\c\\quillet.dll", 2},
    {"key is text before the last equals", L"--module=x=C:\\c\\parlane.dll", 0},
    {"longer key", L"--modules=C:\\c\\parlane.dll", 0},
    {"later module wins", L"--module=C:\\c\\parlane.dll --module=C:\\c\\varrow.dll", 7},
    {"unknown later module keeps role", L"--module=C:\\c\\parlane.dll --module=C:\\c\\x.dll", 1},
    {"other switches ignored", L"--lang=en --module=C:\\c\\morvath.dll --x", 3},
};

class RoleTest : public testing::TestWithParam<RoleCase> {};

TEST_P(RoleTest, ChoosesRoleFromModuleArgument) {
  const RoleCase& c = GetParam();
  EXPECT_EQ(Parse(std::wstring(L"prog.exe ") + c.arguments).process_type, c.role);
}

// Turns each case name into a test name by replacing every character that is not a letter or digit
// with '_', so "bare name" becomes "bare_name".
INSTANTIATE_TEST_SUITE_P(Roles, RoleTest, testing::ValuesIn(kRoleCases),
                         [](const testing::TestParamInfo<RoleCase>& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// This test binary's own quoted path as the only argument selects role 8 (kRoleLauncher); one
// extra character gives 0.
TEST(CommandLine, OwnExecutablePathAsArgumentMeansLauncher) {
  const std::wstring exe = GetExecutablePath();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(Parse(L"prog.exe \"" + exe + L"\"").process_type, 8);
  EXPECT_EQ(Parse(L"prog.exe \"" + exe + L"x\"").process_type, 0);
}

// A creation time of 0 drops both stamps, main_start_time included.
TEST(CommandLine, StampsAreSeparateArgumentsAfterTheOriginalOnes) {
  EXPECT_EQ(Parse(L"prog.exe").argv,
            (std::vector<std::wstring>{L"prog.exe", L"--creation_time=100",
                                       L"--main_start_time=200"}));
  // An unclosed quote takes the rest of the original text, not the stamps.
  const StartupArguments unclosed = Parse(L"prog.exe \"--module=C:\\c\\parlane.dll");
  EXPECT_EQ(unclosed.argv,
            (std::vector<std::wstring>{L"prog.exe", L"--module=C:\\c\\parlane.dll",
                                       L"--creation_time=100", L"--main_start_time=200"}));
  EXPECT_EQ(unclosed.process_type, 1);

  StartupArguments without_stamps;
  ASSERT_TRUE(ParseStartupArguments(L"prog.exe a", 0, kMainStart, without_stamps));
  EXPECT_EQ(without_stamps.argv, (std::vector<std::wstring>{L"prog.exe", L"a"}));
}

// The second parse leaves three entries, the program and two stamps, while process_type keeps the
// 1 of the first parse.
TEST(CommandLine, SecondParseReplacesArgumentsButKeepsRole) {
  StartupArguments args;
  ASSERT_TRUE(ParseStartupArguments(L"prog.exe --module=C:\\c\\parlane.dll", kCreation, kMainStart, args));
  ASSERT_TRUE(ParseStartupArguments(L"prog.exe", kCreation, kMainStart, args));
  EXPECT_EQ(args.argv.size(), 3u);
  EXPECT_EQ(args.process_type, 1);
}

// The query "no=1&pwd=s3cret" is logged only as its length, <15>, and in its rewritten form
// without '/'; Argc=5 counts the two stamps, though only the three original arguments are listed.
TEST(CommandLine, LogsArgumentsAndRoleWithoutMeetingPasscodes) {
  DebugOutputCapture capture;
  Parse(L"prog.exe --module=C:\\c\\parlane.dll parlane://start_meeting/?no=1&pwd=s3cret");
  EXPECT_EQ(capture.entries(),
            (std::vector<std::string>{
                "**** Scheme(parlane://start_meeting?<15>)\n",
                "  Argc=5\n",
                "  116 argv[0]=prog.exe\n",
                "  116 argv[1]=--module=C:\\c\\parlane.dll\n",
                "  130 : C:\\c\\parlane.dll\n",
                "  116 argv[2]=parlane://start_meeting?<15>\n",
                "  158 : process_type(1).\n",
            }));
}

TEST(CommandLine, RewritesLegacyMeetingLinks) {
  const struct {
    const wchar_t* argument;
    const wchar_t* expected;
  } cases[] = {
      {L"parlane://start_meeting/?no=1&pwd=x", L"parlane://start_meeting?no=1&pwd=x"},
      {L"parlane://start_meeting/?", L"parlane://start_meeting/?"},
      {L"parlane://start_meeting?no=1", L"parlane://start_meeting?no=1"},
      {L"PARLANE://start_meeting/?no=1", L"PARLANE://start_meeting/?no=1"},
      {L"xparlane://start_meeting/?no=1", L"xparlane://start_meeting/?no=1"},
  };
  for (const auto& c : cases) {
    std::vector<std::wstring> argv{c.argument};
    RewriteSchemeArgument(argv);
    EXPECT_EQ(argv[0], c.expected);
  }
}

// A scheme of exactly "parlane:", in any letter case and after leading spaces, has its query
// replaced by the query's length, e.g. "pwd=12" gives <6>; text before the scheme, extra letters
// or no '?' leave the argument alone.
TEST(CommandLine, RedactsOnlyTheQueryOfClientLinks) {
  const struct {
    const wchar_t* argument;
    const wchar_t* expected;
  } cases[] = {
      {L"parlane://start_meeting?pwd=1", L"parlane://start_meeting?<5>"},
      {L"Parlane://x?ab", L"Parlane://x?<2>"},
      {L"parlane://x?", L"parlane://x?<0>"},
      {L"parlane://start_meeting", L"parlane://start_meeting"},
      // Every "parlane:" URL is a meeting link, with or without "//".
      {L"parlane:start_meeting?pwd=1", L"parlane:start_meeting?<5>"},
      {L"parlane:/start_meeting?pwd=12", L"parlane:/start_meeting?<6>"},
      {L"parlane:\\\\start_meeting?pwd=1", L"parlane:\\\\start_meeting?<5>"},
      {L"PARLANE:start_meeting?pwd=1", L"PARLANE:start_meeting?<5>"},
      {L"  parlane:start_meeting?pwd=1", L"  parlane:start_meeting?<5>"},
      {L"parlane:?pwd", L"parlane:?<3>"},
      {L"parlanes:start_meeting?pwd=1", L"parlanes:start_meeting?pwd=1"},
      {L"x parlane:start_meeting?pwd=1", L"x parlane:start_meeting?pwd=1"},
      {L"https://host/?pwd=1", L"https://host/?pwd=1"},
      {L"--module=C:\\c\\parlane.dll", L"--module=C:\\c\\parlane.dll"},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactMeetingLink(c.argument), c.expected);
}

std::string UniqueMutexName(const char* tag) {
  return std::string("parlane_test_") + tag + "_" + std::to_string(GetCurrentProcessId());
}

// A second probe must still find nothing, so a probe may not leave the mutex it opened or created
// behind.
TEST(MutexProbe, LeavesNoMutexBehindWhenNobodyHoldsIt) {
  const std::string name = UniqueMutexName("free");
  EXPECT_FALSE(IsMutexPresent(name.c_str()));
  EXPECT_FALSE(IsMutexPresent(name.c_str()));
}

// Closing the only handle removes the named mutex, so the probe reports false again.
TEST(MutexProbe, SeesAHeldMutex) {
  const std::string name = UniqueMutexName("held");
  HANDLE held = CreateMutexA(nullptr, FALSE, name.c_str());
  ASSERT_NE(held, nullptr);
  EXPECT_TRUE(IsMutexPresent(name.c_str()));
  CloseHandle(held);
  EXPECT_FALSE(IsMutexPresent(name.c_str()));
}

// A mutex the caller may not open still counts as present; the assert below first makes sure
// opening it is really refused on this system.
TEST(MutexProbe, SeesAMutexItMayNotOpen) {
  const std::string name = UniqueMutexName("denied");
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(D;;GA;;;WD)", SDDL_REVISION_1,
                                                                   &descriptor, nullptr));
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
  HANDLE held = CreateMutexA(&attributes, FALSE, name.c_str());
  LocalFree(descriptor);
  ASSERT_NE(held, nullptr);
  // Cleared so that the error read below comes from this CreateMutexA.
  SetLastError(0);
  HANDLE again = CreateMutexA(nullptr, FALSE, name.c_str());
  const DWORD error = GetLastError();
  if (again) CloseHandle(again);
  ASSERT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED)) << "access to the mutex is not denied here";
  EXPECT_TRUE(IsMutexPresent(name.c_str()));
  CloseHandle(held);
}

}  // namespace
