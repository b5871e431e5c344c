// The run frame: COM around the command-line parse and the run phase, and
// which result becomes the exit code.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <thread>

#include "run_frame.h"

namespace {

struct FakeModule {
  bool parse_result = true;
  HRESULT run_result = 0x12345;
  int parsed = 0;
  int ran = 0;
  HRESULT com_during_run = E_FAIL;

  bool ParseStartupArguments(const wchar_t* command_line, HRESULT*) {
    ++parsed;
    EXPECT_STREQ(command_line, GetCommandLineW());
    return parse_result;
  }
  HRESULT Run(int show_command) {
    ++ran;
    EXPECT_EQ(show_command, 7);
    // S_FALSE: COM is initialised on this thread already.
    com_during_run = CoInitialize(nullptr);
    if (SUCCEEDED(com_during_run)) CoUninitialize();
    return run_result;
  }
};

// Each case runs on a fresh thread, so that COM starts uninitialised.
template <typename Body>
void OnFreshThread(Body body) {
  std::thread(body).join();
}

TEST(RunFrame, RunResultIsTheExitCodeAndComIsReleasedAfterwards) {
  OnFreshThread([] {
    FakeModule module;
    EXPECT_EQ(RunInComFrame(module, 7), 0x12345);
    EXPECT_EQ(module.ran, 1);
    EXPECT_EQ(module.com_during_run, S_FALSE);
    const HRESULT after = CoInitialize(nullptr);
    EXPECT_EQ(after, S_OK) << "the frame left COM initialised";
    CoUninitialize();
  });
}

TEST(RunFrame, FailedParseKeepsTheComResult) {
  OnFreshThread([] {
    FakeModule module;
    module.parse_result = false;
    EXPECT_EQ(RunInComFrame(module, 7), S_OK);
    EXPECT_EQ(module.ran, 0);

    ASSERT_EQ(CoInitialize(nullptr), S_OK);  // already initialised: the frame sees S_FALSE
    EXPECT_EQ(RunInComFrame(module, 7), S_FALSE);
    CoUninitialize();
  });
}

// COM set up by the thread in another mode is tolerated only where the .NET
// runtime did it; the frame then leaves COM as it found it.
TEST(RunFrame, ComInAnotherModeOnlyWithTheDotNetRuntime) {
  const struct {
    const char* name;
    bool dot_net_loaded;
    HRESULT result;
    int runs;
  } cases[] = {
      {"without the .NET runtime", false, RPC_E_CHANGED_MODE, 0},
      {"with the .NET runtime", true, 0x12345, 1},
  };
  for (const auto& c : cases) {
    OnFreshThread([&c] {
      HMODULE dot_net = c.dot_net_loaded ? LoadLibraryW(L"mscoree.dll") : nullptr;
      ASSERT_EQ(GetModuleHandleW(L"Mscoree.dll") != nullptr, c.dot_net_loaded) << c.name;
      ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
      FakeModule module;
      EXPECT_EQ(RunInComFrame(module, 7), c.result) << c.name;
      EXPECT_EQ(module.parsed, c.runs) << c.name;
      EXPECT_EQ(module.ran, c.runs) << c.name;
      EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE) << c.name << ": COM was released";
      CoUninitialize();
      CoUninitialize();
      if (dot_net) FreeLibrary(dot_net);
    });
  }
}

}  // namespace
