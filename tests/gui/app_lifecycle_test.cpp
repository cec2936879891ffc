// Start-up and end of the application object, each run in a fresh process
// of this test program with a HOME of its own: the per-user data directory,
// the per-user rule file, and closing the window while the bridges run.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/log.h>

#include <algorithm>
#include <regex>

#include "gui_test_support.h"
#include "modal_script.h"
#include "process.h"

namespace gui_test {
namespace {

std::string Home() { return std::getenv("HOME"); }
std::string UserRuleFile(const std::string& home) { return DataDir(home) + "/bridge.yaml"; }

// The rules of the per-user file that the scenarios start from.
std::vector<RuleDescription> ThreeRules() {
  return {MakeRule(RuleKind::Dds, "Temperature", "SensorData", 0, true, 1, false),
          MakeRule(RuleKind::RosMsg, "/chatter", "std_msgs/msg/String", 2, false, 3, true),
          MakeRule(RuleKind::RosService, "add_two_ints", "example_interfaces/srv/AddTwoInts", 4, true, 5, true)};
}

bool IsDirectory(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

mode_t ModeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// The window is closed as a person closes it, and the program ends.
void CloseAndEnd(VelmoraGuiApp& app) {
  Frame().Close(false);
  EXPECT_EQ(RunUntilProgramEnds(app), 0);
}

const ScenarioRegistration quit_from_the_file_menu("QuitFromTheFileMenu", [](VelmoraGuiApp& app) {
  EXPECT_TRUE(IsDirectory(DataDir(Home())));
  EXPECT_TRUE(app.rule_list.empty());
  EXPECT_TRUE(Rows().empty());
  EXPECT_TRUE(app.GetCurrentOpenedFilePath().empty());
  EXPECT_TRUE(Frame().IsShown());
  // The compiled-in icon, every size of it, on the window.
  EXPECT_EQ(app.GetAppIcon().GetIconCount(), 11u);
  EXPECT_EQ(Frame().GetIcons().GetIconCount(), 11u);
  EXPECT_EQ(app.GetAppDisplayName(), "TamorDDS Velmora");
  // Stopped: Exit closes without a question.
  ChooseMenu(wxID_EXIT);
  EXPECT_EQ(RunUntilProgramEnds(app), 0);
});

TEST(AppLifecycle, FirstStartMakesTheDataDirectoryAndExitWritesTheRuleFile) {
  velmora_test::TempDir home;
  const mode_t old_mask = umask(027);
  RunScenario("QuitFromTheFileMenu", home.Path());
  umask(old_mask);
  EXPECT_EQ(ModeOf(home.Path() + "/.tamornet"), 0750u);
  EXPECT_EQ(ModeOf(DataDir(home.Path())), 0750u);
  EXPECT_EQ(velmora_test::ReadFile(UserRuleFile(home.Path())), "rules: []\n");
  // The reader refuses a file without rules: the next start begins empty
  // and shows nothing.
  RunScenario("QuitFromTheFileMenu", home.Path());
  EXPECT_EQ(velmora_test::ReadFile(UserRuleFile(home.Path())), "rules: []\n");
}

const ScenarioRegistration three_rules("ThreeRules", [](VelmoraGuiApp& app) {
  const auto expected = ThreeRules();
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].id, i + 1);
    EXPECT_EQ(app.rule_list[i].id, i + 1);
    EXPECT_TRUE(SameRule(rows[i], expected[i])) << Show(rows[i]);
  }
  app.CreateRule(Dds("fourth", 6, 7));
  EXPECT_EQ(app.rule_list.back().id, 4u);
  // The per-user file is not the current file: the first Save asks.
  EXPECT_TRUE(app.GetCurrentOpenedFilePath().empty());
  {
    ModalScript script({CancelFile("Save the file")});
    ChooseMenu(wxID_SAVE);
  }
  CloseAndEnd(app);
});

