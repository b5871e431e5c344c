// The filter is refused together with the tools whose neighbour store it
// would misread, and only then.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "deblock.h"
#include "tool_config.h"

namespace oriel_ns {
namespace {

// Formats each log message into a 256-byte buffer, so longer messages are cut short, and appends
// it to the std::string passed as the user pointer. The level argument is ignored.
void record(void *user, int32_t, const char *format, va_list args) {
  char line[256];
  std::vsnprintf(line, sizeof line, format, args);
  *static_cast<std::string *>(user) += line;
}

// With Deblock on, the cases refuse the filter when FastPath8x8 is set, or when Transform8x8 is
// set without Cabac. With Deblock off, every case is supported.
TEST(DeblockSettings, RefusesTheFilterWithNeighbourDataItCannotRead) {
  struct Case {
    int deblock, fast_path_8x8, cabac, transform_8x8;
    bool supported;
  };
  const Case cases[] = {
      {1, 0, 1, 1, true},  {1, 0, 0, 0, true},  {1, 1, 1, 0, false}, {1, 0, 0, 1, false},
      {1, 1, 0, 1, false}, {0, 1, 0, 1, true},  {0, 0, 0, 1, true},
  };
  for (const Case &c : cases) {
    // Each case allocates, defaults and frees its own parameters, so settings from one case never
    // carry into the next.
    oriel_param *p = oriel_param_alloc();
    oriel_param_default(p);
    std::string log;
    p->log_callback = record;
    p->log_user = &log;
    p->cfg->Deblock = c.deblock;
    p->cfg->FastPath8x8 = c.fast_path_8x8;
    p->cfg->Cabac = c.cabac;
    p->cfg->Transform8x8 = c.transform_8x8;
    EXPECT_EQ(deblock_settings_supported(*p), c.supported)
        << "deblock " << c.deblock << " fast path " << c.fast_path_8x8 << " CABAC " << c.cabac << " 8x8 "
        << c.transform_8x8;
    // A refusal must log something and an acceptance must log nothing.
    EXPECT_EQ(log.empty(), c.supported) << log;
    oriel_param_free(p);
  }
}

}  // namespace
}  // namespace oriel_ns
