// What only shows on a desktop: keys typed into the question boxes, the
// boxes closed with Alt+F4, a real right click on the list.  These suites
// run with a window manager (--window-manager; ctest: gui_window_manager).
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <cstdlib>
#include <iostream>
#include <optional>

#include "gui_test_support.h"
#include "modal_script.h"
#include "process.h"
#include "x_server.h"

namespace gui_test {
namespace {

// The answers that are not Yes, given as a person gives them.
struct NotYes {
  const char* name;
  const char* keys;  // xdotool's names
};
const std::vector<NotYes> NOT_YES = {{"Escape", "Escape"}, {"the box closed with Alt+F4", "alt+F4"}};

using WindowManagerTest = AppTest;

TEST_F(WindowManagerTest, OnlyYesRemovesRules) {
  for (const auto& answer : NOT_YES) {
    SCOPED_TRACE(answer.name);
    SetUp();
    for (const char* topic : {"a", "b", "c"}) {
      app.CreateRule(Dds(topic, 0, 1));
    }
    const auto ids = StoredIds();
    wxDataViewItemArray items;
    Model().GetChildren(wxDataViewItem(), items);
    SelectRows({items[0], items[2]});
    {
      const std::string picture = answer.keys == std::string("Escape") ? "remove_question" : "";
      ModalScript script({TypeIntoMessage("Are you sure remove 2 rule items?", answer.keys, picture)});
      ClickTool(wxID_REMOVE);
    }
    EXPECT_EQ(StoredIds(), ids);
    EXPECT_EQ(Rows().size(), ids.size());
  }
}

// Closing the window while the bridges run asks; the keys come from the
// parent test.
const ScenarioRegistration close_question_not_yes("CloseQuestionNotYes", [](VelmoraGuiApp& app) {
  const std::string keys = std::getenv("VELMORA_GUI_KEYS");
  app.CreateRule(Dds("a", 0, 1));
  ClickButton(StartButton());
  ASSERT_NE(app.manager, nullptr);
  {
    const std::string picture = keys == "Escape" ? "close_question" : "";
    ModalScript script({TypeIntoMessage("Are you sure close the window?", keys, picture)});
    Frame().Close(false);
  }
  Settle();
  // The window is still there (a closed window goes from the list of
  // windows) and the bridges still run.
  ASSERT_NE(wxTopLevelWindows.Find(app.main_window), nullptr) << "the window was closed";
  EXPECT_TRUE(Frame().IsShown());
  EXPECT_NE(app.manager, nullptr);
  EXPECT_EQ(app.bridges.size(), 1u);
  {
    ModalScript script({AnswerMessage("Are you sure close the window?", wxYES_NO | wxCENTRE, wxID_YES)});
    Frame().Close(false);
  }
  EXPECT_EQ(RunUntilProgramEnds(app), 0);
});

TEST(WindowManager, OnlyYesClosesTheWindowWhileRunning) {
  for (const auto& answer : NOT_YES) {
    SCOPED_TRACE(answer.name);
    velmora_test::TempDir home;
    RunScenario("CloseQuestionNotYes", home.Path(), {{"VELMORA_GUI_KEYS", answer.keys}});
  }
}

// A real right click on a row: the menu opens with its corner at the
// pointer, over the row that was clicked.
TEST_F(WindowManagerTest, TheContextMenuOpensAtThePointer) {
  for (const char* topic : {"a", "b", "c"}) {
    app.CreateRule(Dds(topic, 0, 1));
  }
  Frame().Raise();
  Settle();
  wxDataViewItemArray items;
  Model().GetChildren(wxDataViewItem(), items);
  const wxRect row = DataView().GetItemRect(items[1]);
  const wxPoint click = DataView().ClientToScreen(wxPoint(row.x + row.width / 3, row.y + row.height / 2));

  XServer x;
  ASSERT_TRUE(x.Connected());
  std::optional<XServer::Rect> menu;
  XServer::Point pointer{};
  wxMenu& context_menu = FrameInternals::ContextMenuOf(Frame());
  // The menu runs a loop of its own, which the toolkit's timers reach: note
  // where the menu is, then close it as a person does.
  wxTimer look;
  look.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (!context_menu.m_popupShown) {
      return;
    }
    look.Stop();
    menu = x.TopmostPopup();
    pointer = x.Pointer();
    SaveScreen("context_menu");
    EXPECT_EQ(std::system("xdotool key Escape"), 0);
  });
  look.Start(50);
  ModalScript nothing({});
  const std::string command =
      "xdotool mousemove " + std::to_string(click.x) + " " + std::to_string(click.y) + " click 3";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  for (int i = 0; i < 200 && look.IsRunning(); ++i) {
    Settle();
  }
  look.Stop();
  ASSERT_TRUE(menu.has_value()) << "no menu came up";
  EXPECT_EQ(pointer.x, click.x);
  EXPECT_EQ(pointer.y, click.y);
  EXPECT_EQ(context_menu.GetClientData(), items[1].GetID()) << "the menu is not for the row under the pointer";
  // GTK puts the menu's corner a few pixels off the pointer itself.
  EXPECT_NEAR(menu->x, pointer.x, 8) << "menu at " << menu->x << "," << menu->y;
  EXPECT_NEAR(menu->y, pointer.y, 8) << "menu at " << menu->x << "," << menu->y;
  std::cout << "pointer at " << pointer.x << "," << pointer.y << ", menu at " << menu->x << "," << menu->y << "\n";
}

}  // namespace
}  // namespace gui_test
