// oriel beside x264 at the rates meetings run (bench/peers): every clip at
// four target rates, each with a one-second buffer, every encode in its own
// process (one thread, and the encoders' default threads unless
// --one-thread), PSNR-Y of the decoded pictures paired with the clip's by
// index. Per clip and encoder it prints kbit/s and PSNR-Y per rate, the
// BD-rate against x264 "veryfast" and "superfast" (both "zerolatency"), and
// the CPU time per picture spent in the encoder's calls with its ratio to
// x264's; then per configuration the BD-rates clip by clip and their mean.
// Given the same program built against another checkout (--base), that
// checkout's oriel runs beside this one, and the tables show both, the
// BD-rate of this build against the base and whether the streams are
// identical. x264's results are kept in --cache and reused.
//   usage: bench_peers [--frames N] [--jobs N] [--one-thread]
//                      [--oriel TUNE:PRESET,...] [--base PROGRAM] [--cache DIR] CLIP.y4m ...
//          bench_peers --encode [--frames N] CLIP.y4m KBPS THREADS oriel TUNE PRESET
//          bench_peers --encode [--frames N] CLIP.y4m KBPS THREADS x264 PRESET
// --encode codes once and prints "pictures cpu-seconds kbit/s PSNR-Y hash";
// THREADS 0 is the encoder's default. Progress goes to standard error, the
// tables to standard output (Markdown).
#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "meeting_encode.h"
#include "peer_cache.h"
#include "quality.h"
#include "tune.h"

