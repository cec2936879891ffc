// The velmora program from its command line to its exit status: options,
// the search for the rule file, rule files it cannot run, and an orderly
// stop on SIGINT and SIGTERM.  Every case runs the real program in a
// directory of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "process.h"
#include "velmora_run.h"

namespace {

using namespace velmora_cli_test;
using velmora_test::Process;
using velmora_test::ProcessOptions;
using velmora_test::TempDir;

using Env = std::vector<std::pair<std::string, std::string>>;
using Files = std::vector<std::pair<std::string, std::string>>;  // name in the directory, fixture

// Starts velmora in a fresh directory holding copies of the given fixtures,
// with VELMORA_CONFIG and TAMORDDS_LOG_LEVEL unset unless the case sets them.
class VelmoraRun {
 public:
  VelmoraRun(const std::vector<std::string>& args, const Files& files, const Env& env) {
    for (const auto& file : files)
      velmora_test::WriteFile(dir_.Path() + "/" + file.first, velmora_test::ReadFile(Fixture(file.second)));
    ProcessOptions options;
    options.argv.push_back(VelmoraPath());
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.env_unset = {"VELMORA_CONFIG", "TAMORDDS_LOG_LEVEL"};
    options.env_set = env;
    options.cwd = dir_.Path();
    process_ = std::make_unique<Process>(options);
  }
  Process& process() { return *process_; }

