// The velmora program from its command line to its exit status: options,
// the search for the rule file, rule files it cannot run and the line that
// says why, an orderly stop on SIGINT, SIGTERM and SIGHUP, signals it
// ignores, and standard streams that are closed.  Every case runs the real
// program in a directory of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <csignal>
#include <fstream>
#include <functional>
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

// Makes what a case needs in the directory velmora starts in.
using Prepare = std::function<void(const std::string& dir)>;

// Starts velmora in a fresh directory holding copies of the given fixtures,
// with VELMORA_CONFIG and TAMORDDS_LOG_LEVEL unset unless the case sets them.
class VelmoraRun {
 public:
  VelmoraRun(const std::vector<std::string>& args, const Files& files, const Env& env,
             const Prepare& prepare = nullptr) {
    for (const auto& file : files)
      velmora_test::WriteFile(dir_.Path() + "/" + file.first, velmora_test::ReadFile(Fixture(file.second)));
    if (prepare) prepare(dir_.Path());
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
  bool needs_missing_default = false;  // the search must not find the default path
  Prepare prepare = nullptr;
};

void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

const char PARSE_FAILED[] = "ERROR Cannot parse config File. Please check config file format";
const char COUNT_FAILED[] = "ERROR Failed to get count of rule from YAML";
const char USER_PATH_FAILED[] = "ERROR Failed to set configuration from user path";
const char NO_RULES[] = "WARN There are no rules in the config file for Velmora.";
const char BRIDGE_FAILED[] = "ERROR Failed to initialize Velmora; cannot create a bridge instance";
const char NOT_FOUND_DEFAULT[] =
    "default path '/etc/tamornet/fieldkit/bridge/bridge.yaml': No such file or directory)";

Prepare Text(const std::string& name, const std::string& content) {
  return [=](const std::string& dir) { velmora_test::WriteFile(dir + "/" + name, content); };
}

Prepare Fifo(const std::string& name) {
  return [=](const std::string& dir) { ASSERT_EQ(::mkfifo((dir + "/" + name).c_str(), 0600), 0); };
}

Prepare Symlink(const std::string& name, const std::string& target) {
  return [=](const std::string& dir) { ASSERT_EQ(::symlink(target.c_str(), (dir + "/" + name).c_str()), 0); };
}

// A file of that size, all of it blanks after the first line.
Prepare Sized(const std::string& name, off_t size) {
  return [=](const std::string& dir) {
    velmora_test::WriteFile(dir + "/" + name, "rules: []\n");
    ASSERT_EQ(::truncate((dir + "/" + name).c_str(), size), 0);
  };
}

std::string OneRule(const std::string& topic) {
  return "  - {type: dds, topic: " + topic +
         ", data_type: T, src: {domain_id: 0, reliability: reliable}, dst: {domain_id: 1, reliability: reliable}}\n";
}

// As many dds rules on distinct topics between domains 0 and 1.
std::string ManyRules(int count) {
  std::string yaml = "rules:\n";
  for (int i = 0; i < count; ++i) yaml += OneRule("topic_" + std::to_string(i));
  return yaml;
}

std::vector<StartCase> StartCases() {
  const Files BRIDGE_YAML_RUNS{{"bridge.yaml", "one_dds_rule.yaml"}};
  const std::string long_path(5000, 'p');
  const std::string long_type(20 * 1000 * 1000, 't');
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
      // A -c path must exist; the search is not done instead.  A second line
      // gives the system's reason.
      {"config_missing", {"-c", "missing.yaml"}, BRIDGE_YAML_RUNS, {}, 1, true,
       {USER_PATH_FAILED, "ERROR Rule file 'missing.yaml': No such file or directory"}},
      {"config_empty_path", {"--config="}, BRIDGE_YAML_RUNS, {}, 1, true,
       {USER_PATH_FAILED, "ERROR Rule file '': No such file or directory"}},
      {"config_short_empty_path", {"-c", ""}, BRIDGE_YAML_RUNS, {}, 1, true,
       {USER_PATH_FAILED, "ERROR Rule file '': No such file or directory"}},
      {"config_symlink_loop", {"-c", "loop.yaml"}, BRIDGE_YAML_RUNS, {}, 1, true,
       {USER_PATH_FAILED, "ERROR Rule file 'loop.yaml': Too many levels of symbolic links"}, false,
       Symlink("loop.yaml", "loop.yaml")},
      {"config_path_too_long", {"-c", long_path}, BRIDGE_YAML_RUNS, {}, 1, true,
       {USER_PATH_FAILED, "ERROR Rule file '" + long_path.substr(0, 256) + "...(cut, 5000 bytes)': File name too long"}},
      {"last_config_counts", {"-c", "missing.yaml", "--config", "rules.yaml"}, {{"rules.yaml", "empty_rules.yaml"}},
       {}, 1, false, {USER_PATH_LINE, COUNT_FAILED, PARSE_FAILED}},

      // Only a regular file of at most 32 MiB is read as a rule file: a FIFO
      // would block velmora, /dev/zero never ends.  The reader says why.
      {"config_is_a_directory", {"-c", "."}, {}, {}, 1, false,
       {USER_PATH_LINE, "ERROR YAML file '.' is a directory, not a regular file", PARSE_FAILED}},
      {"config_is_a_fifo", {"-c", "rules.yaml"}, {}, {}, 1, false,
       {USER_PATH_LINE, "ERROR YAML file 'rules.yaml' is a FIFO, not a regular file", PARSE_FAILED}, false,
       Fifo("rules.yaml")},
      {"variable_names_a_fifo", {}, BRIDGE_YAML_RUNS, {{"VELMORA_CONFIG", "rules.yaml"}}, 1, false,
       {"ERROR YAML file 'rules.yaml' is a FIFO, not a regular file", PARSE_FAILED}, false, Fifo("rules.yaml")},
      {"config_is_dev_zero", {"-c", "/dev/zero"}, {}, {}, 1, false,
       {USER_PATH_LINE, "ERROR YAML file '/dev/zero' is a character device, not a regular file", PARSE_FAILED}},
      {"config_too_large", {"-c", "rules.yaml"}, {}, {}, 1, false,
       {USER_PATH_LINE, "ERROR YAML file 'rules.yaml' is larger than 32 MiB (33554433 bytes)", PARSE_FAILED}, false,
       Sized("rules.yaml", 32 * 1024 * 1024 + 1)},
      {"config_not_yaml", {"-c", "rules.yaml"}, {}, {}, 1, false,
       {USER_PATH_LINE,
        "ERROR YAML file 'rules.yaml' is not valid YAML: line 3, column 1: end of sequence flow not found",
        PARSE_FAILED},
       false, Text("rules.yaml", "rules:\n  - {type: dds, topic: [unclosed\n")},
      {"config_latin1_in_a_comment", {"-c", "rules.yaml"}, {}, {}, 1, false,
       {USER_PATH_LINE, "ERROR YAML file 'rules.yaml' is not UTF-8 text: byte 0xE9 at line 1, column 6",
        PARSE_FAILED},
       false, Text("rules.yaml", "# caf\xe9\nrules:\n" + OneRule("t"))},

      // Values of the file are logged escaped and cut: none forges a line
      // (not even the running line) or sends the terminal a sequence.
      {"values_cannot_forge_lines", {"-c", "rules.yaml"}, {}, {}, 1, false,
       {USER_PATH_LINE,
        "ERROR Invalid rule's type(dds\\n2026-01-01 00:00:00.000 INFO TamorDDS Velmora v2.1.0 is running, please "
        "wait...)",
        "ERROR Invalid rule's type(\\e[31mred\\e[0m)",
        "ERROR Invalid rule's type(" + long_type.substr(0, 256) + "...(cut, 20000000 bytes))", NO_RULES},
       false,
       Text("rules.yaml", "rules:\n"
                          "  - {type: \"dds\\n2026-01-01 00:00:00.000 INFO TamorDDS Velmora v2.1.0 is running, "
                          "please wait...\", topic: t, data_type: T}\n"
                          "  - {type: \"\\e[31mred\\e[0m\", topic: t, data_type: T}\n"
                          "  - {type: " + long_type + ", topic: t, data_type: T}\n")},

      // The search: VELMORA_CONFIG, else ./bridge.yaml, else the default path.
      {"non_option_word_ignored", {"foo"}, {{"bridge.yaml", "empty_rules.yaml"}}, {}, 1, false,
       {COUNT_FAILED, PARSE_FAILED}},
      {"variable_names_rule_file", {}, {{"rules.yaml", "empty_rules.yaml"}, {"bridge.yaml", "one_dds_rule.yaml"}},
       {{"VELMORA_CONFIG", "rules.yaml"}}, 1, false, {COUNT_FAILED, PARSE_FAILED}},
      {"variable_names_missing_file", {}, BRIDGE_YAML_RUNS, {{"VELMORA_CONFIG", "missing.yaml"}}, 255, true,
       {std::string("ERROR No rule file found (VELMORA_CONFIG 'missing.yaml': No such file or directory; ") +
        NOT_FOUND_DEFAULT},
       true},
      {"variable_set_but_empty", {}, BRIDGE_YAML_RUNS, {{"VELMORA_CONFIG", ""}}, 255, true,
       {std::string("ERROR No rule file found (VELMORA_CONFIG '': No such file or directory; ") + NOT_FOUND_DEFAULT},
       true},
      {"nothing_found", {}, {}, {}, 255, true,
       {std::string("ERROR No rule file found (in the current directory 'bridge.yaml': No such file or directory; ") +
        NOT_FOUND_DEFAULT},
       true},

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
       {USER_PATH_FAILED, "ERROR Rule file 'missing.yaml': No such file or directory"}},
      {"threshold_5_silences_all", {"-c", "rules.yaml"}, {{"rules.yaml", "all_skipped.yaml"}},
       {{"TAMORDDS_LOG_LEVEL", "5"}}, 1, false, {}},
      {"threshold_5_keeps_parser_messages", {"-x"}, {}, {{"TAMORDDS_LOG_LEVEL", "5"}}, 1, true,
       {"{velmora}: invalid option -- x"}},

