/*
 * Tests file digests and the check of the two snapshot files under the core's webview folder.
 * MDFile writes a hex digest only when it can read the file, and it logs each attempt to debug
 * output. FilesVerify digests v8_context_snapshot.bin, then snapshot_blob.bin, and stops at the
 * first mismatch with one failure line. When Start runs with verification on, a failed check
 * reaches the observer as an error and shows a topmost message box with the same text, and the
 * core writes no log.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/debug_capture.h"
#include "test_support.h"

namespace webview_app {
namespace {

using webview_test::FakePlatform;
using webview_test::MakeCoreFolder;
using webview_test::RecordingObserver;
using webview_test::TakeCoreLog;
using Lines = std::vector<std::string>;

// Expected digests of v8_context_snapshot.bin and snapshot_blob.bin, kept here to build the
// failure lines FilesVerify prints.
const std::string kV8ContextSnapshotMd5 = "349cf02e3bb7ef85476f306e644bb265";
const std::string kSnapshotBlobMd5 = "6c547ef1568b4042556c7541a10445c4";

// Opening with "wb" truncates, so writing an empty string empties an existing file; ASSERT_NE in
// this void helper ends only the helper, not the calling test.
void WriteFile(const std::wstring& path, const std::string& bytes) {
  FILE* file = _wfopen(path.c_str(), L"wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

TEST(MDFile, DigestsWholeFilesAcrossReadChunks) {
  const std::wstring folder = webview_test::NewScratchFolder();
  std::string bytes;
  for (int i = 0; i < 2500; ++i) bytes += char(i * 7);
  struct Case {
    std::string content;
    std::string digest;
  };
  // The second digest is that of the same 2500 bytes by another MD5 (Python's
  // hashlib).
  const Case cases[] = {{"", "d41d8cd98f00b204e9800998ecf8427e"}, {bytes, "fcd9f93b5df62a220e2b7d1efcc334e7"}};
  for (const Case& c : cases) {
    const std::wstring path = folder + L"\\file.bin";
    WriteFile(path, c.content);
    std::string digest;
    EXPECT_TRUE(TernCoreProxy::MDFile(path, digest));
    EXPECT_EQ(digest, c.digest);
  }
}

// A file that cannot be opened makes MDFile return false and keep the caller's string; it logs the
// file name, then a second line saying the open failed.
TEST(MDFile, MissingFileLeavesTheDigestAndSaysSo) {
  DebugOutputCapture debug_output;
  const std::wstring path = webview_test::NewScratchFolder() + L"\\missing.bin";
  std::string digest = "unchanged";
  EXPECT_FALSE(TernCoreProxy::MDFile(path, digest));
  EXPECT_EQ(digest, "unchanged");
  EXPECT_EQ(debug_output.entries(), (Lines{"TernCoreProxy::MDFile filename:" + webview_test::Utf8(path),
                                        "TernCoreProxy::MDFile in_file is nullptr"}));
}

TEST(FilesVerify, AcceptsTheDeliveredSnapshotFiles) {
  TernCoreProxy proxy(FakePlatform::Get());
  proxy.SetCorePath(MakeCoreFolder().c_str());
  EXPECT_TRUE(proxy.FilesVerify());
}

TEST(FilesVerify, StopsAtTheFirstFileThatDoesNotMatch) {
  const std::wstring core = MakeCoreFolder();
  DeleteFileW((core + L"\\webview\\v8_context_snapshot.bin").c_str());
  TernCoreProxy proxy(FakePlatform::Get());
  proxy.SetCorePath(core.c_str());
  DebugOutputCapture debug_output;
  EXPECT_FALSE(proxy.FilesVerify());
  const Lines lines = debug_output.entries();
  // As in the missing-file case, two MDFile lines come first, and the deleted file's digest stays
  // empty in the third; a fourth line would mean snapshot_blob.bin was digested too.
  ASSERT_EQ(lines.size(), 3u) << "the second file must not be opened";
  EXPECT_EQ(lines[2], "TernCoreProxy::FilesVerify failed:natives_blob, file_md5:, kNativesBlobBinMd5:" +
                          kV8ContextSnapshotMd5 + "\n");
}

TEST(FilesVerify, ReportsADamagedSecondFileWithItsDigest) {
  const std::wstring core = MakeCoreFolder();
  // An emptied snapshot_blob.bin digests to d41d8cd98f00b204e9800998ecf8427e, the empty-input
  // digest from the MDFile test, and the failure line prints it beside the expected one.
  WriteFile(core + L"\\webview\\snapshot_blob.bin", "");
  TernCoreProxy proxy(FakePlatform::Get());
  proxy.SetCorePath(core.c_str());
  DebugOutputCapture debug_output;
  EXPECT_FALSE(proxy.FilesVerify());
  EXPECT_EQ(debug_output.entries().back(),
            "TernCoreProxy::FilesVerify failed:snapshot_blob, file_md5:d41d8cd98f00b204e9800998ecf8427e, "
            "kSnapshotBlobBinMd5:" + kSnapshotBlobMd5 + "\n");
}

// Both paths must log an empty file name. One is the empty path. In the other, the 241-character
// tail plus \webview\v8_context_snapshot.bin alone comes to 273 characters, longer than MAX_PATH.
TEST(FilesVerify, EmptyOrOverlongCorePathOpensNothing) {
  for (const std::wstring& core_path : {std::wstring(), MakeCoreFolder() + L"\\" + std::wstring(240, L'y')}) {
    TernCoreProxy proxy(FakePlatform::Get());
    proxy.SetCorePath(core_path.c_str());
    DebugOutputCapture debug_output;
    EXPECT_FALSE(proxy.FilesVerify());
    EXPECT_EQ(debug_output.entries().at(0), "TernCoreProxy::MDFile filename:");
  }
}

// A damaged snapshot must produce exactly one observer call: "OnError 3 " followed by a text. The
// single message box repeats that text, with no owner window and MB_OK | MB_TOPMOST. The empty
// core log shows the core never ran.
TEST(FilesVerify, DamagedSnapshotStopsTheStartWithAMessage) {
  const std::wstring core = MakeCoreFolder();
  WriteFile(core + L"\\webview\\snapshot_blob.bin", "damaged");
  // message_boxes is static and outlives each test, so boxes from earlier tests are cleared first.
  FakePlatform::message_boxes.clear();
  TernCoreProxy proxy(FakePlatform::Get());
  RecordingObserver observer;
  proxy.SetObserver(&observer);
  proxy.SetCorePath(core.c_str());
  proxy.SetVerifyFiles(true);
  proxy.Start(nullptr, nullptr, nullptr, nullptr, true);

  ASSERT_EQ(observer.calls.size(), 1u);
  const std::string prefix = "OnError 3 ";
  // rfind at position 0 works as a starts-with check.
  ASSERT_EQ(observer.calls[0].rfind(prefix, 0), 0u);
  const std::string text = observer.calls[0].substr(prefix.size());
  EXPECT_EQ(FakePlatform::message_boxes,
            Lines{"资源初始化异常|" + text + "|owner none|type " + std::to_string(MB_OK | MB_TOPMOST)});
  EXPECT_TRUE(TakeCoreLog(core).empty());
}

// Unlike the damaged case, an install folder that exists is set here, so the core can run; its
// non-empty log shows that it did.
TEST(FilesVerify, VerifiedCoreStartsWithoutAMessage) {
  const std::wstring core = MakeCoreFolder();
  FakePlatform::message_boxes.clear();
  TernCoreProxy proxy(FakePlatform::Get());
  proxy.SetInstallDir(webview_test::NewScratchFolder().c_str());
  proxy.SetCorePath(core.c_str());
  proxy.SetVerifyFiles(true);
  proxy.Start(nullptr, nullptr, nullptr, nullptr, true);
  EXPECT_TRUE(FakePlatform::message_boxes.empty());
  EXPECT_FALSE(TakeCoreLog(core).empty());
}

}  // namespace
}  // namespace webview_app