 private:
  TempDir dir_;
  std::unique_ptr<Process> process_;
};

struct StartCase {
  std::string name;
  std::vector<std::string> args;
  Files files;
  Env env;
  int status;
  bool usage;
  std::vector<std::string> stderr_lines;  // "{velmora}" stands for the program's path
  bool needs_missing_default = false;     // the search must not find the default path
  bool dds_reports = false;               // Cyclone DDS may report a failure of its own
};

void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

const char PARSE_FAILED[] = "ERROR Cannot parse config File. Please check config file format";
const char COUNT_FAILED[] = "ERROR Failed to get count of rule from YAML";
const char USER_PATH_FAILED[] = "ERROR Failed to set configuration from user path";

std::vector<StartCase> StartCases() {
  const Files BRIDGE_YAML_RUNS{{"bridge.yaml", "one_dds_rule.yaml"}};
  return {
      // Help: status 0 at once, nothing after -h is read, nothing before it tested.
      {"help_short", {"-h"}, {}, {}, 0, true, {}},
      {"help_long", {"--help"}, {}, {}, 0, true, {}},
      {"help_doubled", {"-hh"}, {}, {}, 0, true, {}},
      {"help_after_missing_config", {"-c", "missing.yaml", "-h"}, {}, {}, 0, true, {}},
      {"help_stops_reading", {"-h", "-x"}, {}, {}, 0, true, {}},

      // Options the parser refuses: its message, the usage text, status 1.
      {"unknown_option", {"-x"}, BRIDGE_YAML_RUNS, {}, 1, true, {"{velmora}: invalid option -- x"}},
      {"config_without_path", {"-c"}, BRIDGE_YAML_RUNS, {}, 1, true,
       {"{velmora}: option requires an argument -- c"}},
      {"long_config_without_path", {"--config"}, BRIDGE_YAML_RUNS, {}, 1, true, {"missing argument for config"}},
      {"abbreviated_long_option", {"--conf", "x"}, BRIDGE_YAML_RUNS, {}, 1, true, {"no such a option: conf"}},
      {"value_for_help", {"--help=yes"}, {}, {}, 1, true, {"no argument for help"}},

      // A -c path must exist; the search is not done instead.
      {"config_missing", {"-c", "missing.yaml"}, BRIDGE_YAML_RUNS, {}, 1, true, {USER_PATH_FAILED}},
      {"config_empty_path", {"--config="}, BRIDGE_YAML_RUNS, {}, 1, true, {USER_PATH_FAILED}},
      {"last_config_counts", {"-c", "missing.yaml", "--config", "rules.yaml"}, {{"rules.yaml", "empty_rules.yaml"}},
       {}, 1, false, {USER_PATH_LINE, COUNT_FAILED, PARSE_FAILED}},
      {"config_is_a_directory", {"-c", "."}, {}, {}, 1, false, {USER_PATH_LINE, PARSE_FAILED}},

      // The search: VELMORA_CONFIG, else ./bridge.yaml, else the default path.
      {"non_option_word_ignored", {"foo"}, {{"bridge.yaml", "empty_rules.yaml"}}, {}, 1, false,
       {COUNT_FAILED, PARSE_FAILED}},
      {"variable_names_rule_file", {}, {{"rules.yaml", "empty_rules.yaml"}, {"bridge.yaml", "one_dds_rule.yaml"}},
       {{"VELMORA_CONFIG", "rules.yaml"}}, 1, false, {COUNT_FAILED, PARSE_FAILED}},
      {"variable_names_missing_file", {}, BRIDGE_YAML_RUNS, {{"VELMORA_CONFIG", "missing.yaml"}}, 255, true, {},
       true},
      {"variable_set_but_empty", {}, BRIDGE_YAML_RUNS, {{"VELMORA_CONFIG", ""}}, 255, true, {}, true},
      {"nothing_found", {}, {}, {}, 255, true, {}, true},

      // Rule files that give no bridge.
      {"rules_empty", {"-c", "rules.yaml"}, {{"rules.yaml", "empty_rules.yaml"}}, {}, 1, false,
       {USER_PATH_LINE, COUNT_FAILED, PARSE_FAILED}},
      {"every_rule_skipped", {"-c", "rules.yaml"}, {{"rules.yaml", "all_skipped.yaml"}}, {}, 1, false,
       {USER_PATH_LINE, "ERROR Invalid rule's type(DDS)", "ERROR Invalid /rules[1]/topic",
        "WARN There are no rules in the config file for Velmora."}},

      // The logger's threshold decides which lines are written.
      {"threshold_3_keeps_warnings", {"-c", "rules.yaml"}, {{"rules.yaml", "all_skipped.yaml"}},
       {{"TAMORDDS_LOG_LEVEL", "3"}}, 1, false,
       {"ERROR Invalid rule's type(DDS)", "ERROR Invalid /rules[1]/topic",
        "WARN There are no rules in the config file for Velmora."}},
      {"threshold_4_drops_warning", {"-c", "rules.yaml"}, {{"rules.yaml", "all_skipped.yaml"}},
       {{"TAMORDDS_LOG_LEVEL", "4"}}, 1, false,
       {"ERROR Invalid rule's type(DDS)", "ERROR Invalid /rules[1]/topic"}},
      {"threshold_3_keeps_errors", {"-c", "missing.yaml"}, {}, {{"TAMORDDS_LOG_LEVEL", "3"}}, 1, true,
       {USER_PATH_FAILED}},
      {"threshold_5_silences_all", {"-c", "rules.yaml"}, {{"rules.yaml", "all_skipped.yaml"}},
       {{"TAMORDDS_LOG_LEVEL", "5"}}, 1, false, {}},
      {"threshold_5_keeps_parser_messages", {"-x"}, {}, {{"TAMORDDS_LOG_LEVEL", "5"}}, 1, true,
       {"{velmora}: invalid option -- x"}},

      // A bridge that cannot be made: the run stops before anything relays.
      {"second_bridge_fails", {"-c", "rules.yaml"}, {{"rules.yaml", "second_rule_fails.yaml"}}, {}, 2, false,
       {USER_PATH_LINE, "ERROR Cannot join DDS domain 233: domain ids above 232 are not supported",
        "ERROR Failed to initialize Velmora; cannot create a bridge instance"},
       false, true},
      {"negative_domain_fails", {"-c", "rules.yaml"}, {{"rules.yaml", "negative_domain.yaml"}}, {}, 2, false,
       {USER_PATH_LINE, "ERROR Cannot join DDS domain -1: a domain id cannot be negative",
        "ERROR Failed to initialize Velmora; cannot create a bridge instance"},
       false, true},
  };
}

class VelmoraStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(VelmoraStart, EndsWithItsStatus) {
  const StartCase& c = GetParam();
  if (c.needs_missing_default && ::access(DEFAULT_CONFIG_PATH, F_OK) == 0)
    GTEST_SKIP() << DEFAULT_CONFIG_PATH << " exists on this machine, so the search would find it";

  VelmoraRun run(c.args, c.files, c.env);
  const std::optional<int> status = run.process().Wait(std::chrono::seconds(60));
  ASSERT_TRUE(status.has_value()) << "velmora still runs; stderr:\n" << run.process().Stderr();

