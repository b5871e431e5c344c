// The executable started in a fixture installation with the process-module
// double: what the module receives and how the run ends.
#include <gtest/gtest.h>

#include "support/app_runner.h"

namespace {

TEST(StartupModule, ModuleReceivesArgumentsWithStartStampsAndRuns) {
  FixtureInstall install;
  install.InstallDouble(install.version_dir());
  // The quoted pair must reach the module as one argument.
  const AppRun run = install.Run(L"--module=C:\\x\\brindle.dll \"two words\"");
  ASSERT_TRUE(run.finished) << run.Joined();
  EXPECT_EQ(run.exit_code, 0u) << run.Joined();

  const std::vector<std::string> args = run.ModuleArguments();
  // The program name and the two given arguments, then two time stamps added by the executable.
  ASSERT_EQ(args.size(), 5u) << run.Joined();
  EXPECT_EQ(args[0], "ParlaneApp.exe");
  EXPECT_EQ(args[1], "--module=C:\\x\\brindle.dll");
  EXPECT_EQ(args[2], "two words");
  ASSERT_EQ(args[3].rfind("--creation_time=", 0), 0u);
  ASSERT_EQ(args[4].rfind("--main_start_time=", 0), 0u);
  // 16 and 18 are the lengths of --creation_time= and --main_start_time=, so only the number is
  // parsed.
  const long long creation = std::stoll(args[3].substr(16));
  const long long main_start = std::stoll(args[4].substr(18));
  EXPECT_GT(creation, 0);
  // The process is created no later than its main function starts.
  EXPECT_LE(creation, main_start);

  EXPECT_TRUE(run.Has("  158 : process_type(2).\n")) << run.Joined();
  EXPECT_TRUE(run.Has("module process:3 module type:0\n")) << run.Joined();
  EXPECT_EQ(run.After("double: Run").size(), 1u);
  EXPECT_EQ(run.After("double: destroy object").size(), 1u);
}

}  // namespace
