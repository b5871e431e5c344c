// The process role chosen from the executable's own command line, and what
// reaches the module.
#include <gtest/gtest.h>

#include "support/app_runner.h"

namespace {

// Each case pairs the text after the program name with the one role line the run must print.
// Quoting the same switch changes the expected role, and so does a first argument that is the
// executable's full path.
TEST(StartupRoles, RoleFromCommandLine) {
  FixtureInstall install;
  // The double goes in version_dir, the default installation directory.
  install.InstallDouble(install.version_dir());
  const struct {
    std::wstring arguments;
    const char* role_line;
  } cases[] = {
      {L"", "  158 : process_type(0).\n"},
      {L"--module=C:\\Program Files\\Parlane\\parlane.dll", "  158 : process_type(0).\n"},
      {L"\"--module=C:\\Program Files\\Parlane\\parlane.dll\"", "  158 : process_type(1).\n"},
      {L"--module=C:/p/quillet.dll", "  158 : process_type(9).\n"},
      {L"--module=parlane.dll --module=C:\\p\\quillet.dll", "  158 : process_type(0).\n"},
      {L"\"" + install.exe().wstring() + L"\"", "  158 : process_type(8).\n"},
      {L"\"" + install.exe().wstring() + L"\" --module=C:\\p\\varrow.dll", "  158 : process_type(7).\n"},
  };
  for (const auto& c : cases) {
    const AppRun run = install.Run(c.arguments);
    ASSERT_TRUE(run.finished);
    // Joined shows the whole output when the line is missing.
    EXPECT_TRUE(run.Has(c.role_line)) << run.Joined();
  }
}

TEST(StartupRoles, MeetingLinkIsRewrittenAndItsPasscodeNeverLogged) {
  FixtureInstall install;
  install.InstallDouble(install.version_dir());
  const AppRun run = install.Run(L"parlane://start_meeting/?no=12&pwd=s3cret");
  ASSERT_TRUE(run.finished);
  const std::vector<std::string> args = run.ModuleArguments();
  // The module receives the program, the link and the two time stamps that the next test checks.
  ASSERT_EQ(args.size(), 4u) << run.Joined();
  // The slash before the query is dropped.
  EXPECT_EQ(args[1], "parlane://start_meeting?no=12&pwd=s3cret");
  // The log replaces the query with its length: "no=12&pwd=s3cret" has 16 characters, hence
  // "<16>".
  EXPECT_TRUE(run.Has("**** Scheme(parlane://start_meeting?<16>)\n")) << run.Joined();
  for (const std::string& line : run.output) {
    // The double echoes its own arguments, which legitimately contain the passcode.
    if (line.rfind("double: ", 0) == 0) continue;
    EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
  }
}

TEST(StartupRoles, UnclosedQuoteCannotSwallowTheStartStamps) {
  FixtureInstall install;
  install.InstallDouble(install.version_dir());
  // The opening quote is never closed.
  const AppRun run = install.Run(L"\"--module=C:\\p\\brindle.dll");
  ASSERT_TRUE(run.finished);
  const std::vector<std::string> args = run.ModuleArguments();
  ASSERT_EQ(args.size(), 4u) << run.Joined();
  // The quote is removed and the text ends at the end of the line, while the stamps still arrive
  // as separate arguments.
  EXPECT_EQ(args[1], "--module=C:\\p\\brindle.dll");
  EXPECT_EQ(args[2].rfind("--creation_time=", 0), 0u);
  EXPECT_EQ(args[3].rfind("--main_start_time=", 0), 0u);
  EXPECT_TRUE(run.Has("  158 : process_type(2).\n")) << run.Joined();
}

TEST(StartupRoles, NonAsciiArgumentsReachTheModuleAsUtf8) {
  FixtureInstall install;
  install.InstallDouble(install.version_dir());
  // The quotes make one argument of text with a space and non-ASCII characters.
  const AppRun run = install.Run(L"\"Gr\u00fc\u00dfe \u4f1a\u8bae\"");
  ASSERT_TRUE(run.finished);
  const std::vector<std::string> args = run.ModuleArguments();
  ASSERT_EQ(args.size(), 4u) << run.Joined();
  // The expected value is the UTF-8 encoding of the same text with the quotes removed.
  EXPECT_EQ(args[1], "Gr\xc3\xbc\xc3\x9f" "e \xe4\xbc\x9a\xe8\xae\xae");
}

}  // namespace
