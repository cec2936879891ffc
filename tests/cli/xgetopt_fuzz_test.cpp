// Random argument vectors through the option parser: every vector is parsed
// to its end (or to a state where the parser stands still on purpose), and
// after every call the vector, x_optind, x_optarg and the result must be
// sound.  Each word is its own exact-size heap block, so in a sanitizer
// build a read past a word or past the vector aborts the run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

#include "arg_vector.h"
#include "xgetopt.h"

namespace {

int flag_target = 0;

const x_option HELP_CONFIG[] = {{"help", 0, nullptr, 'h'}, {"config", 1, nullptr, 'c'}, {nullptr, 0, nullptr, 0}};
const x_option ASSORTED[] = {{"help", 0, &flag_target, 'H'}, {"config", 1, nullptr, 'C'}, {"c", 1, nullptr, 'c'},
                             {"h", 0, nullptr, 'h'},         {"h", 1, nullptr, 'h'},       {"x", 2, nullptr, 'x'},
                             {"", 0, nullptr, 'E'},           {nullptr, 0, nullptr, 0}};
const x_option EMPTY_TABLE[] = {{nullptr, 0, nullptr, 0}};
const x_option* const TABLES[] = {nullptr, HELP_CONFIG, ASSORTED, EMPTY_TABLE};

// None of them holds '?', so a '?' result is always an error.
const char* const OPTSTRINGS[] = {"hc:", ":hc:", "+hc:", "-hc:", "+:hc:", "-:hc:", "", ":", "+", "-",
                                  "h:c::", "=:-:", "-h", "+c:", "c:h:x:", "\xc3"};

const char* const WORD_PARTS[] = {"-", "--", "=", ":", "h", "c", "x", "help", "config", "a", "+", "\xc3"};

// Deterministic on every standard library: no std distributions.
class Random {
 public:
  explicit Random(uint32_t seed) : engine_(seed) {}
  uint32_t Below(uint32_t n) { return engine_() % n; }

