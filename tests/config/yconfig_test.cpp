// The library's YAML reader and file test, on real files.

#include <tamordds/arch.h>
#include <tamordds/yconfig.h>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "process.h"
#include "unprivileged.h"

namespace {

using velmora_test::SourcePath;
using velmora_test::TempDir;
using velmora_test::WriteFile;

// Deleter for Handle, so every yconfig_t opened through Open is freed with yconfig_destroy when
// its Handle goes out of scope; unique_ptr calls it only for non-null pointers.
struct Closer {
  void operator()(yconfig_t* handle) const { yconfig_destroy(handle); }
};
using Handle = std::unique_ptr<yconfig_t, Closer>;

// A failed open becomes an empty Handle, which the tests compare against nullptr.
Handle Open(const std::string& path) { return Handle(yconfig_create(path.c_str())); }

// The text at path, or nullopt for a null answer.
std::optional<std::string> Get(yconfig_t* handle, const char* path) {
  // Copying into std::string lets EXPECT_EQ compare text rather than pointers, and keeps a null
  // answer apart from an empty one: the table expects "" for /empty_text but nullopt for /nothing.
  const char* text = yconfig_get(handle, path);
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

// Opens lookup.yaml before each test; ASSERT_NE in SetUp stops the test when the file can't be
// opened, so test bodies can use handle_ without checking it.
class LookupFile : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = Open(SourcePath("tests/config/fixtures/lookup.yaml"));
    ASSERT_NE(handle_, nullptr);
  }
  // Owned by the fixture and destroyed after each test, so texts from yconfig_get must not be kept
  // beyond the test that got them.
  Handle handle_;
};

// One lookup row: a path and the expected text, where nullopt means yconfig_get must return null.
struct GetCase {
  const char* path;
  std::optional<std::string> text;
};
// Makes gtest show just the quoted path for a failing row.
void PrintTo(const GetCase& c, std::ostream* os) { *os << '"' << c.path << '"'; }

// The rows fix the path grammar: a step is "/" plus a map key matched as text, or a bracketed
// decimal index into a sequence, and brackets may chain as in "/matrix[1][1][0]". So "/3" and
// "/numbers/0" reach keys that look like numbers, while "[0]" on that map fails. Leading zeros are
// accepted ("[00]"), but signs, spaces, empty or unclosed brackets, trailing characters and
// numbers too large for an index are refused. The empty path names the root, which is a map here
// and so yields null.
const GetCase GET_CASES[] = {
    // Keys and indexes.
    {"/name", "plain text"},
    {"/quoted", "  spaced  "},
    {"/single", "it's"},
    {"/number", "42"},
    {"/negative", "-7"},
    {"/empty_text", ""},
    {"/unicode", "température/ü"},
    {"/folded", "one two\n"},
    {"/nested/inner/deep", "value"},
    {"/nested/list[0]", "a"},
    {"/nested/list[2]", "c"},
    {"/rules[0]/type", "dds"},
    {"/rules[0]/src/domain_id", "3"},
    {"/rules[1]/type", "ros2-msg"},
    {"/matrix[0][1]", "2"},
    {"/matrix[1][1][0]", "4"},
    {"/matrix[1][1][1]", "5"},
    {"/key with spaces", "yes"},
    {"/3", "three"},
    {"/numbers/0", "zero"},
    {"/anchored/name", "shared"},
    {"/aliased/name", "shared"},
    {"/nested/list[00]", "a"},
    // Present, but no scalar there.
    {"/nothing", std::nullopt},
    {"/tilde", std::nullopt},
    {"/nested", std::nullopt},
    {"/nested/list", std::nullopt},
    {"/empty_list", std::nullopt},
    {"/rules[1]/src", std::nullopt},
    {"", std::nullopt},
    // Absent.
    {"/missing", std::nullopt},
    {"/nam", std::nullopt},
    {"/names", std::nullopt},
    {"/nested/inner/missing", std::nullopt},
    {"/nested/list[3]", std::nullopt},
    {"/nested/list[4294967296]", std::nullopt},
    {"/rules[2147483647]/type", std::nullopt},
    {"/rules[2]", std::nullopt},
    {"/empty_list[0]", std::nullopt},
    // A step of the wrong kind: keys into a sequence or a scalar, indexes into
    // a map, even one whose keys are numbers.
    {"/name/deeper", std::nullopt},
    {"/name[0]", std::nullopt},
    {"/nested[0]", std::nullopt},
    {"/numbers[0]", std::nullopt},
    {"/nested/list/0", std::nullopt},
    {"/rules/type", std::nullopt},
    // Malformed.
    {"name", std::nullopt},
    {"/", std::nullopt},
    {"/name/", std::nullopt},
    {"//name", std::nullopt},
    {"/nested//inner", std::nullopt},
    {"/nested/list[", std::nullopt},
    {"/nested/list[]", std::nullopt},
    {"/nested/list[1", std::nullopt},
    {"/nested/list[-1]", std::nullopt},
    {"/nested/list[+1]", std::nullopt},
    {"/nested/list[ 1]", std::nullopt},
    {"/nested/list[1 ]", std::nullopt},
    {"/nested/list[1x]", std::nullopt},
    {"/nested/list[0]]", std::nullopt},
    {"/nested/list[0]x", std::nullopt},
    {"/nested/list[99999999999999999999999999]", std::nullopt},
    {"[0]", std::nullopt},
    {" /name", std::nullopt},
};

