// Writing rule files: the exact text, what the engine's reader makes of it,
// that a file is replaced whole or not at all, and that the user's rights
// and the file's owner, mode and other names are respected.
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <optional>

#include "../config/unprivileged.h"
#include "config.h"
#include "gui_test_support.h"
#include "process.h"

namespace gui_test {
namespace {

bool Write(const std::vector<RuleWithId>& rules, const std::string& path) {
  return VelmoraGuiApp::WriteRuleListToFile(rules, wxString::FromUTF8(path));
}

std::vector<std::string> DirectoryEntries(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") {
        names.push_back(name);
      }
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

mode_t ModeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

TEST(RuleFileWriter, WritesTheRuleFileFormat) {
  struct TextCase {
    const char* name;
    std::vector<RuleWithId> rules;
    const char* text;
  };
  const std::vector<TextCase> cases = {
      {"one topic rule",
       {RuleWithId(1, MakeRule(RuleKind::Dds, "Temperature", "SensorData", 0, true, 1, false))},
       "rules:\n"
       "  - type: dds\n"
       "    topic: Temperature\n"
       "    data_type: SensorData\n"
       "    src:\n"
       "      domain_id: 0\n"
       "      reliability: reliable\n"
       "    dst:\n"
       "      domain_id: 1\n"
       "      reliability: besteffort\n"},
      {"empty list", {}, "rules: []\n"},
      {"service and action with empty names",
       {RuleWithId(4, MakeRule(RuleKind::RosService, "", "example_interfaces/srv/AddTwoInts", 3, false, -1, true)),
        RuleWithId(9, MakeRule(RuleKind::RosAction, "fibonacci", "", 232, true, 7, false)),
        RuleWithId(2, MakeRule(RuleKind::RosMsg, "/chatter", "std_msgs/msg/String", 5, false, 6, false))},
       "rules:\n"
       "  - type: ros2-service\n"
       "    topic: \"\"\n"
       "    data_type: example_interfaces/srv/AddTwoInts\n"
       "    proxy_service:\n"
       "      domain_id: 3\n"
       "      reliability: besteffort\n"
       "    service:\n"
       "      domain_id: -1\n"
       "      reliability: reliable\n"
       "  - type: ros2-action\n"
       "    topic: fibonacci\n"
       "    data_type: \"\"\n"
       "    proxy_service:\n"
       "      domain_id: 232\n"
       "      reliability: reliable\n"
       "    service:\n"
       "      domain_id: 7\n"
       "      reliability: besteffort\n"
       "  - type: ros2-msg\n"
       "    topic: /chatter\n"
       "    data_type: std_msgs/msg/String\n"
       "    src:\n"
       "      domain_id: 5\n"
       "      reliability: besteffort\n"
       "    dst:\n"
       "      domain_id: 6\n"
       "      reliability: besteffort\n"},
  };
  velmora_test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Path() + "/out.yaml";
    ASSERT_TRUE(Write(c.rules, path));
    EXPECT_EQ(velmora_test::ReadFile(path), c.text);
  }
}

TEST(RuleFileWriter, TheReaderGetsBackWhatWasWritten) {
  // Names that a plain YAML scalar cannot carry as they are.
  const std::vector<std::string> names = {
      "a:b",
      "a: b",
      " leading space",
      "trailing space ",
      "#hash",
      "x # y",
      "'single'",
      "\"double\"",
      "it's",
      "[list]",
      "{map}",
      "- dash",
      "? question",
      "null",
      "~",
      "true",
      "0123",
      "1e3",
      "@at",
      "`tick",
      "*star",
      "&anchor",
      "!tag",
      "%percent",
      "|pipe",
      ">fold",
      "comma,here",
      "back\\slash",
      "tab\there",
      "Temp\xc3\xa9rature",
      "\xe6\xb8\xa9\xe5\xba\xa6",
      "rt/chatter",
      "std_msgs/msg/String",
      "~/private",
      "---",
      "...",
  };
  std::vector<RuleWithId> rules;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto kind = static_cast<RuleKind>(i % 4);
    rules.emplace_back(i + 1, MakeRule(kind, names[i], names[names.size() - 1 - i], static_cast<int>(i), i % 2 == 0,
                                       static_cast<int>(232 - i), i % 3 == 0));
  }
  velmora_test::TempDir dir;
  const std::string path = dir.Path() + "/names.yaml";
  ASSERT_TRUE(Write(rules, path));
  const auto config = AppConfig::LoadFromYamlFile(path);
  ASSERT_TRUE(config.has_value()) << velmora_test::ReadFile(path);
  const auto& loaded = config->GetRuleList();
  ASSERT_EQ(loaded.size(), rules.size()) << velmora_test::ReadFile(path);
  for (std::size_t i = 0; i < rules.size(); ++i) {
    EXPECT_TRUE(SameRule(loaded[i], rules[i])) << "wrote " << Show(rules[i]) << ", read " << Show(loaded[i]);
  }
}