 private:
  std::mt19937 engine_;
};

std::string RandomWord(Random& random) {
  std::string word;
  const uint32_t parts = random.Below(5);  // 0 parts: an empty word
  for (uint32_t i = 0; i < parts; ++i) word += WORD_PARTS[random.Below(sizeof(WORD_PARTS) / sizeof(WORD_PARTS[0]))];
  return word;
}

std::string Describe(const std::vector<std::string>& words, const char* optstring, int table) {
  std::ostringstream out;
  out << "optstring \"" << optstring << "\", table " << table << ", words:";
  for (const std::string& w : words) out << " [" << w << "]";
  return out.str();
}

struct Tally {
  long errors_reported = 0;  // '?' results while messages were on
  long colon_results = 0;    // ':' results while messages were on
};

// Parses one vector to its end; returns a description of the first fault.
std::string ParseToEnd(const std::vector<std::string>& words, const char* optstring, int table_index, bool messages,
                       Tally& tally) {
  ArgVector args(words);
  const x_option* table = TABLES[table_index];
  const int argc = args.argc();
  x_optind = 1;
  x_opterr = messages ? 1 : 0;
  x_optarg = nullptr;

  std::set<int> allowed{-1, '?', ':'};
  for (const char* p = optstring; *p; ++p) allowed.insert(static_cast<unsigned char>(*p));
  if (optstring[0] == '-') allowed.insert(1);
  for (const x_option* o = table; o && o->name; ++o) allowed.insert(o->flag ? 0 : o->val);

  // x_optind only moves forward and every call that returns anything but -1
  // either moves it or stands still for good, so argc + 1 calls always do.
  for (int call = 0; call <= argc + 1; ++call) {
    const int optind_before = x_optind;
    int longindex = -1;
    const int result = table ? x_getopt_long(argc, args.argv(), optstring, table, &longindex)
                             : x_getopt(argc, args.argv(), optstring);

    if (!args.IsPermutationOfOriginal()) return "the vector lost or gained a word";
    if (x_optind < 1 || x_optind > argc) return "x_optind " + std::to_string(x_optind) + " outside 1.." + std::to_string(argc);
    if (x_optind < optind_before) return "x_optind went back";
    if (!allowed.count(result)) return "unexpected result " + std::to_string(result);
    if (x_optarg && args.OwnerOf(x_optarg) < 1) return "x_optarg points outside the words";
    if (result == 1 && (x_optarg != args.argv()[x_optind - 1] || x_optarg[0] == '-' || x_optarg[0] == '\0'))
      return "result 1 without its non-option word";
    if (longindex != -1 && (longindex < 0 || !table[longindex].name)) return "longindex outside the table";
    if (messages && result == '?') ++tally.errors_reported;
    if (messages && result == ':') ++tally.colon_results;

    if (result == -1) return "";
    if (x_optind == optind_before) {
      // Standing still is allowed only where the parser leaves x_optind on
      // the word: errors, and a short option followed by more characters in
      // its word.  A further call must then give exactly the same.
      const char* word = args.argv()[x_optind];
      const bool long_word = table && word[1] == '-';
      const bool short_with_rest = word[0] == '-' && word[1] != '\0' && !long_word && word[2] != '\0';
      if (result != '?' && !short_with_rest) return "stood still on result " + std::to_string(result);
      const std::vector<std::string> words_now = args.Words();
      const int again = table ? x_getopt_long(argc, args.argv(), optstring, table, &longindex)
                              : x_getopt(argc, args.argv(), optstring);
      if (messages && again == '?') ++tally.errors_reported;
      if (again != result || x_optind != optind_before || args.Words() != words_now)
        return "a repeated call in a standing state gave something else";
      return "";
    }
  }
  return "no -1 after argc + 1 calls";
}

TEST(XGetoptFuzz, RandomVectorsParseSafelyToTheEnd) {
  constexpr int VECTORS = 200000;
  Random random(20240611);

  // The parser's messages go to a file, so that they can be checked and do
  // not flood the test log; sanitizer reports keep the real stderr.
  fflush(stderr);
  const int saved_stderr = dup(STDERR_FILENO);
  ASSERT_GE(saved_stderr, 0);
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(saved_stderr)));
#endif
  FILE* messages = tmpfile();
  ASSERT_NE(messages, nullptr);
  ASSERT_GE(dup2(fileno(messages), STDERR_FILENO), 0);

  Tally tally;
  std::string fault;
  for (int n = 0; n < VECTORS && fault.empty(); ++n) {
    std::vector<std::string> words{"velmora"};
    const uint32_t count = random.Below(8);
    for (uint32_t i = 0; i < count; ++i) words.push_back(RandomWord(random));
    const char* optstring = OPTSTRINGS[random.Below(sizeof(OPTSTRINGS) / sizeof(OPTSTRINGS[0]))];
    const int table = static_cast<int>(random.Below(4));
    const bool with_messages = random.Below(4) == 0;
    fault = ParseToEnd(words, optstring, table, with_messages, tally);
    if (!fault.empty()) fault += " -- " + Describe(words, optstring, table);
  }

  fflush(stderr);
  dup2(saved_stderr, STDERR_FILENO);
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(STDERR_FILENO)));
#endif
  close(saved_stderr);
  x_opterr = 1;
  ASSERT_TRUE(fault.empty()) << fault;

  // Every line is one of the parser's messages, one per error reported while
  // messages were on and none while they were off.
  rewind(messages);
  long lines = 0;
  char line[4096];
  while (fgets(line, sizeof line, messages)) {
    const std::string text(line);
    ++lines;
    const bool known = text.rfind("velmora: invalid option -- ", 0) == 0 ||
                       text.rfind("velmora: option requires an argument -- ", 0) == 0 ||
                       text.rfind("ambiguous option: ", 0) == 0 || text.rfind("no such a option: ", 0) == 0 ||
                       text.rfind("no argument for ", 0) == 0 || text.rfind("missing argument for ", 0) == 0;
    EXPECT_TRUE(known) << "unexpected message: " << text;
  }
  fclose(messages);
  EXPECT_GT(tally.errors_reported, 0);
  EXPECT_GE(lines, tally.errors_reported);
  EXPECT_LE(lines, tally.errors_reported + tally.colon_results);
}

}  // namespace
