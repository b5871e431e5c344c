// Hook-up of the crash agent, seen through the agent double: its
// initialisation arguments, the attach path through the main rendezvous
// file, the launcher's mutex gate, the rendezvous files written and the
// handler setters it receives.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <fstream>
#include <sstream>

#include "crash_agent.h"
#include "support/app_runner.h"

namespace pure_call_test {

// Thrown by the test's handler, so a pure-virtual call surfaces as an exception EXPECT_THROW can
// catch.
struct PureCallSeen {};

// Its constructor, kept apart from the derived one, calls Pure while the
// object is still only a Base, through a pointer the compiler cannot see
// through. Outside the unnamed namespace, so that the compiler cannot take
// Derived for the only class whose Pure the call may reach.
class Base {
 public:
  // While this body runs the object is only a Base, so self->Pure() reaches __cxa_pure_virtual and
  // from there the installed handler.
  __attribute__((noinline)) Base() { CallPure(this); }
  virtual ~Base() = default;
  virtual void Pure() = 0;

 private:
  static void CallPure(Base* volatile self) { self->Pure(); }
};

class Derived final : public Base {
 public:
  // A concrete class, needed so that Base's constructor can run at all.
  void Pure() override {}
};

}  // namespace pure_call_test

namespace {

namespace fs = std::filesystem;

// Identifiers carried in the Init line; they must appear in no log line other than the agent's.
const char kAppId[] = "51c0e7a93f";
const char kAppKey[] = "3f0a1c2e-7b4e-4e1f-8c2d-95ab61e7c034";
const char kLauncherMutex[] = "DOVORODAZORUR_APP_{0AE944ED-D982-4CE8-AC76-360037C282D3}";

// A rendezvous file is named by its suffix: a process id or "main".
fs::path RendezvousFile(const std::string& suffix) {
  return fs::path(GetRendezvousDir()) / ("fennick_namepipe_file_" + suffix);
}

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The expected work folder: the temporary folder with "Halvorn" appended, in UTF-8.
std::string TempWorkFolder() {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  return fs::path(std::wstring(temp) + L"Halvorn").u8string();
}

class CrashAgentTest : public testing::Test {
 protected:
  // Each test starts with the agent library ("kestrelgate.dll") in the version folder and with no
  // main file left from an earlier run.
  void SetUp() override {
    install_.InstallDouble(install_.version_dir());
    install_.InstallFile(install_.version_dir(), L"kestrelgate_double.dll", L"kestrelgate.dll");
    std::error_code ignored;
    fs::remove(RendezvousFile("main"), ignored);
  }

  // Ends a crash handler this test started, waiting at most five seconds, and closes both of its
  // handles.
  void TearDown() override {
    std::error_code ignored;
    fs::remove(RendezvousFile("main"), ignored);
    if (handler_.hProcess) {
      TerminateProcess(handler_.hProcess, 0);
      WaitForSingleObject(handler_.hProcess, 5000);
      CloseHandle(handler_.hProcess);
      CloseHandle(handler_.hThread);
    }
  }

  // Starts the handler under the executable name the app looks for, then polls up to 100 times
  // every 50 ms, 5 s in all, until it runs.
  void StartCrashHandler() {
    install_.InstallFile(install_.root(), L"crash_handler_double.exe", L"ParlaneCrashHandler.exe");
    const std::wstring exe = (install_.root() / L"ParlaneCrashHandler.exe").wstring();
    std::wstring command = L"ParlaneCrashHandler.exe";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    ASSERT_TRUE(CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &handler_));
    for (int wait = 0; wait < 100 && !IsProcessRunning(L"ParlaneCrashHandler.exe"); ++wait) Sleep(50);
    ASSERT_TRUE(IsProcessRunning(L"parlanecrashhandler.EXE"));
  }

  // The full Init line the agent records: the handler path in the version folder, the work folder
  // twice, the identifiers, the version, then fixed fields.
  std::string InitLine() const {
    const std::string work = TempWorkFolder();
    return "Init " + (install_.version_dir() / L"ParlaneCrashHandler.exe").u8string() + "|" + work +
           "|" + work + "|" + kAppId + "|" + kAppKey + "|" +
           fs::path(PARLANE_APP_VERSION_TEXT).u8string() +
           "|com.halvorn.parlane.app.win|parlane|\xe5\xb8\x95\xe5\x85\xb0\xe4\xbc\x9a\xe8\xae\xae||5000|1|1|1|0|0";
  }