TEST(RuleFileWriter, KeepsThePermissionBits) {
  velmora_test::TempDir dir;
  const std::vector<RuleWithId> rules = {RuleWithId(1, Dds("a", 0, 1))};

  const std::string existing = dir.Path() + "/existing.yaml";
  velmora_test::WriteFile(existing, "old\n");
  ASSERT_EQ(chmod(existing.c_str(), 0604), 0);
  ASSERT_TRUE(Write(rules, existing));
  EXPECT_EQ(ModeOf(existing), 0604u);
  EXPECT_NE(velmora_test::ReadFile(existing), "old\n");

  for (const mode_t mask : {022, 077, 002}) {
    const mode_t old_mask = umask(mask);
    const std::string fresh = dir.Path() + "/fresh-" + std::to_string(mask) + ".yaml";
    EXPECT_TRUE(Write(rules, fresh));
    umask(old_mask);
    EXPECT_EQ(ModeOf(fresh), 0666u & ~mask) << "umask " << mask;
  }
}

TEST(RuleFileWriter, FollowsASymbolicLink) {
  velmora_test::TempDir dir;
  const std::string target = dir.Path() + "/target.yaml";
  const std::string link = dir.Path() + "/link.yaml";
  velmora_test::WriteFile(target, "old\n");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_TRUE(Write({RuleWithId(1, Dds("a", 0, 1))}, link));
  struct stat status {};
  ASSERT_EQ(lstat(link.c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  EXPECT_NE(velmora_test::ReadFile(target).find("topic: a"), std::string::npos);
}

TEST(RuleFileWriter, RefusesPathsItCannotCreate) {
  velmora_test::TempDir dir;
  const std::string folder = dir.Path() + "/folder";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::vector<RuleWithId> rules = {RuleWithId(1, Dds("a", 0, 1))};

  const std::string pipe = dir.Path() + "/pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);

  LoggedLines().clear();
  EXPECT_FALSE(Write(rules, folder));
  EXPECT_FALSE(Write(rules, dir.Path() + "/missing/rules.yaml"));
  EXPECT_FALSE(Write(rules, folder + "/"));
  // A special file is not replaced by a regular one.
  EXPECT_FALSE(Write(rules, pipe));
  // Nothing was left behind, and each failure was logged.
  EXPECT_EQ(DirectoryEntries(dir.Path()), (std::vector<std::string>{"folder", "pipe"}));
  EXPECT_TRUE(DirectoryEntries(folder).empty());
  struct stat status {};
  ASSERT_EQ(stat(pipe.c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
  EXPECT_EQ(LoggedLines().size(), 4u);
}

// A write that fails after the file could be made must neither report
// success nor cost the file its previous content: whether the text goes to
// a new file that replaces the old one, or into the file itself (which a
// second name for the file calls for).
TEST(RuleFileWriter, AFailedWriteKeepsThePreviousContent) {
  for (const bool second_name : {false, true}) {
    SCOPED_TRACE(second_name ? "rewritten in place" : "replaced by a new file");
    velmora_test::TempDir dir;
    const std::string path = dir.Path() + "/rules.yaml";
    std::vector<RuleWithId> small = {RuleWithId(1, Dds("kept", 0, 1))};
    ASSERT_TRUE(Write(small, path));
    const std::string before = velmora_test::ReadFile(path);
    if (second_name) {
      ASSERT_EQ(link(path.c_str(), (dir.Path() + "/other.yaml").c_str()), 0);
    }

    std::vector<RuleWithId> large;
    for (int i = 0; i < 200; ++i) {
      large.emplace_back(i + 1, Dds("topic-" + std::to_string(i), 0, 1));
    }
    // Files of this process may not grow past 200 bytes for the moment: the
    // large list's write then fails half way, as on a full disk.
    rlimit old_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    const auto old_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit tight = old_limit;
    tight.rlim_cur = 200;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    const bool written = Write(large, path);
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(written);
    EXPECT_EQ(velmora_test::ReadFile(path), before);
    const std::vector<std::string> names =
        second_name ? std::vector<std::string>{"other.yaml", "rules.yaml"} : std::vector<std::string>{"rules.yaml"};
    EXPECT_EQ(DirectoryEntries(dir.Path()), names);
  }
}

// Who owns a directory or a file, and its permission bits.
struct Node {
  uid_t uid;
  gid_t gid;
  mode_t mode;
};

struct OwnershipCase {
  const char* name;
  bool unprivileged;  // the write runs as nobody (uid and gid 65534), else as root
  Node dir;
  std::optional<Node> file;  // none: there is no file yet
  bool second_name;          // the file has a hard link beside it
  bool written;
  // The same file (inode) afterwards: written in place; false: replaced by a
  // new file; none: either way.
  std::optional<bool> same_file;
};

struct stat StatOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return status;
}

// The writer writes only what the user may write, and a written file keeps
// its owner, group, mode and other names: where a new file could not have
// all of them, the file is written in place.
TEST(RuleFileWriter, WritesOnlyWhatTheUserMayWriteAndKeepsOwnerModeAndLinks) {
  constexpr uid_t ROOT = 0;
  constexpr uid_t NOBODY = 65534;
  constexpr gid_t NOGROUP = 65534;
  const std::vector<OwnershipCase> cases = {
      {"the user's file that nobody may write (mode 000)", true, {NOBODY, NOGROUP, 0755}, Node{NOBODY, NOGROUP, 0},
       false, false, true},
      {"the user's read-only file", true, {NOBODY, NOGROUP, 0755}, Node{NOBODY, NOGROUP, 0444}, false, false, true},
      {"another user's file that the user may only read", true, {NOBODY, NOGROUP, 0755}, Node{ROOT, ROOT, 0644},
       false, false, true},
      {"the user's file in a directory the user may not write", true, {ROOT, ROOT, 0755},
       Node{NOBODY, NOGROUP, 0644}, false, true, true},
      {"the user's file with a second name", true, {NOBODY, NOGROUP, 0755}, Node{NOBODY, NOGROUP, 0640}, true, true,
       true},
      {"another user's file that the user's group may write", true, {NOBODY, NOGROUP, 0755},
       Node{ROOT, NOGROUP, 0664}, false, true, true},
      {"the user's file in the user's directory", true, {NOBODY, NOGROUP, 0755}, Node{NOBODY, NOGROUP, 0640}, false,
       true, false},
      {"root writing another user's file", false, {ROOT, ROOT, 0755}, Node{NOBODY, NOGROUP, 0600}, false, true,
       false},
      {"root writing another user's file with a second name", false, {ROOT, ROOT, 0755}, Node{NOBODY, NOGROUP, 0600},
       true, true, true},
      {"a new file in a directory the user may not write", true, {ROOT, ROOT, 0755}, std::nullopt, false, false,
       std::nullopt},
      {"a new file in the user's directory", true, {NOBODY, NOGROUP, 0755}, std::nullopt, false, true, std::nullopt},
  };
  const std::vector<RuleWithId> rules = {RuleWithId(1, Dds("new", 0, 1))};
  const std::string new_text = RuleFileText({rules[0]});
  const std::string old_text = RuleFileText({Dds("old", 2, 3)});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    velmora_test::TempDir top;
    ASSERT_EQ(chmod(top.Path().c_str(), 0711), 0);
    const std::string dir = top.Path() + "/dir";
    MakeDirectory(dir, c.dir.uid, c.dir.gid, c.dir.mode);
    const std::string path = dir + "/rules.yaml";
    const std::string other = dir + "/other-name.yaml";
    std::vector<std::string> names = {"rules.yaml"};
    struct stat before {};
    if (c.file) {
      velmora_test::WriteFile(path, old_text);
      ASSERT_EQ(chown(path.c_str(), c.file->uid, c.file->gid), 0);
      ASSERT_EQ(chmod(path.c_str(), c.file->mode), 0);
      if (c.second_name) {
        ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
        names.insert(names.begin(), "other-name.yaml");
      }
      before = StatOf(path);
    }

    bool written = false;
    if (c.unprivileged) {
      const int status = velmora_test::RunUnprivileged([&] {
        umask(022);
        return Write(rules, path) ? 1 : 0;
      });
      ASSERT_NE(status, -1) << "could not write as an unprivileged user";
      written = status == 1;
    } else {
      written = Write(rules, path);
    }

    EXPECT_EQ(written, c.written);
    if (!c.file && !c.written) {
      EXPECT_TRUE(DirectoryEntries(dir).empty());
      continue;
    }
    EXPECT_EQ(DirectoryEntries(dir), names) << "files left behind, or the file is gone";
    EXPECT_EQ(velmora_test::ReadFile(path), c.written ? new_text : old_text);
    const struct stat after = StatOf(path);
    if (!c.file) {
      EXPECT_EQ(after.st_uid, NOBODY);
      EXPECT_EQ(after.st_mode & 07777, 0644u);
      continue;
    }
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(after.st_nlink, before.st_nlink);
    if (c.second_name) {
      EXPECT_EQ(velmora_test::ReadFile(other), c.written ? new_text : old_text);
    }
    // A file system whose files carry extended attributes (access lists,
    // security labels) has every file rewritten in place.
    const bool plain_file = listxattr(path.c_str(), nullptr, 0) <= 0;
    if (c.same_file && (*c.same_file || plain_file)) {
      EXPECT_EQ(after.st_ino == before.st_ino, *c.same_file);
    }
  }
}

}  // namespace
}  // namespace gui_test
