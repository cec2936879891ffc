// The rule store of the application object: ids, the three change
// operations and the duplicate and conflict checks, seen through the store
// and through the main window's rows.
#include <algorithm>

#include "gui_test_support.h"
#include "process.h"

namespace gui_test {
namespace {

using StoreTest = AppTest;

// Ids must continue from last_rule_id one by one, the second stored rule must match what was
// given, and the window's model must be rebuilt from the whole list.
TEST_F(StoreTest, CreateRuleAppendsWithTheNextIdAndRefillsTheRows) {
  // Read before the first CreateRule, so the two new rules must get before + 1 and before + 2.
  const unsigned long before = app.last_rule_id;
  app.CreateRule(Dds("first", 0, 1));
  // Attached after the first rule, so it records only the second CreateRule; "ItemsAdded 2" then
  // shows that this call re-adds both rules, not only the new one.
  NotificationLog log(Model());
  const RuleDescription second = MakeRule(RuleKind::RosService, "add", "pkg/srv/Add", 2, false, 3, true);
  // A copy is passed so that second stays intact for the comparisons below.
  app.CreateRule(RuleDescription(second));

  ASSERT_EQ(app.rule_list.size(), 2u);
  EXPECT_EQ(app.rule_list[0].id, before + 1);
  EXPECT_EQ(app.rule_list[1].id, before + 2);
  EXPECT_TRUE(SameRule(app.rule_list[1], second)) << Show(app.rule_list[1]);
  // The whole list was rebuilt: cleared, then every rule added in one batch.
  EXPECT_EQ(log.Get().lines, (std::vector<std::string>{"Cleared", "ItemsAdded 2"}));
  // Rows() reads the window's model, so this checks that the view agrees with rule_list, not only
  // the store.
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].id, before + 2);
  EXPECT_TRUE(SameRule(rows[1], second));
}

// The id a caller puts on a rule is overwritten: the stored rule gets last_rule_id, never the
// 424242 set here.
TEST_F(StoreTest, CreateRuleIgnoresTheIdOfWhatItIsGiven) {
  RuleWithId from_dialog(0, Dds("x", 0, 1));
  from_dialog.id = 424242;
  app.CreateRule(std::move(from_dialog));
  ASSERT_EQ(app.rule_list.size(), 1u);
  // last_rule_id holds the id given most recently, so after one CreateRule it equals that rule's
  // id.
  EXPECT_EQ(app.rule_list[0].id, static_cast<unsigned long>(app.last_rule_id));
  EXPECT_NE(app.rule_list[0].id, 424242u);
}

// Neither CreateRule after a removal nor OpenFile may hand out an id already used; with ids n+1 to
// n+4 and the top two removed, the next rule must get more than n+4, not n+3.
TEST_F(StoreTest, IdsAreNeverGivenTwice) {
  std::vector<unsigned long> given;
  for (int i = 0; i < 4; ++i) {
    app.CreateRule(Dds("t" + std::to_string(i), 0, 1));
    given.push_back(app.rule_list.back().id);
  }
  // The two highest ids are removed, the case in which numbering taken from the largest stored id
  // would give them out again.
  app.RemoveRules({given[2], given[3]});
  app.CreateRule(Dds("after-removal", 0, 1));
  const unsigned long after_removal = app.rule_list.back().id;
  EXPECT_GT(after_removal, given[3]);

  // Opening a file replaces the list but does not restart the numbering.
  velmora_test::TempDir dir;
  const std::string file = dir.Path() + "/rules.yaml";
  // The three remaining rules (t0, t1, after-removal) are written and read back, so OpenFile loads
  // three rules.
  ASSERT_TRUE(VelmoraGuiApp::WriteRuleListToFile(app.rule_list, wxString::FromUTF8(file)));
  app.OpenFile(wxString::FromUTF8(file));
  ASSERT_EQ(app.rule_list.size(), 3u);
  for (const auto& rule : app.rule_list) {
    // Each rule read from the file gets a fresh id above after_removal rather than the id it had
    // when written.
    EXPECT_GT(rule.id, after_removal);
  }
  // Ids given on opening are consecutive in file order.
  EXPECT_EQ(app.rule_list[0].id + 1, app.rule_list[1].id);
  EXPECT_EQ(app.rule_list[1].id + 1, app.rule_list[2].id);
}