  // Lines sent after Init to publish the pipe and name the process, with its own id in the custom
  // value.
  static std::vector<std::string> PublishLines(DWORD process_id) {
    return {"GetPipeName 260",
            "SetCustomValue procname_by_procid_" + std::to_string(process_id) + "=parlaneapp_sub",
            "SetCustomValue process_stage=oninit", "Configure 1 10485760",
            "SetHandlerSetters complete"};
  }

  FixtureInstall install_;
  PROCESS_INFORMATION handler_ = {};
};

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// With no handler running the first process initialises the agent, then creates it once more and
// sets only the display name. Its pipe goes into its own file, this role writes no main file, and
// the identifiers stay out of every other log line.
TEST_F(CrashAgentTest, FirstProcessInitialisesTheAgentAndPublishesItsPipe) {
  const AppRun run = install_.Run(L"--module=C:\\p\\brindle.dll");
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exit_code, 0u);
  const std::vector<std::string> expected =
      Concat(Concat({"CreateFennickAgent", "GetPipeName 260", InitLine()}, PublishLines(run.process_id)),
             {"CreateFennickAgent", "SetCustomValue process_display_name=corvane_process"});
  EXPECT_EQ(run.After("agent: "), expected);

  const std::string pipe = "pipe_" + std::to_string(run.process_id);
  EXPECT_EQ(ReadFile(RendezvousFile(std::to_string(run.process_id))), pipe);
  EXPECT_FALSE(fs::exists(RendezvousFile("main")));
  for (const std::string& line : run.output) {
    if (line.rfind("agent: ", 0) == 0) continue;
    EXPECT_EQ(line.find(kAppId), std::string::npos) << line;
    EXPECT_EQ(line.find(kAppKey), std::string::npos) << line;
  }
}

// The main client also writes the main file, with the same pipe name as its own file.
TEST_F(CrashAgentTest, MainClientAlsoWritesTheMainFile) {
  const AppRun run = install_.Run(L"--module=C:\\p\\parlane.dll");
  ASSERT_TRUE(run.finished);
  const std::string pipe = "pipe_" + std::to_string(run.process_id);
  EXPECT_EQ(ReadFile(RendezvousFile(std::to_string(run.process_id))), pipe);
  EXPECT_EQ(ReadFile(RendezvousFile("main")), pipe);
}

// The main file is read up to its first line break, and no further than the
// agent's own pipe-name buffer holds: any user may write it.
TEST_F(CrashAgentTest, AttachesThroughTheMainFileWhileTheHandlerRuns) {
  StartCrashHandler();
  fs::create_directories(GetRendezvousDir());
  // Example: a main file of 100000 'p' characters yields 259 of them, the 260-character buffer
  // less its terminator; with a running handler the agent gets SetPipeName and never Init.
  const struct {
    std::string main_file;
    std::string pipe_name;
  } cases[] = {
      {"pipe_of_main\nignored", "pipe_of_main"},
      {std::string(100000, 'p'), std::string(259, 'p')},
  };
  for (const auto& c : cases) {
    // The main file is rewritten before each run; the handler keeps running across both.
    std::ofstream(RendezvousFile("main"), std::ios::binary) << c.main_file;
    const AppRun run = install_.Run(L"--module=C:\\p\\brindle.dll");
    ASSERT_TRUE(run.finished);
    const std::vector<std::string> agent = run.After("agent: ");
    ASSERT_GE(agent.size(), 3u) << run.Joined();
    EXPECT_EQ(agent[2], "SetPipeName " + c.pipe_name);
    for (const std::string& line : agent) EXPECT_NE(line.rfind("Init ", 0), 0u) << line;
  }
}

