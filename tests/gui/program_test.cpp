// The real programs: velmora-gui started and closed as a desktop closes it,
// and a rule list made in the window relayed by the command-line velmora.
#include <sys/stat.h>
#include <wx/filedlg.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "gui_test_support.h"
#include "modal_script.h"
#include "process.h"
#include "x_server.h"

namespace gui_test {
namespace {

using namespace std::chrono_literals;
const auto BOUND = 60s;



std::string Describe(const velmora_test::Process& process) {
  return "stdout:\n" + process.Stdout() + "stderr:\n" + process.Stderr();
}

// The lines that GTK and GLib print when they are used wrongly.
std::vector<std::string> ToolkitWarnings(const std::string& stderr_text) {
  std::vector<std::string> warnings;
  std::istringstream lines(stderr_text);
  for (std::string line; std::getline(lines, line);) {
    for (const char* level : {"-CRITICAL **", "-WARNING **", "-ERROR **"}) {
      if (line.find(level) != std::string::npos) {
        warnings.push_back(line);
        break;
      }
    }
  }
  return warnings;
}

// Starts velmora-gui with that HOME, waits for its window, takes its
// picture, closes the window and waits for a clean end, with nothing from
// the toolkit on the standard error stream.
void StartAndClose(const std::string& home, const std::string& picture) {
  XServer x;
  ASSERT_TRUE(x.Connected());
  velmora_test::Process gui({{velmora_test::BuildPath("gui/velmora-gui")}, {{"HOME", home}}, {}, home});
  unsigned long window = 0;
  for (auto waited = 0ms; window == 0 && waited < BOUND; waited += 100ms) {
    std::this_thread::sleep_for(100ms);
    window = x.FindWindow(gui.Pid(), "TamorDDS Velmora");
  }
  ASSERT_NE(window, 0u) << "no window came up\n" << Describe(gui);
  // Let it paint before the picture.
  std::this_thread::sleep_for(500ms);
  const std::string dir = velmora_test::BuildPath("screenshots");
  ::mkdir(dir.c_str(), 0777);
  const std::string command = "import -window root '" + dir + "/" + picture + ".png'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  x.RequestClose(window);
  const auto status = gui.Wait(BOUND);
  ASSERT_TRUE(status.has_value()) << "velmora-gui did not end after its window was closed\n" << Describe(gui);
  EXPECT_EQ(*status, 0) << Describe(gui);
  EXPECT_EQ(ToolkitWarnings(gui.Stderr()), std::vector<std::string>{}) << Describe(gui);
}

TEST(Program, VelmoraGuiStartsAndEndsWritingThePerUserFile) {
  const std::vector<RuleDescription> rules = {
      MakeRule(RuleKind::Dds, "Temperature", "SensorData", 0, true, 1, false),
      MakeRule(RuleKind::RosMsg, "/chatter", "std_msgs/msg/String", 2, false, 3, true),
      MakeRule(RuleKind::RosAction, "fibonacci", "example_interfaces/action/Fibonacci", 4, true, 5, true)};
  velmora_test::TempDir home;
  ASSERT_EQ(mkdir((home.Path() + "/.tamornet").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(DataDir(home.Path()).c_str(), 0755), 0);
  const std::string file = DataDir(home.Path()) + "/bridge.yaml";
  // Another layout than the one the program writes, so that the rewrite shows.
  velmora_test::WriteFile(
      file,
      "rules:\n"
      "- {type: dds, topic: Temperature, data_type: SensorData,\n"
      "   src: {domain_id: 0, reliability: reliable}, dst: {domain_id: 1, reliability: besteffort}}\n"
      "- {type: ros2-msg, topic: /chatter, data_type: std_msgs/msg/String,\n"
      "   src: {domain_id: 2, reliability: besteffort}, dst: {domain_id: 3, reliability: reliable}}\n"
      "- {type: ros2-action, topic: fibonacci, data_type: example_interfaces/action/Fibonacci,\n"
      "   proxy_service: {domain_id: 4, reliability: reliable},\n"
      "   service: {domain_id: 5, reliability: reliable}}\n");
  StartAndClose(home.Path(), "velmora_gui_three_rules");
  EXPECT_EQ(velmora_test::ReadFile(file), RuleFileText(rules));
}

TEST(Program, VelmoraGuiFirstStartInAnEmptyHome) {
  velmora_test::TempDir home;
  StartAndClose(home.Path(), "velmora_gui_first_start");
  EXPECT_EQ(velmora_test::ReadFile(DataDir(home.Path()) + "/bridge.yaml"), "rules: []\n");
}

// A window manager holds a new window back until it has framed it; the
// toolkit's handling of that must not squeeze the window's bars.
TEST(WindowManager, VelmoraGuiStartsWithoutToolkitWarnings) {
  velmora_test::TempDir home;
  StartAndClose(home.Path(), "velmora_gui_window_manager");
}

TEST(Program, ARefusedCommandLineEndsBeforeAnythingIsLoadedOrWritten) {
  velmora_test::TempDir home;
  velmora_test::Process gui(
      {{velmora_test::BuildPath("gui/velmora-gui"), "--no-such-option"}, {{"HOME", home.Path()}}, {}, home.Path()});
  const auto status = gui.Wait(BOUND);
  ASSERT_TRUE(status.has_value()) << Describe(gui);
  EXPECT_EQ(*status, 255) << Describe(gui);
  EXPECT_NE(gui.Stderr().find("no-such-option"), std::string::npos) << Describe(gui);
  struct stat status_of_dir {};
  EXPECT_NE(stat((home.Path() + "/.tamornet").c_str(), &status_of_dir), 0);
}

using RelayTest = AppTest;

// A rule entered in the window, saved, opened again, and run by velmora:
// a sample published in domain 20 arrives in domain 21.
TEST_F(RelayTest, ARuleFileSavedByTheWindowRelaysInTheCommandLineProgram) {
  const RuleDescription rule = MakeRule(RuleKind::RosMsg, "/chatter", "std_msgs/msg/String", 20, true, 21, true);
  velmora_test::TempDir dir;
  const std::string path = dir.Path() + "/relay.yaml";
  {
    ModalScript script({RuleDialog("Create rule",
                                   [&](RuleEditDialog& dialog) {
                                     FillRuleDialog(dialog, rule);
                                     PressOk(dialog);
                                   }),
                        ChooseFile(dir.Path() + "/relay", "Save the file", "yaml files(*.yaml)|*.yaml", wxFD_SAVE)});
    ClickTool(wxID_ADD);
    ChooseMenu(wxID_SAVEAS);
  }
  {
    ModalScript script({ChooseFile(path, "Select a file", "yaml files(*.yaml)|*.yaml", wxFD_OPEN)});
    ChooseMenu(wxID_OPEN);
  }
  ASSERT_EQ(app.rule_list.size(), 1u);
  ASSERT_TRUE(SameRule(app.rule_list[0], rule)) << Show(app.rule_list[0]);

  velmora_test::Process velmora({{velmora_test::BuildPath("cli/velmora"), "-c", path}, {}, {}, ""});
  ASSERT_TRUE(velmora.WaitForOutput("is running", BOUND)) << Describe(velmora);
  const std::string peer = velmora_test::BuildPath("tests/peers/cyclone-peer");
  velmora_test::Process sub(
      {{peer, "sub", "--domain", "21", "--topic", "rt/chatter", "--type", "string", "--count", "5", "--timeout", "30"},
       {},
       {},
       ""});
  ASSERT_TRUE(sub.WaitForOutput("ready", BOUND)) << Describe(sub);
  velmora_test::Process pub({{peer, "pub", "--domain", "20", "--topic", "rt/chatter", "--type", "string", "--count",
                              "5", "--wait-readers", "1", "--settle-ms", "1500", "--timeout", "30"},
                             {},
                             {},
                             ""});
  EXPECT_EQ(pub.Wait(BOUND), 0) << Describe(pub);
  EXPECT_EQ(sub.Wait(BOUND), 0) << Describe(sub);
  EXPECT_NE(sub.Stdout().find("done valid=5"), std::string::npos) << Describe(sub);
  velmora.Signal(SIGINT);
  EXPECT_EQ(velmora.Wait(BOUND), 0) << Describe(velmora);
}

}  // namespace
}  // namespace gui_test
