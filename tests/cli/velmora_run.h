// What the tests of the velmora program share: where it is, its usage text,
// its log lines without their timestamps, and whether it has installed its
// signal handlers yet.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process.h"

namespace velmora_cli_test {

inline std::string VelmoraPath() { return velmora_test::BuildPath("cli/velmora"); }
inline std::string Fixture(const std::string& name) { return velmora_test::SourcePath("tests/cli/fixtures/" + name); }

inline const char USAGE[] =
    "Usage: ./velmora [OPTION]\n"
    "\n"
    "OPTIONAL ARGUMENTS:\n"
    "  -h, --help\n"
    "  -c, --config <config_path>\n"
    "    If velmora is implemented without option, it will check below paths\n"
    "      1. Environment variable: VELMORA_CONFIG\n"
    "      2. Current directory: ./bridge.yaml\n"
    "      3. Default path: /etc/tamornet/fieldkit/bridge/bridge.yaml\n";

inline const char DEFAULT_CONFIG_PATH[] = "/etc/tamornet/fieldkit/bridge/bridge.yaml";

// True when text starts with shape, where '9' in shape stands for any digit.
inline bool StartsWithShape(const std::string& text, const char* shape) {
  size_t i = 0;
  for (; shape[i] != '\0'; ++i) {
    if (i >= text.size()) return false;
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (shape[i] == '9' ? !digit : text[i] != shape[i]) return false;
  }
  return true;
}

// The lines of a stderr text; a logger line "<date> <time> LEVEL text"
// becomes "LEVEL text", any other line (the parser's messages) stays as it
// is.
inline std::vector<std::string> StderrLines(const std::string& text) {
  static const char LOGGER_PREFIX[] = "9999-99-99 99:99:99.999 ";
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (StartsWithShape(line, LOGGER_PREFIX))
      lines.push_back(line.substr(sizeof LOGGER_PREFIX - 1));
    else
      lines.push_back(line);
  }
  return lines;
}

// True once the process catches both SIGINT and SIGTERM: velmora installs
// its handlers right after the last bridge stands, also when its threshold
// keeps the running lines from being written.
inline bool CatchesStopSignals(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) != 0) continue;
    const uint64_t mask = std::stoull(line.substr(7), nullptr, 16);
    const uint64_t wanted = (uint64_t{1} << (SIGINT - 1)) | (uint64_t{1} << (SIGTERM - 1));
    return (mask & wanted) == wanted;
  }
  return false;
}

// Polls a condition that no output announces, until it holds or the time
// is up.
inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

inline const char RUNNING_LINE[] = "INFO TamorDDS Velmora v2.1.0 is running, please wait...";
inline const char PRESS_LINE[] = "INFO Press Ctrl + c if you want to leave velmora.";
inline const char USER_PATH_LINE[] = "INFO Bridge configures are referenced by user path";

}  // namespace velmora_cli_test
