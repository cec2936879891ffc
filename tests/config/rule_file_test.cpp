// Reading rule files: real YAML files on disk through AppConfig, each result
// checked rule by rule and against the exact lines the reader logged.

#include <config.h>
#include <tamordds/wlog.h>

#include <fcntl.h>
#include <stdio.h>
#include <tamordds/yconfig.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "make_rule.h"
#include "log_lines.h"
#include "process.h"
#include "unprivileged.h"

namespace {

using velmora_test::ParseLogLine;
using velmora_test::ReadFile;
using velmora_test::SplitLines;
using velmora_test::TempDir;
using velmora_test::WriteFile;

// One rule as a line of text, so that a mismatch shows the whole rule.
std::string Describe(const RuleDescription& rule) {
  // Formats an endpoint as its id and reliability; for example, domain 3 not reliable gives
  // "3/besteffort".
  auto end = [](const EndpointDescription& e) {
    return std::to_string(e.domain_id) + (e.reliable ? "/reliable" : "/besteffort");
  };
  // The kind is printed as its integer value. Loaded rules and expected rules both go through this
  // function, so equal rules always give equal strings.
  return "kind=" + std::to_string(static_cast<int>(rule.kind)) + " topic=" + rule.topic +
         " data_type=" + rule.data_type + " src=" + end(rule.src) + " dst=" + end(rule.dst);
}

// Builds the expected string through MakeRule and Describe, the same formatting as the rules that
// were read.
std::string Rule(RuleKind kind, const std::string& topic, const std::string& data_type,
                 int32_t src_id, bool src_reliable, int32_t dst_id, bool dst_reliable) {
  return Describe(velmora_test::MakeRule(kind, topic, data_type, src_id, src_reliable, dst_id, dst_reliable));
}

struct Loaded {
  // Whether LoadFromYamlFile returned a value. This tells a refused file apart from a file whose
  // rules were all bad, which still gives a value with no rules.
  bool engaged = false;
  std::vector<std::string> rules;     // Describe() of each rule, in order
  std::vector<std::string> messages;  // what was logged, prefix removed
};

// Loads the file with the standard error stream sent to a file, then splits
// what the reader logged.  Every line must be a level-4 logger line.
Loaded LoadCapturingLog(const std::string& path) {
  // Declared outside the capture block so the result outlives it; the block ends, and stderr is
  // given back, before the result is examined.
  std::optional<AppConfig> config;
  std::string log;
  {
    velmora_test::CapturedStderr captured;
    config = AppConfig::LoadFromYamlFile(path);
    // The text is read while the capture object still exists.
    log = captured.Text();
  }

  Loaded loaded;
  loaded.engaged = config.has_value();
  // Rules are collected only from a returned config; a refused file leaves the list empty.
  if (config) {
    for (const auto& rule : config->GetRuleList()) loaded.rules.push_back(Describe(rule));
  }
  // Each captured line must have the logger's shape. A line that does not is reported as a
  // failure, and the loop goes on so that the other lines are still checked.
  for (const auto& line : SplitLines(log)) {
    const auto parsed = ParseLogLine(line);
    if (!parsed) {
      ADD_FAILURE() << "not a logger line: " << line;
      continue;
    }
    // A wrong level is reported, but the message is still kept for the comparison of messages.
    EXPECT_EQ(parsed->level, "ERROR") << line;
    loaded.messages.push_back(parsed->message);
  }
  return loaded;
}

// Each call writes its text to bridge.yaml in a fresh TempDir, so no case reads another case's
// file.
Loaded LoadText(const std::string& yaml) {
  TempDir dir;
  const std::string path = dir.Path() + "/bridge.yaml";
  WriteFile(path, yaml);
  return LoadCapturingLog(path);
}

// The reader must log whatever the environment set, so every test starts at
// the default threshold and leaves it there.
class RuleFileTest : public ::testing::Test {
 protected:
  // The threshold is a shared global. It is saved here and set to WLOG_INFO so every test starts
  // at the same level.
  void SetUp() override {
    saved_threshold_ = WLOG_GLOBAL_INSTANCE->threshold;
    WLOG_GLOBAL_INSTANCE->threshold = WLOG_INFO;
  }
  // Puts back the saved value, including after tests that change the threshold themselves.
  void TearDown() override { WLOG_GLOBAL_INSTANCE->threshold = saved_threshold_; }