namespace {

using meeting::die;

// What one encode printed.
struct Result {
  int frames = 0;
  double cpu_seconds = 0, kbps = 0, psnr_y = 0;
  uint64_t hash = 0;
};

bool parse_result(const std::string &line, Result &r) {
  return std::sscanf(line.c_str(), "%d %lf %lf %lf %" SCNx64, &r.frames, &r.cpu_seconds, &r.kbps, &r.psnr_y, &r.hash) ==
         5;
}

int encode_once(int argc, char **argv) {
  int a = 2, frames = 0;
  if (a + 1 < argc && std::strcmp(argv[a], "--frames") == 0) frames = std::atoi(argv[a + 1]), a += 2;
  const int left = argc - a;
  const bool oriel = left == 6 && std::strcmp(argv[a + 3], "oriel") == 0;
  const bool x264 = left == 5 && std::strcmp(argv[a + 3], "x264") == 0;
  if (!oriel && !x264)
    die("usage: bench_peers --encode [--frames N] CLIP.y4m KBPS THREADS oriel TUNE PRESET | x264 PRESET");
  const std::string clip = argv[a];
  const int kbps = std::atoi(argv[a + 1]), threads = std::atoi(argv[a + 2]);
  av_log_set_level(AV_LOG_ERROR);
  const meeting::Encoded e =
      oriel ? meeting::encode_oriel(clip, frames, argv[a + 4], std::atoi(argv[a + 5]), kbps, threads)
            : meeting::encode_x264(clip, frames, argv[a + 4], kbps, threads);
  const meeting::Measured m = meeting::measure(clip, frames, e);
  std::printf("%zu %.6f %.3f %.4f %016" PRIx64 "\n", e.units.size(), e.cpu_seconds, m.kbps, m.psnr_y, m.hash);
  return 0;
}

// An encoder with its settings: x264 at a preset, or oriel (this build's or
// the base's) at a tune and preset.
struct Coder {
  bool x264 = false, base = false;
  std::string tune, preset;
  std::string configuration() const { return x264 ? "x264 " + preset : tune + " p" + preset; }
  std::string label() const { return x264 ? configuration() : "oriel " + configuration() + (base ? ", base" : ""); }
  bool same_configuration(const Coder &o) const { return x264 == o.x264 && tune == o.tune && preset == o.preset; }
};

const char *const kAnchors[2] = {"veryfast", "superfast"};

// The anchor whose CPU time oriel's is compared with: superfast for the
// fastest presets, veryfast below.
int cpu_anchor(const Coder &c) { return std::atoi(c.preset.c_str()) >= 10 ? 1 : 0; }

struct Options {
  int frames = 0, jobs = 1;
  std::vector<int> threads{1, 0};
  std::vector<Coder> oriel;  // none: the default matrix
  std::string base, cache;
  std::vector<std::string> clips;
};

Options parse_options(int argc, char **argv) {
  Options o;
  int a = 1;
  auto value = [&]() -> std::string {
    if (a + 1 >= argc) die(std::string(argv[a]) + " needs a value");
    return argv[++a];
  };
  for (; a < argc && argv[a][0] == '-'; a++) {
    const std::string flag = argv[a];
    if (flag == "--frames")
      o.frames = std::atoi(value().c_str());
    else if (flag == "--jobs")
      o.jobs = std::atoi(value().c_str());
    else if (flag == "--one-thread")
      o.threads = {1};
    else if (flag == "--base")
      o.base = value();
    else if (flag == "--cache")
      o.cache = value();
    else if (flag == "--oriel") {
      std::istringstream list(value());
      for (std::string item; std::getline(list, item, ',');) {
        const size_t colon = item.find(':');
        Coder c;
        c.tune = item.substr(0, colon);
        c.preset = colon == std::string::npos ? "" : item.substr(colon + 1);
        if (!oriel_ns::tune_known(c.tune.c_str()) || c.preset.empty() ||
            c.preset.find_first_not_of("0123456789") != std::string::npos)
          die("--oriel takes TUNE:PRESET pairs, not " + item);
        o.oriel.push_back(c);
      }
    } else
      die("unknown option " + flag);
  }
  for (; a < argc; a++) o.clips.push_back(argv[a]);
  if (o.clips.empty() || o.frames < 0 || o.jobs < 1) die("usage: see the head of bench/peers.cpp");
  return o;
}

struct Clip {
  std::string path, name;
  int width = 0, height = 0, fps_num = 0, fps_den = 1, frames = 0;
  std::array<int, 4> rates{};
};

Clip read_clip(const std::string &path, int max_frames) {
  const meeting::Y4m y4m(path, max_frames);
  Clip c;
  c.path = path;
  c.name = path.substr(path.find_last_of('/') + 1);
  c.name = c.name.substr(0, c.name.rfind(".y4m"));
  c.width = y4m.width, c.height = y4m.height, c.fps_num = y4m.fps_num, c.fps_den = y4m.fps_den;
  c.frames = y4m.frames;
  c.rates = meeting::rates_kbps(c.width, c.height);
  return c;
}

bool screen_content(const Clip &c) { return c.name.rfind("screen_", 0) == 0 || c.name.rfind("mixed_", 0) == 0; }

// oriel's configurations on a clip: those asked for, else presets 8 and 10
// under the meeting tunes (meetingScreen on screen content only) and
// zerolatency at 10.
std::vector<Coder> configurations(const Options &o, bool screen) {
  if (!o.oriel.empty()) return o.oriel;
  std::vector<Coder> oriel;
  for (const char *tune : {"meetingScreen", "meetingCamera", "meetingRecord"})
    for (const char *preset : {"8", "10"})
      if (screen || std::strcmp(tune, "meetingScreen") != 0) oriel.push_back({false, false, tune, preset});
  oriel.push_back({false, false, "zerolatency", "10"});
  return oriel;
}

// The anchors first, then oriel's configurations (the base's after each).
std::vector<Coder> coders_for(const Clip &clip, const Options &o) {
  std::vector<Coder> coders;
  for (const char *preset : kAnchors) coders.push_back({true, false, "", preset});
  for (const Coder &c : configurations(o, screen_content(clip))) {
    coders.push_back(c);
    if (!o.base.empty()) coders.push_back({false, true, c.tune, c.preset});
  }
  return coders;
}

// One encode of the plan.
struct Run {
  size_t clip, coder;
  int threads, kbps;
  std::string cache_file;  // x264's only
  Result result;
};

std::string quoted(const std::string &s) {
  std::string q = "'";
  for (char ch : s) q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return q + "'";
}

std::string command(const std::string &self, const Options &o, const Clip &clip, const Coder &c, const Run &r) {
  std::string cmd = quoted(c.base ? o.base : self) + " --encode";
  if (o.frames) cmd += " --frames " + std::to_string(o.frames);
  cmd += " " + quoted(clip.path) + " " + std::to_string(r.kbps) + " " + std::to_string(r.threads);
  return cmd + (c.x264 ? " x264 " + c.preset : " oriel " + c.tune + " " + c.preset);
}

std::string threads_name(int threads) { return threads ? std::to_string(threads) : "default"; }

// An encode still to run: its command and its name in the progress.
struct Pending {
  size_t run;
  std::string command, name;
};

// Runs the encodes, `jobs` at a time, each in its own process so that its
// CPU time is its own.
void run_all(std::vector<Run> &runs, const std::vector<Pending> &pending, int jobs) {
  std::atomic<size_t> next{0};
  std::mutex progress;
  size_t done = 0;
  auto worker = [&]() {
    for (size_t i; (i = next++) < pending.size();) {
      Run &run = runs[pending[i].run];
      FILE *pipe = popen(pending[i].command.c_str(), "r");
      char line[256] = "";
      const bool read = pipe && std::fgets(line, sizeof line, pipe);
      const int status = pipe ? pclose(pipe) : -1;
      if (!read || status != 0 || !parse_result(line, run.result)) die("failed: " + pending[i].command);
      if (!run.cache_file.empty() && !peer_cache::store(run.cache_file, line)) die("cannot write " + run.cache_file);
      std::lock_guard<std::mutex> lock(progress);
      std::fprintf(stderr, "[%zu/%zu] %s: %.0f kbit/s, %.2f dB\n", ++done, pending.size(), pending[i].name.c_str(),
                   run.result.kbps, run.result.psnr_y);
    }
  };
  std::vector<std::thread> pool;
  for (int j = 0; j < jobs; j++) pool.emplace_back(worker);
  for (std::thread &t : pool) t.join();
}

std::string percent(const std::optional<double> &v) {
  if (!v) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, "%+.1f %%", *v);
  return text;
}

