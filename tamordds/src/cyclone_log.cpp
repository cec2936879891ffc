// Cyclone DDS's own error and warning lines go through the logger, in its
// format and under its threshold, instead of to the standard error stream in
// Cyclone's format.  Tracing that a Cyclone configuration asks for
// (Tracing/OutputFile) is left where that configuration sends it.
#include <dds/ddsrt/log.h>

#include <cstring>
#include <string>

#include "log.h"

namespace {

int LevelOf(uint32_t category) {
  if ((category & (DDS_LC_FATAL | DDS_LC_ERROR)) != 0) return WLOG_ERROR;
  if ((category & DDS_LC_WARNING) != 0) return WLOG_WARNING;
  if ((category & DDS_LC_INFO) != 0) return WLOG_INFO;
  return WLOG_DEBUG;
}

// The domain as Cyclone's line header "<seconds>.<micros> [<domain>] <thread>: "
// names it (empty for lines of no domain); the record's own domain field is
// not filled in by Cyclone DDS 0.10.
std::string DomainOf(const dds_log_data_t* data) {
  const char* header = data->message - data->hdrsize;
  const char* open = static_cast<const char*>(std::memchr(header, '[', data->hdrsize));
  if (open == nullptr) return std::string();
  const char* close = static_cast<const char*>(std::memchr(open, ']', data->hdrsize - static_cast<size_t>(open - header)));
  return close == nullptr ? std::string() : std::string(open + 1, close);
}

void ToLogger(void*, const dds_log_data_t* data) {
  const int level = LevelOf(data->priority);
  if (WLOG_GLOBAL_INSTANCE->threshold > static_cast<uint32_t>(level)) return;
  try {
    std::string text(data->message, data->size);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const std::string domain = DomainOf(data);
    if (domain.empty())
      wlog_write(WLOG_GLOBAL_INSTANCE, level, 0, 0, 0, "Cyclone DDS: %s", text.c_str());
    else
      wlog_write(WLOG_GLOBAL_INSTANCE, level, 0, 0, 0, "Cyclone DDS, domain %s: %s", domain.c_str(), text.c_str());
  } catch (...) {
    // Out of memory: the line is lost, Cyclone goes on.
  }
}

// From the moment the library is loaded, before anything can create a
// domain, until it is unloaded.
__attribute__((constructor)) void RouteCycloneLog() { dds_set_log_sink(ToLogger, nullptr); }
__attribute__((destructor)) void RestoreCycloneLog() { dds_set_log_sink(nullptr, nullptr); }

}  // namespace