// Inherits LookupFile's SetUp, so every row gets a freshly opened handle.
class GetCases : public LookupFile, public ::testing::WithParamInterface<GetCase> {};

// nullopt equals only a null answer, so a row expecting null fails on an empty string and vice
// versa.
TEST_P(GetCases, GivesTheScalarTextOrNull) {
  EXPECT_EQ(Get(handle_.get(), GetParam().path), GetParam().text);
}

// Instances are named by row index (Path0, Path1, ...) because paths hold characters gtest does
// not allow in names; PrintTo shows the real path on failure.
INSTANTIATE_TEST_SUITE_P(Table, GetCases, ::testing::ValuesIn(GET_CASES),
                         [](const auto& info) { return "Path" + std::to_string(info.index); });

// Row for yconfig_length: the element count of a sequence, or -1 when the path is malformed,
// absent or names anything but a sequence.
struct LengthCase {
  const char* path;
  int length;
};
void PrintTo(const LengthCase& c, std::ostream* os) { *os << '"' << c.path << '"'; }

// An empty sequence gives 0 while a map, a scalar, a null, a map inside a sequence and every bad
// path give -1, so the two answers must not be mixed up; "/aliased/list" shows an alias is
// followed to its sequence.
const LengthCase LENGTH_CASES[] = {
    {"/nested/list", 3},
    {"/rules", 2},
    {"/empty_list", 0},
    {"/matrix", 2},
    {"/matrix[1]", 2},
    {"/matrix[1][1]", 2},
    {"/aliased/list", 1},
    {"/name", -1},
    {"/nothing", -1},
    {"/nested", -1},
    {"/missing", -1},
    {"/rules[0]", -1},
    {"", -1},
    {"/", -1},
    {"rules", -1},
    {"/rules[", -1},
    {"/nested/list[0]", -1},
    {"/nested//list", -1},
};

class LengthCases : public LookupFile, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(LengthCases, GivesTheSequenceLengthOrMinusOne) {
  EXPECT_EQ(yconfig_length(handle_.get(), GetParam().path), GetParam().length);
}

INSTANTIATE_TEST_SUITE_P(Table, LengthCases, ::testing::ValuesIn(LENGTH_CASES),
                         [](const auto& info) { return "Path" + std::to_string(info.index); });

// A null path is answered like a missing one.
TEST_F(LookupFile, NullPathFindsNothing) {
  EXPECT_EQ(yconfig_get(handle_.get(), nullptr), nullptr);
  EXPECT_EQ(yconfig_length(handle_.get(), nullptr), -1);
}