// One row of the table in DuplicateAndConflictChecks: the rules stored first, the candidate
// checked against them and the expected answers of IsRuleDuplicated and IsRuleConflict.
struct CheckCase {
  const char* name;
  std::vector<RuleDescription> stored;
  RuleDescription candidate;
  int edits;  // index of the stored rule whose id the candidate carries, -1 for a new rule
  bool duplicated;
  bool conflicting;
};

// By the table, a duplicate is a stored rule of the same kind with equal topic, type and domains,
// whatever the reliability; a conflict is a rule whose two domains are equal, or the reverse of a
// stored rule of the same kind. Topic matching is exact, with case and spaces kept, and a
// candidate carrying a stored id is expected not to clash with that rule itself.
TEST_F(StoreTest, DuplicateAndConflictChecks) {
  // A reliable ROS message rule on chatter from domain src to domain dst.
  const auto msg = [](int src, int dst) {
    return MakeRule(RuleKind::RosMsg, "chatter", "std_msgs/msg/String", src, true, dst, true);
  };
  // Like msg(0, 1) but best effort on both sides, to show that reliability is not part of
  // equality.
  const auto msg_besteffort = MakeRule(RuleKind::RosMsg, "chatter", "std_msgs/msg/String", 0, false, 1, false);
  const auto dds_named = [](const char* topic, const char* type, int src, int dst) {
    return MakeRule(RuleKind::Dds, topic, type, src, true, dst, true);
  };
  const std::vector<CheckCase> cases = {
      {"same domain on both sides, empty list", {}, dds_named("a", "T", 3, 3), -1, false, true},
      {"same domain on both sides beside other rules", {msg(0, 1)}, dds_named("a", "T", 7, 7), -1, false, true},
      {"equal rule", {msg(0, 1)}, msg(0, 1), -1, true, false},
      {"equal but for reliability", {msg(0, 1)}, msg_besteffort, -1, true, false},
      {"reverse rule of the same kind", {msg(0, 1)}, msg(1, 0), -1, false, true},
      {"reverse rule of another kind",
       {msg(0, 1)},
       MakeRule(RuleKind::Dds, "chatter", "std_msgs/msg/String", 1, true, 0, true),
       -1,
       false,
       false},
      {"equal rule of another kind",
       {msg(0, 1)},
       MakeRule(RuleKind::RosService, "chatter", "std_msgs/msg/String", 0, true, 1, true),
       -1,
       false,
       false},
      {"topic differs in case only", {dds_named("Temp", "T", 0, 1)}, dds_named("temp", "T", 0, 1), -1, false, false},
      {"reverse with topic in other case",
       {dds_named("Temp", "T", 0, 1)},
       dds_named("temp", "T", 1, 0),
       -1,
       false,
       false},
      {"type differs", {dds_named("a", "T", 0, 1)}, dds_named("a", "U", 0, 1), -1, false, false},
      {"trailing space is not trimmed", {dds_named("a", "T", 0, 1)}, dds_named("a ", "T", 0, 1), -1, false, false},
      {"other destination", {dds_named("a", "T", 0, 1)}, dds_named("a", "T", 0, 2), -1, false, false},
      {"other source", {dds_named("a", "T", 0, 1)}, dds_named("a", "T", 2, 1), -1, false, false},
      {"a rule joined to a third domain is no reverse",
       {dds_named("a", "T", 0, 1)},
       dds_named("a", "T", 1, 2),
       -1,
       false,
       false},
      {"edited rule left unchanged", {msg(0, 1), dds_named("b", "T", 2, 3)}, msg(0, 1), 0, false, false},
      {"edited rule with only its reliability changed", {msg(0, 1)}, msg_besteffort, 0, false, false},
      {"edited rule turned around", {msg(0, 1)}, msg(1, 0), 0, false, false},
      {"edited rule made equal to another", {msg(0, 1), msg(4, 5)}, msg(4, 5), 0, true, false},
      {"edited rule made the reverse of another", {msg(0, 1), msg(4, 5)}, msg(5, 4), 0, false, true},
      {"edited rule with both domains equal", {msg(0, 1)}, msg(2, 2), 0, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs again for each case so the rules of one case do not reach the next; the fixture
    // ran it only once for the whole test.
    SetUp();
    for (const auto& rule : c.stored) {
      app.CreateRule(RuleDescription(rule));
    }
    // A new candidate carries id 0; an edit carries the id that CreateRule gave the stored rule at
    // index edits.
    const unsigned long id = c.edits < 0 ? 0 : app.rule_list[c.edits].id;
    const RuleWithId candidate(id, c.candidate);
    const auto before = app.rule_list.size();
    EXPECT_EQ(app.IsRuleDuplicated(candidate), c.duplicated);
    EXPECT_EQ(app.IsRuleConflict(candidate), c.conflicting);
    // The checks only ask: neither may add or remove a rule.
    EXPECT_EQ(app.rule_list.size(), before);
  }
}

// Replacing the middle of three rules must keep every id and the order, change only that rule's
// fields and send one ItemChanged for its existing row item.
TEST_F(StoreTest, UpdateRuleReplacesInPlaceAndRefreshesThatRowOnly) {
  for (const char* topic : {"a", "b", "c"}) {
    app.CreateRule(Dds(topic, 0, 1));
  }
  const std::vector<unsigned long> ids = StoredIds();
  wxDataViewItemArray items;
  // The row items are taken before the update so the change notice can be matched against the item
  // that was already there.
  Model().GetChildren(wxDataViewItem(), items);
  NotificationLog log(Model());

  const RuleWithId changed(ids[1], MakeRule(RuleKind::RosAction, "fib", "pkg/action/Fib", 9, false, 8, true));
  app.UpdateRule(RuleWithId(changed));

  EXPECT_EQ(StoredIds(), ids);
  EXPECT_TRUE(SameRule(app.rule_list[1], changed)) << Show(app.rule_list[1]);
  EXPECT_EQ(app.rule_list[0].topic, "a");
  EXPECT_EQ(app.rule_list[2].topic, "c");
  EXPECT_EQ(log.Get().lines, std::vector<std::string>{"ItemChanged"});
  ASSERT_EQ(log.Get().changed.size(), 1u);
  // The same item as before, so the row was refreshed rather than deleted and added again.
  EXPECT_EQ(log.Get().changed[0], items[1]);
  // Cells are kind, topic, type, then source and destination as domain/reliability, e.g.
  // 9/besteffort for domain 9 with reliable false.
  EXPECT_EQ(CellTexts(items[1]),
            (std::vector<std::string>{"ros2-action", "fib", "pkg/action/Fib", "9/besteffort", "8/reliable"}));

  // An id that is not stored changes nothing and refreshes nothing.
  log.Reset();
  // last_rule_id + 100 is above every id given, so no stored rule has it.
  app.UpdateRule(RuleWithId(app.last_rule_id + 100, Dds("ghost", 0, 1)));
  EXPECT_EQ(app.rule_list.size(), 3u);
  EXPECT_TRUE(log.Get().lines.empty());
}

TEST_F(StoreTest, RemoveRulesSkipsUnknownAndRepeatedIds) {
  for (const char* topic : {"a", "b", "c", "d"}) {
    app.CreateRule(Dds(topic, 0, 1));
  }
  const std::vector<unsigned long> ids = StoredIds();
  NotificationLog log(Model());

  // ids[1] twice and an id never given: only ids[1] and ids[3] go, in one batch of two, leaving
  // ids[0] and ids[2] in order.
  app.RemoveRules({ids[1], app.last_rule_id + 50, ids[1], ids[3]});
  EXPECT_EQ(StoredIds(), (std::vector<unsigned long>{ids[0], ids[2]}));
  EXPECT_EQ(log.Get().lines, std::vector<std::string>{"ItemsDeleted 2"});
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, ids[0]);
  EXPECT_EQ(rows[1].id, ids[2]);

  // An empty removal removes nothing and still tells the window.
  log.Reset();
  // Even an empty list sends ItemsDeleted, with a count of 0.
  app.RemoveRules({});
  EXPECT_EQ(StoredIds(), (std::vector<unsigned long>{ids[0], ids[2]}));
  EXPECT_EQ(log.Get().lines, std::vector<std::string>{"ItemsDeleted 0"});
}

}  // namespace
}  // namespace gui_test
