#include "rule_edit_dialog.h"

#include <wx/msgdlg.h>

#include "velmora_gui_app.h"

wxBEGIN_EVENT_TABLE(RuleEditDialog, RuleEditDialogBase)
  EVT_BUTTON(wxID_OK, RuleEditDialog::OnClickedOk)
wxEND_EVENT_TABLE()

RuleEditDialog::RuleEditDialog(wxWindow* parent, wxWindowID id, const wxString& title,
                               const wxPoint& pos, const wxSize& size, long style)
    : RuleEditDialogBase(parent, id, title, pos, size, style) {}

RuleEditDialog::~RuleEditDialog() {}

// A refused rule keeps the dialog open with every entry as it was, so the
// user can amend it or cancel.  The duplicate check goes first: a rule that
// is both gets the duplicate message.
void RuleEditDialog::OnClickedOk(wxCommandEvent& event) {
  const RuleWithId rule = GetValue();
  if (wxGetApp().IsRuleDuplicated(rule)) {
    wxMessageBox("Cannot change the rule. There is already same rule", "TamorDDS Velmora",
                 wxOK | wxCENTRE, this);
    return;
  }
  if (wxGetApp().IsRuleConflict(rule)) {
    wxMessageBox("Cannot change the rule. There is a conflict rule.", "TamorDDS Velmora",
                 wxOK | wxCENTRE, this);
    return;
  }
  event.Skip();
}