// Texts stay where they were handed out until the handle goes, however many
// other lookups come between.
TEST_F(LookupFile, ReturnedTextsStayValidAndStable) {
  // Keeps the pointer itself, not a copy of the text, so the checks after the loop test the
  // library's storage rather than a snapshot of it.
  const char* first = yconfig_get(handle_.get(), "/name");
  ASSERT_NE(first, nullptr);
  std::vector<const char*> others;
  // Each of the 5000 rounds mixes a found lookup, a failing lookup on a new key and a repeated
  // index lookup; the pointers kept in others must all still read correctly afterwards.
  for (int i = 0; i < 5000; ++i) {
    others.push_back(yconfig_get(handle_.get(), i % 2 ? "/nested/list[1]" : "/rules[0]/type"));
    yconfig_get(handle_.get(), ("/missing" + std::to_string(i)).c_str());
    yconfig_get(handle_.get(), ("/nested/list[" + std::to_string(i % 3) + "]").c_str());
  }
  // Pointer equality: looking up the same path again hands back the very same text, not a fresh
  // one.
  EXPECT_EQ(yconfig_get(handle_.get(), "/name"), first);
  EXPECT_STREQ(first, "plain text");
  // Round 0 is even, so the first kept pointer came from "/rules[0]/type"; round 4999 is odd, so
  // the last came from "/nested/list[1]", whose text is "b".
  EXPECT_STREQ(others.front(), "dds");
  EXPECT_STREQ(others.back(), "b");
}

// Each entry point given null returns its failure value, and yconfig_destroy must accept a null
// handle.
TEST(YconfigTest, NullHandleIsRefusedQuietly) {
  EXPECT_EQ(yconfig_length(nullptr, "/rules"), -1);
  EXPECT_EQ(yconfig_get(nullptr, "/rules[0]/type"), nullptr);
  yconfig_destroy(nullptr);
  EXPECT_EQ(yconfig_create(nullptr), nullptr);
}

TEST(YconfigTest, RootSequenceAndEmptyDocument) {
  TempDir dir;
  const std::string list = dir.Path() + "/list.yaml";
  // The root is a sequence whose second element is a flow sequence.
  WriteFile(list, "- first\n- [x, y]\n");
  const Handle sequence = Open(list);
  ASSERT_NE(sequence, nullptr);
  // The empty path names the root, so this is the length of the top-level sequence.
  EXPECT_EQ(yconfig_length(sequence.get(), ""), 2);
  // A path may begin with an index instead of "/" when the root is a sequence; "/first" fails
  // because a key step cannot enter a sequence.
  EXPECT_EQ(Get(sequence.get(), "[0]"), "first");
  EXPECT_EQ(Get(sequence.get(), "[1][1]"), "y");
  EXPECT_EQ(Get(sequence.get(), "/first"), std::nullopt);

  // An empty file is an empty YAML document: it opens, and holds nothing.
  const std::string empty = dir.Path() + "/empty.yaml";
  WriteFile(empty, "");
  const Handle nothing = Open(empty);
  ASSERT_NE(nothing, nullptr);
  // The open succeeded, unlike the bad files below, yet no lookup finds anything, not even at the
  // root.
  EXPECT_EQ(yconfig_length(nothing.get(), "/rules"), -1);
  EXPECT_EQ(Get(nothing.get(), ""), std::nullopt);
}

TEST(YconfigTest, ByteOrderMarkAndWindowsLineEnds) {
  TempDir dir;
  const std::string path = dir.Path() + "/dos.yaml";
  // The text starts with a UTF-8 byte-order mark and uses CRLF line ends; the lookups show neither
  // leaks into the key "rules" nor into the value "ros2-msg".
  WriteFile(path, "\xEF\xBB\xBFrules:\r\n  - type: dds\r\n  - type: ros2-msg\r\n");
  const Handle handle = Open(path);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(yconfig_length(handle.get(), "/rules"), 2);
  EXPECT_EQ(Get(handle.get(), "/rules[1]/type"), "ros2-msg");
}