// With KESTREL_PIPE_RESULT set, the agent finds no pipe, and the third agent line is Init even
// though a handler runs.
TEST_F(CrashAgentTest, AgentWithoutPipeInitialisesEvenWhileTheHandlerRuns) {
  StartCrashHandler();
  const AppRun run = install_.Run(L"--module=C:\\p\\brindle.dll", {{L"KESTREL_PIPE_RESULT", L"1"}});
  ASSERT_TRUE(run.finished);
  const std::vector<std::string> agent = run.After("agent: ");
  ASSERT_GE(agent.size(), 3u) << run.Joined();
  EXPECT_EQ(agent[2], InitLine());
}

// The launcher, started by its own quoted path, creates no agent when alone; with the test holding
// the mutex it initialises the agent but never sends a display name.
TEST_F(CrashAgentTest, LauncherHooksUpOnlyWhileAnotherProcessHoldsTheMutex) {
  const std::wstring launcher = L"\"" + install_.exe().wstring() + L"\"";
  const AppRun alone = install_.Run(launcher);
  ASSERT_TRUE(alone.finished);
  EXPECT_TRUE(alone.After("agent: ").empty()) << alone.Joined();

  HANDLE mutex = CreateMutexA(nullptr, FALSE, kLauncherMutex);
  ASSERT_NE(mutex, nullptr);
  const AppRun beside = install_.Run(launcher);
  // Closing the test's only handle after the run removes the mutex for later tests.
  CloseHandle(mutex);
  ASSERT_TRUE(beside.finished);
  const std::vector<std::string> agent = beside.After("agent: ");
  ASSERT_GE(agent.size(), 3u) << beside.Joined();
  EXPECT_EQ(agent[2], InitLine());
  for (const std::string& line : agent) EXPECT_EQ(line.find("process_display_name"), std::string::npos);
}

// KESTREL_PIPE_FILL fills the whole pipe-name buffer; the file then holds 259 'x' characters, the
// last slot being the terminator.
TEST_F(CrashAgentTest, PipeNameIsTerminatedWithinItsBuffer) {
  const AppRun run = install_.Run(L"--module=C:\\p\\brindle.dll", {{L"KESTREL_PIPE_FILL", L"1"}});
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(ReadFile(RendezvousFile(std::to_string(run.process_id))), std::string(259, 'x'));
}

// TMP and TEMP of 273 characters leave no room for a work folder, so both fields are empty and
// "|||" follows the handler path.
TEST_F(CrashAgentTest, OverlongTemporaryFolderGivesEmptyWorkFolders) {
  const std::wstring long_temp = L"C:\\" + std::wstring(270, L't');
  const AppRun run = install_.Run(L"--module=C:\\p\\brindle.dll", {{L"TMP", long_temp}, {L"TEMP", long_temp}});
  ASSERT_TRUE(run.finished);
  const std::vector<std::string> agent = run.After("agent: ");
  ASSERT_GE(agent.size(), 3u) << run.Joined();
  const std::string handler = (install_.version_dir() / L"ParlaneCrashHandler.exe").u8string();
  EXPECT_EQ(agent[2].rfind("Init " + handler + "|||" + kAppId + "|", 0), 0u) << agent[2];
}

// Processes whose module starts the web broker are not named to the agent;
// the others get the display name before their module runs.
TEST_F(CrashAgentTest, DisplayNameOnlyWithoutWebBroker) {
  // The process and type values go to the process module; of these cases only process 2 or 3 with
  // type 8 is named and runs, and the others exit with 0x80070005.
  const struct {
    const wchar_t* process;
    const wchar_t* type;
    bool named;
    DWORD exit_code;  // the broker library is not installed
  } cases[] = {
      {L"3", L"8", true, 0},
      {L"2", L"8", true, 0},
      {L"1", L"8", false, 0x80070005},
      {L"0", L"0", false, 0x80070005},
  };
  for (const auto& c : cases) {
    const AppRun run = install_.Run(L"--module=C:\\p\\brindle.dll",
                                    {{L"PN_DOUBLE_PROCESS", c.process}, {L"PN_DOUBLE_TYPE", c.type}});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.Joined();
    const std::vector<std::string> agent = run.After("agent: ");
    ASSERT_FALSE(agent.empty());
    EXPECT_EQ(agent.back() == "SetCustomValue process_display_name=corvane_process", c.named) << run.Joined();
    EXPECT_EQ(run.After("double: Run").size(), c.named ? 1u : 0u);
  }
}

