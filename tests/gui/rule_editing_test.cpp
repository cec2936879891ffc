// Adding, editing and removing rules from the main window, the way a person
// does it: tool bar, context menu, the rule dialog and the question box.
#include <optional>

#include "gui_test_support.h"
#include "modal_script.h"

namespace gui_test {
namespace {

using EditingTest = AppTest;

// Flags that every rule dialog must carry; they are checked as a subset of its style flags, so
// other flags may be set too.
const long RULE_DIALOG_STYLE = wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER;

// Two rules are stored first, so that the last row differs from the first one.
TEST_F(EditingTest, AddThenOkAppendsTheRuleAsTheLastRow) {
  app.CreateRule(Dds("a", 0, 1));
  app.CreateRule(Dds("b", 0, 1));
  // Read before the dialog opens: if last_rule_id is 2, the new rule must get 3, both in rule_list
  // and in its row.
  const unsigned long next_id = app.last_rule_id + 1;
  const RuleDescription wanted =
      MakeRule(RuleKind::RosService, "add_two_ints", "example_interfaces/srv/AddTwoInts", 4, false, 7, true);
  {
    // These checks run inside the dialog's modal loop, while the dialog is still open.
    ModalScript script({RuleDialog("Create rule", [&](RuleEditDialog& dialog) {
      EXPECT_EQ(dialog.GetParent(), &Frame());
      EXPECT_EQ(dialog.GetWindowStyleFlag() & RULE_DIALOG_STYLE, RULE_DIALOG_STYLE);
      // A new rule starts from the form's values.
      EXPECT_TRUE(SameRule(ReadRuleDialog(dialog), MakeRule(RuleKind::Dds, "", "", 0, true, 0, true)))
          << Show(ReadRuleDialog(dialog));
      FillRuleDialog(dialog, wanted);
      PressOk(dialog);
    })});
    // The script ends right after the click, so its destructor reports the rule dialog if it was
    // never shown.
    ClickTool(wxID_ADD);
  }
  ASSERT_EQ(app.rule_list.size(), 3u);
  EXPECT_TRUE(SameRule(app.rule_list.back(), wanted)) << Show(app.rule_list.back());
  EXPECT_EQ(app.rule_list.back().id, next_id);
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows.back().id, next_id);
  EXPECT_TRUE(SameRule(rows.back(), wanted));
}

// Cancel must also leave last_rule_id alone, so an id is used up only when a rule is accepted.
TEST_F(EditingTest, AddThenCancelChangesNothing) {
  app.CreateRule(Dds("a", 0, 1));
  const unsigned long last_id = app.last_rule_id;
  {
    ModalScript script({RuleDialog("Create rule", [](RuleEditDialog& dialog) {
      FillRuleDialog(dialog, Dds("never", 5, 6));
      PressCancel(dialog);
    })});
    ClickTool(wxID_ADD);
  }
  EXPECT_EQ(app.rule_list.size(), 1u);
  EXPECT_EQ(Rows().size(), 1u);
  EXPECT_EQ(app.last_rule_id, last_id);
}

// One refused Add: the rules stored first, what is typed into the dialog, and the text that the
// warning box must show.
struct RefusalCase {
  const char* name;
  std::vector<RuleDescription> stored;
  std::optional<RuleDescription> entered;  // none: the dialog as it opens
  const char* message;
};

// A duplicate is refused whatever its reliability, and both a reverse rule and a rule with one
// domain on both sides are conflicts. When a rule is both a duplicate and a reverse, the duplicate
// message wins.
TEST_F(EditingTest, OkRefusesRulesTheListWouldNotTake) {
  const char* const SAME = "Cannot change the rule. There is already same rule";
  const char* const CONFLICT = "Cannot change the rule. There is a conflict rule.";
  // Both sides get the same reliability, and kind, topic and type are fixed, so only the domains
  // differ.
  const auto msg = [](int src, int dst, bool reliable) {
    return MakeRule(RuleKind::RosMsg, "chatter", "std_msgs/msg/String", src, reliable, dst, reliable);
  };
  // The last case relies on the form's starting values, domain 0 on both sides, which is a
  // one-domain rule and so a conflict.
  const std::vector<RefusalCase> cases = {
      {"equal rule, other reliability", {msg(0, 1, true)}, msg(0, 1, false), SAME},
      {"reverse rule", {msg(0, 1, true)}, msg(1, 0, true), CONFLICT},
      {"one domain on both sides", {msg(0, 1, true)}, Dds("loop", 5, 5), CONFLICT},
      {"duplicate and reverse at once: the duplicate is named",
       {msg(0, 1, true), msg(1, 0, true)},
       msg(0, 1, true),
       SAME},
      {"the new dialog left as it opens", {}, std::nullopt, CONFLICT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Rebuilds the fixture for each case, so that rules stored by one case never reach the next.
    SetUp();
    for (const auto& rule : c.stored) {
      app.CreateRule(RuleDescription(rule));
    }
    const auto ids = StoredIds();
    {
      ModalScript script({RuleDialog("Create rule",
                                     [&](RuleEditDialog& dialog) {
                                       if (c.entered) {
                                         FillRuleDialog(dialog, *c.entered);
                                       }
                                       // Read before OK, so that the later check compares with
                                       // what was on screen; in the last case entered is empty.
                                       const RuleDescription shown = ReadRuleDialog(dialog);
                                       PressOk(dialog);
                                       // Refused: the dialog stays open with every entry as it was.
                                       EXPECT_TRUE(dialog.IsModal());
                                       EXPECT_TRUE(SameRule(ReadRuleDialog(dialog), shown))
                                           << Show(ReadRuleDialog(dialog));
                                       // Only Cancel ends the loop after a refusal; the warning
                                       // box has already been answered by the second step during
                                       // PressOk.
                                       PressCancel(dialog);
                                     }),
                          AnswerMessage(c.message, wxOK | wxCENTRE, wxID_OK)});
      ClickTool(wxID_ADD);
    }
    // A refused Add stores nothing and changes no id.
    EXPECT_EQ(StoredIds(), ids);
  }
}

// The items are fetched before the edit, so items[1] still names the middle row afterwards.
TEST_F(EditingTest, EditFromTheContextMenuChangesTheClickedRowAndKeepsItsId) {
  for (const char* topic : {"a", "b", "c"}) {
    app.CreateRule(Dds(topic, 0, 1));
  }
  const auto ids = StoredIds();
  wxDataViewItemArray items;
  Model().GetChildren(wxDataViewItem(), items);
  const RuleDescription changed = MakeRule(RuleKind::RosAction, "fibonacci", "pkg/action/Fibonacci", 3, false, 2, true);
  {
    ModalScript script({RuleDialog("Edit rule", [&](RuleEditDialog& dialog) {
      EXPECT_EQ(dialog.GetWindowStyleFlag() & RULE_DIALOG_STYLE, RULE_DIALOG_STYLE);
      // The dialog shows the row that was clicked.
      EXPECT_TRUE(SameRule(ReadRuleDialog(dialog), Dds("b", 0, 1))) << Show(ReadRuleDialog(dialog));
      FillRuleDialog(dialog, changed);
      PressOk(dialog);
    })});
    // The row that is right-clicked picks the rule to edit.
    ASSERT_TRUE(ChooseInContextMenu(items[1], wxID_EDIT));
  }
  EXPECT_EQ(StoredIds(), ids);
  EXPECT_TRUE(SameRule(app.rule_list[1], changed)) << Show(app.rule_list[1]);
  EXPECT_EQ(app.rule_list[0].topic, "a");
  EXPECT_EQ(app.rule_list[2].topic, "c");
  // The row was changed in place.
  EXPECT_EQ(CellTexts(items[1]), (std::vector<std::string>{"ros2-action", "fibonacci", "pkg/action/Fibonacci",
                                                           "3/besteffort", "2/reliable"}));
}

// A rule confirmed unchanged must not be refused as a duplicate of itself; the dialog must close
// on the first OK.
TEST_F(EditingTest, EditConfirmedUnchangedIsAccepted) {
  app.CreateRule(MakeRule(RuleKind::RosMsg, "chatter", "std_msgs/msg/String", 0, true, 1, false));
  app.CreateRule(MakeRule(RuleKind::RosMsg, "other", "std_msgs/msg/String", 1, true, 0, false));
  const auto before = app.rule_list;
  wxDataViewItemArray items;
  Model().GetChildren(wxDataViewItem(), items);
  // Records the model's notifications from here on, so that only the edit's notifications are
  // seen.
  NotificationLog log(Model());
  {
    ModalScript script({RuleDialog("Edit rule", [](RuleEditDialog& dialog) {
      PressOk(dialog);
      EXPECT_FALSE(dialog.IsModal());
    })});
    ASSERT_TRUE(ChooseInContextMenu(items[0], wxID_EDIT));
  }
  // Both ids stay, in their order.
  EXPECT_EQ(StoredIds(), (std::vector<unsigned long>{before[0].id, before[1].id}));
  EXPECT_TRUE(SameRule(app.rule_list[0], before[0]));
  // The store still took the update and refreshed the row.
  EXPECT_EQ(log.Get().lines, std::vector<std::string>{"ItemChanged"});
}

TEST_F(EditingTest, RemoveAsksForTheSelectedRows) {
  for (const char* topic : {"a", "b", "c", "d"}) {
    app.CreateRule(Dds(topic, 0, 1));
  }
  const auto ids = StoredIds();
  wxDataViewItemArray items;
  Model().GetChildren(wxDataViewItem(), items);
  // Style bits that the removal question must carry.
  const long QUESTION = wxYES_NO | wxICON_WARNING | wxCENTRE;

  // Nothing selected: no question, no change.
  SelectRows({});
  {
    // An empty script: any dialog at all fails the test.
    ModalScript nothing({});
    ClickTool(wxID_REMOVE);
  }
  EXPECT_EQ(StoredIds(), ids);

  // Three of the four rows; the number in the question follows the size of the selection.
  SelectRows({items[0], items[2], items[3]});
  {
    // No keeps every rule.
    ModalScript script({AnswerMessage("Are you sure remove 3 rule items?", QUESTION, wxID_NO)});
    ClickTool(wxID_REMOVE);
  }
  EXPECT_EQ(StoredIds(), ids);

  {
    ModalScript script({AnswerMessage("Are you sure remove 3 rule items?", QUESTION, wxID_YES)});
    ClickTool(wxID_REMOVE);
  }
  // Yes removes items 0, 2 and 3, leaving only the second stored rule.
  EXPECT_EQ(StoredIds(), std::vector<unsigned long>{ids[1]});
  EXPECT_EQ(Rows().size(), 1u);
}

TEST_F(EditingTest, RemoveFromTheContextMenuTakesTheSelection) {
  for (const char* topic : {"a", "b", "c"}) {
    app.CreateRule(Dds(topic, 0, 1));
  }
  const auto ids = StoredIds();
  wxDataViewItemArray items;
  Model().GetChildren(wxDataViewItem(), items);
  // Two rows selected; the click below lands on one of them, yet both are removed.
  SelectRows({items[0], items[1]});
  {
    ModalScript script(
        {AnswerMessage("Are you sure remove 2 rule items?", wxYES_NO | wxICON_WARNING | wxCENTRE, wxID_YES)});
    ASSERT_TRUE(ChooseInContextMenu(items[1], wxID_REMOVE));
  }
  EXPECT_EQ(StoredIds(), std::vector<unsigned long>{ids[2]});

  // One row asks with the same words.
  SelectRows({items[2]});
  {
    ModalScript script(
        {AnswerMessage("Are you sure remove 1 rule items?", wxYES_NO | wxICON_WARNING | wxCENTRE, wxID_YES)});
    ClickTool(wxID_REMOVE);
  }
  EXPECT_TRUE(app.rule_list.empty());
}

// Start sets app.manager. While it is set, every editing and file command must do nothing and show
// nothing.
TEST_F(EditingTest, WhileRunningNoCommandShowsAnythingOrChangesTheList) {
  app.CreateRule(Dds("a", 0, 1));
  app.CreateRule(Dds("b", 2, 3));
  ClickButton(StartButton());
  ASSERT_NE(app.manager, nullptr);
  const auto ids = StoredIds();
  wxDataViewItemArray items;
  Model().GetChildren(wxDataViewItem(), items);
  SelectRows({items[0]});
  {
    // Any dialog opened in this block fails the test.
    ModalScript nothing({});
    ClickTool(wxID_ADD);
    ClickTool(wxID_REMOVE);
    EXPECT_FALSE(ChooseInContextMenu(items[0], wxID_EDIT));
    // Even a command that reaches the window some other way is ignored.
    for (const int id :
         std::vector<int>{wxID_EDIT, wxID_ADD, wxID_REMOVE, wxID_OPEN, wxID_SAVE, wxID_SAVEAS, ID_IMPORT}) {
      // Sends each command straight to the frame's handlers, bypassing the tool bar and menu
      // items.
      wxCommandEvent command(wxEVT_MENU, id);
      Frame().ProcessWindowEvent(command);
    }
    // The file commands are then tried through the menu as well.
    for (const int id : std::vector<int>{wxID_OPEN, wxID_SAVE, wxID_SAVEAS, ID_IMPORT}) {
      ChooseMenu(id);
    }
  }
  EXPECT_EQ(StoredIds(), ids);
  // No file was opened or saved, so there is still no current file.
  EXPECT_TRUE(app.current_file_path.empty());
  // The run is still going afterwards.
  EXPECT_NE(app.manager, nullptr);
}

}  // namespace
}  // namespace gui_test
