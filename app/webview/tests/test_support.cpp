/*
 * Helpers for the webview tests: they find the test program's folder, make fresh scratch folders,
 * and fill them with a core library copied from a double plus the fixture's snapshot files. They
 * also read back the log a loaded double keeps and record observer calls as text.
 * FakePlatform::Get bundles three fakes into a CoreStartPlatform. The static has_sse3 and
 * message_boxes are shared by every proxy in the process, so tests set or clear them before a
 * start. FindFolderAsWindows rewrites the final path of folders reached through a loopback share.
 */
#include "test_support.h"

#include <cwctype>
#include <sstream>

#include "folder_identity.h"
#include "utf8.h"

namespace webview_test {

std::wstring TestDir() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir(path, length);
  // Cuts at the last backslash, so "C:\tests\run.exe" gives "C:\tests".
  return dir.substr(0, dir.rfind(L'\\'));
}

// The loop ends only when CreateDirectoryW makes the folder, so the folder returned never existed
// before. The counter is static, so its tick-count seed is taken once for the process.
std::wstring NewScratchFolder(const std::wstring& parent) {
  // Process numbers repeat under wine, so a name is only taken when the
  // folder could be created new.
  static unsigned counter = GetTickCount();
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  // GetTempPathW's result already ends in a backslash, so only a given parent gets one; parent
  // "C:\x" gives "C:\x\webview_test_<process>_<n>".
  const std::wstring base = parent.empty() ? std::wstring(temp) : parent + L"\\";
  for (;;) {
    const std::wstring folder = base + L"webview_test_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                                std::to_wstring(++counter);
    if (CreateDirectoryW(folder.c_str(), nullptr)) return folder;
  }
}

// Results of the folder creation and the copies are not checked; an existing "webview" folder is
// reused, and copies overwrite because bFailIfExists is FALSE.
void FillCoreFolder(const std::wstring& folder, const wchar_t* double_name) {
  const std::wstring webview = folder + L"\\webview";
  CreateDirectoryW(webview.c_str(), nullptr);
  CopyFileW((TestDir() + L"\\" + double_name + L".dll").c_str(), (webview + L"\\ParlaneWebCore.dll").c_str(), FALSE);
  for (const wchar_t* file : {L"v8_context_snapshot.bin", L"snapshot_blob.bin"})
    CopyFileW((TestDir() + L"\\webview_fixture\\" + file).c_str(), (webview + L"\\" + file).c_str(), FALSE);
}

std::wstring MakeCoreFolder(const wchar_t* double_name, const std::wstring& parent) {
  const std::wstring folder = NewScratchFolder(parent);
  FillCoreFolder(folder, double_name);
  return folder;
}

std::vector<std::string> TakeCoreLog(const std::wstring& core_folder) {
  // GetModuleHandleW only finds a module already loaded, so reading the log never loads the core;
  // a core that was never loaded gives the empty result.
  const HMODULE core = GetModuleHandleW((core_folder + L"\\webview\\ParlaneWebCore.dll").c_str());
  if (core == nullptr) return {};
  using TakeLog = const char* (*)();
  const auto take = reinterpret_cast<TakeLog>(reinterpret_cast<void*>(GetProcAddress(core, "WebCoreDoubleTakeLog")));
  std::vector<std::string> lines;
  std::istringstream text(take());
  // getline splits at each newline, so a log ending in a newline adds no empty last line.
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> LinesAfter(const std::vector<std::string>& log, const std::string& prefix) {
  std::vector<std::string> lines;
  for (const std::string& line : log)
    if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line.substr(prefix.size()));
  return lines;
}

std::string Utf8(const std::wstring& text) { return WideToUtf8(text); }

void RecordingObserver::OnError(int code, const wchar_t* text) {
  // A null text is written as "(null)" so tests can tell it from an empty one, as in "OnError 2
  // (null)".
  calls.push_back("OnError " + std::to_string(code) + " " + (text != nullptr ? Utf8(text) : "(null)"));
}

void RecordingObserver::OnServiceReady(webview_app::BrowsingService* service) {
  calls.push_back("OnServiceReady");
  ready_service = service;
}

std::wstring ThroughShare(const std::wstring& path) {
  // "C:\a\b" becomes "\\localhost\c$\a\b": the drive letter is lowercased and followed by '$', and
  // the rest is taken from index 2. An empty path throws from at(0).
  return L"\\\\localhost\\" + std::wstring{static_cast<wchar_t>(std::towlower(path.at(0))), L'$'} + path.substr(2);
}

::testing::AssertionResult HasIdentity(const std::wstring& path) {
  if (webview_app::FindFolder(path).identified) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << Utf8(path)
                                       << " has no identity: its drive reports no volume serial number (is the wine "
                                          "prefix's mount manager up?)";
}

bool FakePlatform::has_sse3 = true;
std::vector<std::string> FakePlatform::message_boxes;

namespace {

bool FakeHasSse3() { return FakePlatform::has_sse3; }

int WINAPI FakeMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  // Records caption, text, whether an owner was given, and the type, separated by '|'. It returns
  // IDOK as if the user had pressed OK.
  FakePlatform::message_boxes.push_back(Utf8(caption) + "|" + Utf8(text) + "|owner " + (owner ? "set" : "none") +
                                        "|type " + std::to_string(type));
  return IDOK;
}

// A folder found through a loopback share has a final path through the
// share: "\\?\UNC\localhost\c$\..." where wine gives "\\?\C:\...".
webview_app::FoundFolder FindFolderAsWindows(const std::wstring& path) {
  webview_app::FoundFolder found = webview_app::FindFolder(path);
  const std::wstring server = L"\\\\localhost\\";
  // Only paths with at least two characters after "\\localhost\", the second being '$', are
  // rewritten; all others keep FindFolder's answer.
  if (path.size() < server.size() + 2 || _wcsnicmp(path.c_str(), server.c_str(), server.size()) != 0 ||
      path[server.size() + 1] != L'$')
    return found;
  const std::wstring share = path.substr(server.size(), 2);
  const std::wstring drive = L"\\\\?\\" + share.substr(0, 1) + L":";
  // For "\\localhost\c$\x", share is "c$" and drive is "\\?\c:". A final path "\\?\C:\x" matches
  // without regard to case and becomes "\\?\UNC\localhost\c$\x".
  if (_wcsnicmp(found.final_path.c_str(), drive.c_str(), drive.size()) == 0)
    found.final_path.replace(0, drive.size(), L"\\\\?\\UNC" + server.substr(1) + share);
  return found;
}

}  // namespace

webview_app::CoreStartPlatform FakePlatform::Get() {
  return webview_app::CoreStartPlatform{FakeHasSse3, FakeMessageBox, FindFolderAsWindows};
}

}  // namespace webview_test
