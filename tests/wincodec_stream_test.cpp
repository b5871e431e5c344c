// The Windows codec library (avcodec_pn-59.dll with liboriel, the x86-64
// twin of the 32-bit deliverable) as a host uses it: its host program runs
// under 64-bit wine, finds the encoder by name, opens it with a tune,
// "oriel-params" and one or several threads, encodes a real clip and drains
// it. Every stream decodes cleanly with Debian's FFmpeg, and at constant QP it
// is byte for byte the stream that the Linux build writes with the same
// settings.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "oracle.h"

namespace {

constexpr int kFrames = 30;
const std::string kClip = std::string(ORIEL_CLIP_DIR) + "/camera_bikes_scenecuts_640x272.y4m";

struct HostRun {
  int status = -1;
  std::string messages;  // standard error, Windows line ends made Unix ones
};

std::string quoted(const std::string &text) { return "'" + text + "'"; }

HostRun run(const std::string &command) {
  HostRun result;
  FILE *pipe = popen((command + " 2>&1 >/dev/null").c_str(), "r");
  if (!pipe) return result;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) result.messages += buffer;
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.messages.erase(std::remove(result.messages.begin(), result.messages.end(), '\r'), result.messages.end());
  return result;
}

// The host program encodes the clip's first frames into `out`.
HostRun encode(const std::string &host, const std::string &out, const std::vector<std::string> &options) {
  std::string command = host + " " + quoted(kClip) + " " + std::to_string(kFrames) + " " + quoted(out);
  for (const std::string &option : options) command += " " + quoted(option);
  return run(command);
}

std::vector<uint8_t> read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Case {
  const char *name;
  std::vector<std::string> options;
};

// Every build codes the same stream, under every rate control.
const Case kCases[] = {
    {"constant QP, one thread", {"threads=1", "qp=27"}},
    {"constant QP, frame and lookahead threads", {"threads=4", "qp=32", "oriel-params=lookahead-threads=2:keyint=12"}},
    {"meetingCamera at CRF 24, two frame threads", {"threads=2", "tune=meetingCamera", "crf=24"}},
    {"zerolatency at 400 kbit/s with oriel-params", {"threads=1", "tune=zerolatency", "b=400000",
                                                     "oriel-params=keyint=10:aq-strength=0.8"}},
    {"meetingScreen at 600 kbit/s with a VBV", {"threads=1", "tune=meetingScreen", "preset=6", "b=600000",
                                                "maxrate=600000", "bufsize=600000"}},
};

TEST(WincodecStream, WindowsHostEncodesDecodableStreamsLikeLinux) {
  const std::string windows_host = std::string(ORIEL_WINE_RUN) + " " + quoted(ORIEL_WINDOWS_HOST);
  int index = 0;
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string base = ::testing::TempDir() + "wincodec-" + std::to_string(getpid()) + "-" +
                             std::to_string(index++);
    const std::string windows_out = base + "-windows.h264", linux_out = base + "-linux.h264";

    const HostRun on_windows = encode(windows_host, windows_out, c.options);
    const HostRun on_linux = encode(quoted(ORIEL_LINUX_HOST), linux_out, c.options);
    ASSERT_EQ(on_windows.status, 0) << on_windows.messages;
    ASSERT_EQ(on_linux.status, 0) << on_linux.messages;
    // Both report the same: no option is refused on one side only.
    EXPECT_EQ(on_windows.messages, on_linux.messages);

    const std::vector<uint8_t> stream = read_file(windows_out);
    const oracle::Decoded decoded = oracle::decode_annexb(stream.data(), stream.size());
    EXPECT_TRUE(decoded.clean()) << decoded.report();
    EXPECT_EQ(decoded.pictures.size(), size_t(kFrames));

    const HostRun debian = run("/usr/bin/ffmpeg -nostdin -hide_banner -v warning -err_detect "
                           "crccheck+bitstream+buffer+careful+compliant+aggressive+explode -xerror -f h264 -i " +
                           quoted(windows_out) + " -f null -");
    EXPECT_EQ(debian.status, 0);
    EXPECT_EQ(debian.messages, "") << "Debian's ffmpeg on " << windows_out;

    EXPECT_TRUE(stream == read_file(linux_out)) << windows_out << " differs from " << linux_out;
    if (!HasFailure()) {
      std::remove(windows_out.c_str());
      std::remove(linux_out.c_str());
    }
  }
}

}  // namespace
