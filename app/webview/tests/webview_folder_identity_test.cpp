#include <gtest/gtest.h>

#include "final_path.h"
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
  ASSERT_TRUE(webview_test::HasIdentity(folder));
  const FoundFolder found = FindFolder(folder);
  const std::wstring share = ThroughShare(folder);
  for (const std::wstring& path : {L"S" + folder.substr(1), share, L"\\\\?\\UNC" + share.substr(1), InUpperCase(folder),
                                   folder + L"\\..\\" + folder.substr(folder.rfind(L'\\') + 1)}) {
    const FoundFolder other = FindFolder(path);
    EXPECT_TRUE(other.identified && other.identity == found.identity) << Utf8(path);
  }
  const std::wstring another_folder = NewScratchFolder();
  ASSERT_TRUE(webview_test::HasIdentity(another_folder));
  EXPECT_FALSE(FindFolder(another_folder).identity == found.identity);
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

// A finder that finds a link at `path` leading to `target`, and every other
// path as the test platform does (share paths with share final paths).
struct LinkFinder {
  static std::wstring path;
  static FoundFolder target;
  static FoundFolder Find(const std::wstring& written) {
    return written == path ? target : webview_test::FakePlatform::Get().find_folder(written);
  }
};
std::wstring LinkFinder::path;
FoundFolder LinkFinder::target;

// A link may lead into a folder by a final path in the other form than the
// folder's own: a share's where the folder was found through a drive, or the
// other way round. Neither the link's final path nor any folder on the path
// as written lies in the folder, but a folder above where the link leads is
// the folder. Wine's links lead to drive paths only, so the finder gives the
// link here.
TEST(FolderIdentity, LinkThatLeadsInsideInTheOtherFormLeadsFromInside) {
  const std::wstring folder = NewScratchFolder();
  const std::wstring inside = NewScratchFolder(folder);
  const std::wstring outside = NewScratchFolder(NewScratchFolder());
  ASSERT_TRUE(webview_test::HasIdentity(folder));
  const FolderFinder as_windows = webview_test::FakePlatform::Get().find_folder;
  const FoundFolder through_drive = FindFolder(folder);
  const FoundFolder through_share = as_windows(ThroughShare(folder));
  ASSERT_EQ(through_share.final_path.rfind(L"\\\\?\\UNC\\", 0), 0u);
  struct Case {
    const FoundFolder& folder;
    std::wstring target;  // where the link leads
    bool inside;
  };
  const Case cases[] = {
      {through_drive, ThroughShare(inside), true},
      {through_share, inside, true},
      {through_drive, ThroughShare(outside), false},
      {through_share, outside, false},
  };
  LinkFinder::path = NewScratchFolder() + L"\\link";
  for (const Case& c : cases) {
    LinkFinder::target = as_windows(c.target);
    ASSERT_TRUE(LinkFinder::target.identified);
    ASSERT_FALSE(IsSameOrInside(LinkFinder::target.final_path, c.folder.final_path));
    EXPECT_EQ(LeadsFromInside(LinkFinder::path, c.folder, LinkFinder::Find), c.inside)
        << Utf8(c.folder.final_path) << " " << Utf8(c.target);
  }
}

}  // namespace
}  // namespace webview_app
