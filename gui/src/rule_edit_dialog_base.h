// The rule dialog's behaviour: endpoint boxes named after the roles the
// selected kind gives them, and moving a rule into and out of the controls.
#pragma once

#include "generated_gui.h"
#include "rule_with_id.h"

class RuleEditDialogBase : public EditRuleDialogFb {
 public:
  RuleEditDialogBase(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                     const wxSize& size, long style);
  virtual ~RuleEditDialogBase();

  // Shows the rule and remembers its id for GetValue.
  void SetValue(const RuleWithId& rule);
  // The rule the controls describe, with the id of the rule last shown (0
  // for a new rule).  Nothing is checked here.
  RuleWithId GetValue();

  void OnKindSelectionChanged(wxCommandEvent& event);

 protected:
  unsigned long rule_id;

 private:
  void LabelBoxes(int kind);

  wxDECLARE_EVENT_TABLE();
};
