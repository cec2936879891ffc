// The option parser, one call at a time: results, arguments, x_optind,
// x_optopt, the final word order and the exact messages, for each case both
// with messages on and with x_opterr 0.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "arg_vector.h"
#include "xgetopt.h"

namespace {

// Target of the "verbose" entry in ASSORTED: a matching call stores that entry's val, 'v', here
// and returns 0. It is global, so the long_flag_returns_zero case leaves it set for later tests.
int verbose_flag = 0;

// Long names that give the same characters as the short options in "hc:", so both forms of an
// option produce the same result. Positions matter: the expected longindex is 0 for "help" and 1
// for "config". The all-null entry ends the table.
const x_option HELP_CONFIG[] = {
    {"help", 0, nullptr, 'h'},
    {"config", 1, nullptr, 'c'},
    {nullptr, 0, nullptr, 0},
};

// Flags, a duplicated name and an argument kind the parser does not know.
const x_option ASSORTED[] = {
    {"verbose", 0, &verbose_flag, 'v'},
    {"level", 1, nullptr, 'l'},
    {"dup", 0, nullptr, 'd'},
    {"dup", 1, nullptr, 'e'},
    {"odd", 2, nullptr, 'o'},
    {nullptr, 0, nullptr, 0},
};

// Only the terminator, so every long name given against this table is unknown.
const x_option EMPTY_TABLE[] = {
    {nullptr, 0, nullptr, 0},
};

// None makes a case call x_getopt; each other value calls x_getopt_long with the matching table.
enum class Table { None, HelpConfig, Assorted, Empty };

// Maps a Table to its array; None gives nullptr, which is never passed on because None cases call
// x_getopt instead.
const x_option* Options(Table table) {
  switch (table) {
    case Table::HelpConfig: return HELP_CONFIG;
    case Table::Assorted: return ASSORTED;
    case Table::Empty: return EMPTY_TABLE;
    case Table::None: break;
  }
  // Reached for None, and for any value outside the enumerators.
  return nullptr;
}

// What one call gives, read right after it.
struct Step {
  // The raw return value: an option character, 0 for a flag entry, 1 for a returned non-option
  // word, '?' or ':' for errors, and -1 at the end.
  int result;
  std::optional<std::string> arg;  // x_optarg; nullopt for null
  int optind;
  // The tests set x_optopt to 0 before the first call, so a non-zero value shows that some call
  // wrote it. It keeps its value across later calls: after a missing argument for -c, the -1 step
  // still reads 'c'.
  int optopt;
  int longindex;  // -1: not written by the call

  // Compares all five fields at once through std::tie, so EXPECT_EQ can compare whole vectors of
  // steps. A null x_optarg (nullopt) and an empty one ("") count as different.
  bool operator==(const Step& other) const {
    return std::tie(result, arg, optind, optopt, longindex) ==
           std::tie(other.result, other.arg, other.optind, other.optopt, other.longindex);
  }
};

// Used by gtest to print steps when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Step& step) {
  out << "{result " << step.result;
  // The character is shown only for printable ASCII from 33 to 126. A space, a control byte or a
  // high byte such as 0xc3 appears only as its number.
  if (step.result > 32 && step.result < 127) out << " '" << static_cast<char>(step.result) << "'";
  out << ", arg " << (step.arg ? "\"" + *step.arg + "\"" : std::string("null")) << ", optind " << step.optind
      << ", optopt " << step.optopt << ", longindex " << step.longindex << "}";
  return out;
}

// Builds one expected step. The defaults, optopt 0 and longindex -1, fit short-option calls that
// write neither. For example, S('c', "f", 3) means result 'c', argument "f", x_optind 3, optopt 0
// and longindex -1.
Step S(int result, const char* arg, int optind, int optopt = 0, int longindex = -1) {
  return Step{result, arg ? std::optional<std::string>(arg) : std::nullopt, optind, optopt, longindex};
}

// S turns this into nullopt, so a step expecting N fails against an empty argument.
const char* const N = nullptr;  // x_optarg is null

struct Case {
  // Also the test-name suffix, so it may hold only characters gtest accepts in a name.
  std::string name;
  // Passed to the parser unchanged; its leading '+', '-' or ':' selects the mode.
  std::string optstring;
  Table table;
  std::vector<std::string> words;        // after word 0
  std::vector<Step> steps;               // one per call, in order
  std::vector<std::string> final_words;  // after word 0; empty: unchanged
  std::string messages;                  // all that reaches stderr
};