      // A bridge that cannot be made: the run stops before anything relays,
      // with Cyclone DDS's reason in the logger's format and the rule named.
      {"second_bridge_fails", {"-c", "rules.yaml"}, {{"rules.yaml", "second_rule_fails.yaml"}}, {}, 2, false,
       {USER_PATH_LINE, "ERROR Cannot join DDS domain 233: domain ids above 232 are not supported", BRIDGE_FAILED,
        "ERROR Rule 2 of 2 has no bridge: dds, topic 'second', type 'KeyedSeq', src domain 0 -> dst domain 233"}},
      {"negative_domain_fails", {"-c", "rules.yaml"}, {{"rules.yaml", "negative_domain.yaml"}}, {}, 2, false,
       {USER_PATH_LINE, "ERROR Cannot join DDS domain -1: a domain id cannot be negative", BRIDGE_FAILED,
        "ERROR Rule 1 of 1 has no bridge: dds, topic 'DDSPerfRDataKS', type 'KeyedSeq', src domain -1 -> dst domain 0"}},
      // Cyclone DDS's own reasons come through the logger, in its format.
      {"cyclone_refuses_its_configuration", {"-c", "rules.yaml"}, {{"rules.yaml", "one_dds_rule.yaml"}},
       {{"CYCLONEDDS_URI",
         "<CycloneDDS><Domain><General><Interfaces><NetworkInterface name=\"nosuch0\"/></Interfaces></General>"
         "</Domain></CycloneDDS>"}},
       2, false,
       {USER_PATH_LINE, "ERROR Cyclone DDS, domain 0: nosuch0: does not match an available interface.",
        "ERROR Cyclone DDS, domain 1: nosuch0: does not match an available interface.", BRIDGE_FAILED,
        "ERROR Rule 1 of 1 has no bridge: dds, topic 'DDSPerfRDataKS', type 'KeyedSeq', src domain 0 -> dst domain 1"}},
      {"topic_name_cyclone_refuses", {"-c", "rules.yaml"}, {}, {}, 2, false,
       {USER_PATH_LINE,
        "ERROR Cannot create topic 'sensor-data' (type 'T') in domain 0: Cyclone DDS refused it (Bad Parameter): "
        "Cyclone DDS 0.10 takes only ASCII letters, digits, '_' and '/' in a topic name, and no digit first",
        BRIDGE_FAILED,
        "ERROR Rule 2 of 2 has no bridge: dds, topic 'sensor-data', type 'T', src domain 0 -> dst domain 1"},
       false, Text("rules.yaml", "rules:\n" + OneRule("sensor_data") + OneRule("sensor-data"))},
      // Cyclone DDS 0.10 breaks a participant past 16383 child entities; a
      // domain takes 5400 topics (three Cyclone topics each) and no more.
      {"more_topics_than_a_domain_holds", {"-c", "rules.yaml"}, {}, {}, 2, false,
       {USER_PATH_LINE,
        "ERROR Cannot create topic 'topic_5400' (type 'T') in domain 0: the domain holds 5400 topics already, the "
        "most one Cyclone DDS 0.10 participant can hold",
        BRIDGE_FAILED,
        "ERROR Rule 5401 of 5401 has no bridge: dds, topic 'topic_5400', type 'T', src domain 0 -> dst domain 1"},
       false, Text("rules.yaml", ManyRules(5401))},
  };
}

class VelmoraStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(VelmoraStart, EndsWithItsStatus) {
  const StartCase& c = GetParam();
  if (c.needs_missing_default && ::access(DEFAULT_CONFIG_PATH, F_OK) == 0)
    GTEST_SKIP() << DEFAULT_CONFIG_PATH << " exists on this machine, so the search would find it";

  VelmoraRun run(c.args, c.files, c.env, c.prepare);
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
  EXPECT_EQ(StderrLines(run.process().Stderr()), expected);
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
                true},
        // The terminal closing: stopped in order like SIGTERM.
        FoundBy{"option_sighup", {"-c", "rules.yaml"}, {{"rules.yaml", "one_dds_rule.yaml"}}, {}, SIGHUP, true},
        FoundBy{"every_kind_sighup", {"-c", "rules.yaml"}, {{"rules.yaml", "many_actions.yaml"}}, {}, SIGHUP, true}),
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

// Signals whose default action would end velmora without its orderly stop
// are logged and ignored (SIGPIPE silently): velmora keeps running and the
// stop that follows is orderly.
struct IgnoredSignal {
  const char* name;
  int signal_number;
  const char* line;  // nullptr: ignored without a line
};
void PrintTo(const IgnoredSignal& c, std::ostream* out) { *out << c.name; }

