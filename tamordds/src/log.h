// The layer's own log lines, through its logger and only above the
// threshold; a macro keeps the format checked at each call site.
#pragma once

#include <tamordds/wlog.h>

#define TAMORDDS_LOG(level, ...)                                      \
  do {                                                                \
    if (WLOG_GLOBAL_INSTANCE->threshold <= static_cast<uint32_t>(level)) \
      wlog_write(WLOG_GLOBAL_INSTANCE, (level), 0, 0, 0, __VA_ARGS__);   \
  } while (0)
