// The rule dialog that the main window's commands show: OK is refused for a
// rule that the stored list would not take.
#pragma once

#include "rule_edit_dialog_base.h"

class RuleEditDialog : public RuleEditDialogBase {
 public:
  RuleEditDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                 const wxSize& size, long style);
  virtual ~RuleEditDialog();

  void OnClickedOk(wxCommandEvent& event);

 private:
  wxDECLARE_EVENT_TABLE();
};
