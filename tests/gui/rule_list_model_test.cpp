// The rule list model on its own (cell texts, the tree it presents, item
// identity, notifications) and as the main window's data view shows it.
#include <wx/dataview.h>

#include "gui_test_support.h"

namespace gui_test {
namespace {

// The model is reference-counted; wxObjectDataPtr adopts the single reference the new object
// starts with and drops it when the fixture goes, so the model lives without any view attached.
struct StandaloneModel {
  StandaloneModel() : model(new RuleListViewModel) {}
  wxObjectDataPtr<RuleListViewModel> model;

  // Rows are asked of the invisible root, a default-constructed wxDataViewItem, and come back in
  // the order the model keeps them.
  std::vector<wxDataViewItem> Items() const {
    wxDataViewItemArray items;
    model->GetChildren(wxDataViewItem(), items);
    return {items.begin(), items.end()};
  }
  // Reads columns 0 to 4 (kind, topic, data type, source, destination) as UTF-8; a column the
  // model leaves unset reads as an empty string.
  std::vector<std::string> Texts(const wxDataViewItem& item) const {
    std::vector<std::string> texts;
    for (unsigned int col = 0; col < 5; ++col) {
      wxVariant value;
      model->GetValue(value, item, col);
      texts.push_back(value.GetString().utf8_string());
    }
    return texts;
  }
};

struct CellCase {
  RuleDescription rule;
  std::vector<std::string> texts;
};

// Each rule becomes one row whose last two cells join domain id and reliability with a slash, e.g.
// 7 and not reliable give "7/besteffort"; the int limits print in full, and a name that is not
// valid UTF-8 is shown as an empty cell.
TEST(RuleListModel, CellTexts) {
  RuleDescription odd_kind = MakeRule(RuleKind::Dds, "t", "T", 1, true, 2, false);
  // Forces a kind outside the four known ones, so the kind cell must come out empty while the
  // other cells still show.
  odd_kind.kind = static_cast<RuleKind>(7);
  const std::vector<CellCase> cases = {
      {MakeRule(RuleKind::Dds, "Temperature", "SensorData", 7, false, 0, true),
       {"dds", "Temperature", "SensorData", "7/besteffort", "0/reliable"}},
      {MakeRule(RuleKind::RosMsg, "/chatter", "std_msgs/msg/String", 0, true, 232, true),
       {"ros2-msg", "/chatter", "std_msgs/msg/String", "0/reliable", "232/reliable"}},
      {MakeRule(RuleKind::RosService, "add_two_ints", "example_interfaces/srv/AddTwoInts", 1, true, 2, false),
       {"ros2-service", "add_two_ints", "example_interfaces/srv/AddTwoInts", "1/reliable", "2/besteffort"}},
      {MakeRule(RuleKind::RosAction, "fibonacci", "pkg/action/Fibonacci", -1, false, 233, false),
       {"ros2-action", "fibonacci", "pkg/action/Fibonacci", "-1/besteffort", "233/besteffort"}},
      {MakeRule(RuleKind::Dds, "Temp\xc3\xa9rature", "\xe6\xb8\xa9\xe5\xba\xa6", -2147483647 - 1, true, 2147483647,
                false),
       {"dds", "Temp\xc3\xa9rature", "\xe6\xb8\xa9\xe5\xba\xa6", "-2147483648/reliable", "2147483647/besteffort"}},
      {MakeRule(RuleKind::Dds, "bad\xff\xfe", "fine", 0, true, 1, true),
       {"dds", "", "fine", "0/reliable", "1/reliable"}},
      {MakeRule(RuleKind::Dds, "fine", "\xc3(", 0, true, 1, true), {"dds", "fine", "", "0/reliable", "1/reliable"}},
      {MakeRule(RuleKind::Dds, "", "", 0, true, 1, true), {"dds", "", "", "0/reliable", "1/reliable"}},
      // Never made by the reader or the dialog; shown empty rather than read past the table.
      {odd_kind, {"", "t", "T", "1/reliable", "2/besteffort"}},
  };
  StandaloneModel m;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Ids run 1 to n in case order, so items[i] lines up with cases[i].
    m.model->AddItem(RuleWithId(i + 1, cases[i].rule));
  }
  const auto items = m.Items();
  ASSERT_EQ(items.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(Show(cases[i].rule));
    EXPECT_EQ(m.Texts(items[i]), cases[i].texts);
    wxVariant value;
    m.model->GetValue(value, items[i], 0);
    // Every cell holds a string variant, the numeric domain columns included.
    EXPECT_EQ(value.GetType(), "string");
  }
}

// For the root item and for column 5 or beyond, GetValue must not touch the variant, so each call
// starts from a sentinel text and checks it is still there.
TEST(RuleListModel, RootAndColumnsPastTheFifthLeaveTheValueAlone) {
  StandaloneModel m;
  m.model->AddItem(RuleWithId(1, Dds("a", 0, 1)));
  const auto row = m.Items().at(0);
  for (const auto& [item, col] : std::vector<std::pair<wxDataViewItem, unsigned int>>{
           {wxDataViewItem(), 0}, {wxDataViewItem(), 3}, {row, 5}, {row, 100}}) {
    wxVariant value(wxString("untouched"));
    m.model->GetValue(value, item, col);
    EXPECT_EQ(value.GetString(), "untouched") << "column " << col;
  }
  // Cells are never edited in place.
  EXPECT_FALSE(m.model->SetValue(wxVariant(wxString("x")), row, 1));
  // The refused SetValue left the topic cell as it was.
  EXPECT_EQ(m.Texts(row)[1], "a");
}

// The model is a tree one level deep: only the root is a container, rows report no parent, and it
// neither claims to be a list model nor offers a default sort.
TEST(RuleListModel, AFlatListUnderTheRoot) {
  StandaloneModel m;
  m.model->AddItems({RuleWithId(5, Dds("a", 0, 1)), RuleWithId(6, Dds("b", 0, 1))});
  const auto rows = m.Items();
  ASSERT_EQ(rows.size(), 2u);

  EXPECT_TRUE(m.model->IsContainer(wxDataViewItem()));
  EXPECT_FALSE(m.model->IsContainer(rows[0]));
  EXPECT_FALSE(m.model->GetParent(rows[1]).IsOk());
  EXPECT_FALSE(m.model->IsListModel());
  EXPECT_FALSE(m.model->HasDefaultCompare());

  wxDataViewItemArray below_row;
  EXPECT_EQ(m.model->GetChildren(rows[0], below_row), 0u);
  EXPECT_TRUE(below_row.empty());
  // Children are appended to what the array already holds.
  wxDataViewItemArray children;
  // A placeholder sits in the array first; GetChildren returns the full count, 3, with the two
  // rows following at indexes 1 and 2.
  children.push_back(wxDataViewItem(reinterpret_cast<void*>(0x10)));
  EXPECT_EQ(m.model->GetChildren(wxDataViewItem(), children), 3u);
  EXPECT_EQ(children[1], rows[0]);
  EXPECT_EQ(children[2], rows[1]);

  // GetItemUuid gives the rule's id, 6 here; the root yields 0, and GetItem on the root gives a
  // default rule with id 0 and empty names.
  EXPECT_EQ(m.model->GetItemUuid(rows[1]), 6u);
  EXPECT_EQ(m.model->GetItemUuid(wxDataViewItem()), 0u);
  const RuleWithId root = m.model->GetItem(wxDataViewItem());
  EXPECT_EQ(root.id, 0u);
  EXPECT_TRUE(SameRule(root, MakeRule(RuleKind::Dds, "", "", 0, false, 0, false))) << Show(root);
  EXPECT_TRUE(SameRule(m.model->GetItem(rows[0]), Dds("a", 0, 1)));
}

// Items stay bound to their rules: removing id 2, adding id 9 and changing id 3 leave the other
// rows' items unchanged, and the new row comes last.
TEST(RuleListModel, RowsKeepTheirItemsWhileOthersComeAndGo) {
  StandaloneModel m;
  m.model->AddItems({RuleWithId(1, Dds("a", 0, 1)), RuleWithId(2, Dds("b", 0, 1)), RuleWithId(3, Dds("c", 0, 1)),
                     RuleWithId(4, Dds("d", 0, 1))});
  const auto before = m.Items();
  m.model->RemoveItems({2});
  m.model->AddItem(RuleWithId(9, Dds("e", 0, 1)));
  m.model->SetItem(RuleWithId(3, Dds("c-changed", 4, 5)));
  const auto after = m.Items();
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1], before[2]);
  EXPECT_EQ(after[2], before[3]);
  EXPECT_EQ(m.Texts(after[1])[1], "c-changed");
  EXPECT_EQ(m.model->GetItemUuid(after[3]), 9u);
}

