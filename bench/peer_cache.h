// The peers' results, kept between runs of bench_peers: they depend on the
// clip, the frame count, the encoder's settings and the peer's build, never
// on oriel, so a run before and after a change of oriel encodes them once.
// One file per encode, named by all of these; the peer's build is a hash of
// the libavcodec and libx264 that the process has loaded.
#ifndef ORIEL_BENCH_PEER_CACHE_H
#define ORIEL_BENCH_PEER_CACHE_H

#include <link.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace peer_cache {

// The files of the loaded libraries whose names hold one of the parts.
inline std::vector<std::string> loaded_libraries(const std::vector<std::string> &parts) {
  struct Search {
    const std::vector<std::string> *parts;
    std::vector<std::string> found;
  } search{&parts, {}};
  dl_iterate_phdr(
      [](dl_phdr_info *info, size_t, void *data) {
        auto *s = static_cast<Search *>(data);
        const std::string name = info->dlpi_name ? info->dlpi_name : "";
        for (const std::string &part : *s->parts)
          if (name.find(part) != std::string::npos) s->found.push_back(name);
        return 0;
      },
      &search);
  return search.found;
}

// The libraries that code and decode the peers' streams, and a hash of
// their bytes.
struct PeerBuild {
  std::vector<std::string> libraries;
  std::string hash;
};

inline PeerBuild peer_build() {
  PeerBuild build;
  build.libraries = loaded_libraries({"/libavcodec.so", "/libx264.so"});
  uint64_t h = 14695981039346656037ull;
  for (const std::string &path : build.libraries) {
    std::ifstream in(path, std::ios::binary);
    for (std::istreambuf_iterator<char> it(in), end; it != end; ++it) h = (h ^ uint8_t(*it)) * 1099511628211ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, h);
  build.hash = text;
  return build;
}

// dir/CLIP.FRAMESf.SETTINGS.BUILD: one line, as the encode printed it.
inline std::string path(const std::string &dir, const std::string &clip, int frames, const std::string &settings,
                        const PeerBuild &build) {
  return dir + "/" + clip + "." + std::to_string(frames) + "f." + settings + "." + build.hash;
}

inline bool load(const std::string &file, std::string &line) {
  std::ifstream in(file);
  return bool(std::getline(in, line)) && !line.empty();
}

// Written whole under another name first: parallel runs never read half.
// False when it could not be written.
inline bool store(const std::string &file, const std::string &line) {
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  const std::string part = file + ".part" + std::to_string(getpid());
  std::ofstream out(part);
  out << line << "\n";
  out.close();
  return out && std::rename(part.c_str(), file.c_str()) == 0;
}

}  // namespace peer_cache

#endif