TEST(AppLifecycle, ThePerUserRuleFileIsLoadedAtStartAndWrittenAtExit) {
  velmora_test::TempDir home;
  ASSERT_EQ(mkdir((home.Path() + "/.tamornet").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(DataDir(home.Path()).c_str(), 0700), 0);
  velmora_test::WriteFile(UserRuleFile(home.Path()), RuleFileText(ThreeRules()));
  RunScenario("ThreeRules", home.Path());
  auto with_fourth = ThreeRules();
  with_fourth.push_back(Dds("fourth", 6, 7));
  EXPECT_EQ(velmora_test::ReadFile(UserRuleFile(home.Path())), RuleFileText(with_fourth));
}

// The messages that the toolkit's error log holds until it shows them.
struct PendingLog : wxLogGui {
  static std::vector<std::string> Messages() {
    auto* target = dynamic_cast<wxLogGui*>(wxLog::GetActiveTarget());
    EXPECT_NE(target, nullptr) << "the program's log is not the toolkit's error log";
    std::vector<std::string> messages;
    if (target != nullptr) {
      for (const wxString& message : target->*(&PendingLog::m_aMessages)) {
        messages.push_back(message.utf8_string());
      }
    }
    return messages;
  }
};

const ScenarioRegistration blocked_data_dir("BlockedDataDirectory", [](VelmoraGuiApp& app) {
  const auto pending = PendingLog::Messages();
  EXPECT_NE(std::find(pending.begin(), pending.end(), "Failed to create directory"), pending.end())
      << testing::PrintToString(pending);
  // The toolkit shows logged errors when it is idle (here: at once),
  // titled after the program.
  {
    ModalScript script({{"the error log", [](wxDialog* dialog) {
                           EXPECT_EQ(dialog->GetTitle(), "TamorDDS Velmora Error");
                           return static_cast<int>(wxID_OK);
                         }}});
    wxLog::FlushActive();
  }
  EXPECT_TRUE(app.rule_list.empty());
  EXPECT_TRUE(Frame().IsShown());
  // Nothing was loaded: the first rule gets the first id.
  app.CreateRule(Dds("still works", 0, 1));
  EXPECT_EQ(app.rule_list.back().id, 1u);
  EXPECT_EQ(Rows().size(), 1u);
  // The write at exit fails too: reported, and the program ends normally.
  Frame().Close(false);
  EXPECT_EQ(
      RunUntilProgramEnds(app, {{"the write error at exit", [](wxDialog*) { return static_cast<int>(wxID_OK); }}}), 0);
});

TEST(AppLifecycle, ADataDirectoryThatCannotBeMadeIsReportedAndTheProgramRuns) {
  velmora_test::TempDir home;
  velmora_test::WriteFile(home.Path() + "/.tamornet", "a file where the directory belongs\n");
  RunScenario("BlockedDataDirectory", home.Path());
  EXPECT_EQ(velmora_test::ReadFile(home.Path() + "/.tamornet"), "a file where the directory belongs\n");
}

// The copies of the per-user rule file that start-up kept, by name.
std::vector<std::string> KeptFiles(const std::string& dir) {
  static const std::regex kept_name(R"(bridge\.yaml\.damaged-\d{8}-\d{6}(-\d+)?)");
  std::vector<std::string> names;
  if (DIR* listing = opendir(dir.c_str())) {
    while (const dirent* entry = readdir(listing)) {
      if (std::regex_match(entry->d_name, kept_name)) {
        names.push_back(entry->d_name);
      }
    }
    closedir(listing);
  }
  return names;
}

std::string KeptNotice(const std::string& file, const std::string& kept, std::size_t rules_read) {
  return file + " could not be read whole, so it was moved to " + kept + ".\n" +
         (rules_read == 0 ? std::string("The rule list starts empty.")
                          : "The rule list starts with the " + std::to_string(rules_read) +
                                (rules_read == 1 ? " rule" : " rules") + " that could be read.");
}

// Start-up with the per-user file that the parent test wrote: the user is
// told, over the window, about a file that was kept; the list holds what
// could be read; a rule added then is written at the end.
const ScenarioRegistration user_rule_file_at_start("UserRuleFileAtStart", [](VelmoraGuiApp& app) {
  const std::string dir = DataDir(Home());
  const auto kept = KeptFiles(dir);
  std::vector<ModalStep> told;
  if (!kept.empty()) {
    told.push_back(CloseMessage(KeptNotice(dir + "/bridge.yaml", dir + "/" + kept.front(), app.rule_list.size()),
                                std::getenv("VELMORA_GUI_PICTURE")));
  }
  {
    // The message comes once the program runs.
    ModalScript script(told);
    Settle();
  }
  EXPECT_EQ(app.rule_list.size(), std::stoul(std::getenv("VELMORA_GUI_RULES_READ")));
  app.CreateRule(Dds("added", 8, 9));
  CloseAndEnd(app);
});

TEST(AppLifecycle, APerUserRuleFileThatCannotBeReadWholeIsKept) {
  struct KeptCase {
    const char* name;
    std::string content;
    std::vector<RuleDescription> read;
    bool kept;
    std::string reason = "";  // the reader's line on why it refused the file, after "YAML file '<file>' "
  };
  const auto three = ThreeRules();
  const std::string text = RuleFileText(three);
  std::string stray_byte = text;
  stray_byte.insert(2, "\x01");
  std::string one_bad_rule = text;
  one_bad_rule.replace(one_bad_rule.find("domain_id: 2"), 12, "domain_id: two");
  const std::vector<KeptCase> cases = {
      {"corrupt YAML", "rules:\n  - {type: dds, topic: [\n", {}, true,
       "is not valid YAML: line 3, column 1: end of sequence flow not found"},
      {"a stray byte", stray_byte, {}, true,
       "holds control character 0x01 at line 1, column 3, which YAML does not allow"},
      {"rules that are no list", "rules:\n  type: dds\n", {}, true},
      {"one rule of three that cannot be read", one_bad_rule, {three[0], three[2]}, true},
      {"an empty rule list", "rules: []\n", {}, false},
      {"an empty file", "", {}, false},
  };
  bool pictured = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    velmora_test::TempDir home;
    ASSERT_EQ(mkdir((home.Path() + "/.tamornet").c_str(), 0700), 0);
    const std::string dir = DataDir(home.Path());
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const std::string file = UserRuleFile(home.Path());
    velmora_test::WriteFile(file, c.content);
    const std::string picture = c.kept && !pictured ? "kept_rule_file_message" : "";
    pictured = pictured || c.kept;
    const std::string log = RunScenario("UserRuleFileAtStart", home.Path(),
                                        {{"VELMORA_GUI_RULES_READ", std::to_string(c.read.size())},
                                         {"VELMORA_GUI_PICTURE", picture}});
    const auto kept = KeptFiles(dir);
    if (c.kept) {
      ASSERT_EQ(kept.size(), 1u);
      EXPECT_EQ(velmora_test::ReadFile(dir + "/" + kept[0]), c.content);
      std::string line = KeptNotice(file, dir + "/" + kept[0], c.read.size());
      std::replace(line.begin(), line.end(), '\n', ' ');
      EXPECT_NE(log.find(" WARN " + line + "\n"), std::string::npos) << log;
      if (!c.reason.empty()) {
        EXPECT_NE(log.find(" ERROR YAML file '" + file + "' " + c.reason + "\n"), std::string::npos) << log;
      }
    } else {
      EXPECT_TRUE(kept.empty());
    }
    // The end writes the list to the per-user file as usual.
    auto written = c.read;
    written.push_back(Dds("added", 8, 9));
    EXPECT_EQ(velmora_test::ReadFile(file), RuleFileText(written));
  }
}

