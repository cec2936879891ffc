// Logger: one line per call on the standard error stream,
//   "2024-05-01 12:34:56.789 ERROR message"
// (local time, milliseconds), with "file:line function: " before the message
// when the caller names its call site.  Levels outside TRACE..ERROR show as
// "LOG".

#include <tamordds/wlog.h>

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <string>

namespace {

constexpr uint32_t DEFAULT_THRESHOLD = WLOG_INFO;

// A whole decimal number from WLOG_TRACE to WLOG_OFF; anything else keeps
// the default, so that a typo never silences the program.
uint32_t ThresholdFromEnvironment() {
  const char* text = getenv("TAMORDDS_LOG_LEVEL");
  if (text == nullptr || *text == '\0') return DEFAULT_THRESHOLD;
  char* end = nullptr;
  errno = 0;
  const long value = strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || value < WLOG_TRACE || value > WLOG_OFF) {
    return DEFAULT_THRESHOLD;
  }
  return static_cast<uint32_t>(value);
}

wlog_instance_t global_instance = {1, DEFAULT_THRESHOLD};

// Runs when the library is loaded, before any caller can look at the
// threshold.
__attribute__((constructor)) void LoadThreshold() {
  global_instance.threshold = ThresholdFromEnvironment();
}

const char* LevelName(int level) {
  static const char* const NAMES[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR"};
  return level >= WLOG_TRACE && level <= WLOG_ERROR ? NAMES[level] : "LOG";
}

void AppendTimestamp(std::string& line) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  localtime_r(&now.tv_sec, &local);
  char text[64];
  const size_t length = strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  line.append(text, length);
  snprintf(text, sizeof text, ".%03ld", now.tv_nsec / 1000000L);
  line += text;
}

void AppendFormatted(std::string& line, const char* format, va_list arguments) {
  char small[512];
  va_list copy;
  va_copy(copy, arguments);
  const int length = vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (length < 0) return;
  if (static_cast<size_t>(length) < sizeof small) {
    line.append(small, static_cast<size_t>(length));
    return;
  }
  const size_t start = line.size();
  line.resize(start + static_cast<size_t>(length) + 1);
  vsnprintf(&line[start], static_cast<size_t>(length) + 1, format, arguments);
  line.resize(start + static_cast<size_t>(length));
}

// The whole line goes out in one write() where the kernel allows it, so that
// lines of concurrent threads never interleave.
void WriteLine(const std::string& line) {
  const char* data = line.data();
  size_t left = line.size();
  while (left > 0) {
    const ssize_t written = write(STDERR_FILENO, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to report a failing log stream
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
}

}  // namespace

extern "C" {

wlog_instance_t* WLOG_GLOBAL_INSTANCE = &global_instance;

// The instance carries only the threshold, which the caller has tested, so a
// null instance still gets its line written.
void wlog_write(wlog_instance_t* /*instance*/, int level, const char* file, int line,
                const char* function, const char* format, ...) {
  if (format == nullptr) return;
  const int saved_errno = errno;  // callers may log between a failure and its errno check
  try {
    std::string text;
    text.reserve(128);
    AppendTimestamp(text);
    text += ' ';
    text += LevelName(level);
    text += ' ';
    if (file != nullptr) {
      text += file;
      text += ':';
      text += std::to_string(line);
      text += function != nullptr ? " " : ": ";
    }
    if (function != nullptr) {
      text += function;
      text += ": ";
    }
    va_list arguments;
    va_start(arguments, format);
    AppendFormatted(text, format, arguments);
    va_end(arguments);
    text += '\n';
    WriteLine(text);
  } catch (...) {
    // Out of memory while building the line: the line is lost, the caller
    // goes on.
  }
  errno = saved_errno;
}

}  // extern "C"
