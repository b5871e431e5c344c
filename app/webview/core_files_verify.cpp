#include <cstdio>
#include <string>

#include "debug_log.h"
#include "md5.h"
#include "path_join.h"
#include "tern_core_proxy.h"

// Digests of the snapshot files delivered with the core, set by the build.
#ifndef PARLANE_V8_CONTEXT_SNAPSHOT_MD5
#error "PARLANE_V8_CONTEXT_SNAPSHOT_MD5 must name the digest of webview\\v8_context_snapshot.bin"
#endif
#ifndef PARLANE_SNAPSHOT_BLOB_MD5
#error "PARLANE_SNAPSHOT_BLOB_MD5 must name the digest of webview\\snapshot_blob.bin"
#endif

namespace webview_app {
namespace {

struct SnapshotFile {
  const wchar_t* relative_path;
  const char* label;
  const char* digest_name;
  const char* expected_digest;
};

constexpr SnapshotFile kSnapshotFiles[] = {
    {L"webview\\v8_context_snapshot.bin", "natives_blob", "kNativesBlobBinMd5", PARLANE_V8_CONTEXT_SNAPSHOT_MD5},
    {L"webview\\snapshot_blob.bin", "snapshot_blob", "kSnapshotBlobBinMd5", PARLANE_SNAPSHOT_BLOB_MD5},
};

}  // namespace

bool TernCoreProxy::FilesVerify() const {
  for (const SnapshotFile& file : kSnapshotFiles) {
    std::wstring path;
    std::string digest;
    // A path that does not fit its buffer stays empty and is never opened.
    JoinPath(core_path_, file.relative_path, path);
    if (!MDFile(path, digest) || digest != file.expected_digest) {
      DebugLogLine("TernCoreProxy::FilesVerify failed:", file.label, ", file_md5:", digest, ", ", file.digest_name, ":",
                   file.expected_digest);
      return false;
    }
  }
  return true;
}

bool TernCoreProxy::MDFile(const std::wstring& path, std::string& digest) {
  FILE* in_file = path.empty() ? nullptr : _wfopen(path.c_str(), L"rb");

  DebugLogFormat(L"TernCoreProxy::MDFile filename:%s", path.c_str());
  if (in_file == nullptr) {
    OutputDebugStringA("TernCoreProxy::MDFile in_file is nullptr");
    return false;
  }

  Md5 md5;
  unsigned char chunk[1024];
  size_t read;
  while ((read = std::fread(chunk, 1, sizeof chunk, in_file)) > 0) md5.Update(chunk, read);
  std::fclose(in_file);
  // Without the system's digest the file counts as not digested.
  const std::optional<Md5::Digest> file_digest = md5.Finish();
  if (!file_digest) return false;
  digest = ToHex(*file_digest);
  return true;
}

}  // namespace webview_app
