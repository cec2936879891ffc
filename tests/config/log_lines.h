// Splits what the logger wrote into its lines and their parts, so that tests
// compare messages exactly and check the prefix separately.
#pragma once

#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace velmora_test {

struct LogLine {
  std::string timestamp;  // "YYYY-MM-DD HH:MM:SS.mmm"
  std::string level;      // "TRACE", "DEBUG", "INFO", "WARN", "ERROR"
  std::string message;
};

// Empty when the line does not have the logger's shape.  The message is cut
// off without a regular expression, since messages may be megabytes long.
inline std::optional<LogLine> ParseLogLine(const std::string& line) {
  static const std::regex timestamp_shape(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3})");
  static const std::regex level_shape("TRACE|DEBUG|INFO|WARN|ERROR");
  constexpr size_t TIMESTAMP_LENGTH = 23;
  if (line.size() <= TIMESTAMP_LENGTH || line[TIMESTAMP_LENGTH] != ' ') return std::nullopt;
  const size_t level_end = line.find(' ', TIMESTAMP_LENGTH + 1);
  if (level_end == std::string::npos) return std::nullopt;
  LogLine parts{line.substr(0, TIMESTAMP_LENGTH),
                line.substr(TIMESTAMP_LENGTH + 1, level_end - TIMESTAMP_LENGTH - 1),
                line.substr(level_end + 1)};
  if (!std::regex_match(parts.timestamp, timestamp_shape) ||
      !std::regex_match(parts.level, level_shape)) {
    return std::nullopt;
  }
  return parts;
}

// Every line of text; a final line without its newline is kept as well, so
// that a torn last line shows up in a comparison.
inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace velmora_test
