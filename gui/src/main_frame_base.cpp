#include "main_frame_base.h"

#include <wx/msgdlg.h>

#include "about_dialog.h"

// clang-format off
wxBEGIN_EVENT_TABLE(MainFrameBase, MainFrameFb)
  EVT_MENU(wxID_ABOUT, MainFrameBase::OnMenuAbout)
  EVT_CLOSE(MainFrameBase::OnClosing)
  EVT_MENU(wxID_EXIT, MainFrameBase::OnMenuExit)
wxEND_EVENT_TABLE()
// clang-format on

MainFrameBase::MainFrameBase(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                             const wxSize& size, long style)
    : MainFrameFb(parent, id, title, pos, size, style) {
  model = new RuleListViewModel();
  data_view->AssociateModel(model);
  context_menu.Append(wxID_EDIT, "&Edit");
  context_menu.Append(wxID_REMOVE, "&Remove");
  UpdateUi(Stopped);
}

MainFrameBase::~MainFrameBase() {
  // The data view holds its own reference and frees the model with itself.
  if (model != nullptr) {
    model->DecRef();
  }
}

void MainFrameBase::UpdateUi(Status new_status) {
  status = new_status;
  if (status != Stopped && status != Running) {
    return;
  }
  const bool stopped = status == Stopped;
  tool_bar->Enable(stopped);
  // GTK draws a tool dimmed only when the tool itself is disabled, not when
  // the whole bar is.
  for (const wxToolBarToolBase* tool : {open_tool, save_tool, add_tool, remove_tool}) {
    tool_bar->EnableTool(tool->GetId(), stopped);
  }
  menu_bar->Enable(stopped);
  stop_button->Enable(!stopped);
  start_button->Enable(stopped);
  data_view->Enable(stopped);
}

void MainFrameBase::SetRuleList(const std::vector<RuleWithId>& rules) {
  data_view->Freeze();
  model->Clear();
  model->AddItems(rules);
  data_view->Thaw();
}

void MainFrameBase::AddRuleList(const std::vector<RuleWithId>& rules) { model->AddItems(rules); }

void MainFrameBase::UpdateUiRule(const RuleWithId& rule) { model->SetItem(rule); }

void MainFrameBase::RemoveUiRuleList(const std::vector<unsigned long>& ids) { model->RemoveItems(ids); }

void MainFrameBase::OnMenuAbout(wxCommandEvent&) {
  AboutDialog dialog(this);
  dialog.ShowModal();
}

void MainFrameBase::OnMenuExit(wxCommandEvent&) { Close(false); }

void MainFrameBase::OnClosing(wxCloseEvent& event) {
  // Closing ends the program, and with it the running bridges: ask first.
  // Only Yes closes: Escape or closing the box answers neither.
  if (event.CanVeto() && status == Running &&
      wxMessageBox("Are you sure close the window?", "TamorDDS Velmora", wxYES_NO | wxCENTRE, this) != wxYES) {
    return;
  }
  event.Skip();
}
