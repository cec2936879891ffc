// The main window's run state, its list, its context menu and About, and
// starting and stopping the bridges from its buttons.
#include <wx/image.h>
#include <wx/menu.h>

#include <cstdlib>
#include <sstream>

#include "gui_test_support.h"
#include "modal_script.h"
#include "process.h"

namespace gui_test {
namespace {

struct Controls {
  bool tool_bar, menu_bar, data_view, start, stop;
  bool operator==(const Controls& o) const {
    return tool_bar == o.tool_bar && menu_bar == o.menu_bar && data_view == o.data_view && start == o.start &&
           stop == o.stop;
  }
};

std::ostream& operator<<(std::ostream& out, const Controls& c) {
  return out << "{tools " << c.tool_bar << ", menus " << c.menu_bar << ", list " << c.data_view << ", start " << c.start
             << ", stop " << c.stop << "}";
}

Controls ControlsOf(MainFrame& frame) {
  auto* start = wxWindow::FindWindowById(1001, &frame);
  auto* stop = wxWindow::FindWindowById(1002, &frame);
  auto* list = wxWindow::FindWindowById(1000, &frame);
  wxToolBar* tools = nullptr;
  for (wxWindow* child : frame.GetChildren()) {
    if (auto* found = dynamic_cast<wxToolBar*>(child)) {
      tools = found;
    }
  }
  return {tools->IsEnabled(), frame.GetMenuBar()->IsEnabled(), list->IsEnabled(), start->IsEnabled(),
          stop->IsEnabled()};
}

const Controls STOPPED{true, true, true, true, false};
const Controls RUNNING{false, false, false, false, true};

TEST(MainWindow, ANewWindowIsStopped) {
  auto* frame = new MainFrame();
  EXPECT_EQ(ControlsOf(*frame), STOPPED);
  EXPECT_EQ(FrameInternals::StatusOf(*frame), Stopped);
  EXPECT_EQ(frame->GetTitle(), "TamorDDS Velmora");
  EXPECT_TRUE(frame->HasFlag(wxTAB_TRAVERSAL));
  EXPECT_TRUE(frame->HasFlag(wxRESIZE_BORDER));
  EXPECT_EQ(frame->GetSize(), wxSize(611, 320));
  // The context menu offers Edit above Remove.
  const wxMenu& menu = FrameInternals::ContextMenuOf(*frame);
  ASSERT_EQ(menu.GetMenuItemCount(), 2u);
  EXPECT_EQ(menu.FindItemByPosition(0)->GetId(), wxID_EDIT);
  EXPECT_EQ(menu.FindItemByPosition(0)->GetItemLabel(), "&Edit");
  EXPECT_EQ(menu.FindItemByPosition(1)->GetId(), wxID_REMOVE);
  EXPECT_EQ(menu.FindItemByPosition(1)->GetItemLabel(), "&Remove");
  frame->Destroy();
}

TEST_F(AppTest, UpdateUiSetsTheControlsForTheRunState) {
  MainFrame& frame = Frame();
  frame.UpdateUi(Running);
  EXPECT_EQ(ControlsOf(frame), RUNNING);
  EXPECT_EQ(FrameInternals::StatusOf(frame), Running);
  // An unknown state is kept but changes no control.
  frame.UpdateUi(static_cast<Status>(7));
  EXPECT_EQ(FrameInternals::StatusOf(frame), static_cast<Status>(7));
  EXPECT_EQ(ControlsOf(frame), RUNNING);
  frame.UpdateUi(Stopped);
  EXPECT_EQ(ControlsOf(frame), STOPPED);
  frame.UpdateUi(static_cast<Status>(7));
  EXPECT_EQ(ControlsOf(frame), STOPPED);
  // ... and counts as not running: the commands work.
  {
    ModalScript script({RuleDialog("Create rule", [](RuleEditDialog& dialog) { PressCancel(dialog); })});
    ClickTool(wxID_ADD);
  }
  frame.UpdateUi(Stopped);
}

TEST_F(AppTest, StartWithAnEmptyListRunsAManagerWithoutBridges) {
  ClickButton(StartButton());
  EXPECT_NE(app.manager, nullptr);
  EXPECT_TRUE(app.bridges.empty());
  EXPECT_EQ(ControlsOf(Frame()), RUNNING);
  ClickButton(StopButton());
  EXPECT_EQ(app.manager, nullptr);
  EXPECT_EQ(ControlsOf(Frame()), STOPPED);
}

TEST_F(AppTest, StartMakesOneBridgePerRuleAndASecondStartDoesNothing) {
  app.CreateRule(Dds("a", 0, 1));
  app.CreateRule(MakeRule(RuleKind::RosMsg, "b", "pkg/msg/B", 2, false, 3, true));
  ClickButton(StartButton());
  ASSERT_NE(app.manager, nullptr);
  EXPECT_EQ(app.bridges.size(), 2u);
  for (const auto& bridge : app.bridges) {
    EXPECT_NE(bridge, nullptr);
  }
  const auto manager = app.manager.get();
  const auto first_bridge = app.bridges[0].get();
  app.RunVelmora();
  EXPECT_EQ(app.manager.get(), manager);
  EXPECT_EQ(app.bridges[0].get(), first_bridge);
  app.StopVelmora();
  EXPECT_EQ(app.manager, nullptr);
  EXPECT_TRUE(app.bridges.empty());
  // Stopping what is stopped only shows the stopped state again.
  app.StopVelmora();
  EXPECT_EQ(ControlsOf(Frame()), STOPPED);
}

// Domain 233 lies beyond the ports DDS can give a domain, so no bridge can
// join it.  The log names the rule, after the layer's reason.
TEST_F(AppTest, StartIsAllOrNothing) {
  app.CreateRule(Dds("a", 0, 1));
  app.CreateRule(Dds("b", 2, 233));
  app.CreateRule(Dds("c", 3, 4));
  std::vector<std::string> logged;
  {
    velmora_test::CapturedStderr captured;
    ModalScript script({AnswerMessage("Failed to initialize Velmora; cannot create a bridge instance",
                                      wxOK | wxICON_WARNING | wxCENTRE, wxID_OK)});
    ClickButton(StartButton());
    std::istringstream lines(captured.Text());
    // The logger's lines ("YYYY-MM-DD HH:MM:SS.mmm LEVEL text") without the
    // timestamp; GTK may write lines of its own.
    for (std::string line; std::getline(lines, line);)
      if (line.size() > 24 && line[4] == '-' && line[13] == ':' && line[19] == '.') logged.push_back(line.substr(24));
  }
  EXPECT_EQ(logged, (std::vector<std::string>{
                        "ERROR Cannot join DDS domain 233: domain ids above 232 are not supported",
                        "ERROR Rule 2 of 3 has no bridge: dds, topic 'b', type 'T', src domain 2 -> dst domain 233"}));
  EXPECT_EQ(app.manager, nullptr);
  EXPECT_TRUE(app.bridges.empty());
  EXPECT_EQ(ControlsOf(Frame()), STOPPED);
  EXPECT_EQ(FrameInternals::StatusOf(Frame()), Stopped);

  // Start can be clicked again once the rule is mended.
  app.RemoveRules({app.rule_list[1].id});
  ClickButton(StartButton());
  EXPECT_EQ(app.bridges.size(), 2u);
  EXPECT_EQ(ControlsOf(Frame()), RUNNING);
}

TEST_F(AppTest, ContextMenuOnlyOnARowWhileStopped) {
  app.CreateRule(Dds("a", 0, 1));
  wxDataViewItemArray items;
  Model().GetChildren(wxDataViewItem(), items);
  {
    // Below the last row: no menu.
    ModalScript nothing({});
    EXPECT_FALSE(ChooseInContextMenu(wxDataViewItem(), wxID_EDIT));
  }
  ClickButton(StartButton());
  {
    ModalScript nothing({});
    EXPECT_FALSE(ChooseInContextMenu(items[0], wxID_EDIT));
  }
  ClickButton(StopButton());
  // On a row it opens and remembers the row.
  ModalScript script({RuleDialog("Edit rule", [](RuleEditDialog& dialog) { PressCancel(dialog); })});
  EXPECT_TRUE(ChooseInContextMenu(items[0], wxID_EDIT));
  EXPECT_EQ(FrameInternals::ContextMenuOf(Frame()).GetClientData(), items[0].GetID());
}

TEST_F(AppTest, AboutOpensTheAboutDialog) {
  ModalScript script({{"About dialog", [](wxDialog* dialog) {
                         EXPECT_EQ(dialog->GetTitle(), "About");
                         EXPECT_EQ(dialog->GetParent(), &Frame());
                         return static_cast<int>(wxID_OK);
                       }}});
  ChooseMenu(wxID_ABOUT);
}

// The tool bar as a fresh picture of the screen shows it.
wxImage ToolBarPicture(const std::string& name) {
  const wxImage screen(wxString::FromUTF8(Screenshot(name)), wxBITMAP_TYPE_PNG);
  return screen.GetSubImage(ToolBar().GetScreenRect());
}

// How far the bar's pixels lie from its background, summed over the bar:
// the ink of its icons.  The background is taken at the bar's right end,
// where no tool is.
double Ink(const wxImage& bar) {
  const int bx = bar.GetWidth() - 3;
  const int by = bar.GetHeight() / 2;
  double ink = 0;
  for (int y = 0; y < bar.GetHeight(); ++y) {
    for (int x = 0; x < bar.GetWidth(); ++x) {
      ink += std::abs(bar.GetRed(x, y) - bar.GetRed(bx, by)) + std::abs(bar.GetGreen(x, y) - bar.GetGreen(bx, by)) +
             std::abs(bar.GetBlue(x, y) - bar.GetBlue(bx, by));
    }
  }
  return ink;
}

// While the bridges run the tools do nothing, and they look it: dimmed,
// not as when they work.
TEST_F(AppTest, LockedToolsLookDisabled) {
  const std::vector<int> tools = {wxID_OPEN, wxID_SAVE, wxID_ADD, wxID_REMOVE};
  app.CreateRule(Dds("a", 0, 1));
  const wxImage stopped = ToolBarPicture("main_window_tools_stopped");
  ClickButton(StartButton());
  for (const int id : tools) {
    EXPECT_FALSE(ToolBar().GetToolEnabled(id)) << id;
  }
  const wxImage running = ToolBarPicture("main_window_tools_locked");
  ClickButton(StopButton());
  for (const int id : tools) {
    EXPECT_TRUE(ToolBar().GetToolEnabled(id)) << id;
  }
  const wxImage again = ToolBarPicture("main_window_tools_stopped");
  ASSERT_TRUE(stopped.IsOk() && running.IsOk() && again.IsOk());
  EXPECT_GT(Ink(stopped), 0);
  EXPECT_LT(Ink(running), 0.7 * Ink(stopped)) << "the locked tools look as they do when they work";
  EXPECT_EQ(Ink(again), Ink(stopped));
}

TEST_F(AppTest, TheWindowShowsItsRules) {
  app.CreateRule(MakeRule(RuleKind::Dds, "Temperature", "SensorData", 0, true, 1, false));
  app.CreateRule(MakeRule(RuleKind::RosMsg, "/chatter", "std_msgs/msg/String", 2, true, 3, true));
  app.CreateRule(
      MakeRule(RuleKind::RosService, "add_two_ints", "example_interfaces/srv/AddTwoInts", 4, false, 5, true));
  wxDataViewItemArray items;
  Model().GetChildren(wxDataViewItem(), items);
  ASSERT_EQ(items.size(), 3u);
  DataView().Select(items[1]);
  Screenshot("main_window_three_rules");
  for (const auto& item : items) {
    EXPECT_FALSE(DataView().GetItemRect(item).IsEmpty());
  }
  ClickButton(StartButton());
  Screenshot("main_window_running");
  EXPECT_EQ(ControlsOf(Frame()), RUNNING);
}

}  // namespace
}  // namespace gui_test
