#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browsing_service.h"
#include "doubles/unowned.h"
#include "tern_core_proxy.h"

namespace webview_test {

// Folder of the test program, where the doubles and fixtures are built.
std::wstring TestDir();

// A new, empty folder under `parent` (the temporary folder when empty).
// Folders are left behind: libraries loaded from them stay loaded for the
// life of the process.
std::wstring NewScratchFolder(const std::wstring& parent = {});

// Puts "webview\ParlaneWebCore.dll", made from the double `double_name`, and
// the two snapshot files of the fixture into `folder`.
void FillCoreFolder(const std::wstring& folder, const wchar_t* double_name = L"web_core_double");

// A new core folder under `parent` (the temporary folder when empty):
// "webview\ParlaneWebCore.dll" made from the double `double_name` and the two
// snapshot files of the fixture.
std::wstring MakeCoreFolder(const wchar_t* double_name = L"web_core_double", const std::wstring& parent = {});

// What the core double loaded from `core_folder` has recorded since the last
// call; empty when that core was never loaded.
std::vector<std::string> TakeCoreLog(const std::wstring& core_folder);

// The lines of `log` that begin with `prefix`, without it.
std::vector<std::string> LinesAfter(const std::vector<std::string>& log, const std::string& prefix);

std::string Utf8(const std::wstring& text);

// Observer that records its calls as text.
class RecordingObserver : public Unowned<webview_app::IKrvCore> {
 public:
  float STDMETHODCALLTYPE GetDeviceScaleFactor() override { return scale_factor; }
  bool STDMETHODCALLTYPE ShouldIgnoreCertificateErrors() override { return ignore_certificate_errors; }
  void STDMETHODCALLTYPE OnBeforeServiceStart() override { calls.push_back("OnBeforeServiceStart"); }
  void STDMETHODCALLTYPE OnError(int code, const wchar_t* text) override;
  void STDMETHODCALLTYPE OnServiceStarted() override { calls.push_back("OnServiceStarted"); }
  void STDMETHODCALLTYPE OnServiceReady(webview_app::BrowsingService* service) override;

  float scale_factor = 1.0f;
  bool ignore_certificate_errors = false;
  std::vector<std::string> calls;
  webview_app::BrowsingService* ready_service = nullptr;
};

// `path`, a path on a drive, spelled through the test prefix's loopback
// share of that drive ("\\localhost\c$\..." for "C:\..."), as Windows'
// administrative shares reach a drive.
std::wstring ThroughShare(const std::wstring& path);

// Success when the folder at `path` has an identity (a volume serial number
// and a file identifier). Wine numbers a drive's volume only once its mount
// manager answers, and the test prefix waits for that (cmake/wine-prefix.sh);
// tests that tell folders apart by identity check it first, so that none
// passes or fails by how soon the prefix was ready.
::testing::AssertionResult HasIdentity(const std::wstring& path);

// Platform for the core start whose answers the test sets, and which
// records message boxes instead of showing them. It finds folders as Windows
// does, also through the loopback shares, whose final paths wine gives in
// drive form and Windows in share form.
struct FakePlatform {
  static bool has_sse3;
  static std::vector<std::string> message_boxes;
  static webview_app::CoreStartPlatform Get();
};

}  // namespace webview_test
