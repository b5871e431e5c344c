#include <gtest/gtest.h>

#include "folder_identity.h"
#include "test_support.h"

namespace webview_app {
namespace {

using webview_test::NewScratchFolder;
using webview_test::ThroughShare;
using webview_test::Utf8;

std::wstring InUpperCase(std::wstring path) {
  CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
  return path;
}

// The test prefix maps S: to the same folder as C: (cmake/wine-prefix.sh).
TEST(FolderIdentity, OneFolderHasOneIdentityThroughEveryPath) {
  const std::wstring folder = NewScratchFolder();
  ASSERT_EQ(folder.rfind(L"C:\\", 0), 0u);
  const FoundFolder found = FindFolder(folder);
  ASSERT_TRUE(found.identified);
  const std::wstring share = ThroughShare(folder);
  for (const std::wstring& path : {L"S" + folder.substr(1), share, L"\\\\?\\UNC" + share.substr(1), InUpperCase(folder),
                                   folder + L"\\..\\" + folder.substr(folder.rfind(L'\\') + 1)}) {
    const FoundFolder other = FindFolder(path);
    EXPECT_TRUE(other.identified && other.identity == found.identity) << Utf8(path);
  }
  const FoundFolder another = FindFolder(NewScratchFolder());
  ASSERT_TRUE(another.identified);
  EXPECT_FALSE(another.identity == found.identity);
}

// Wine gives the folders of file systems other than its drives' own the
// volume serial number 0, and their roots one identifier: /proc and /sys
// would be one folder.
TEST(FolderIdentity, FoldersWithoutAVolumeSerialNumberHaveNoIdentity) {
  const FoundFolder proc = FindFolder(L"Z:\\proc");
  const FoundFolder sys = FindFolder(L"Z:\\sys");
  ASSERT_FALSE(proc.final_path.empty());
  ASSERT_FALSE(sys.final_path.empty());
  EXPECT_FALSE(proc.identified);
  EXPECT_FALSE(sys.identified);
  EXPECT_FALSE(LeadsFromInside(L"Z:\\sys", proc));
  EXPECT_TRUE(LeadsFromInside(L"Z:\\proc\\self", proc));
}

}  // namespace
}  // namespace webview_app