// Start-up with a per-user file that the program can neither read nor keep:
// the user is told, and the end leaves the file as it was.
const ScenarioRegistration user_rule_file_left_alone("UserRuleFileLeftAlone", [](VelmoraGuiApp& app) {
  const std::string file = DataDir(Home()) + "/bridge.yaml";
  {
    ModalScript script({AnswerMessage(file + " " + std::getenv("VELMORA_GUI_WHAT") +
                                          "\nIt is left as it is, and the rule list is not written to it when the "
                                          "program ends.",
                                      wxOK | wxICON_WARNING | wxCENTRE, wxID_OK)});
    Settle();
  }
  EXPECT_TRUE(app.rule_list.empty());
  app.CreateRule(Dds("added", 8, 9));
  CloseAndEnd(app);
});

TEST(AppLifecycle, APerUserRuleFileThatCannotBeKeptIsLeftAlone) {
  constexpr uid_t NOBODY = 65534;
  struct LeftCase {
    const char* name;
    std::string content;
    mode_t file_mode;
    uid_t dir_owner;
    const char* what;  // what the user is told happened
  };
  const std::vector<LeftCase> cases = {
      {"a file the user may not read", RuleFileText(ThreeRules()), 0, NOBODY, "cannot be read (Permission denied)."},
      {"a damaged file in a directory the user may not write", "rules: [\n", 0644, 0,
       "could not be read whole, and it could not be moved aside (Permission denied)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    velmora_test::TempDir top;
    ASSERT_EQ(chmod(top.Path().c_str(), 0711), 0);
    const std::string home = top.Path() + "/home";
    MakeDirectory(home, NOBODY, NOBODY, 0755);
    MakeDirectory(home + "/.tamornet", NOBODY, NOBODY, 0755);
    const std::string dir = DataDir(home);
    MakeDirectory(dir, c.dir_owner, c.dir_owner, 0755);
    const std::string file = UserRuleFile(home);
    velmora_test::WriteFile(file, c.content);
    ASSERT_EQ(chown(file.c_str(), NOBODY, NOBODY), 0);
    ASSERT_EQ(chmod(file.c_str(), c.file_mode), 0);
    const std::string log = RunScenarioUnprivileged("UserRuleFileLeftAlone", home, {{"VELMORA_GUI_WHAT", c.what}});
    EXPECT_EQ(velmora_test::ReadFile(file), c.content);
    EXPECT_EQ(ModeOf(file), c.file_mode);
    EXPECT_TRUE(KeptFiles(dir).empty());
    EXPECT_NE(log.find(" WARN " + file + " " + c.what + " It is left as it is"), std::string::npos) << log;
  }
}

const ScenarioRegistration close_while_running("CloseWhileRunning", [](VelmoraGuiApp& app) {
  ASSERT_EQ(app.rule_list.size(), 3u);
  ClickButton(StartButton());
  ASSERT_NE(app.manager, nullptr);
  ASSERT_EQ(app.bridges.size(), 3u);
  const long QUESTION = wxYES_NO | wxCENTRE;
  {
    ModalScript script({AnswerMessage("Are you sure close the window?", QUESTION, wxID_NO)});
    Frame().Close(false);
  }
  // No: the window stays and the bridges run on.
  Settle();
  EXPECT_TRUE(Frame().IsShown());
  EXPECT_NE(app.manager, nullptr);
  EXPECT_EQ(app.bridges.size(), 3u);
  {
    ModalScript script({AnswerMessage("Are you sure close the window?", QUESTION, wxID_YES)});
    Frame().Close(false);
  }
  EXPECT_EQ(RunUntilProgramEnds(app), 0);
  EXPECT_EQ(app.manager, nullptr);
  EXPECT_TRUE(app.bridges.empty());
});

const ScenarioRegistration forced_close_while_running("ForcedCloseWhileRunning", [](VelmoraGuiApp& app) {
  ClickButton(StartButton());
  ASSERT_NE(app.manager, nullptr);
  // A close that cannot be refused asks nothing.
  Frame().Close(true);
  EXPECT_EQ(RunUntilProgramEnds(app), 0);
  EXPECT_EQ(app.manager, nullptr);
  EXPECT_TRUE(app.bridges.empty());
});

TEST(AppLifecycle, ClosingWhileRunningAsksThenStopsAndWritesTheRuleFile) {
  for (const char* scenario : {"CloseWhileRunning", "ForcedCloseWhileRunning"}) {
    SCOPED_TRACE(scenario);
    velmora_test::TempDir home;
    ASSERT_EQ(mkdir((home.Path() + "/.tamornet").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(DataDir(home.Path()).c_str(), 0700), 0);
    // Written in another layout than ours, so that the rewrite at exit shows.
    velmora_test::WriteFile(
        UserRuleFile(home.Path()),
        "rules:\n"
        "- {type: dds, topic: Temperature, data_type: SensorData,\n"
        "   src: {domain_id: 0, reliability: reliable}, dst: {domain_id: 1, reliability: x}}\n"
        "- {type: ros2-foxy-msg, topic: /chatter, data_type: std_msgs/msg/String,\n"
        "   src: {domain_id: 2, reliability: besteffort}, dst: {domain_id: 3, reliability: reliable}}\n"
        "- {type: ros2-service, topic: add_two_ints, data_type: example_interfaces/srv/AddTwoInts,\n"
        "   proxy_service: {domain_id: 4, reliability: reliable},\n"
        "   service: {domain_id: 5, reliability: reliable}}\n");
    RunScenario(scenario, home.Path());
    EXPECT_EQ(velmora_test::ReadFile(UserRuleFile(home.Path())), RuleFileText(ThreeRules()));
  }
}

}  // namespace
}  // namespace gui_test
