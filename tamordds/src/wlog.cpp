// Logger: one line per call on the standard error stream,
//   "2024-05-01 12:34:56.789 ERROR message"
// (local time, milliseconds), with "file:line function: " before the message
// when the caller names its call site.  Levels outside TRACE..ERROR show as
// "LOG".
//
// Messages carry values from files, command lines and peers, so the message
// is escaped: a value can neither start a line of its own nor send the
// terminal control sequences.  A log stream that cannot be written (closed,
// a reader gone) loses the line and nothing else: no SIGPIPE.

#include <tamordds/wlog.h>

#include <errno.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "utf8.h"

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

std::string Formatted(const char* format, va_list arguments) {
  char small[512];
  va_list copy;
  va_copy(copy, arguments);
  const int length = vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (length < 0) return std::string();
  if (static_cast<size_t>(length) < sizeof small) return std::string(small, static_cast<size_t>(length));
  std::string text(static_cast<size_t>(length) + 1, '\0');
  vsnprintf(&text[0], text.size(), format, arguments);
  text.resize(static_cast<size_t>(length));
  return text;
}

// C0 and C1 control characters, DEL and bytes that are no UTF-8 become
// C-style escapes; the backslash is doubled so that an escape in the log
// always means an escaped character.
void AppendEscaped(std::string& line, const std::string& text) {
  static const char HEX[] = "0123456789abcdef";
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t length = tamordds::Utf8CharLength(text.data(), text.size(), i);
    if (length > 1) {
      // U+0080..U+009F, the C1 controls, are C2 80..C2 9F in UTF-8.
      if (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
        line += "\\u00";
        line += HEX[static_cast<unsigned char>(text[i + 1]) >> 4];
        line += HEX[static_cast<unsigned char>(text[i + 1]) & 0xF];
      } else {
        line.append(text, i, length);
      }
      i += length;
      continue;
    }
    switch (c) {
      case '\n': line += "\\n"; break;
      case '\r': line += "\\r"; break;
      case '\t': line += "\\t"; break;
      case 0x1B: line += "\\e"; break;
      case '\\': line += "\\\\"; break;
      default:
        if (length == 1 && c >= 0x20 && c != 0x7F) {
          line += static_cast<char>(c);
        } else {
          line += "\\x";
          line += HEX[c >> 4];
          line += HEX[c & 0xF];
        }
    }
    ++i;
  }
}

// The whole line goes out in one write() where the kernel allows it, so that
// lines of concurrent threads never interleave.  SIGPIPE is held back on
// this thread for the write and a SIGPIPE the write raised is taken away
// again, so that a closed pipe never ends the program, whatever it does with
// that signal.
void WriteLine(const std::string& line) {
  sigset_t pipe_only, saved;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_only, &saved);
  const char* data = line.data();
  size_t left = line.size();
  bool broken_pipe = false;
  while (left > 0) {
    const ssize_t written = write(STDERR_FILENO, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      broken_pipe = errno == EPIPE;
      break;  // nowhere left to report a failing log stream
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
  if (broken_pipe && !was_pending) {
    const struct timespec no_wait = {0, 0};
    while (sigtimedwait(&pipe_only, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

}  // namespace

extern "C" {

wlog_instance_t* WLOG_GLOBAL_INSTANCE = &global_instance;

const char* wlog_value(wlog_value_t* buffer, const char* value) {
  if (buffer == nullptr) return "";
  if (value == nullptr) value = "";
  const size_t size = strlen(value);
  if (size <= WLOG_VALUE_MAX) {
    memcpy(buffer->text, value, size + 1);
    return buffer->text;
  }
  // Cut before the character that would cross the limit, never inside it.
  size_t kept = 0;
  while (kept < WLOG_VALUE_MAX) {
    size_t length = tamordds::Utf8CharLength(value, size, kept);
    if (length == 0) length = 1;
    if (kept + length > WLOG_VALUE_MAX) break;
    kept += length;
  }
  memcpy(buffer->text, value, kept);
  snprintf(buffer->text + kept, sizeof buffer->text - kept, "...(cut, %zu bytes)", size);
  return buffer->text;
}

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
    const std::string message = Formatted(format, arguments);
    va_end(arguments);
    AppendEscaped(text, message);
    text += '\n';
    WriteLine(text);
  } catch (...) {
    // Out of memory while building the line: the line is lost, the caller
    // goes on.
  }
  errno = saved_errno;
}

}  // extern "C"