  std::vector<std::string> expected;
  for (std::string line : c.stderr_lines) {
    const size_t at = line.find("{velmora}");
    if (at != std::string::npos) line.replace(at, 9, VelmoraPath());
    expected.push_back(line);
  }
  EXPECT_EQ(*status, c.status);
  EXPECT_EQ(run.process().Stdout(), c.usage ? USAGE : "");
  EXPECT_EQ(StderrLines(run.process().Stderr(), c.dds_reports), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, VelmoraStart, ::testing::ValuesIn(StartCases()),
                         [](const ::testing::TestParamInfo<StartCase>& info) { return info.param.name; });

// How the rule file was found, and the line that says so.
struct FoundBy {
  std::string name;
  std::vector<std::string> args;
  Files files;
  Env env;
  int signal_number;
  bool user_path_line;
};

void PrintTo(const FoundBy& c, std::ostream* out) { *out << c.name; }

class VelmoraStop : public ::testing::TestWithParam<FoundBy> {};

TEST_P(VelmoraStop, StopsInOrderOnSignal) {
  const FoundBy& c = GetParam();
  VelmoraRun run(c.args, c.files, c.env);
  Process& velmora = run.process();
  ASSERT_TRUE(velmora.WaitForOutput("Press Ctrl + c if you want to leave velmora.", std::chrono::seconds(60),
                                    velmora_test::Stream::Stderr))
      << velmora.Stderr();
  EXPECT_TRUE(CatchesStopSignals(velmora.Pid()));

  velmora.Signal(c.signal_number);
  const std::optional<int> status = velmora.Wait(std::chrono::seconds(60));
  ASSERT_TRUE(status.has_value()) << "velmora did not stop";
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(velmora.Stdout(), "");
  std::vector<std::string> expected;
  if (c.user_path_line) expected.push_back(USER_PATH_LINE);
  expected.push_back(RUNNING_LINE);
  expected.push_back(PRESS_LINE);
  EXPECT_EQ(StderrLines(velmora.Stderr()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VelmoraStop,
    ::testing::Values(
        FoundBy{"option_sigint", {"-c", "rules.yaml"}, {{"rules.yaml", "one_dds_rule.yaml"}}, {}, SIGINT, true},
        FoundBy{"long_option_sigterm", {"--config=rules.yaml"}, {{"rules.yaml", "one_dds_rule.yaml"}}, {}, SIGTERM,
                true},
        FoundBy{"variable_sigterm", {}, {{"rules.yaml", "one_dds_rule.yaml"}}, {{"VELMORA_CONFIG", "rules.yaml"}},
                SIGTERM, false},
        FoundBy{"current_directory_sigint", {}, {{"bridge.yaml", "one_dds_rule.yaml"}}, {}, SIGINT, false},
        FoundBy{"every_kind_sigterm", {"-c", "rules.yaml"}, {{"rules.yaml", "many_actions.yaml"}}, {}, SIGTERM,
                true}),
    [](const ::testing::TestParamInfo<FoundBy>& info) { return info.param.name; });

// Below the information level the running lines are not written; the
// handlers show when the bridges stand.
class VelmoraQuiet : public ::testing::TestWithParam<const char*> {};

TEST_P(VelmoraQuiet, RunsAndStopsWithoutInformationLines) {
  VelmoraRun run({"-c", "rules.yaml"}, {{"rules.yaml", "one_dds_rule.yaml"}}, {{"TAMORDDS_LOG_LEVEL", GetParam()}});
  Process& velmora = run.process();
  ASSERT_TRUE(WaitUntil([&] { return CatchesStopSignals(velmora.Pid()); }, std::chrono::seconds(60)))
      << velmora.Stderr();

  velmora.Signal(SIGINT);
  const std::optional<int> status = velmora.Wait(std::chrono::seconds(60));
  ASSERT_TRUE(status.has_value()) << "velmora did not stop";
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(velmora.Stdout(), "");
  EXPECT_EQ(velmora.Stderr(), "");
}

INSTANTIATE_TEST_SUITE_P(Threshold, VelmoraQuiet, ::testing::Values("3", "5"));

TEST(VelmoraSignals, FurtherSignalsDuringShutdownChangeNothing) {
  VelmoraRun run({"-c", "rules.yaml"}, {{"rules.yaml", "many_actions.yaml"}}, {});
  Process& velmora = run.process();
  ASSERT_TRUE(velmora.WaitForOutput("Press Ctrl + c", std::chrono::seconds(60), velmora_test::Stream::Stderr))
      << velmora.Stderr();

  // The first signal starts the shutdown of four bridges with 20 channels;
  // the rest arrive while it runs (or after the exit, when they do nothing).
  for (int signal_number : {SIGTERM, SIGINT, SIGTERM, SIGINT, SIGTERM}) velmora.Signal(signal_number);
  const std::optional<int> status = velmora.Wait(std::chrono::seconds(60));
  ASSERT_TRUE(status.has_value()) << "velmora did not stop";
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(StderrLines(velmora.Stderr()), (std::vector<std::string>{USER_PATH_LINE, RUNNING_LINE, PRESS_LINE}));
}

// Until its bridges stand velmora leaves SIGINT and SIGTERM alone; the
// default action ends it at once with the signal, not with a status of its
// own.  A rule file in a FIFO holds velmora inside the load of its rule file
// until the test has sent the signal.
class VelmoraEarlySignal : public ::testing::TestWithParam<int> {};

TEST_P(VelmoraEarlySignal, KeepsDefaultActionWhileLoading) {
  TempDir dir;
  const std::string fifo = dir.Path() + "/rules.yaml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ProcessOptions options;
  options.argv = {VelmoraPath(), "-c", fifo};
  options.env_unset = {"VELMORA_CONFIG", "TAMORDDS_LOG_LEVEL"};
  Process velmora(options);
  ASSERT_TRUE(velmora.WaitForOutput("Bridge configures are referenced by user path", std::chrono::seconds(60),
                                    velmora_test::Stream::Stderr));
  EXPECT_FALSE(CatchesStopSignals(velmora.Pid()));

  velmora.Signal(GetParam());
  const std::optional<int> status = velmora.Wait(std::chrono::seconds(60));
  ASSERT_TRUE(status.has_value()) << "velmora did not end";
  EXPECT_EQ(*status, 128 + GetParam());
  EXPECT_EQ(StderrLines(velmora.Stderr()), std::vector<std::string>{USER_PATH_LINE});
}

INSTANTIATE_TEST_SUITE_P(Signals, VelmoraEarlySignal, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGINT ? "sigint" : "sigterm");
                         });

// Cyclone waits on its sockets with select(): a process whose descriptors
// reach FD_SETSIZE would abort.  A rule file that joins every domain id
// (rules 0 -> 1, 2 -> 3, ..., 230 -> 231) is refused at the first domain
// that would come too close, with the reason, after well over a hundred
// domains were joined.
TEST(VelmoraDomains, MoreDomainsThanTheProcessCanJoinAreRefused) {
  TempDir dir;
  std::string rules = "rules:\n";
  for (int domain = 0; domain < 232; domain += 2)
    rules += "  - {type: dds, topic: t" + std::to_string(domain) + ", data_type: T, src: {domain_id: " +
             std::to_string(domain) + ", reliability: reliable}, dst: {domain_id: " + std::to_string(domain + 1) +
             ", reliability: reliable}}\n";
  velmora_test::WriteFile(dir.Path() + "/rules.yaml", rules);
  VelmoraRun run({"-c", dir.Path() + "/rules.yaml"}, {}, {});
  const std::optional<int> status = run.process().Wait(std::chrono::seconds(120));
  ASSERT_TRUE(status.has_value()) << "velmora still runs";
  EXPECT_EQ(*status, 2) << run.process().Stderr();

  // The failing rule's bridge asks for both of its domains: one or two refusals.
  const std::vector<std::string> lines = StderrLines(run.process().Stderr(), true);
  ASSERT_GE(lines.size(), 3u) << run.process().Stderr();
  ASSERT_LE(lines.size(), 4u) << run.process().Stderr();
  EXPECT_EQ(lines.front(), USER_PATH_LINE);
  for (size_t i = 1; i + 1 < lines.size(); i++) {
    int refused = -1;
    char why[128] = {};
    ASSERT_EQ(std::sscanf(lines[i].c_str(), "ERROR Cannot join DDS domain %d: %127[^\n]", &refused, why), 2)
        << lines[i];
    EXPECT_STREQ(why, "the process has too many open files to join one more domain");
    EXPECT_GE(refused, 150) << "the domains before it were joined";
  }
  EXPECT_EQ(lines.back(), "ERROR Failed to initialize Velmora; cannot create a bridge instance");
}

// Every example rule file is accepted whole (a skipped rule would log an
// error) and its bridges start and stop.
class ExampleFile : public ::testing::TestWithParam<const char*> {};

TEST_P(ExampleFile, RunsEveryRule) {
  ProcessOptions options;
  options.argv = {VelmoraPath(), "-c", velmora_test::SourcePath(std::string("examples/") + GetParam())};
  options.env_unset = {"VELMORA_CONFIG", "TAMORDDS_LOG_LEVEL"};
  Process velmora(options);
  ASSERT_TRUE(velmora.WaitForOutput("Press Ctrl + c", std::chrono::seconds(60), velmora_test::Stream::Stderr))
      << velmora.Stderr();
  velmora.Signal(SIGINT);
  const std::optional<int> status = velmora.Wait(std::chrono::seconds(60));
  ASSERT_TRUE(status.has_value()) << "velmora did not stop";
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(StderrLines(velmora.Stderr()), (std::vector<std::string>{USER_PATH_LINE, RUNNING_LINE, PRESS_LINE}));
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleFile,
                         ::testing::Values("bridge.yaml", "dds.yaml", "ros2-msg.yaml", "ros2-service.yaml",
                                           "ros2-action.yaml"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

}  // namespace