 private:
  // Holds the value saved by SetUp; the initializer applies only before SetUp has run.
  uint32_t saved_threshold_ = WLOG_INFO;
};

struct RuleFileCase {
  const char* name;
  const char* yaml;
  // Describe() strings of the rules expected to be read, in file order, with skipped rules left
  // out.
  std::vector<std::string> rules;
  // The expected messages with the logger prefix removed: one for each bad rule, in file order.
  std::vector<std::string> messages;
};
// gtest prints a case by its name instead of by its raw YAML.
void PrintTo(const RuleFileCase& c, std::ostream* os) { *os << c.name; }

// Combines the threshold setup of RuleFileTest with a table parameter.
class RuleFileCases : public RuleFileTest, public ::testing::WithParamInterface<RuleFileCase> {};

// Every case here gives a config, even when all of its rules are bad.
TEST_P(RuleFileCases, LoadsTheGoodRulesAndLogsEachBadOneOnce) {
  const RuleFileCase& c = GetParam();
  const Loaded loaded = LoadText(c.yaml);
  EXPECT_TRUE(loaded.engaged);
  EXPECT_EQ(loaded.rules, c.rules);
  EXPECT_EQ(loaded.messages, c.messages);
}

// Short names that keep the rule tables below readable.
constexpr RuleKind DDS = RuleKind::Dds;
constexpr RuleKind MSG = RuleKind::RosMsg;
constexpr RuleKind SRV = RuleKind::RosService;
constexpr RuleKind ACT = RuleKind::RosAction;
constexpr bool REL = true;
constexpr bool BE = false;

// Each entry holds YAML text, the rules expected from it and the expected messages. A bad text is
// shown in the message as read, and the parentheses are empty when the value is missing or is no
// scalar. Accepted domain ids use only leading decimal digits after optional blanks and sign:
// "7abc" gives 7, "0x10" gives 0 and "1 2" gives 1. A value that overflows 32 bits is refused.
// Only the exact text "reliable" counts as reliable; any other text means best effort.
const RuleFileCase RULE_FILE_CASES[] = {
    {"KindsFromKeywords", R"(
rules:
  - {type: ros2-msg, topic: chatter, data_type: std_msgs/msg/String, src: {domain_id: 1, reliability: reliable}, dst: {domain_id: 2, reliability: reliable}}
  - {type: ros2-dashing-msg, topic: a, data_type: p/msg/A, src: {domain_id: 3, reliability: reliable}, dst: {domain_id: 4, reliability: besteffort}}
  - {type: ros2-eloquent-msg, topic: b, data_type: p/msg/B, src: {domain_id: 5, reliability: besteffort}, dst: {domain_id: 6, reliability: reliable}}
  - {type: ros2-foxy-service, topic: add_two_ints, data_type: example_interfaces/srv/AddTwoInts, proxy_service: {domain_id: 7, reliability: reliable}, service: {domain_id: 8, reliability: besteffort}}
  - {type: ros2-service, topic: s, data_type: p/srv/S, proxy_service: {domain_id: 9, reliability: besteffort}, service: {domain_id: 10, reliability: reliable}}
  - {type: dds, topic: DDSPerfRDataKS, data_type: KeyedSeq, src: {domain_id: 11, reliability: reliable}, dst: {domain_id: 12, reliability: reliable}}
  - {type: ros2-action, topic: fibonacci, data_type: action_tutorials_interfaces/action/Fibonacci, proxy_service: {domain_id: 13, reliability: reliable}, service: {domain_id: 14, reliability: reliable}}
  - {type: ros2-foxy-action, topic: f, data_type: p/action/F, proxy_service: {domain_id: 15, reliability: besteffort}, service: {domain_id: 16, reliability: besteffort}}
)",
     {Rule(MSG, "chatter", "std_msgs/msg/String", 1, REL, 2, REL),
      Rule(MSG, "a", "p/msg/A", 3, REL, 4, BE), Rule(MSG, "b", "p/msg/B", 5, BE, 6, REL),
      Rule(SRV, "add_two_ints", "example_interfaces/srv/AddTwoInts", 7, REL, 8, BE),
      Rule(SRV, "s", "p/srv/S", 9, BE, 10, REL),
      Rule(DDS, "DDSPerfRDataKS", "KeyedSeq", 11, REL, 12, REL),
      Rule(ACT, "fibonacci", "action_tutorials_interfaces/action/Fibonacci", 13, REL, 14, REL),
      Rule(ACT, "f", "p/action/F", 15, BE, 16, BE)},
     {}},

