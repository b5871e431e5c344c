// A defaulted parameter record with the scope that the tunes and the
// validation work in, and a log capture.
#ifndef ORIEL_TESTS_VALIDATE_SUPPORT_H
#define ORIEL_TESTS_VALIDATE_SUPPORT_H

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "oriel.h"
#include "param_sets.h"
#include "tool_config.h"
#include "validate.h"

struct ScopedParam {
  oriel_param *param = oriel_param_alloc();
  oriel_ns::EncToolConfig &cfg = *param->cfg;
  oriel_ns::SeqParamSet sps{};
  std::string log;       // every message at level 0 (error)
  std::string warnings;  // every message at level 1

  ScopedParam(int width = 640, int height = 360) {
    oriel_param_default(param);
    param->width = width;
    param->height = height;
    param->fps_num = 30;
    param->fps_den = 1;
    param->log_user = this;
    param->log_callback = [](void *user, int32_t level, const char *format, va_list args) {
      if (level != ORIEL_LOG_ERROR && level != ORIEL_LOG_WARNING) return;
      char line[512];
      std::vsnprintf(line, sizeof line, format, args);
      ScopedParam *self = static_cast<ScopedParam *>(user);
      (level == ORIEL_LOG_ERROR ? self->log : self->warnings) += line;
    };
  }
  ~ScopedParam() { oriel_param_free(param); }
  ScopedParam(const ScopedParam &) = delete;
  ScopedParam &operator=(const ScopedParam &) = delete;

  void set_tune(const char *tune) { std::snprintf(param->tune, sizeof param->tune, "%s", tune); }

  oriel_ns::ValidationScope scope() {
    return {param, &sps, (param->width + 15) / 16, (param->height + 15) / 16};
  }
};

#endif