// act runs on a model already holding ids 1, 2 and 3; lines are the expected notifications in
// order, and remaining the ids left in row order.
struct BatchCase {
  const char* name;
  std::function<void(RuleListViewModel&)> act;
  std::vector<std::string> lines;
  std::vector<unsigned long> remaining;
};

// Each batch call sends exactly one notification with its count, even a count of zero; SetItem
// with an unknown id sends nothing at all.
TEST(RuleListModel, OneNotificationPerBatch) {
  const std::vector<BatchCase> cases = {
      {"add three",
       [](auto& m) {
         m.AddItems({RuleWithId(7, Dds("x", 0, 1)), RuleWithId(8, Dds("y", 0, 1)), RuleWithId(9, Dds("z", 0, 1))});
       },
       {"ItemsAdded 3"},
       {1, 2, 3, 7, 8, 9}},
      {"add none", [](auto& m) { m.AddItems({}); }, {"ItemsAdded 0"}, {1, 2, 3}},
      {"add one", [](auto& m) { m.AddItem(RuleWithId(7, Dds("x", 0, 1))); }, {"ItemAdded"}, {1, 2, 3, 7}},
      {"remove unknown ids",
       [](auto& m) {
         // Ids that match no row leave the rows alone but still send a notification, with count 0.
         m.RemoveItems({40, 41});
       },
       {"ItemsDeleted 0"},
       {1, 2, 3}},
      {"remove none", [](auto& m) { m.RemoveItems({}); }, {"ItemsDeleted 0"}, {1, 2, 3}},
      {"remove an id twice",
       [](auto& m) {
         // A repeated id removes its row once, so the count is 2, not 3.
         m.RemoveItems({2, 2, 3});
       },
       {"ItemsDeleted 2"},
       {1}},
      {"remove one", [](auto& m) { m.RemoveItem(1); }, {"ItemsDeleted 1"}, {2, 3}},
      {"update a row", [](auto& m) { m.SetItem(RuleWithId(2, Dds("new", 5, 6))); }, {"ItemChanged"}, {1, 2, 3}},
      {"update an unknown id", [](auto& m) { m.SetItem(RuleWithId(99, Dds("new", 5, 6))); }, {}, {1, 2, 3}},
      {"clear", [](auto& m) { m.Clear(); }, {"Cleared"}, {}},
      {"clear when empty",
       [](auto& m) {
         m.Clear();
         // A second Clear on an already empty model still notifies.
         m.Clear();
       },
       {"Cleared", "Cleared"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StandaloneModel m;
    m.model->AddItems({RuleWithId(1, Dds("a", 0, 1)), RuleWithId(2, Dds("b", 0, 1)), RuleWithId(3, Dds("c", 0, 1))});
    // The log is attached after the setup rows, so it records only what act sends.
    NotificationLog log(*m.model);
    c.act(*m.model);
    EXPECT_EQ(log.Get().lines, c.lines);
    std::vector<unsigned long> remaining;
    for (const auto& item : m.Items()) {
      remaining.push_back(m.model->GetItemUuid(item));
    }
    EXPECT_EQ(remaining, c.remaining);
  }
}

TEST(RuleListModel, NotificationsNameTheRowsInTheirOrder) {
  StandaloneModel m;
  NotificationLog log(*m.model);
  m.model->AddItems({RuleWithId(1, Dds("a", 0, 1)), RuleWithId(2, Dds("b", 0, 1)), RuleWithId(3, Dds("c", 0, 1))});
  const auto rows = m.Items();
  EXPECT_EQ(log.Get().added, rows);

  // Removed rows are named in the order of the ids that found them.
  m.model->RemoveItems({3, 1});
  // Deleted rows follow the id order given, 3 then 1, not the order of the rows.
  EXPECT_EQ(log.Get().deleted, (std::vector<wxDataViewItem>{rows[2], rows[0]}));
  m.model->SetItem(RuleWithId(2, Dds("b2", 0, 1)));
  // Updating id 2 names only the middle row as changed.
  EXPECT_EQ(log.Get().changed, std::vector<wxDataViewItem>{rows[1]});
}

using ModelInWindowTest = AppTest;

// Rules created through the app reach the window's data view: every row has a non-empty rectangle
// on screen, and the second row's cells show the service rule.
TEST_F(ModelInWindowTest, TheDataViewShowsTheRowsOfTheStore) {
  app.CreateRule(Dds("shown", 3, 4));
  app.CreateRule(MakeRule(RuleKind::RosService, "svc", "pkg/srv/S", 5, false, 6, true));
  Settle();
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  wxDataViewItemArray items;
  Model().GetChildren(wxDataViewItem(), items);
  for (const auto& item : items) {
    // A row the control knows has a place on screen.
    EXPECT_FALSE(DataView().GetItemRect(item).IsEmpty());
  }
  EXPECT_EQ(CellTexts(items[1]),
            (std::vector<std::string>{"ros2-service", "svc", "pkg/srv/S", "5/besteffort", "6/reliable"}));
  // An empty rule list set on the main window leaves the view with no rows.
  app.main_window->SetRuleList({});
  EXPECT_TRUE(Rows().empty());
}

}  // namespace
}  // namespace gui_test