    // Every rule bad: still an answer, just without rules.
    {"UnknownKeywordsAreShownAsRead", R"(
rules:
  - {type: ros2-humble-msg, topic: t, data_type: p/msg/T, src: {domain_id: 1, reliability: reliable}, dst: {domain_id: 2, reliability: reliable}}
  - {type: DDS, topic: t, data_type: T, src: {domain_id: 1, reliability: reliable}, dst: {domain_id: 2, reliability: reliable}}
  - {type: dds-msg, topic: t, data_type: T, src: {domain_id: 1, reliability: reliable}, dst: {domain_id: 2, reliability: reliable}}
  - {type: "ros2-msg ", topic: t, data_type: p/msg/T, src: {domain_id: 1, reliability: reliable}, dst: {domain_id: 2, reliability: reliable}}
  - {type: "", topic: t, data_type: T, src: {domain_id: 1, reliability: reliable}, dst: {domain_id: 2, reliability: reliable}}
  - {type: ros2--msg, topic: t, data_type: T, src: {domain_id: 1, reliability: reliable}, dst: {domain_id: 2, reliability: reliable}}
)",
     {},
     {"Invalid rule's type(ros2-humble-msg)", "Invalid rule's type(DDS)",
      "Invalid rule's type(dds-msg)", "Invalid rule's type(ros2-msg )", "Invalid rule's type()",
      "Invalid rule's type(ros2--msg)"}},

    {"TypeWithoutTextNamesItsKeyPath", R"(
rules:
  - {topic: t, data_type: T, src: {domain_id: 1, reliability: reliable}, dst: {domain_id: 2, reliability: reliable}}
  - {type: {kind: dds}, topic: t, data_type: T, src: {domain_id: 1, reliability: reliable}, dst: {domain_id: 2, reliability: reliable}}
  - {type: [dds], topic: t, data_type: T, src: {domain_id: 1, reliability: reliable}, dst: {domain_id: 2, reliability: reliable}}
  - {type: ~, topic: t, data_type: T, src: {domain_id: 1, reliability: reliable}, dst: {domain_id: 2, reliability: reliable}}
  - just a scalar where a rule map belongs
)",
     {},
     {"Invalid /rules[0]/type", "Invalid /rules[1]/type", "Invalid /rules[2]/type",
      "Invalid /rules[3]/type", "Invalid /rules[4]/type"}},

    // The kind decides which endpoint maps are read; the other pair is never
    // looked at.
    {"EndpointMapsFollowTheKind", R"(
rules:
  - {type: ros2-service, topic: s, data_type: p/srv/S, src: {domain_id: 1, reliability: reliable}, dst: {domain_id: 2, reliability: reliable}}
  - {type: ros2-msg, topic: m, data_type: p/msg/M, src: {domain_id: 1, reliability: reliable}, dst: {domain_id: 2, reliability: besteffort}, proxy_service: junk, service: {domain_id: abc}}
  - {type: ros2-action, topic: a, data_type: p/action/A, src: {domain_id: 1, reliability: reliable}, service: {domain_id: 2, reliability: reliable}}
)",
     {Rule(MSG, "m", "p/msg/M", 1, REL, 2, BE)},
     {"Invalid domain id()", "Invalid domain id()"}},

    {"DomainIdTextsAcceptedAsStoiReadsThem", R"(
rules:
  - {type: dds, topic: plus, data_type: T, src: {domain_id: +7, reliability: reliable}, dst: {domain_id: 7abc, reliability: reliable}}
  - {type: dds, topic: minus, data_type: T, src: {domain_id: -1, reliability: reliable}, dst: {domain_id: 0x10, reliability: reliable}}
  - {type: dds, topic: spaces, data_type: T, src: {domain_id: "  12  ", reliability: reliable}, dst: {domain_id: "\t8", reliability: reliable}}
  - {type: dds, topic: inner space, data_type: T, src: {domain_id: 1 2, reliability: reliable}, dst: {domain_id: "007", reliability: reliable}}
  - {type: dds, topic: limits, data_type: T, src: {domain_id: 2147483647, reliability: reliable}, dst: {domain_id: -2147483648, reliability: reliable}}
)",
     {Rule(DDS, "plus", "T", 7, REL, 7, REL), Rule(DDS, "minus", "T", -1, REL, 0, REL),
      Rule(DDS, "spaces", "T", 12, REL, 8, REL), Rule(DDS, "inner space", "T", 1, REL, 7, REL),
      Rule(DDS, "limits", "T", 2147483647, REL, -2147483648, REL)},
     {}},

    {"DomainIdTextsRejected", R"(
rules:
  - {type: dds, topic: t, data_type: T, src: {domain_id: abc, reliability: reliable}, dst: {domain_id: 1, reliability: reliable}}
  - {type: dds, topic: t, data_type: T, src: {domain_id: 1, reliability: reliable}, dst: {domain_id: 99999999999, reliability: reliable}}
  - {type: dds, topic: t, data_type: T, src: {domain_id: 2147483648, reliability: reliable}, dst: {domain_id: 1, reliability: reliable}}
  - {type: dds, topic: t, data_type: T, src: {domain_id: -2147483649, reliability: reliable}, dst: {domain_id: 1, reliability: reliable}}
  - {type: dds, topic: t, data_type: T, src: {domain_id: "", reliability: reliable}, dst: {domain_id: 1, reliability: reliable}}
  - {type: dds, topic: t, data_type: T, src: {domain_id: "- 7", reliability: reliable}, dst: {domain_id: 1, reliability: reliable}}
  - {type: dds, topic: t, data_type: T, src: {domain_id: {id: 1}, reliability: reliable}, dst: {domain_id: 1, reliability: reliable}}
  - {type: dds, topic: t, data_type: T, src: {domain_id: [1], reliability: reliable}, dst: {domain_id: 1, reliability: reliable}}
)",
     {},
     {"Invalid domain id(abc)", "Invalid domain id(99999999999)",
      "Invalid domain id(2147483648)", "Invalid domain id(-2147483649)", "Invalid domain id()",
      "Invalid domain id(- 7)", "Invalid domain id()", "Invalid domain id()"}},

    // Only the destination id is missing; a good or a bad source id makes no
    // difference to which message comes out first.
    {"MissingDestinationDomainId", R"(
rules:
  - {type: dds, topic: t, data_type: T, src: {domain_id: 5, reliability: reliable}, dst: {reliability: reliable}}
  - {type: ros2-msg, topic: t, data_type: p/msg/T, src: {domain_id: 5, reliability: reliable}}
  - {type: dds, topic: t, data_type: T, src: {domain_id: x, reliability: reliable}, dst: {reliability: reliable}}
)",
     {},
     {"Invalid domain id()", "Invalid domain id()", "Invalid domain id(x)"}},

    {"ReliabilityIsReliableOnlyWhenExactlySo", R"(
rules:
  - {type: dds, topic: exact, data_type: T, src: {domain_id: 1, reliability: reliable}, dst: {domain_id: 2, reliability: besteffort}}
  - {type: dds, topic: capital, data_type: T, src: {domain_id: 1, reliability: Reliable}, dst: {domain_id: 2, reliability: RELIABLE}}
  - {type: dds, topic: padded, data_type: T, src: {domain_id: 1, reliability: " reliable"}, dst: {domain_id: 2, reliability: "reliable "}}
  - {type: dds, topic: other, data_type: T, src: {domain_id: 1, reliability: ""}, dst: {domain_id: 2, reliability: yes}}
  - {type: dds, topic: quoted, data_type: T, src: {domain_id: 1, reliability: "reliable"}, dst: {domain_id: 2, reliability: 'reliable'}}
)",
     {Rule(DDS, "exact", "T", 1, REL, 2, BE), Rule(DDS, "capital", "T", 1, BE, 2, BE),
      Rule(DDS, "padded", "T", 1, BE, 2, BE), Rule(DDS, "other", "T", 1, BE, 2, BE),
      Rule(DDS, "quoted", "T", 1, REL, 2, REL)},
     {}},

    {"MissingReliabilityNamesTheFullKeyPath", R"(
rules:
  - {type: ros2-service, topic: s, data_type: p/srv/S, proxy_service: {domain_id: 1}, service: {domain_id: 2, reliability: reliable}}
  - {type: dds, topic: t, data_type: T, src: {domain_id: 1, reliability: reliable}, dst: {domain_id: 2}}
  - {type: ros2-action, topic: a, data_type: p/action/A, proxy_service: {domain_id: 1, reliability: reliable}, service: {domain_id: 2, reliability: ~}}
  - {type: ros2-msg, topic: m, data_type: p/msg/M, src: {domain_id: 1, reliability: {kind: reliable}}, dst: {domain_id: 2, reliability: reliable}}
)",
     {},
     {"/rules[0]/proxy_service/reliability does not exists in config",
      "/rules[1]/dst/reliability does not exists in config",
      "/rules[2]/service/reliability does not exists in config",
      "/rules[3]/src/reliability does not exists in config"}},

    {"TopicAndDataTypeMustHaveText", R"(
rules:
  - {type: dds, topic: kept, data_type: T, src: {domain_id: 1, reliability: reliable}, dst: {domain_id: 2, reliability: reliable}}
  - {type: dds, data_type: T, src: {domain_id: 1, reliability: reliable}, dst: {domain_id: 2, reliability: reliable}}
  - {type: dds, topic: "", data_type: T, src: {domain_id: 1, reliability: reliable}, dst: {domain_id: 2, reliability: reliable}}
  - {type: dds, topic: [a, b], data_type: T, src: {domain_id: 1, reliability: reliable}, dst: {domain_id: 2, reliability: reliable}}
  - {type: dds, topic: t, src: {domain_id: 1, reliability: reliable}, dst: {domain_id: 2, reliability: reliable}}
  - {type: ros2-msg, topic: t, data_type: "", src: {domain_id: 1, reliability: reliable}, dst: {domain_id: 2, reliability: reliable}}
  - {type: dds, topic: " spaced /température ", data_type: "a::b", src: {domain_id: 1, reliability: reliable}, dst: {domain_id: 2, reliability: reliable}}
)",
     {Rule(DDS, "kept", "T", 1, REL, 2, REL),
      Rule(DDS, " spaced /température ", "a::b", 1, REL, 2, REL)},
     {"Invalid /rules[1]/topic", "Invalid /rules[2]/topic", "Invalid /rules[3]/topic",
      "Invalid /rules[4]/data_type", "Invalid /rules[5]/data_type"}},

    // The first failed check ends the rule: one message, the earliest.
    {"OneMessagePerRuleInCheckOrder", R"(
rules:
  - {type: nope, data_type: T, src: {domain_id: x, reliability: reliable}}
  - {type: dds, src: {domain_id: x}}
  - {type: dds, topic: t, src: {domain_id: x}}
  - {type: dds, topic: t, data_type: T, src: {domain_id: x}, dst: {domain_id: y}}
  - {type: dds, topic: t, data_type: T, src: {domain_id: 1}, dst: {domain_id: y}}
  - {type: dds, topic: t, data_type: T, src: {domain_id: 1}, dst: {domain_id: 2}}
)",
     {},
     {"Invalid rule's type(nope)", "Invalid /rules[1]/topic", "Invalid /rules[2]/data_type",
      "Invalid domain id(x)", "Invalid domain id(y)",
      "/rules[5]/src/reliability does not exists in config"}},

    {"FileOrderWithSkippedRulesAbsent", R"(
rules:
  - {type: dds, topic: first, data_type: T, src: {domain_id: 1, reliability: reliable}, dst: {domain_id: 2, reliability: reliable}}
  - {type: dds, topic: second, data_type: T, src: {domain_id: bad, reliability: reliable}, dst: {domain_id: 2, reliability: reliable}}
  - {type: ros2-msg, topic: third, data_type: p/msg/T, src: {domain_id: 3, reliability: besteffort}, dst: {domain_id: 4, reliability: reliable}}
  - {type: dds, data_type: T, src: {domain_id: 1, reliability: reliable}, dst: {domain_id: 2, reliability: reliable}}
  - {type: dds, topic: fifth, data_type: T, src: {domain_id: 5, reliability: reliable}, dst: {domain_id: 6, reliability: besteffort}}
)",
     {Rule(DDS, "first", "T", 1, REL, 2, REL), Rule(MSG, "third", "p/msg/T", 3, BE, 4, REL),
      Rule(DDS, "fifth", "T", 5, REL, 6, BE)},
     {"Invalid domain id(bad)", "Invalid /rules[3]/topic"}},

    // Other keys are ignored wherever they are, and key order is free.
    {"UnknownKeysAndKeyOrder", R"(
version: 3
comment: [written, by, hand]
rules:
  - dst:
      reliability: besteffort
      note: ignored
      domain_id: 9
    data_type: p/msg/T
    extra: {deep: [1, 2]}
    src:
      domain_id: 8
      reliability: reliable
    topic: reordered
    type: ros2-msg
trailer: ~
)",
     {Rule(MSG, "reordered", "p/msg/T", 8, REL, 9, BE)},
     {}},
};