std::string fixed(double v, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

// The results of the plan, by clip, coder and thread setting.
class Results {
 public:
  Results(const std::vector<std::vector<Coder>> &coders, const std::vector<Run> &runs) : coders_(coders) {
    for (const Run &r : runs) curves_[{r.clip, r.coder, r.threads}].push_back(r.result);
  }

  const std::vector<Result> &curve(size_t clip, size_t coder, int threads) const {
    return curves_.at({clip, coder, threads});
  }
  // BD-rate of the coder against x264 at kAnchors[anchor].
  std::optional<double> bd(size_t clip, size_t coder, int threads, int anchor) const {
    return quality::bd_rate(curve(clip, size_t(anchor), threads), curve(clip, coder, threads), &Result::kbps);
  }
  double cpu_per_frame(size_t clip, size_t coder, int threads) const {
    double seconds = 0, frames = 0;
    for (const Result &r : curve(clip, coder, threads)) seconds += r.cpu_seconds, frames += r.frames;
    return seconds / frames;
  }
  double cpu_ratio(size_t clip, size_t coder, int threads) const {
    return cpu_per_frame(clip, coder, threads) / cpu_per_frame(clip, size_t(cpu_anchor(coders_[clip][coder])), threads);
  }
  // The base's twin of this build's coder, when the plan has one.
  std::optional<size_t> base_of(size_t clip, size_t coder) const {
    const Coder &c = coders_[clip][coder];
    if (c.x264 || c.base || coder + 1 >= coders_[clip].size() || !coders_[clip][coder + 1].base) return std::nullopt;
    return coder + 1;
  }
  // The clip's coder of this build with the configuration, if it ran there.
  std::optional<size_t> find(size_t clip, const Coder &configuration) const {
    for (size_t k = 0; k < coders_[clip].size(); k++)
      if (!coders_[clip][k].base && coders_[clip][k].same_configuration(configuration)) return k;
    return std::nullopt;
  }

 private:
  const std::vector<std::vector<Coder>> &coders_;
  std::map<std::tuple<size_t, size_t, int>, std::vector<Result>> curves_;
};

void print_clip_tables(const Options &o, const std::vector<Clip> &clips, const std::vector<std::vector<Coder>> &coders,
                       const Results &results) {
  for (size_t ci = 0; ci < clips.size(); ci++) {
    const Clip &clip = clips[ci];
    std::printf("\n### %s\n\n%dx%d, %.3g fps, %d pictures\n\n", clip.name.c_str(), clip.width, clip.height,
                double(clip.fps_num) / clip.fps_den, clip.frames);
    std::printf("| encoder | threads |");
    for (int kbps : clip.rates) std::printf(" %d kbit/s: kbit/s, PSNR-Y |", kbps);
    std::printf(" BD-rate, x264 veryfast | BD-rate, x264 superfast | CPU ms per picture |"
                " CPU x x264 (superfast from p10, else veryfast) |\n");
    std::printf("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (int threads : o.threads)
      for (size_t k = 0; k < coders[ci].size(); k++) {
        const Coder &c = coders[ci][k];
        std::printf("| %s | %s |", c.label().c_str(), threads_name(threads).c_str());
        for (const Result &r : results.curve(ci, k, threads)) std::printf(" %.0f, %.2f |", r.kbps, r.psnr_y);
        for (int anchor = 0; anchor < 2; anchor++)
          std::printf(" %s |", c.x264 && c.preset == kAnchors[anchor]
                                   ? "anchor"
                                   : percent(results.bd(ci, k, threads, anchor)).c_str());
        std::printf(" %.2f | %s |\n", results.cpu_per_frame(ci, k, threads) * 1000,
                    c.x264 ? "" : fixed(results.cpu_ratio(ci, k, threads), 2).c_str());
      }
  }
}

void print_base_table(const Options &o, const std::vector<Clip> &clips, const std::vector<std::vector<Coder>> &coders,
                      const Results &results) {
  std::printf("\n### This build against the base\n\n");
  std::printf("| clip | configuration | threads | BD-rate | CPU x base | streams |\n|---|---|---|---:|---:|---|\n");
  for (int threads : o.threads)
    for (size_t ci = 0; ci < clips.size(); ci++)
      for (size_t k = 0; k < coders[ci].size(); k++) {
        const std::optional<size_t> base = results.base_of(ci, k);
        if (!base) continue;
        const std::vector<Result> &ours = results.curve(ci, k, threads), &theirs = results.curve(ci, *base, threads);
        int differ = 0;
        for (size_t i = 0; i < ours.size(); i++) differ += ours[i].hash != theirs[i].hash;
        const std::string streams =
            differ ? "differ at " + std::to_string(differ) + " of " + std::to_string(ours.size()) + " rates"
                   : "identical";
        std::printf("| %s | %s | %s | %s | %.2f | %s |\n", clips[ci].name.c_str(),
                    coders[ci][k].configuration().c_str(), threads_name(threads).c_str(),
                    percent(quality::bd_rate(theirs, ours, &Result::kbps)).c_str(),
                    results.cpu_per_frame(ci, k, threads) / results.cpu_per_frame(ci, *base, threads), streams.c_str());
      }
}

// Per thread setting, one table per measure: a row per clip, a column per
// configuration of oriel, and the mean; with a base, each cell reads
// "base → this build".
void print_summary(const Options &o, const std::vector<Clip> &clips, const Results &results) {
  const std::vector<Coder> columns = configurations(o, std::any_of(clips.begin(), clips.end(), screen_content));
  struct Measure {
    std::string title;
    std::optional<double> (*value)(const Results &, size_t, size_t, int);
    std::string (*format)(const std::optional<double> &);
  };
  const Measure measures[] = {
      {"BD-rate against x264 veryfast", [](const Results &r, size_t c, size_t k, int t) { return r.bd(c, k, t, 0); },
       percent},
      {"BD-rate against x264 superfast", [](const Results &r, size_t c, size_t k, int t) { return r.bd(c, k, t, 1); },
       percent},
      {"CPU time per picture against x264 (superfast for presets 10 and up, veryfast below)",
       [](const Results &r, size_t c, size_t k, int t) { return std::optional<double>(r.cpu_ratio(c, k, t)); },
       [](const std::optional<double> &v) { return v ? fixed(*v, 2) : std::string("n/a"); }},
  };
  for (int threads : o.threads)
    for (const Measure &m : measures) {
      std::printf("\n### %s, %s thread%s\n\n| clip |", m.title.c_str(), threads_name(threads).c_str(),
                  threads == 1 ? "" : "s");
      for (const Coder &c : columns) std::printf(" %s |", c.configuration().c_str());
      std::printf("\n|---|");
      for (size_t i = 0; i < columns.size(); i++) std::printf("---:|");
      std::printf("\n");
      // Sums for the means, this build's and the base's.
      std::vector<double> sum[2];
      std::vector<int> count[2], clips_run(columns.size());
      for (int b = 0; b < 2; b++) sum[b].assign(columns.size(), 0), count[b].assign(columns.size(), 0);
      auto cell = [&](std::optional<double> ours, std::optional<double> theirs, bool with_base) {
        return with_base ? m.format(theirs) + " → " + m.format(ours) : m.format(ours);
      };
      for (size_t ci = 0; ci < clips.size(); ci++) {
        std::printf("| %s |", clips[ci].name.c_str());
        for (size_t col = 0; col < columns.size(); col++) {
          const std::optional<size_t> k = results.find(ci, columns[col]);
          if (!k) {
            std::printf(" |");
            continue;
          }
          clips_run[col]++;
          const std::optional<size_t> base = results.base_of(ci, *k);
          const std::optional<double> ours = m.value(results, ci, *k, threads);
          const std::optional<double> theirs = base ? m.value(results, ci, *base, threads) : std::nullopt;
          for (int b = 0; b < 2; b++) {
            const std::optional<double> &v = b ? theirs : ours;
            if (v) sum[b][col] += *v, count[b][col]++;
          }
          std::printf(" %s |", cell(ours, theirs, bool(base)).c_str());
        }
        std::printf("\n");
      }
      std::printf("| mean |");
      for (size_t col = 0; col < columns.size(); col++) {
        auto mean = [&](int b) {
          return count[b][col] ? std::optional<double>(sum[b][col] / count[b][col]) : std::nullopt;
        };
        std::string text = cell(mean(0), mean(1), !o.base.empty());
        if (count[0][col] < clips_run[col])
          text += " (" + std::to_string(count[0][col]) + " of " + std::to_string(clips_run[col]) + " clips)";
        std::printf(" %s |", text.c_str());
      }
      std::printf("\n");
    }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1 && std::strcmp(argv[1], "--encode") == 0) return encode_once(argc, argv);
  const Options o = parse_options(argc, argv);
  std::vector<Clip> clips;
  std::vector<std::vector<Coder>> coders;
  for (const std::string &path : o.clips) {
    clips.push_back(read_clip(path, o.frames));
    coders.push_back(coders_for(clips.back(), o));
  }
  const peer_cache::PeerBuild peer_build = peer_cache::peer_build();

  // Every encode, those x264 coded before read from the cache.
  std::vector<Run> runs;
  std::vector<Pending> pending;
  const std::string self = argv[0];
  for (size_t ci = 0; ci < clips.size(); ci++)
    for (size_t k = 0; k < coders[ci].size(); k++)
      for (int threads : o.threads)
        for (int kbps : clips[ci].rates) {
          const Coder &c = coders[ci][k];
          Run r{ci, k, threads, kbps, "", {}};
          std::string line;
          if (c.x264 && !o.cache.empty()) {
            const std::string settings = "x264-" + c.preset + "-zerolatency." + std::to_string(kbps) + "k-buffer1s." +
                                         threads_name(threads) + "-threads";
            r.cache_file = peer_cache::path(o.cache, clips[ci].name, clips[ci].frames, settings, peer_build);
          }
          if (r.cache_file.empty() || !peer_cache::load(r.cache_file, line) || !parse_result(line, r.result))
            pending.push_back({runs.size(), command(self, o, clips[ci], c, r),
                               clips[ci].name + ": " + c.label() + ", " + std::to_string(kbps) + " kbit/s, " +
                                   threads_name(threads) + " thread(s)"});
          runs.push_back(r);
        }
  std::fprintf(stderr, "bench_peers: %zu encodes: %zu of x264's from the cache, %zu to run, %d at a time\n",
               runs.size(), runs.size() - pending.size(), pending.size(), o.jobs);
  run_all(runs, pending, o.jobs);
  const Results results(coders, runs);

  std::printf(
      "Target rates: four per clip, doubling from 500 kbit/s at 1080 lines, 300 at 720 and 1024x768, 200 at "
      "480 and 540, 100 below; each with a one-second buffer (bitrate = maxrate = bufsize), a key picture "
      "every 250. Threads: %s. PSNR-Y from the mean squared error of all pictures, paired by index. x264 "
      "(tune zerolatency) through %s:",
      o.threads.size() == 1 ? "one" : "one, and the encoders' default", av_version_info());
  for (const std::string &library : peer_build.libraries) std::printf(" %s", library.c_str());
  std::printf(
      ". CPU: the process's time inside the encoder's calls; oriel's against x264 superfast at presets 10 "
      "and up, veryfast below.\n");
  print_clip_tables(o, clips, coders, results);
  if (!o.base.empty()) print_base_table(o, clips, coders, results);
  print_summary(o, clips, results);
  return 0;
}