// A repeated key finds its first value, as in yaml-cpp's own tree; an alias
// may name the collection it stands in, and a lookup through it still ends
// with its path.  Repeated short texts are stored once yet each lookup gives
// its own text.
TEST(YconfigTest, RepeatedKeysAliasesAndSharedTexts) {
  TempDir dir;
  const std::string path = dir.Path() + "/odd.yaml";
  // "loop" is an anchored sequence whose second element aliases itself, so the document is cyclic;
  // "list" holds equal, near-equal and quoted short texts plus a double-quoted scalar with an
  // escaped NUL.
  WriteFile(path,
            "key: first\n"
            "key: second\n"
            "loop: &self [a, *self]\n"
            "list: [same, same, \"same\", samE, \"with\\0nul\", with]\n");
  const Handle handle = Open(path);
  ASSERT_NE(handle, nullptr);
  // The duplicate key does not make the open fail.
  EXPECT_EQ(Get(handle.get(), "/key"), "first");
  EXPECT_EQ(yconfig_length(handle.get(), "/loop"), 2);
  // Each "[1]" steps back into the same sequence through the alias, so "[1][1][1]" is the loop
  // again and its "[0]" is "a"; the lookup ends after the path's steps although the structure has
  // no end.
  EXPECT_EQ(Get(handle.get(), "/loop[1][1][1][0]"), "a");
  EXPECT_EQ(yconfig_length(handle.get(), "/loop[1][1][1][1]"), 2);
  // Plain and quoted "same" read back equal while "samE" stays distinct, so whatever sharing
  // happens is exact and case-sensitive.
  EXPECT_EQ(Get(handle.get(), "/list[0]"), "same");
  EXPECT_EQ(Get(handle.get(), "/list[2]"), "same");
  EXPECT_EQ(Get(handle.get(), "/list[3]"), "samE");
  EXPECT_EQ(Get(handle.get(), "/list[4]"), "with");  // a C string ends at the NUL
  EXPECT_EQ(Get(handle.get(), "/list[5]"), "with");
}

// Named file content that yconfig_create must refuse; the name becomes the gtest instance name.
struct BadFileCase {
  const char* name;
  std::string content;
};
void PrintTo(const BadFileCase& c, std::ostream* os) { *os << c.name; }

// Content that is no YAML text at all: refused at creation, never a crash.
class BadFileCases : public ::testing::TestWithParam<BadFileCase> {};

// Each case writes into its own temporary directory, so cases do not depend on one another.
TEST_P(BadFileCases, CreateGivesNull) {
  TempDir dir;
  const std::string path = dir.Path() + "/bad.yaml";
  WriteFile(path, GetParam().content);
  EXPECT_EQ(Open(path), nullptr);
}

// 64 KiB from a fixed formula, so the content is the same on every run; as 7919 is odd, every 256
// consecutive bytes take each byte value once.
std::string Binary() {
  std::string bytes;
  for (int i = 0; i < 65536; ++i) bytes += static_cast<char>((i * 7919 + 13) % 256);
  return bytes;
}

// Flow sequences nested 100000 deep; creation is expected to return null.
std::string DeeplyNested() { return std::string(100000, '[') + std::string(100000, ']'); }

// NulByte and Utf16WithoutMark pass explicit lengths (15 and 12) so their embedded '\0' bytes and
// what follows are kept; a plain literal would end at the first NUL.
const BadFileCase BAD_FILE_CASES[] = {
    {"UnclosedFlowSequence", "rules: [a, b\n"},
    {"UnclosedFlowMap", "rules:\n  - {type: dds, topic: t\n"},
    {"StrayFlowEnd", "rules: [dds]]\n"},
    {"SequenceInsideMap", "rules: dds\n- ros2-msg\n"},
    {"UnknownYamlVersion", "%YAML 9.9\n---\nrules: []\n"},
    {"BadIndentation", "rules:\n  - type: dds\n topic: t\n"},
    {"UndefinedAlias", "rules: *nowhere\n"},
    {"TwoValuesForOneKey", "rules: a: b\n"},
    {"Binary", Binary()},
    {"NulByte", std::string("rules: [dds]\n\0\n", 15)},
    {"ControlCharacter", "rules: [dd\x01s]\n"},
    {"Latin1", "topic: caf\xe9\n"},
    {"TruncatedUtf8", "topic: caf\xc3"},
    {"Utf16WithoutMark", std::string("r\0u\0l\0e\0s\0:\0", 12)},
    {"DeeplyNested", DeeplyNested()},
};