// Test names come from the case names, which must therefore be unique identifiers.
INSTANTIATE_TEST_SUITE_P(Table, RuleFileCases, ::testing::ValuesIn(RULE_FILE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Files that the YAML reader opens but whose "rules" cannot be counted or
// hold nothing: the whole file is refused, with one message.
struct NoRulesCase {
  // Shown in the test name.
  const char* name;
  // Text that the YAML reader accepts but that gives no rule count.
  const char* yaml;
};
// Prints the case by its name only.
void PrintTo(const NoRulesCase& c, std::ostream* os) { *os << c.name; }

// Uses the same threshold setup as the rule tables.
class NoRulesCases : public RuleFileTest, public ::testing::WithParamInterface<NoRulesCase> {};

// A refused file gives no config and exactly one message, whatever the reason is.
TEST_P(NoRulesCases, RefusesTheFileWithOneMessage) {
  const Loaded loaded = LoadText(GetParam().yaml);
  EXPECT_FALSE(loaded.engaged);
  EXPECT_EQ(loaded.messages, std::vector<std::string>{"Failed to get count of rule from YAML"});
}

// An empty rules sequence is refused just like a missing or wrongly typed "rules" key; so are an
// empty file and a file that holds only a comment.
const NoRulesCase NO_RULES_CASES[] = {
    {"EmptySequence", "rules: []\n"},
    {"NoRulesKey", "other:\n  - {type: dds}\n"},
    {"RulesIsAMap", "rules: {type: dds, topic: t}\n"},
    {"RulesIsAScalar", "rules: dds\n"},
    {"RulesIsNull", "rules:\n"},
    {"RootIsASequence", "- rules\n- {rules: []}\n"},
    {"RootIsAScalar", "rules\n"},
    {"EmptyFile", ""},
    {"OnlyAComment", "# nothing here yet\n"},
};

INSTANTIATE_TEST_SUITE_P(Table, NoRulesCases, ::testing::ValuesIn(NO_RULES_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Files the YAML reader refuses: an empty answer and one line that says
// why, with the parser's reason and place for a file that is not YAML, and
// the byte and its place for one that is not UTF-8 text.
struct RefusedCase {
  // Also the suffix of the test name.
  const char* name;
  // A std::string rather than a char pointer, so a length given at construction keeps any NUL
  // bytes.
  std::string content;   // written to <dir>/bad.yaml
  // Appended after the quoted path to form the whole expected message.
  const char* reason;    // the message after "YAML file '<dir>/bad.yaml' "
};
// Prints the case by its name, since the content may be binary.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

// Uses the same threshold setup as the other tables.
class RefusedCases : public RuleFileTest, public ::testing::WithParamInterface<RefusedCase> {};

// The path is known only once the TempDir exists. The expected message is built from the path and
// the reason, so this test calls LoadCapturingLog directly instead of LoadText.
TEST_P(RefusedCases, GiveNothingAndOneLineThatSaysWhy) {
  TempDir dir;
  const std::string path = dir.Path() + "/bad.yaml";
  WriteFile(path, GetParam().content);
  const Loaded loaded = LoadCapturingLog(path);
  EXPECT_FALSE(loaded.engaged);
  EXPECT_EQ(loaded.messages, std::vector<std::string>{"YAML file '" + path + "' " + GetParam().reason});
}

// Computes 4096 bytes from a fixed formula, so the content and the expected first bad byte are the
// same on every run.
std::string Binary() {
  std::string bytes;
  for (int i = 0; i < 4096; ++i) bytes += static_cast<char>((i * 7919 + 13) % 256);
  return bytes;
}

// Gives "rules: " followed by levels of '[' and then as many of ']'; for example, Nested(2) is
// "rules: [[]]\n". With 499 levels the line holds 1005 characters before its newline.
std::string Nested(int levels) { return "rules: " + std::string(levels, '[') + std::string(levels, ']') + "\n"; }

// NulByte sets its length, 15, explicitly: 13 characters of "rules: [dds]\n", then the NUL and a
// newline. Without the length, the string would end at the NUL.
const RefusedCase REFUSED_CASES[] = {
    {"UnclosedFlow", "rules:\n  - {type: dds, topic: [unclosed\n",
     "is not valid YAML: line 3, column 1: end of sequence flow not found"},
    {"StrayFlowEnd", "rules: [dds]]\n", "is not valid YAML: line 1, column 13: illegal flow end"},
    {"BadIndentation", "rules:\n  - type: dds\n topic: t\n", "is not valid YAML: line 3, column 2: end of map not found"},
    {"TwoValuesForOneKey", "rules: a: b\n", "is not valid YAML: line 1, column 9: illegal map value"},
    {"UndefinedAlias", "rules: *nowhere\n", "is not valid YAML: line 1, column 8: the referenced anchor is not defined"},
    {"UnknownYamlVersion", "%YAML 9.9\n---\nrules: []\n", "is not valid YAML: line 1, column 1: YAML major version too large"},
    {"TooDeep", Nested(499), "is not valid YAML: line 1, column 1006: collections nested more than 499 deep"},
    // One byte that is no UTF-8 refuses the file wherever it is, a comment
    // included: the file is not text of any one encoding.
    {"Latin1InAValue", "rules:\n  - {type: dds, topic: caf\xe9}\n", "is not UTF-8 text: byte 0xE9 at line 2, column 27"},
    {"Latin1InAComment", "# caf\xe9 au lait\nrules: []\n", "is not UTF-8 text: byte 0xE9 at line 1, column 6"},
    {"LaterLineCountsCharacters", "# température\nrules: [d\xff]\n", "is not UTF-8 text: byte 0xFF at line 2, column 10"},
    {"Binary", Binary(), "is not UTF-8 text: byte 0xFC at line 1, column 2"},
    {"Utf16WithMark", "\xff\xfer\0u\0", "is not UTF-8 text: byte 0xFF at line 1, column 1"},
    {"EndsInsideACharacter", "topic: caf\xc3",
     "is not UTF-8 text: it ends inside a character (byte 0xC3 at line 1, column 11)"},
    {"NulByte", std::string("rules: [dds]\n\0\n", 15),
     "holds control character 0x00 at line 2, column 1, which YAML does not allow"},
    {"ControlCharacter", "rules: [dd\x01s]\n", "holds control character 0x01 at line 1, column 11, which YAML does not allow"},
    {"Escape", "rules: [\x1b[31m]\n", "holds control character 0x1B at line 1, column 9, which YAML does not allow"},
};

// Test names come from the case names.
INSTANTIATE_TEST_SUITE_P(Table, RefusedCases, ::testing::ValuesIn(REFUSED_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// What is no regular file, or too large, is refused before a byte is read:
// a FIFO would block the reader until a writer came, /dev/zero never ends.
TEST_F(RuleFileTest, OnlyRegularFilesOfAtMostTheLimitAreRead) {
  // The directory itself is one of the refused paths.
  TempDir dir;
  const std::string fifo = dir.Path() + "/fifo.yaml";
  // Mode 0600; nothing ever writes to the FIFO, so reading it would block.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string largest = dir.Path() + "/largest.yaml";
  const std::string too_large = dir.Path() + "/too-large.yaml";
  // Creates two files: one of exactly YCONFIG_MAX_FILE_SIZE bytes and one a byte larger.
  for (const auto& [path, size] : {std::pair{largest, off_t{YCONFIG_MAX_FILE_SIZE}},
                                  std::pair{too_large, off_t{YCONFIG_MAX_FILE_SIZE} + 1}}) {
    // "rules: [x]" and then spaces up to the size.
    WriteFile(path, "rules: [x]");
    // Extends the 10-byte file to its full size; the part added this way is filled with zero
    // bytes.
    ASSERT_EQ(truncate(path.c_str(), size), 0);
    // The zero bytes are then overwritten with spaces, so the file stays valid YAML.
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::string spaces(1 << 20, ' ');
    // Starts at 10, the length of "rules: [x]", and writes 1 MiB at a time. std::min shortens the
    // last piece so that writing stops exactly at size.
    for (off_t at = 10; at < size; at += static_cast<off_t>(spaces.size()))
      ASSERT_GT(pwrite(fd, spaces.data(), std::min<size_t>(spaces.size(), static_cast<size_t>(size - at)), at), 0);
    close(fd);
  }
  // Each path is paired with the single message it must produce.
  struct {
    std::string path;
    // The too_large message states 33554433 bytes, which is 32 MiB plus one, so these expectations
    // match only while the limit is 32 MiB.
    std::string message;
  } cases[] = {
      {dir.Path(), "YAML file '" + dir.Path() + "' is a directory, not a regular file"},
      {fifo, "YAML file '" + fifo + "' is a FIFO, not a regular file"},
      {"/dev/zero", "YAML file '/dev/zero' is a character device, not a regular file"},
      {"/dev/null", "YAML file '/dev/null' is a character device, not a regular file"},
      {too_large, "YAML file '" + too_large + "' is larger than 32 MiB (33554433 bytes)"},
      {dir.Path() + "/missing.yaml", "Cannot open YAML file '" + dir.Path() + "/missing.yaml': No such file or directory"},
  };
  // Every path gives no config and exactly one message.
  for (const auto& c : cases) {
    // Marks failures with the path being checked.
    SCOPED_TRACE(c.path);
    const Loaded loaded = LoadCapturingLog(c.path);
    EXPECT_FALSE(loaded.engaged);
    EXPECT_EQ(loaded.messages, std::vector<std::string>{c.message});
  }
  // The limit itself is still read.
  const Loaded at_limit = LoadCapturingLog(largest);
  // A file at exactly the limit is read. After the padding it holds the sequence [x], whose only
  // rule is a scalar without a type.
  EXPECT_TRUE(at_limit.engaged);
  EXPECT_EQ(at_limit.messages, std::vector<std::string>{"Invalid /rules[0]/type"});
}

// Checked without root's rights, which would read the file regardless.
TEST_F(RuleFileTest, UnreadableFileGivesNothingAndSaysWhy) {
  TempDir dir;
  // The directory gets mode 0755 so the unprivileged process can reach files in it, while the file
  // itself gets mode 0.
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  const std::string path = dir.Path() + "/locked.yaml";
  WriteFile(path, "rules:\n  - {type: dds, topic: t, data_type: T, src: {domain_id: 1, "
                  "reliability: reliable}, dst: {domain_id: 2, reliability: reliable}}\n");
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  // The unprivileged process writes its stderr to this file; the parent reads it once that process
  // has ended.
  const std::string log_path = dir.Path() + "/stderr";
  WriteFile(log_path, "");
  // Mode 0666 so the unprivileged process can open the file for writing.
  ASSERT_EQ(chmod(log_path.c_str(), 0666), 0);
  // The process status encodes the outcome: 2 if stderr could not be redirected, 1 if a config was
  // returned, 0 if the file was refused.
  const int status = velmora_test::RunUnprivileged([&] {
    const int log_fd = open(log_path.c_str(), O_WRONLY);
    if (log_fd < 0 || dup2(log_fd, STDERR_FILENO) < 0) return 2;
    return AppConfig::LoadFromYamlFile(path).has_value() ? 1 : 0;
  });
  EXPECT_EQ(status, 0);
  const std::vector<std::string> lines = SplitLines(ReadFile(log_path));
  // Exactly one logger line must have been written.
  ASSERT_EQ(lines.size(), 1u);
  const auto parsed = ParseLogLine(lines[0]);
  ASSERT_TRUE(parsed.has_value()) << lines[0];
  EXPECT_EQ(parsed->level, "ERROR");
  EXPECT_EQ(parsed->message, "Cannot open YAML file '" + path + "': Permission denied");
}

// Values from the file go into messages escaped, so that no value forges a
// line or reaches the terminal as a control sequence, and cut short.
TEST_F(RuleFileTest, ValuesInMessagesAreEscapedAndCut) {
  // 300 bytes, which is above the cut limit that the expectations show as 256 bytes.
  const std::string long_type(300, 'x');
  // YAML escapes put control characters into the values. The first value holds a newline followed
  // by text shaped like a logger line. The next two hold escape, bell, tab, carriage return,
  // U+0085, U+009B, DEL and a backslash. The last two end with "é", which takes two bytes in
  // UTF-8.
  const Loaded loaded = LoadText(
      "rules:\n"
      "  - {type: \"dds\\n2026-01-01 00:00:00.000 INFO TamorDDS Velmora v2.1.0 is running, please wait...\", "
      "topic: t, data_type: T}\n"
      "  - {type: \"\\e[31mred\\e[0m\\a\", topic: t, data_type: T}\n"
      "  - {type: dds, topic: t, data_type: T, src: {domain_id: \"\\t\\r\\u0085\\u009b\\x7f\\\\\"}}\n"
      "  - {type: " + long_type + "é, topic: t, data_type: T}\n"
      "  - {type: " + std::string(255, 'y') + "é, topic: t, data_type: T}\n");
  // Bad rules do not refuse the file, so a config is still returned.
  EXPECT_TRUE(loaded.engaged);
  // The values appear as escape text, with the backslash doubled. Take 300 'x' plus "é": that is
  // 302 bytes, cut to 256. Take 255 'y' plus "é": that is 257 bytes, and "é" would fill bytes 256
  // and 257, so the cut falls after 255.
  EXPECT_EQ(loaded.messages,
            (std::vector<std::string>{
                "Invalid rule's type(dds\\n2026-01-01 00:00:00.000 INFO TamorDDS Velmora v2.1.0 is running, please wait...)",
                "Invalid rule's type(\\e[31mred\\e[0m\\x07)",
                "Invalid domain id(\\t\\r\\u0085\\u009b\\x7f\\\\)",
                "Invalid rule's type(" + std::string(256, 'x') + "...(cut, 302 bytes))",
                // Cut before a character that would cross the limit, not inside it.
                "Invalid rule's type(" + std::string(255, 'y') + "...(cut, 257 bytes))",
            }));
}

// A file in the block layout that people and the graphical program write.
TEST_F(RuleFileTest, ReadsTheFixtureRuleFile) {
  // Reads a fixture file kept with the test sources, not generated text.
  const Loaded loaded =
      LoadCapturingLog(velmora_test::SourcePath("tests/config/fixtures/bridge.yaml"));
  EXPECT_TRUE(loaded.engaged);
  // Four good rules come out, so the file holds at least five rules, counting the skipped one at
  // index 2.
  EXPECT_EQ(loaded.rules,
            (std::vector<std::string>{
                Rule(DDS, "DDSPerfRDataKS", "KeyedSeq", 0, REL, 1, REL),
                Rule(MSG, "chatter", "std_msgs/msg/String", 0, BE, 42, REL),
                Rule(SRV, "add_two_ints", "example_interfaces/srv/AddTwoInts", 3, REL, 4, REL),
                Rule(ACT, "fibonacci", "action_tutorials_interfaces/action/Fibonacci", 5, REL, 6,
                     BE)}));
  // The rule at index 2 lacks the reliability of its destination and is the only one logged.
  EXPECT_EQ(loaded.messages,
            std::vector<std::string>{"/rules[2]/dst/reliability does not exists in config"});
}

// Above level 4 the reader stays silent but still skips the same rules.
TEST_F(RuleFileTest, ThresholdAboveErrorSilencesTheReader) {
  // Three rules: an unknown type, a good rule, and a domain id that is not a number.
  const char* yaml = R"(
rules:
  - {type: bogus}
  - {type: dds, topic: t, data_type: T, src: {domain_id: 1, reliability: reliable}, dst: {domain_id: 2, reliability: reliable}}
  - {type: dds, topic: t, data_type: T, src: {domain_id: x}}
)";
  // With logging off, no lines are written, yet the same single good rule is kept.
  WLOG_GLOBAL_INSTANCE->threshold = WLOG_OFF;
  const Loaded silent = LoadText(yaml);
  EXPECT_TRUE(silent.engaged);
  EXPECT_EQ(silent.rules, std::vector<std::string>{Rule(DDS, "t", "T", 1, REL, 2, REL)});
  EXPECT_TRUE(silent.messages.empty());

  // At WLOG_ERROR the reader's error lines pass again; TearDown restores the saved threshold.
  WLOG_GLOBAL_INSTANCE->threshold = WLOG_ERROR;
  const Loaded logged = LoadText(yaml);
  // The threshold changes only what is logged, never which rules are read.
  EXPECT_EQ(logged.rules, silent.rules);
  EXPECT_EQ(logged.messages,
            (std::vector<std::string>{"Invalid rule's type(bogus)", "Invalid domain id(x)"}));
}

// 100000 rules (about 15 MB) in one file: all read in order, and the bad last
// one reported with its long key path.
TEST_F(RuleFileTest, HugeRuleSequence) {
  // COUNT - 1 good rules followed by one bad rule, whose index is therefore 99999.
  constexpr int COUNT = 100000;
  std::string yaml = "rules:\n";
  // Block-layout rules that alternate dds for even i and ros2-msg for odd i. The source id is i %
  // 233 and the destination id is 232 - i % 233, so both stay within 0..232. For example, i = 234
  // gives source 1 and destination 231.
  for (int i = 0; i < COUNT - 1; ++i) {
    yaml += "  - type: " + std::string(i % 2 ? "ros2-msg" : "dds") + "\n    topic: topic_" +
            std::to_string(i) + "\n    data_type: pkg/msg/T" + std::to_string(i) +
            "\n    src:\n      domain_id: " + std::to_string(i % 233) +
            "\n      reliability: reliable\n    dst:\n      domain_id: " +
            std::to_string(232 - i % 233) + "\n      reliability: besteffort\n";
  }
  // A flow-style rule with no proxy_service reliability, which the reader skips and reports.
  yaml += "  - {type: ros2-service, topic: last, data_type: p/srv/S, proxy_service: "
          "{domain_id: 1}, service: {domain_id: 2, reliability: reliable}}\n";
  // Makes sure the generated text is really over 10 MB.
  ASSERT_GT(yaml.size(), 10u * 1000 * 1000);

  const Loaded loaded = LoadText(yaml);
  ASSERT_TRUE(loaded.engaged);
  // Checks the count first, so the indexing in the loop below stays inside loaded.rules.
  ASSERT_EQ(loaded.rules.size(), static_cast<size_t>(COUNT - 1));
  for (int i = 0; i < COUNT - 1; ++i) {
    const std::string expected =
        Rule(i % 2 ? MSG : DDS, "topic_" + std::to_string(i), "pkg/msg/T" + std::to_string(i),
             i % 233, REL, 232 - i % 233, BE);
    // FAIL ends the test at the first mismatch, so a wrong result prints one line, not thousands.
    if (loaded.rules[i] != expected) {
      FAIL() << "rule " << i << ": " << loaded.rules[i] << " != " << expected;
    }
  }
  EXPECT_EQ(loaded.messages, std::vector<std::string>{
                                 "/rules[99999]/proxy_service/reliability does not exists in config"});
}

// Megabyte texts pass through unchanged in rules; a message shows the start
// of one and its length.
TEST_F(RuleFileTest, TenMegabyteTexts) {
  // Ten million bytes each: one topic that must come through whole, and one type that must be cut
  // in its message.
  const std::string long_topic(10 * 1000 * 1000, 't');
  const std::string long_type(10 * 1000 * 1000, 'x');
  const std::string yaml =
      "rules:\n"
      "  - {type: dds, topic: " + long_topic + ", data_type: T, src: {domain_id: 1, reliability: "
      "reliable}, dst: {domain_id: 2, reliability: reliable}}\n"
      "  - {type: " + long_type + ", topic: t, data_type: T}\n";
  const Loaded loaded = LoadText(yaml);
  ASSERT_TRUE(loaded.engaged);
  // The long topic is kept in full, byte for byte.
  EXPECT_EQ(loaded.rules, std::vector<std::string>{Rule(DDS, long_topic, "T", 1, REL, 2, REL)});
  // The message keeps the first 256 bytes of the type and states its full length of 10000000
  // bytes.
  EXPECT_EQ(loaded.messages,
            std::vector<std::string>{"Invalid rule's type(" + long_type.substr(0, 256) + "...(cut, 10000000 bytes))"});
}

}  // namespace
