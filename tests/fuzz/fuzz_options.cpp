// Fuzz target: an "oriel-params" text. Its key=value pairs go through the
// option parser one by one, as the FFmpeg wrapper passes them; then the
// encoder opens with the result and codes three small pictures, whose stream
// must decode to the reconstruction.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_encode_check.h"
#include "tool_config.h"

namespace {

// Pairs are split at ':', key and value at the first '='; a pair without '='
// passes a null value.
void parse_pairs(oriel_param *param, const std::string &text) {
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find(':', start), text.size());
    const std::string pair = text.substr(start, end - start);
    const size_t equals = pair.find('=');
    if (equals == std::string::npos) {
      oriel_param_parse(param, pair.c_str(), nullptr);
    } else {
      const std::string key = pair.substr(0, equals), value = pair.substr(equals + 1);
      oriel_param_parse(param, key.c_str(), value.c_str());
    }
    start = end + 1;
  }
}

// Small pictures and few threads keep every run short; refusals of sizes
// and thread counts are the open target's business.
void keep_runs_short(oriel_param *p) {
  if (p->width > 128) p->width = 128;
  if (p->height > 128) p->height = 128;
  p->frame_threads = std::min(p->frame_threads, 4);
  p->cfg->LHThreads = std::min(p->cfg->LHThreads, 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Record record;
  record.param->width = 40;
  record.param->height = 24;
  record.param->fps_num = 30;
  record.param->bitrate = 300;  // a target, which the text may replace: open refuses none
  parse_pairs(record.param, std::string(reinterpret_cast<const char *>(data), size));
  keep_runs_short(record.param);
  std::vector<fuzz::Frame> frames(3);
  for (size_t i = 0; i < frames.size(); i++) {
    frames[i].pts = int64_t(i);
    frames[i].seed = uint32_t(i * 77);
    frames[i].pattern = uint8_t(i + 1);
  }
  fuzz::encode_and_check(record, frames);
  return 0;
}
