// The rule dialog's form as built, before any logic acts on it.
#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include <memory>
#include <vector>

#include "forms_support.h"
#include "generated_gui.h"

namespace {

// Exposes the generated dialog's protected controls and sizers to the tests. It is built with the
// same size and style the commands use.
class RuleFormProbe : public EditRuleDialogFb {
 public:
  // The arguments the Add and Edit commands pass.
  RuleFormProbe()
      : EditRuleDialogFb(nullptr, wxID_ANY, "", wxDefaultPosition, wxSize(329, 355),
                         wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {}
  using EditRuleDialogFb::button_sizer;
  using EditRuleDialogFb::cancel_button;
  using EditRuleDialogFb::dst_box_sizer;
  using EditRuleDialogFb::dst_domain_label;
  using EditRuleDialogFb::dst_domain_spin;
  using EditRuleDialogFb::dst_reliability_choice;
  using EditRuleDialogFb::dst_reliability_label;
  using EditRuleDialogFb::kind_choice;
  using EditRuleDialogFb::kind_label;
  using EditRuleDialogFb::ok_button;
  using EditRuleDialogFb::src_box_sizer;
  using EditRuleDialogFb::src_domain_label;
  using EditRuleDialogFb::src_domain_spin;
  using EditRuleDialogFb::src_reliability_choice;
  using EditRuleDialogFb::src_reliability_label;
  using EditRuleDialogFb::topic_label;
  using EditRuleDialogFb::topic_text;
  using EditRuleDialogFb::type_label;
  using EditRuleDialogFb::type_text;
};

// Destroys the dialog through the toolkit. TearDown then pumps events so any deletion queued for
// idle time runs before the next test.
struct DialogCloser {
  void operator()(wxDialog* dialog) const { dialog->Destroy(); }
};

// Copies the choice's entries so whole lists compare at once.
wxArrayString ItemsOf(const wxChoice* choice) { return choice->GetStrings(); }

// Builds the expected list in the same type, so EXPECT_EQ compares entry by entry and in order.
wxArrayString Items(std::initializer_list<const char*> texts) {
  wxArrayString items;
  for (const char* text : texts) items.Add(text);
  return items;
}

class RuleDialogFormTest : public testing::Test {
 protected:
  // A fresh dialog for each test, not shown unless the test shows it.
  void SetUp() override { form.reset(new RuleFormProbe); }
  void TearDown() override {
    form.reset();
    PumpEvents(50);
  }
  std::unique_ptr<RuleFormProbe, DialogCloser> form;
};

TEST_F(RuleDialogFormTest, NewFormShowsItsInitialValues) {
  EXPECT_EQ(form->GetSize(), wxSize(329, 355)) << "the form does not fit itself";
  EXPECT_EQ(ItemsOf(form->kind_choice),
            Items({"DDS", "ROS Message", "ROS Service", "ROS Action"}));
  // The first kind is preselected.
  EXPECT_EQ(form->kind_choice->GetSelection(), 0);
  EXPECT_EQ(form->kind_choice->GetStringSelection(), "DDS");
  EXPECT_EQ(form->topic_text->GetValue(), "");
  EXPECT_EQ(form->type_text->GetValue(), "");
  EXPECT_FALSE(form->topic_text->IsMultiLine());
  EXPECT_FALSE(form->type_text->IsMultiLine());
  // Both spins must match: range 0 to 233 in steps of 1, decimal, arrow keys on and no wrap.
  // Stepping past either end therefore stops there, as the typing test checks.
  for (wxSpinCtrl* spin : {form->src_domain_spin, form->dst_domain_spin}) {
    EXPECT_EQ(spin->GetValue(), 0);
    EXPECT_EQ(spin->GetMin(), 0);
    EXPECT_EQ(spin->GetMax(), 233);
    EXPECT_EQ(spin->GetIncrement(), 1);
    EXPECT_EQ(spin->GetBase(), 10);
    EXPECT_TRUE(spin->HasFlag(wxSP_ARROW_KEYS));
    EXPECT_FALSE(spin->HasFlag(wxSP_WRAP));
  }
  // Both reliability choices start on their first entry.
  for (wxChoice* choice : {form->src_reliability_choice, form->dst_reliability_choice}) {
    EXPECT_EQ(ItemsOf(choice), Items({"Reliable", "Best effort"}));
    EXPECT_EQ(choice->GetSelection(), 0);
  }
  // The controls inside the two boxes share labels, so the box labels are what tell the endpoint
  // groups apart.
  EXPECT_EQ(form->src_box_sizer->GetStaticBox()->GetLabel(), "Proxy Service");
  EXPECT_EQ(form->dst_box_sizer->GetStaticBox()->GetLabel(), "Service");
  EXPECT_EQ(form->src_box_sizer->GetOrientation(), wxVERTICAL);
  EXPECT_EQ(form->dst_box_sizer->GetOrientation(), wxVERTICAL);
}

TEST_F(RuleDialogFormTest, ControlsHaveTheirIdsLabelsAndParents) {
  wxWindow* src_box = form->src_box_sizer->GetStaticBox();
  wxWindow* dst_box = form->dst_box_sizer->GetStaticBox();
  struct ControlCase {
    wxWindow* control;
    int id;
    const char* label;  // for static texts and buttons
    wxWindow* parent;
  };
  // A null label means the text is not checked. Entries, spins and choices have no label to
  // compare, and the stock buttons' texts come from the toolkit.
  const std::vector<ControlCase> cases = {
      {form->kind_label, -1, "Kind:", form.get()},
      {form->kind_choice, 1004, nullptr, form.get()},
      {form->topic_label, -1, "Topic name:", form.get()},
      {form->topic_text, 1005, nullptr, form.get()},
      {form->type_label, -1, "Type name:", form.get()},
      {form->type_text, 1006, nullptr, form.get()},
      {form->src_domain_label, -1, "Domain ID", src_box},
      {form->src_domain_spin, 1007, nullptr, src_box},
      {form->src_reliability_label, -1, "Reliability", src_box},
      {form->src_reliability_choice, 1008, nullptr, src_box},
      {form->dst_domain_label, -1, "Domain ID", dst_box},
      {form->dst_domain_spin, 1009, nullptr, dst_box},
      {form->dst_reliability_label, -1, "Reliability", dst_box},
      {form->dst_reliability_choice, 1010, nullptr, dst_box},
      {form->ok_button, wxID_OK, nullptr, form.get()},
      {form->cancel_button, wxID_CANCEL, nullptr, form.get()},
  };
  for (const ControlCase& c : cases) {
    ASSERT_NE(c.control, nullptr);
    // Both traces name the failing row by class and expected id, since several rows share a label.
    SCOPED_TRACE(c.control->GetClassInfo()->GetClassName());
    SCOPED_TRACE(c.id);
    EXPECT_EQ(c.control->GetParent(), c.parent);
    // An id of -1 in the table marks a label created with wxID_ANY.
    if (c.id >= 0) {
      EXPECT_EQ(c.control->GetId(), c.id);
    } else {
      EXPECT_LT(c.control->GetId(), 0) << "labels take a generated id";
    }
    if (c.label) {
      EXPECT_EQ(c.control->GetLabel(), c.label);
    }
    // No control may start disabled.
    EXPECT_TRUE(c.control->IsEnabled());
  }
  // Stock buttons: the toolkit supplies their texts.
  EXPECT_FALSE(form->ok_button->GetLabel().empty());
  EXPECT_FALSE(form->cancel_button->GetLabel().empty());
  // The standard button sizer must recognise both stock buttons by their ids.
  EXPECT_EQ(form->button_sizer->GetAffirmativeButton(), form->ok_button);
  EXPECT_EQ(form->button_sizer->GetCancelButton(), form->cancel_button);
  EXPECT_EQ(form->GetDefaultItem(), nullptr) << "no button is made the default";
}

// The endpoint controls sit inside the static boxes, yet a search by id
// from the dialog finds each of them, once.
TEST_F(RuleDialogFormTest, FindWindowByIdReachesTheEndpointControls) {
  const std::vector<std::pair<int, wxWindow*>> cases = {
      {1007, form->src_domain_spin},
      {1008, form->src_reliability_choice},
      {1009, form->dst_domain_spin},
      {1010, form->dst_reliability_choice},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    // The search starts at the dialog and descends through its children, so it reaches controls
    // whose parent is a static box.
    EXPECT_EQ(wxWindow::FindWindowById(c.first, form.get()), c.second);
    // These controls are children of the box, not of the dialog.
    EXPECT_NE(c.second->GetParent(), form.get());
  }
}

TEST_F(RuleDialogFormTest, SizersHoldTheControlsWithTheirFlags) {
  wxSizer* main_sizer = form->GetSizer();
  ASSERT_NE(main_sizer, nullptr);
  ASSERT_EQ(main_sizer->GetItemCount(), 4u);
  // Null if the first item is not a flex grid sizer.
  wxFlexGridSizer* rule_grid = wxDynamicCast(main_sizer->GetItem(size_t(0))->GetSizer(),
                                             wxFlexGridSizer);
  ASSERT_NE(rule_grid, nullptr);
  // The top grid has no bottom border; the three items below it have borders on every side.
  EXPECT_EQ(main_sizer->GetItem(size_t(0))->GetFlag(), wxEXPAND | wxTOP | wxRIGHT | wxLEFT);
  EXPECT_EQ(main_sizer->GetItem(1)->GetSizer(), form->src_box_sizer);
  EXPECT_EQ(main_sizer->GetItem(2)->GetSizer(), form->dst_box_sizer);
  EXPECT_EQ(main_sizer->GetItem(3)->GetSizer(), form->button_sizer);
  for (size_t i = 1; i < 4; ++i) EXPECT_EQ(main_sizer->GetItem(i)->GetFlag(), wxEXPAND | wxALL);
  for (size_t i = 0; i < 4; ++i) {
    // Proportion 0 for all four items, so extra dialog height goes to no group. The widening test
    // relies on this.
    EXPECT_EQ(main_sizer->GetItem(i)->GetProportion(), 0);
    EXPECT_EQ(main_sizer->GetItem(i)->GetBorder(), 5);
  }

  ASSERT_EQ(form->src_box_sizer->GetItemCount(), 1u);
  ASSERT_EQ(form->dst_box_sizer->GetItemCount(), 1u);
  wxFlexGridSizer* src_grid =
      wxDynamicCast(form->src_box_sizer->GetItem(size_t(0))->GetSizer(), wxFlexGridSizer);
  wxFlexGridSizer* dst_grid =
      wxDynamicCast(form->dst_box_sizer->GetItem(size_t(0))->GetSizer(), wxFlexGridSizer);
  ASSERT_NE(src_grid, nullptr);
  ASSERT_NE(dst_grid, nullptr);
  EXPECT_EQ(form->src_box_sizer->GetItem(size_t(0))->GetFlag(), wxEXPAND);
  EXPECT_EQ(form->dst_box_sizer->GetItem(size_t(0))->GetFlag(), wxEXPAND);

  // Labels are centred vertically in their row and never expanded.
  const int label_flags = wxALIGN_CENTRE_VERTICAL | wxALL;
  struct GridCase {
    wxFlexGridSizer* grid;
    std::vector<std::pair<wxWindow*, int>> cells;  // left to right, row by row
  };
  // Each grid lists a label and then its control per row, in the order they were added.
  const std::vector<GridCase> grids = {
      {rule_grid,
       {{form->kind_label, label_flags},
        {form->kind_choice, wxEXPAND | wxALL},
        {form->topic_label, label_flags},
        {form->topic_text, wxEXPAND | wxALIGN_CENTRE_VERTICAL | wxALL},
        {form->type_label, label_flags},
        {form->type_text, wxEXPAND | wxALL}}},
      {src_grid,
       {{form->src_domain_label, label_flags},
        {form->src_domain_spin, wxEXPAND | wxALL},
        {form->src_reliability_label, label_flags},
        {form->src_reliability_choice, wxEXPAND | wxALL}}},
      {dst_grid,
       {{form->dst_domain_label, label_flags},
        {form->dst_domain_spin, wxEXPAND | wxALL},
        {form->dst_reliability_label, label_flags},
        {form->dst_reliability_choice, wxEXPAND | wxALL}}},
  };
  for (const GridCase& g : grids) {
    EXPECT_EQ(g.grid->GetCols(), 2);
    // Zero rows means the row count follows from the items: 6 cells in 2 columns make 3 rows.
    EXPECT_EQ(g.grid->GetRows(), 0);
    EXPECT_EQ(g.grid->GetVGap(), 0);
    EXPECT_EQ(g.grid->GetHGap(), 0);
    // Only the control column grows, so widening the dialog widens controls while labels keep
    // their width.
    EXPECT_TRUE(g.grid->IsColGrowable(1));
    EXPECT_FALSE(g.grid->IsColGrowable(0));
    EXPECT_EQ(g.grid->GetFlexibleDirection(), wxBOTH);
    // In this mode, only the column marked growable takes spare width.
    EXPECT_EQ(g.grid->GetNonFlexibleGrowMode(), wxFLEX_GROWMODE_SPECIFIED);
    ASSERT_EQ(g.grid->GetItemCount(), g.cells.size());
    for (size_t i = 0; i < g.cells.size(); ++i) {
      SCOPED_TRACE(i);
      wxSizerItem* item = g.grid->GetItem(i);
      EXPECT_EQ(item->GetWindow(), g.cells[i].first);
      EXPECT_EQ(item->GetFlag(), g.cells[i].second);
      EXPECT_EQ(item->GetProportion(), 0);
      EXPECT_EQ(item->GetBorder(), 5);
    }
  }
}

// Typing goes through the toolkit's own input handling, which enforces the
// limits: 256 characters a name, domain ids from 0 to 233.
TEST_F(RuleDialogFormTest, TypedInputIsKeptWithinTheLimits) {
  ShowAndSettle(form.get());
  wxUIActionSimulator sim;

  for (wxTextCtrl* text : {form->topic_text, form->type_text}) {
    // ChangeValue fills in 254 characters without sending a text event, leaving two short of the
    // limit.
    text->ChangeValue(wxString('x', 254));
    text->SetFocus();
    // Typed text must append at the end.
    text->SetInsertionPointEnd();
    PumpEvents(100);
    sim.Text("abc");
    PumpEvents(200);
    // Of "abc", a and b take the text to 256 characters and c is refused.
    EXPECT_EQ(text->GetValue(), wxString('x', 254) + "ab") << "the 257th character is refused";
  }

  struct SpinCase {
    int start;
    int key;
    int expected;
  };
  // Read as start, key, result. At 233 Up stays 233 and at 0 Down stays 0 because the spin does
  // not wrap; 232 Up reaches the top.
  const std::vector<SpinCase> steps = {
      {5, WXK_UP, 6}, {5, WXK_DOWN, 4}, {233, WXK_UP, 233}, {0, WXK_DOWN, 0}, {232, WXK_UP, 233},
  };
  for (wxSpinCtrl* spin : {form->src_domain_spin, form->dst_domain_spin}) {
    for (const SpinCase& c : steps) {
      SCOPED_TRACE(c.start);
      // Set before each key so every step starts from a known value.
      spin->SetValue(c.start);
      spin->SetFocus();
      PumpEvents(100);
      sim.Char(c.key);
      PumpEvents(150);
      EXPECT_EQ(spin->GetValue(), c.expected);
    }
    // Values typed out of range are pulled back to the nearest end.
    const std::vector<std::pair<const char*, int>> typed_values = {
        {"233", 233}, {"234", 233}, {"-1", 0}, {"17", 17}};
    for (const auto& typed : typed_values) {
      SCOPED_TRACE(typed.first);
      spin->SetValue(100);
      spin->SetFocus();
      PumpEvents(100);
      // Ctrl+A selects the whole text so the typed digits replace it.
      sim.Char('a', wxMOD_CONTROL);
      sim.Text(typed.first);
      // Tab moves focus away, which makes the control take the typed value and clamp it.
      sim.Char(WXK_TAB);
      PumpEvents(200);
      EXPECT_EQ(spin->GetValue(), typed.second);
    }
  }
}

TEST_F(RuleDialogFormTest, WideningGrowsTheControlsAndHeightStaysBelowTheButtons) {
  // At the size the commands pass, the bare form is too small for its
  // content (its logic class sizes it to its best size); start from there.
  const wxSize best = form->GetBestSize();
  ShowAndSettle(form.get());
  // From here on the layout starts from the best size, not from 329 by 355.
  ResizeAndSettle(form.get(), best);
  struct Geometry {
    wxRect kind_label, kind_choice, topic_text, src_spin, dst_choice, src_label, ok, cancel;
  };
  // Measures relative to the dialog's client area. The endpoint controls' parents are the static
  // boxes, so their own positions would be box-relative.
  auto measure = [&] {
    return Geometry{RectInTopLevel(form->kind_label),   RectInTopLevel(form->kind_choice),
                    RectInTopLevel(form->topic_text),   RectInTopLevel(form->src_domain_spin),
                    RectInTopLevel(form->dst_reliability_choice),
                    RectInTopLevel(form->src_domain_label), RectInTopLevel(form->ok_button),
                    RectInTopLevel(form->cancel_button)};
  };
  const Geometry before = measure();
  // Adds 200 pixels in each direction.
  ResizeAndSettle(form.get(), best + wxSize(200, 200));
  const Geometry after = measure();

  // Labels sit in the non-growable column, so their size does not change.
  EXPECT_EQ(after.kind_label.GetSize(), before.kind_label.GetSize());
  EXPECT_EQ(after.src_label.GetSize(), before.src_label.GetSize());
  for (auto rects : {std::make_pair(before.kind_choice, after.kind_choice),
                     std::make_pair(before.topic_text, after.topic_text),
                     std::make_pair(before.src_spin, after.src_spin),
                     std::make_pair(before.dst_choice, after.dst_choice)}) {
    // In every grid the growable column takes all 200 extra pixels.
    EXPECT_EQ(rects.second.width, rects.first.width + 200);
    EXPECT_EQ(rects.second.y, rects.first.y) << "rows keep their place";
    EXPECT_EQ(rects.second.height, rects.first.height);
  }
  // The extra height stays empty below the button row.
  EXPECT_EQ(after.ok.y, before.ok.y);
  EXPECT_EQ(after.cancel.y, before.cancel.y);
  EXPECT_EQ(after.ok.height, before.ok.height);
}

}  // namespace