// Makes gtest print a case as its name instead of a dump of its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Rebuilt on each call; the instantiation below calls it once.
std::vector<Case> Cases() {
  const Table HC = Table::HelpConfig;
  return {
      // Arguments in every written form.
      {"short_separate_argument", "hc:", HC, {"-c", "f"}, {S('c', "f", 3), S(-1, N, 3)}, {}, ""},
      {"short_attached_argument", "hc:", HC, {"-cf"}, {S('c', "f", 2), S(-1, N, 2)}, {}, ""},
      {"long_separate_argument", "hc:", HC, {"--config", "f"}, {S('c', "f", 3, 0, 1), S(-1, N, 3)}, {}, ""},
      {"long_attached_argument", "hc:", HC, {"--config=f"}, {S('c', "f", 2, 0, 1), S(-1, N, 2)}, {}, ""},
      {"long_empty_attached_argument", "hc:", HC, {"--config="}, {S('c', "", 2, 0, 1), S(-1, N, 2)}, {}, ""},
      {"long_value_split_at_first_equals", "hc:", HC, {"--config=x=y"}, {S('c', "x=y", 2, 0, 1), S(-1, N, 2)}, {}, ""},
      {"argument_that_looks_like_an_option", "hc:", HC, {"-c", "-h"}, {S('c', "-h", 3), S(-1, N, 3)}, {}, ""},
      {"long_without_argument", "hc:", HC, {"--help"}, {S('h', N, 2, 0, 0), S(-1, N, 2)}, {}, ""},

      // Long-option errors: exact names only; x_optind, x_optopt and (except
      // for a value given to a flag option) x_optarg stay as they were.
      {"long_abbreviation_is_unknown", "hc:", HC, {"--conf"}, {S('?', N, 1)}, {}, "no such a option: conf\n"},
      {"unknown_long_names_its_value", "hc:", HC, {"-c", "f", "--conf=v"}, {S('c', "f", 3), S('?', "f", 3)}, {},
       "no such a option: conf=v\n"},
      {"long_with_empty_name", "hc:", HC, {"--=x"}, {S('?', N, 1)}, {}, "no such a option: =x\n"},
      {"value_for_long_without_argument", "hc:", HC, {"-c", "f", "--help=1"}, {S('c', "f", 3), S('?', N, 3)}, {},
       "no argument for help\n"},
      {"empty_long_table", "hc:", Table::Empty, {"--help"}, {S('?', N, 1)}, {}, "no such a option: help\n"},
      {"ambiguous_long_name", "hc:", Table::Assorted, {"--dup"}, {S('?', N, 1)}, {}, "ambiguous option: dup\n"},
      {"ambiguous_long_names_its_value", "hc:", Table::Assorted, {"--dup=1"}, {S('?', N, 1)}, {},
       "ambiguous option: dup=1\n"},
      // A long option never takes the vector's end or a word this call moved
      // behind it as its argument; like the short form it consumes its word.
      {"long_missing_argument_at_end", "hc:", HC, {"--config"}, {S('?', N, 2), S(-1, N, 2)}, {},
       "missing argument for config\n"},
      {"long_never_takes_a_moved_word", "hc:", HC, {"a", "--config"}, {S('?', N, 2), S(-1, N, 2)}, {"--config", "a"},
       "missing argument for config\n"},

      // Other long entries: a flag, a required argument, an unknown argument kind.
      {"long_flag_returns_zero", "hc:", Table::Assorted, {"--verbose"}, {S(0, N, 2, 0, 0), S(-1, N, 2)}, {}, ""},
      {"long_required_argument", "hc:", Table::Assorted, {"--level", "3"}, {S('l', "3", 3, 0, 1), S(-1, N, 3)}, {},
       ""},
      {"unknown_argument_kind_leaves_argument", "hc:", Table::Assorted, {"-c", "f", "--odd=z"},
       {S('c', "f", 3), S('o', "f", 4, 0, 4), S(-1, N, 4)}, {}, ""},

      // Short-option errors.
      {"short_unknown", "hc:", HC, {"-x"}, {S('?', N, 1, 'x')}, {}, "velmora: invalid option -- x\n"},
      {"short_missing_argument", "hc:", HC, {"-c"}, {S('?', N, 2, 'c'), S(-1, N, 2, 'c')}, {},
       "velmora: option requires an argument -- c\n"},
      {"short_missing_argument_colon", ":hc:", HC, {"-c"}, {S(':', N, 2, 'c'), S(-1, N, 2, 'c')}, {},
       "velmora: option requires an argument -- c\n"},
      {"plus_colon_mode", "+:hc:", HC, {"-c"}, {S(':', N, 2, 'c'), S(-1, N, 2, 'c')}, {},
       "velmora: option requires an argument -- c\n"},
      {"minus_colon_mode", "-:hc:", HC, {"-c"}, {S(':', N, 2, 'c'), S(-1, N, 2, 'c')}, {},
       "velmora: option requires an argument -- c\n"},
      {"moved_word_is_no_short_argument", "hc:", HC, {"a", "-c"}, {S('?', N, 2, 'c'), S(-1, N, 2, 'c')}, {"-c", "a"},
       "velmora: option requires an argument -- c\n"},
      {"no_table_reads_double_dash_as_option", "hc:", Table::None, {"--help"}, {S('?', N, 1, '-')}, {},
       "velmora: invalid option -- -\n"},
      {"invalid_high_byte", "hc:", HC, {"-\xc3"}, {S('?', N, 1, 0xc3)}, {}, "velmora: invalid option -- \xc3\n"},

      // One option character per word; the option string is searched plainly.
      {"one_option_per_word", "hc:", HC, {"-hh"}, {S('h', N, 1), S('h', N, 1)}, {}, ""},
      {"colon_as_option_character", "hc:", HC, {"-:"}, {S(':', N, 2), S(-1, N, 2)}, {}, ""},
      {"mode_character_as_option", "+hc:", HC, {"-+"}, {S('+', N, 2), S(-1, N, 2)}, {}, ""},
      {"dash_option_found_in_minus_mode", "-hc:", Table::None, {"--help"}, {S('-', N, 1)}, {}, ""},
      {"high_byte_option_is_not_the_end", "h\xff", HC, {"-\xff"}, {S(0xff, N, 2), S(-1, N, 2)}, {}, ""},

      // Skipped words.
      {"empty_word_skipped", "hc:", HC, {"", "-h"}, {S('h', N, 3), S(-1, N, 3)}, {}, ""},
      {"lone_dash_skipped", "hc:", HC, {"-", "-h"}, {S('h', N, 3), S(-1, N, 3)}, {}, ""},
      {"lone_dash_after_moved_word", "hc:", HC, {"a", "-", "-h"}, {S('h', N, 3), S(-1, N, 3)}, {"-", "-h", "a"}, ""},
      {"lone_dash_last_after_moved_word", "hc:", HC, {"a", "-"}, {S(-1, N, 2)}, {"-", "a"}, ""},

      // Reordering in the default mode.
      {"only_non_options", "hc:", HC, {"foo", "bar"}, {S(-1, N, 1)}, {}, ""},
      {"non_option_moved_behind", "hc:", HC, {"a", "-h", "b"}, {S('h', N, 2), S(-1, N, 2)}, {"-h", "b", "a"}, ""},
      {"several_words_moved", "hc:", HC, {"a", "b", "-h", "c"}, {S('h', N, 2), S(-1, N, 2)}, {"-h", "c", "a", "b"},
       ""},
      {"empty_word_moved_with_non_options", "hc:", HC, {"a", "", "-h"}, {S('h', N, 2), S(-1, N, 2)},
       {"-h", "a", ""}, ""},
      {"argument_word_before_moved_word", "hc:", HC, {"a", "-c", "f", "b"}, {S('c', "f", 3), S(-1, "f", 3)},
       {"-c", "f", "b", "a"}, ""},
      {"long_options_around_moved_word", "hc:", HC, {"x", "--config", "f", "--help"},
       {S('c', "f", 3, 0, 1), S('h', N, 4, 0, 0), S(-1, N, 4)}, {"--config", "f", "--help", "x"}, ""},
      {"double_dash_closing_rotation", "hc:", HC, {"a", "--", "-h", "b"}, {S(-1, N, 2)}, {"--", "a", "-h", "b"}, ""},
      {"double_dash_after_two_moved_words", "hc:", HC, {"a", "b", "--", "c"}, {S(-1, N, 2)},
       {"--", "a", "b", "c"}, ""},
      {"double_dash_after_options", "hc:", HC, {"a", "-h", "--", "b", "c"}, {S('h', N, 2), S(-1, N, 3)},
       {"-h", "--", "b", "c", "a"}, ""},

      // The '+' and '-' modes.
      {"plus_mode_stops_at_non_option", "+hc:", HC, {"a", "-h"}, {S(-1, N, 1)}, {}, ""},
      {"plus_mode_after_options", "+hc:", HC, {"-h", "a", "-c", "f"}, {S('h', N, 2), S(-1, N, 2)}, {}, ""},
      {"minus_mode_returns_words", "-hc:", HC, {"a", "-h"}, {S(1, "a", 2), S('h', N, 3), S(-1, N, 3)}, {}, ""},
      {"minus_mode_double_dash_keeps_argument", "-hc:", HC, {"a", "--", "b"}, {S(1, "a", 2), S(-1, "a", 3)}, {},
       ""},
  };
}