// Without a version resource the executable finds no installation directory
// (and so loads no module); the agent, found beside the executable, still gets
// a version.
TEST(UnversionedExecutable, StartsWithoutInstallationAndGivesTheAgentAFallbackVersion) {
  // The unversioned build logs the version failure and loads no module; the agent is found at the
  // executable's root with version 999.999.999.999.
  FixtureInstall install(L"parlane_app_unversioned.exe");
  install.InstallFile(install.root(), L"kestrelgate_double.dll", L"kestrelgate.dll");
  const AppRun run = install.Run(L"--module=C:\\p\\brindle.dll");
  ASSERT_TRUE(run.finished);
  EXPECT_TRUE(run.Has("get app version error!")) << run.Joined();
  EXPECT_TRUE(run.Has("LoadParlaneModule failed\n")) << run.Joined();
  EXPECT_EQ(run.exit_code, 0x80070005u);
  const std::vector<std::string> agent = run.After("agent: ");
  ASSERT_GE(agent.size(), 3u) << run.Joined();
  const std::string handler = (install.root() / L"ParlaneCrashHandler.exe").u8string();
  EXPECT_EQ(agent[2].rfind("Init " + handler + "|", 0), 0u) << agent[2];
  EXPECT_NE(agent[2].find(std::string("|") + kAppKey + "|999.999.999.999|"), std::string::npos) << agent[2];
}

// A trailing backslash is not doubled, and an empty directory gives the folder BuildOutputDir
// returns.
TEST(CrashHandlerPath, BesideTheInstallationOrTheExecutable) {
  const std::wstring exe_dir = fs::path(BuildOutputDir()).wstring();
  const struct {
    std::wstring directory;
    std::wstring path;
  } cases[] = {
      {L"C:\\Parlane\\1.0", L"C:\\Parlane\\1.0\\ParlaneCrashHandler.exe"},
      {L"C:\\Parlane\\1.0\\", L"C:\\Parlane\\1.0\\ParlaneCrashHandler.exe"},
      {L"", exe_dir + L"\\ParlaneCrashHandler.exe"},
  };
  for (const auto& c : cases) EXPECT_EQ(BuildCrashHandlerPath(c.directory), c.path);
}

TEST(RendezvousDir, UnderRoamingApplicationData) {
  wchar_t app_data[MAX_PATH] = {};
  ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, app_data)));
  EXPECT_EQ(GetRendezvousDir(), std::wstring(app_data) + L"\\Halvorn\\DovoroDazorur\\Global\\Fennick\\");
}

// A failed lookup (no folder) or a folder too long for the two appended parts
// gives no rendezvous folder, never a relative or a cut one.
TEST(RendezvousDir, NoneWithoutAnAbsoluteFolderThatLeavesRoom) {
  // Example: 228 characters plus "\Halvorn\DovoroDazorur\" (23) make 251, which fits;
  // "Global\Fennick\" (15) brings it to 266, which is too long, so the result is empty.
  const std::wstring first_part_fits = L"C:\\" + std::wstring(225, L'a');  // 228 + 23, then + 15 characters
  const struct {
    std::wstring app_data;
    std::wstring dir;
  } cases[] = {
      {L"C:\\Users\\u\\AppData\\Roaming", L"C:\\Users\\u\\AppData\\Roaming\\Halvorn\\DovoroDazorur\\Global\\Fennick\\"},
      {L"", L""},
      {L"AppData\\Roaming", L""},
      {L"C:\\" + std::wstring(240, L'a'), L""},
      {first_part_fits, L""},
  };
  for (const auto& c : cases) EXPECT_EQ(RendezvousDirUnder(c.app_data), c.dir) << c.app_data.size();
}

// Constructing Derived makes Base's constructor call Pure; the handler installed through the
// setter throws, and the previous handler is put back afterwards.
TEST(CrashHandlerSetters, PureVirtualCallReachesTheAgentsHandler) {
  const HandlerSetters setters = CrashHandlerSetters();
  const _purecall_handler previous = setters.set_purecall_handler([] { throw pure_call_test::PureCallSeen{}; });
  EXPECT_THROW(pure_call_test::Derived{}, pure_call_test::PureCallSeen);
  setters.set_purecall_handler(previous);
}

}  // namespace
