// The library's logger, watched from outside: a probe program writes lines
// under a chosen environment and the test reads its standard error stream.

#include <time.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <tamordds/wlog.h>

#include "log_lines.h"
#include "process.h"

namespace {

using velmora_test::LogLine;
using velmora_test::ParseLogLine;
using velmora_test::Process;
using velmora_test::ProcessOptions;
using velmora_test::SplitLines;

struct ProbeRun {
  std::string out;
  std::vector<std::string> err_lines;
};

// Runs the probe to its end.  env_value nullopt leaves TAMORDDS_LOG_LEVEL
// unset.
ProbeRun RunProbe(const std::vector<std::string>& arguments,
                  const std::optional<std::string>& env_value,
                  const std::vector<std::pair<std::string, std::string>>& extra_env = {}) {
  ProcessOptions options;
  options.argv = {WLOG_PROBE_PATH};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.env_set = extra_env;
  if (env_value) {
    options.env_set.emplace_back("TAMORDDS_LOG_LEVEL", *env_value);
  } else {
    options.env_unset.push_back("TAMORDDS_LOG_LEVEL");
  }
  Process probe(options);
  const std::optional<int> status = probe.Wait(std::chrono::seconds(120));
  EXPECT_EQ(status, 0) << probe.Stderr().substr(0, 500);
  return {probe.Stdout(), SplitLines(probe.Stderr())};
}

std::vector<LogLine> ParseAll(const std::vector<std::string>& lines) {
  std::vector<LogLine> parsed;
  for (const auto& line : lines) {
    const auto entry = ParseLogLine(line);
    if (entry) {
      parsed.push_back(*entry);
    } else {
      ADD_FAILURE() << "not a logger line: " << line.substr(0, 200);
    }
  }
  return parsed;
}

struct ThresholdCase {
  const char* name;
  std::optional<std::string> env_value;
  unsigned threshold;
};
void PrintTo(const ThresholdCase& c, std::ostream* os) { *os << c.name; }

class ThresholdCases : public ::testing::TestWithParam<ThresholdCase> {};

// The threshold is set from the environment when the library loads, and the
// callers' test against it decides which lines appear.
TEST_P(ThresholdCases, ThresholdComesFromTheEnvironment) {
  const ThresholdCase& c = GetParam();
  const ProbeRun run = RunProbe({"levels"}, c.env_value);
  EXPECT_EQ(run.out, std::to_string(c.threshold) + "\n");

  static const char* const NAMES[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR"};
  std::vector<std::string> expected;
  for (unsigned level = c.threshold; level <= 4; ++level) {
    expected.push_back(std::string(NAMES[level]) + " line at level " + std::to_string(level));
  }
  std::vector<std::string> seen;
  for (const auto& line : ParseAll(run.err_lines)) seen.push_back(line.level + " " + line.message);
  EXPECT_EQ(seen, expected);
}

const ThresholdCase THRESHOLD_CASES[] = {
    {"Unset", std::nullopt, 2},   {"Trace", "0", 0},         {"Debug", "1", 1},
    {"Info", "2", 2},             {"Warning", "3", 3},       {"Error", "4", 4},
    {"Off", "5", 5},              {"Empty", "", 2},          {"Word", "debug", 2},
    {"TrailingJunk", "3x", 2},    {"Negative", "-1", 2},     {"TooHigh", "6", 2},
    {"Huge", "99999999999999999999", 2},
};

INSTANTIATE_TEST_SUITE_P(Table, ThresholdCases, ::testing::ValuesIn(THRESHOLD_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Seconds since the epoch of a "YYYY-MM-DD HH:MM:SS.mmm" text read in a zone
// offset_hours ahead of UTC.
time_t EpochOf(const std::string& timestamp, int offset_hours) {
  struct tm fields = {};
  EXPECT_NE(strptime(timestamp.c_str(), "%Y-%m-%d %H:%M:%S", &fields), nullptr) << timestamp;
  return timegm(&fields) - offset_hours * 3600;
}

TEST(WlogTest, LineFormatWithLocalTimeAndCallSite) {
  // Five hours east of UTC: a timestamp in UTC would be five hours off.
  const ProbeRun run = RunProbe({"format"}, "0", {{"TZ", "<+05>-5"}});
  const std::vector<std::string> clock = SplitLines(run.out);
  ASSERT_EQ(clock.size(), 2u);
  const time_t before = std::stoll(clock[0]);
  const time_t after = std::stoll(clock[1]);

  ASSERT_EQ(run.err_lines.size(), 6u);
  // The unknown level has no name of its own; the rest parse as usual.
  EXPECT_EQ(run.err_lines[5].substr(23), " LOG unknown level");
  const std::vector<LogLine> lines =
      ParseAll(std::vector<std::string>(run.err_lines.begin(), run.err_lines.begin() + 5));
  ASSERT_EQ(lines.size(), 5u);

  const std::vector<std::pair<std::string, std::string>> expected = {
      {"INFO", "plain text 42 1.50"},
      {"WARN", "probe.cpp:17 Format: with call site"},
      {"ERROR", "probe.cpp:18: file only"},
      {"DEBUG", "Format: function only"},
      {"TRACE", "long " + std::string(100000, 'L') + " end"},
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(lines[i].level, expected[i].first);
    EXPECT_TRUE(lines[i].message == expected[i].second) << lines[i].message.substr(0, 80);
    const time_t stamp = EpochOf(lines[i].timestamp, 5);
    EXPECT_GE(stamp, before) << lines[i].timestamp;
    EXPECT_LE(stamp, after) << lines[i].timestamp;
  }
}

TEST(WlogTest, NullInstanceStillWritesTheLine) {
  const ProbeRun run = RunProbe({"null"}, std::nullopt);
  const std::vector<LogLine> lines = ParseAll(run.err_lines);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, "ERROR");
  EXPECT_EQ(lines[0].message, "through a null instance 1");
}

// Lines of threads writing at the same moment come out whole, and each
// thread's lines in its own order.
TEST(WlogTest, ConcurrentLinesNeverInterleave) {
  constexpr int THREADS = 8;
  constexpr int LINES = 2000;
  const ProbeRun run =
      RunProbe({"threads", std::to_string(THREADS), std::to_string(LINES)}, std::nullopt);
  ASSERT_EQ(run.err_lines.size(), static_cast<size_t>(THREADS * LINES));

  std::map<int, int> next_line;
  for (const LogLine& line : ParseAll(run.err_lines)) {
    int thread = -1, index = -1, consumed = 0;
    ASSERT_EQ(sscanf(line.message.c_str(), "thread %d line %d %n", &thread, &index, &consumed), 2)
        << line.message.substr(0, 100);
    ASSERT_GE(thread, 0);
    ASSERT_LT(thread, THREADS);
    const std::string payload(200 + thread * 37, static_cast<char>('a' + thread % 26));
    ASSERT_EQ(line.message.substr(static_cast<size_t>(consumed)), payload);
    ASSERT_EQ(index, next_line[thread]) << "thread " << thread;
    ++next_line[thread];
  }
  for (int t = 0; t < THREADS; ++t) EXPECT_EQ(next_line[t], LINES) << "thread " << t;
}

// Control characters in a message never reach the stream as they are: no
// value starts a line of its own or sends the terminal a sequence.  Other
// UTF-8 text stays as it is.
TEST(WlogTest, ControlCharactersAreEscaped) {
  const ProbeRun run = RunProbe({"escape"}, std::nullopt);
  std::vector<std::string> messages;
  for (const auto& line : ParseAll(run.err_lines)) messages.push_back(line.message);
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "value(line\\nINFO forged)",
                          "value(\\e[31mred\\e[0m)",
                          "value(tab\\tcr\\rbell\\x07)",
                          "value(del\\x7f)",
                          "value(back\\\\slash)",
                          "value(nel\\u0085csi\\u009b)",
                          "value(latin1 caf\\xe9 and \\xff)",
                          "value(kept: caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80)",
                      }));
}

TEST(WlogTest, ValuesAreCutWithTheirLength) {
  const ProbeRun run = RunProbe({"value"}, std::nullopt);
  EXPECT_EQ(SplitLines(run.out), (std::vector<std::string>{
                                     "short",
                                     "",
                                     std::string(WLOG_VALUE_MAX, 'a'),
                                     std::string(WLOG_VALUE_MAX, 'b') + "...(cut, 257 bytes)",
                                     std::string(WLOG_VALUE_MAX - 1, 'c') + "...(cut, 257 bytes)",
                                     std::string(WLOG_VALUE_MAX, 'd') + "...(cut, 50000000 bytes)",
                                     "",
                                 }));
  EXPECT_TRUE(run.err_lines.empty());
}

// A log stream that is gone loses its lines and nothing else, even in a
// program that leaves SIGPIPE at its default action (death).
TEST(WlogTest, AStreamThatIsGoneNeverEndsTheProgram) {
  for (const char* mode : {"broken-pipe", "closed"}) {
    SCOPED_TRACE(mode);
    const ProbeRun run = RunProbe({mode}, std::nullopt);
    EXPECT_EQ(run.out, "alive\n");
  }
}

}  // namespace
