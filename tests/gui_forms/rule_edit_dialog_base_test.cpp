// The rule dialog's logic: box labels by kind, and moving rules into and
// out of the controls.
#include <glib.h>
#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include <memory>
#include <string>
#include <vector>

#include "make_rule.h"
#include "forms_support.h"
#include "rule_edit_dialog_base.h"

namespace {

class RuleDialogProbe : public RuleEditDialogBase {
 public:
  // The arguments the Add and Edit commands pass.
  RuleDialogProbe()
      : RuleEditDialogBase(nullptr, wxID_ANY, "", wxDefaultPosition, wxSize(329, 355),
                           wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {}
  using RuleEditDialogBase::dst_box_sizer;
  using RuleEditDialogBase::dst_reliability_choice;
  using RuleEditDialogBase::kind_choice;
  using RuleEditDialogBase::src_box_sizer;
  using RuleEditDialogBase::src_domain_spin;
  using RuleEditDialogBase::src_reliability_choice;
  using RuleEditDialogBase::topic_text;
  using RuleEditDialogBase::type_text;

  wxString SourceLabel() const { return src_box_sizer->GetStaticBox()->GetLabel(); }
  wxString DestinationLabel() const { return dst_box_sizer->GetStaticBox()->GetLabel(); }
};

struct DialogCloser {
  void operator()(wxDialog* dialog) const { dialog->Destroy(); }
};

RuleWithId MakeRule(RuleKind kind, const std::string& topic, const std::string& type,
                    int src_domain, bool src_reliable, int dst_domain, bool dst_reliable,
                    unsigned long id) {
  return RuleWithId(id, velmora_test::MakeRule(kind, topic, type, src_domain, src_reliable, dst_domain, dst_reliable));
}

void ExpectSameRule(const RuleWithId& actual, const RuleWithId& expected) {
  EXPECT_EQ(actual.kind, expected.kind);
  EXPECT_EQ(actual.topic, expected.topic);
  EXPECT_EQ(actual.data_type, expected.data_type);
  EXPECT_EQ(actual.src.domain_id, expected.src.domain_id);
  EXPECT_EQ(actual.src.reliable, expected.src.reliable);
  EXPECT_EQ(actual.dst.domain_id, expected.dst.domain_id);
  EXPECT_EQ(actual.dst.reliable, expected.dst.reliable);
  EXPECT_EQ(actual.id, expected.id);
}

class RuleEditDialogBaseTest : public testing::Test {
 protected:
  void SetUp() override { dialog.reset(new RuleDialogProbe); }
  void TearDown() override {
    dialog.reset();
    PumpEvents(50);
  }
  std::unique_ptr<RuleDialogProbe, DialogCloser> dialog;
};

TEST_F(RuleEditDialogBaseTest, NewDialogDescribesAnEmptyDdsRule) {
  EXPECT_EQ(dialog->GetSize(), dialog->GetBestSize()) << "sized to its content";
  EXPECT_EQ(dialog->kind_choice->GetStringSelection(), "DDS");
  EXPECT_EQ(dialog->SourceLabel(), "Source");
  EXPECT_EQ(dialog->DestinationLabel(), "Destination");
  ExpectSameRule(dialog->GetValue(), MakeRule(RuleKind::Dds, "", "", 0, true, 0, true, 0));
}

// The kind is changed the way a user does it, with the arrow keys on the
// focused choice; the boxes follow and the other entries keep their values.
TEST_F(RuleEditDialogBaseTest, ChangingTheKindRelabelsTheBoxesAndKeepsTheValues) {
  const RuleWithId shown =
      MakeRule(RuleKind::Dds, "chatter", "std_msgs::msg::dds_::String_", 7, false, 9, true, 0);
  dialog->SetValue(shown);
  ShowAndSettle(dialog.get());
  dialog->kind_choice->SetFocus();
  PumpEvents(100);
  ASSERT_EQ(wxWindow::FindFocus(), dialog->kind_choice);

  struct Step {
    int key;
    const char* kind;
    const char* source;
    const char* destination;
  };
  const std::vector<Step> steps = {
      {WXK_DOWN, "ROS Message", "Source", "Destination"},
      {WXK_DOWN, "ROS Service", "Proxy service", "Service"},
      {WXK_DOWN, "ROS Action", "Proxy service", "Service"},
      {WXK_UP, "ROS Service", "Proxy service", "Service"},
      {WXK_UP, "ROS Message", "Source", "Destination"},
      {WXK_UP, "DDS", "Source", "Destination"},
  };
  wxUIActionSimulator sim;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.kind);
    sim.Char(step.key);
    PumpEvents(200);
    ASSERT_EQ(dialog->kind_choice->GetStringSelection(), step.kind);
    EXPECT_EQ(dialog->SourceLabel(), step.source);
    EXPECT_EQ(dialog->DestinationLabel(), step.destination);
    RuleWithId expected = shown;
    expected.kind = static_cast<RuleKind>(dialog->kind_choice->GetSelection());
    ExpectSameRule(dialog->GetValue(), expected);
  }
}

