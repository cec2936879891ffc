// Start-up and end of the application object, each run in a fresh process
// of this test program with a HOME of its own: the per-user data directory,
// the per-user rule file, and closing the window while the bridges run.
#include <sys/stat.h>
#include <unistd.h>
#include <wx/log.h>

#include <algorithm>
#include <chrono>
#include <climits>

#include "gui_test_support.h"
#include "modal_script.h"
#include "process.h"

namespace gui_test {
namespace {

using namespace std::chrono_literals;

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