// Each parameter pairs a case with an x_opterr value of 1 or 0, so every case runs twice.
class XGetoptCase : public ::testing::TestWithParam<std::tuple<Case, int>> {};

TEST_P(XGetoptCase, GivesEachResultInTurn) {
  const Case& c = std::get<0>(GetParam());
  const int opterr = std::get<1>(GetParam());

  // Word 0 is the program name, and the expected short-option messages begin with it.
  std::vector<std::string> words{"velmora"};
  words.insert(words.end(), c.words.begin(), c.words.end());
  // The parser may reorder the pointers in this vector; Words() reads back the current order for
  // the check at the end.
  ArgVector args(words);

  // The parser keeps its state in globals, so each run resets them. Calls start at word 1, the
  // first word after the program name.
  x_optind = 1;
  x_opterr = opterr;
  x_optopt = 0;
  x_optarg = nullptr;

  // The loop makes exactly as many calls as the case has steps. A case may end before -1, for
  // example when the parser stands still on "-hh" or stops after an error.
  std::vector<Step> steps;
  ::testing::internal::CaptureStderr();
  for (size_t i = 0; i < c.steps.size(); ++i) {
    // Reset before every call so that the step shows whether this call wrote longindex.
    int longindex = -1;
    const int result = c.table == Table::None
                           ? x_getopt(args.argc(), args.argv(), c.optstring.c_str())
                           : x_getopt_long(args.argc(), args.argv(), c.optstring.c_str(), Options(c.table), &longindex);
    // x_optarg is copied into a string at once, because the next call may change it.
    steps.push_back(Step{result, x_optarg ? std::optional<std::string>(x_optarg) : std::nullopt, x_optind, x_optopt,
                         longindex});
  }
  // Stderr capture ends before any assertion, so gtest's own failure output is not captured.
  // x_opterr is then set back to 1 so later tests start with messages on.
  const std::string messages = ::testing::internal::GetCapturedStderr();
  x_opterr = 1;

  EXPECT_EQ(steps, c.steps);
  std::vector<std::string> expected_words{"velmora"};
  // An empty final_words means the order is unchanged, so the expected tail is then the input
  // words.
  const std::vector<std::string>& tail = c.final_words.empty() ? c.words : c.final_words;
  expected_words.insert(expected_words.end(), tail.begin(), tail.end());
  EXPECT_EQ(args.Words(), expected_words);
  // With x_opterr 0 the parser must write nothing at all.
  EXPECT_EQ(messages, opterr ? c.messages : "");
}