INSTANTIATE_TEST_SUITE_P(Table, BadFileCases, ::testing::ValuesIn(BAD_FILE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A missing file, a directory and an empty path all make yconfig_create return null.
TEST(YconfigTest, MissingFileAndDirectoryGiveNull) {
  TempDir dir;
  EXPECT_EQ(Open(dir.Path() + "/missing.yaml"), nullptr);
  EXPECT_EQ(Open(dir.Path()), nullptr);
  EXPECT_EQ(Open(""), nullptr);
}

// Checked without root's rights, which would read the file regardless; the
// readable twin shows that only the permission makes the difference.
TEST(YconfigTest, UnreadableFileGivesNull) {
  TempDir dir;
  // 0755 lets the unprivileged user enter the directory, so only the file modes below decide the
  // outcome.
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  const std::string readable = dir.Path() + "/open.yaml";
  const std::string locked = dir.Path() + "/locked.yaml";
  WriteFile(readable, "rules: []\n");
  WriteFile(locked, "rules: []\n");
  ASSERT_EQ(chmod(readable.c_str(), 0644), 0);
  // Mode 0 clears every permission bit, so no reader other than root can open it.
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  // Opens and destroys the handle inside RunUnprivileged and reports 1 or 0; destroying a null
  // handle is accepted, as NullHandleIsRefusedQuietly shows.
  auto opens = [](const std::string& path) {
    return velmora_test::RunUnprivileged([&path] {
      yconfig_t* handle = yconfig_create(path.c_str());
      yconfig_destroy(handle);
      return handle != nullptr ? 1 : 0;
    });
  };
  EXPECT_EQ(opens(readable), 1);
  EXPECT_EQ(opens(locked), 0);
}

TEST(YconfigTest, TenMegabyteScalar) {
  TempDir dir;
  const std::string path = dir.Path() + "/big.yaml";
  std::string big;
  // Appends the digits 0 to 9 over and over until the text reaches 10,000,000 characters, one line
  // with no spaces, so it is a single plain scalar.
  for (int i = 0; big.size() < 10u * 1000 * 1000; ++i) big += std::to_string(i % 10);
  WriteFile(path, "before: 1\nbig: " + big + "\nafter: [x]\n");
  const Handle handle = Open(path);
  ASSERT_NE(handle, nullptr);
  const char* text = yconfig_get(handle.get(), "/big");
  ASSERT_NE(text, nullptr);
  // Compares the whole text against big, not just its length; the "/after" lookup then shows
  // parsing carried on past the large scalar.
  EXPECT_TRUE(text == big);
  EXPECT_EQ(Get(handle.get(), "/after[0]"), "x");
}

// Every element of a 100000-element sequence, looked up by index: each
// lookup goes straight to its element.
TEST(YconfigTest, HugeSequence) {
  // Each element is a one-key map holding 3 * i, so a lookup that lands on the wrong element gives
  // a wrong value: "/items[7]/id" must be "21".
  constexpr int COUNT = 100000;
  TempDir dir;
  const std::string path = dir.Path() + "/huge.yaml";
  std::string yaml = "items:\n";
  for (int i = 0; i < COUNT; ++i) yaml += "  - {id: " + std::to_string(i * 3) + "}\n";
  WriteFile(path, yaml);
  const Handle handle = Open(path);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(yconfig_length(handle.get(), "/items"), COUNT);
  // Runs from the last index down; FAIL() returns from the test at the first mismatch, so a broken
  // lookup gives one message rather than 100000.
  for (int i = COUNT - 1; i >= 0; --i) {
    const std::string key = "/items[" + std::to_string(i) + "]/id";
    const char* text = yconfig_get(handle.get(), key.c_str());
    if (text == nullptr || std::to_string(i * 3) != text) {
      FAIL() << key << " gave " << (text ? text : "null");
    }
  }
  // One past the end and the largest int index both give null.
  EXPECT_EQ(Get(handle.get(), "/items[100000]/id"), std::nullopt);
  EXPECT_EQ(Get(handle.get(), "/items[2147483647]/id"), std::nullopt);
}

// arch_fexists is true for a file, a directory, a link to a file and a FIFO, and false for a
// dangling link, a missing name, a path through a regular file, an empty path and null; the
// dangling link shows links are judged by their target.
TEST(ArchFexistsTest, TrueWhenSomethingIsThere) {
  TempDir dir;
  const std::string file = dir.Path() + "/file";
  WriteFile(file, "x");
  const std::string link = dir.Path() + "/link";
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  const std::string dangling = dir.Path() + "/dangling";
  ASSERT_EQ(symlink((dir.Path() + "/gone").c_str(), dangling.c_str()), 0);
  const std::string fifo = dir.Path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  const struct {
    std::string path;
    bool exists;
  } cases[] = {
      {file, true},         {dir.Path(), true},   {link, true},
      {fifo, true},         {dangling, false},    {dir.Path() + "/missing", false},
      {file + "/x", false}, {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(arch_fexists(c.path.c_str()), c.exists) << c.path;
  }
  EXPECT_FALSE(arch_fexists(nullptr));
}

}  // namespace