// A choice with nothing selected reports -1; the boxes then take the
// service roles.
TEST_F(RuleEditDialogBaseTest, NoSelectionGivesTheServiceLabels) {
  dialog->kind_choice->SetSelection(wxNOT_FOUND);
  wxCommandEvent event(wxEVT_CHOICE, 1004);
  event.SetEventObject(dialog->kind_choice);
  event.SetInt(wxNOT_FOUND);
  dialog->kind_choice->GetEventHandler()->ProcessEvent(event);
  EXPECT_EQ(dialog->SourceLabel(), "Proxy service");
  EXPECT_EQ(dialog->DestinationLabel(), "Service");
}

TEST_F(RuleEditDialogBaseTest, SetValueThenGetValueGivesTheRuleBack) {
  struct Case {
    RuleWithId rule;
    const char* source;
    const char* destination;
    const char* src_reliability;
  };
  const std::string longest(256, 'n');
  const std::vector<Case> cases = {
      {MakeRule(RuleKind::Dds, "DDSPerfRDataKS", "KeyedSeq", 0, true, 1, true, 1), "Source",
       "Destination", "Reliable"},
      {MakeRule(RuleKind::RosMsg, "chatter", "std_msgs/msg/String", 233, false, 0, true, 42),
       "Source", "Destination", "Best effort"},
      {MakeRule(RuleKind::RosService, "add_two_ints", "example_interfaces/srv/AddTwoInts", 3,
                true, 4, false, 7),
       "Proxy service", "Service", "Reliable"},
      {MakeRule(RuleKind::RosAction, "fibonacci", "action_tutorials/action/Fibonacci", 12, false,
                200, false, 0xFFFFFFFFFFFFFFFFul),
       "Proxy service", "Service", "Best effort"},
      {MakeRule(RuleKind::Dds, "Température/über", "ノード::型", 5, true, 6, true, 3), "Source",
       "Destination", "Reliable"},
      {MakeRule(RuleKind::RosMsg, longest, longest, 1, true, 2, false, 9), "Source",
       "Destination", "Reliable"},
      {MakeRule(RuleKind::RosService, "", "", 0, false, 0, false, 11), "Proxy service", "Service",
       "Best effort"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule.topic);
    std::unique_ptr<RuleDialogProbe, DialogCloser> fresh(new RuleDialogProbe);
    fresh->SetValue(c.rule);
    EXPECT_EQ(fresh->SourceLabel(), c.source);
    EXPECT_EQ(fresh->DestinationLabel(), c.destination);
    EXPECT_EQ(fresh->src_reliability_choice->GetStringSelection(), c.src_reliability);
    EXPECT_EQ(fresh->topic_text->GetValue(), wxString::FromUTF8(c.rule.topic));
    ExpectSameRule(fresh->GetValue(), c.rule);
  }
}

TEST_F(RuleEditDialogBaseTest, NamesThatAreNotUtf8ShowEmpty) {
  struct Case {
    std::string topic;
    std::string type;
  };
  const std::vector<Case> cases = {
      {"bad\xff\xfe", "good_type"},
      {"good_topic", "\xc3\x28"},            // a broken two-byte sequence
      {"\xed\xa0\x80", "\xf8\x88\x80\x80"},  // a surrogate; a five-byte form
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.topic + " / " + c.type);
    const RuleWithId rule = MakeRule(RuleKind::RosMsg, c.topic, c.type, 1, true, 2, true, 5);
    dialog->SetValue(rule);
    const RuleWithId back = dialog->GetValue();
    const bool topic_valid = g_utf8_validate(c.topic.data(), c.topic.size(), nullptr);
    const bool type_valid = g_utf8_validate(c.type.data(), c.type.size(), nullptr);
    EXPECT_EQ(back.topic, topic_valid ? c.topic : "");
    EXPECT_EQ(back.data_type, type_valid ? c.type : "");
    EXPECT_EQ(dialog->topic_text->IsEmpty(), !topic_valid);
    EXPECT_EQ(dialog->type_text->IsEmpty(), !type_valid);
    EXPECT_EQ(back.src.domain_id, 1);
    EXPECT_EQ(back.id, 5u);
  }
}

TEST_F(RuleEditDialogBaseTest, ServiceRuleOnScreen) {
  dialog->SetTitle("Edit rule");
  dialog->SetValue(MakeRule(RuleKind::RosService, "add_two_ints",
                            "example_interfaces/srv/AddTwoInts", 3, true, 4, false, 7));
  ShowAndSettle(dialog.get());
  EXPECT_EQ(dialog->SourceLabel(), "Proxy service");
  SaveScreenshot(dialog.get(), "rule-dialog-service");
}

}  // namespace