// Each test name is the case name, with "_silent" added for the x_opterr 0 run.
INSTANTIATE_TEST_SUITE_P(Table, XGetoptCase, ::testing::Combine(::testing::ValuesIn(Cases()), ::testing::Values(1, 0)),
                         [](const ::testing::TestParamInfo<XGetoptCase::ParamType>& info) {
                           return std::get<0>(info.param).name + (std::get<1>(info.param) ? "" : "_silent");
                         });

// The optstring is empty, so only the long table can match. verbose_flag is cleared first, because
// a parameterized case may already have set it.
TEST(XGetopt, LongFlagStoresValueAndReportsIndex) {
  ArgVector args({"velmora", "--verbose", "--level=2"});
  x_optind = 1;
  verbose_flag = 0;
  int longindex = -1;

  EXPECT_EQ(x_getopt_long(args.argc(), args.argv(), "", ASSORTED, &longindex), 0);
  EXPECT_EQ(verbose_flag, 'v');
  EXPECT_EQ(longindex, 0);

  // After the flag entry, "--level=2" returns 'l' with longindex 1 and leaves the flag's stored
  // value unchanged.
  EXPECT_EQ(x_getopt_long(args.argc(), args.argv(), "", ASSORTED, &longindex), 'l');
  EXPECT_EQ(longindex, 1);
  EXPECT_STREQ(x_optarg, "2");
  EXPECT_EQ(verbose_flag, 'v');
}

TEST(XGetopt, ArgumentPointsIntoTheCallersWords) {
  // The parser hands out the caller's own strings, never copies.
  ArgVector args({"velmora", "--config=path", "-cother"});
  x_optind = 1;
  // A null longindex pointer is passed here. The check compares pointers: the argument starts 9
  // bytes into "--config=path", just after "--config=", and 2 bytes into "-cother", just after
  // "-c".
  ASSERT_EQ(x_getopt_long(args.argc(), args.argv(), "hc:", HELP_CONFIG, nullptr), 'c');
  EXPECT_EQ(x_optarg, args.argv()[1] + std::strlen("--config="));
  ASSERT_EQ(x_getopt_long(args.argc(), args.argv(), "hc:", HELP_CONFIG, nullptr), 'c');
  EXPECT_EQ(x_optarg, args.argv()[2] + 2);
}

}  // namespace