class VelmoraIgnores : public ::testing::TestWithParam<IgnoredSignal> {};

TEST_P(VelmoraIgnores, KeepsRunningAndStopsInOrderLater) {
  const IgnoredSignal& c = GetParam();
  VelmoraRun run({"-c", "rules.yaml"}, {{"rules.yaml", "one_dds_rule.yaml"}}, {});
  Process& velmora = run.process();
  ASSERT_TRUE(velmora.WaitForOutput("Press Ctrl + c", std::chrono::seconds(60), velmora_test::Stream::Stderr))
      << velmora.Stderr();
  velmora.Signal(c.signal_number);
  if (c.line != nullptr) {
    ASSERT_TRUE(velmora.WaitForOutput(c.line, std::chrono::seconds(60), velmora_test::Stream::Stderr))
        << velmora.Stderr();
  }
  // A SIGPIPE that ended velmora would be reported before this SIGTERM.
  velmora.Signal(SIGTERM);
  const std::optional<int> status = velmora.Wait(std::chrono::seconds(60));
  ASSERT_TRUE(status.has_value()) << "velmora did not stop";
  EXPECT_EQ(*status, 0);
  std::vector<std::string> expected{USER_PATH_LINE, RUNNING_LINE, PRESS_LINE};
  if (c.line != nullptr) expected.push_back(std::string("WARN ") + c.line);
  EXPECT_EQ(StderrLines(velmora.Stderr()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, VelmoraIgnores,
    ::testing::Values(IgnoredSignal{"sigusr1", SIGUSR1, "Ignored SIGUSR1: velmora stops only on SIGINT, SIGTERM or SIGHUP"},
                      IgnoredSignal{"sigusr2", SIGUSR2, "Ignored SIGUSR2: velmora stops only on SIGINT, SIGTERM or SIGHUP"},
                      IgnoredSignal{"sigalrm", SIGALRM, "Ignored SIGALRM: velmora stops only on SIGINT, SIGTERM or SIGHUP"},
                      IgnoredSignal{"sigpipe", SIGPIPE, nullptr}),
    [](const ::testing::TestParamInfo<IgnoredSignal>& info) { return std::string(info.param.name); });

// The mask of a signal in a /proc/<pid>/status line ("SigIgn:", "SigCgt:").
bool InSignalMask(pid_t pid, const std::string& field, int signal_number) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return (std::stoull(line.substr(field.size()), nullptr, 16) >> (signal_number - 1)) & 1;
  return false;
}

// Started with SIGHUP ignored (nohup), velmora leaves it ignored: a closed
// terminal then does not stop it.
TEST(VelmoraSignals, SighupIgnoredAtStartStaysIgnored) {
  TempDir dir;
  velmora_test::WriteFile(dir.Path() + "/rules.yaml", velmora_test::ReadFile(Fixture("one_dds_rule.yaml")));
  ProcessOptions options;
  options.argv = {"/bin/sh", "-c", "trap '' HUP; exec \"$0\" -c rules.yaml", VelmoraPath()};
  options.env_unset = {"VELMORA_CONFIG", "TAMORDDS_LOG_LEVEL"};
  options.cwd = dir.Path();
  Process velmora(options);
  ASSERT_TRUE(velmora.WaitForOutput("Press Ctrl + c", std::chrono::seconds(60), velmora_test::Stream::Stderr))
      << velmora.Stderr();
  EXPECT_TRUE(InSignalMask(velmora.Pid(), "SigIgn:", SIGHUP));
  EXPECT_FALSE(InSignalMask(velmora.Pid(), "SigCgt:", SIGHUP));
  velmora.Signal(SIGHUP);
  // Still running: a later signal it handles is logged.
  velmora.Signal(SIGUSR1);
  ASSERT_TRUE(velmora.WaitForOutput("Ignored SIGUSR1", std::chrono::seconds(60), velmora_test::Stream::Stderr))
      << velmora.Stderr();
  velmora.Signal(SIGTERM);
  EXPECT_EQ(velmora.Wait(std::chrono::seconds(60)), 0);
}

// Until its bridges stand velmora leaves SIGINT, SIGTERM and SIGHUP alone;
// the default action ends it at once with the signal, not with a status of
// its own.  Cyclone DDS's configuration in a FIFO holds velmora inside the
// creation of its first bridge (Cyclone reads it when the first domain is
// joined) until the test has sent the signal.
class VelmoraEarlySignal : public ::testing::TestWithParam<int> {};

TEST_P(VelmoraEarlySignal, KeepsDefaultActionWhileBridgesAreMade) {
  TempDir dir;
  const std::string fifo = dir.Path() + "/cyclonedds.xml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ProcessOptions options;
  options.argv = {VelmoraPath(), "-c", Fixture("one_dds_rule.yaml")};
  options.env_unset = {"VELMORA_CONFIG", "TAMORDDS_LOG_LEVEL"};
  options.env_set = {{"CYCLONEDDS_URI", "file://" + fifo}};
  Process velmora(options);
  // A writer can open the FIFO once velmora opened it to read.
  int writer = -1;
  ASSERT_TRUE(WaitUntil(
      [&] {
        writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return writer >= 0;
      },
      std::chrono::seconds(60)))
      << velmora.Stderr();
  EXPECT_FALSE(CatchesStopSignals(velmora.Pid()));

  velmora.Signal(GetParam());
  const std::optional<int> status = velmora.Wait(std::chrono::seconds(60));
  ::close(writer);
  ASSERT_TRUE(status.has_value()) << "velmora did not end";
  EXPECT_EQ(*status, 128 + GetParam());
  EXPECT_EQ(StderrLines(velmora.Stderr()), std::vector<std::string>{USER_PATH_LINE});
}

INSTANTIATE_TEST_SUITE_P(Signals, VelmoraEarlySignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGINT ? "sigint" : info.param == SIGTERM ? "sigterm" : "sighup");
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

  // The failing rule's bridge asks for both of its domains: one or two
  // refusals, then the rule is named.
  const std::vector<std::string> lines = StderrLines(run.process().Stderr());
  ASSERT_GE(lines.size(), 4u) << run.process().Stderr();
  ASSERT_LE(lines.size(), 5u) << run.process().Stderr();
  EXPECT_EQ(lines.front(), USER_PATH_LINE);
  for (size_t i = 1; i + 2 < lines.size(); i++) {
    int refused = -1;
    char why[128] = {};
    ASSERT_EQ(std::sscanf(lines[i].c_str(), "ERROR Cannot join DDS domain %d: %127[^\n]", &refused, why), 2)
        << lines[i];
    EXPECT_STREQ(why, "the process has too many open files to join one more domain");
    EXPECT_GE(refused, 150) << "the domains before it were joined";
  }
  EXPECT_EQ(lines[lines.size() - 2], BRIDGE_FAILED);
  int rule = 0, domain = 0;
  EXPECT_EQ(std::sscanf(lines.back().c_str(), "ERROR Rule %d of 116 has no bridge: dds, topic 't%d'", &rule, &domain),
            2)
      << lines.back();
  EXPECT_EQ(domain, 2 * (rule - 1)) << lines.back();
}

// Standard streams that are gone: velmora's log lines and usage text are
// lost, velmora is not.  ReaderGone: standard error and output go into a
// pipe whose reader left at once, as with `velmora 2>&1 | head -1`; Closed:
// started with both closed (`2>&- >&-`).
class VelmoraWithoutStreams : public ::testing::TestWithParam<velmora_test::ChildOutput> {};

TEST_P(VelmoraWithoutStreams, RunsAndStopsInOrder) {
  ProcessOptions options;
  options.argv = {VelmoraPath(), "-c", Fixture("one_dds_rule.yaml")};
  options.env_unset = {"VELMORA_CONFIG", "TAMORDDS_LOG_LEVEL"};
  options.output = GetParam();
  Process velmora(options);
  ASSERT_TRUE(WaitUntil([&] { return CatchesStopSignals(velmora.Pid()); }, std::chrono::seconds(60)))
      << "velmora ended with status " << velmora.Wait(std::chrono::seconds(0)).value_or(-1);
  if (GetParam() == velmora_test::ChildOutput::Closed) {
    // The numbers of the closed streams went to /dev/null, not to a file or
    // socket velmora opened later.
    char target[64] = {};
    ASSERT_GT(::readlink(("/proc/" + std::to_string(velmora.Pid()) + "/fd/2").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "/dev/null");
  }
  velmora.Signal(SIGTERM);
  EXPECT_EQ(velmora.Wait(std::chrono::seconds(60)), 0);
}

INSTANTIATE_TEST_SUITE_P(Streams, VelmoraWithoutStreams,
                         ::testing::Values(velmora_test::ChildOutput::ReaderGone, velmora_test::ChildOutput::Closed),
                         [](const ::testing::TestParamInfo<velmora_test::ChildOutput>& info) {
                           return std::string(info.param == velmora_test::ChildOutput::Closed ? "closed" : "reader_gone");
                         });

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
