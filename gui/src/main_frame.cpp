#include "main_frame.h"

#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>

#include <utility>

#include "rule_edit_dialog.h"
#include "velmora_gui_app.h"

namespace {

const char YAML_WILDCARD[] = "yaml files(*.yaml)|*.yaml";
const char YAML_SUFFIX[] = ".yaml";
const char PRODUCT_TITLE[] = "TamorDDS Velmora";
const wxSize RULE_DIALOG_SIZE(329, 355);

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(MainFrame, MainFrameBase)
  EVT_DATAVIEW_ITEM_CONTEXT_MENU(1000, MainFrame::OnDataViewContextMenu)
  EVT_MENU(wxID_EDIT, MainFrame::OnMenuEditItem)
  EVT_MENU(wxID_ADD, MainFrame::OnToolAddItem)
  EVT_MENU(wxID_REMOVE, MainFrame::OnToolRemoveItem)
  EVT_MENU(wxID_OPEN, MainFrame::OnMenuOpen)
  EVT_MENU(wxID_SAVE, MainFrame::OnMenuSave)
  EVT_MENU(wxID_SAVEAS, MainFrame::OnMenuSaveAs)
  EVT_MENU(1003, MainFrame::OnMenuImport)
  EVT_BUTTON(1001, MainFrame::OnClickedStart)
  EVT_BUTTON(1002, MainFrame::OnClickedStop)
wxEND_EVENT_TABLE()
// clang-format on

MainFrame::MainFrame()
    : MainFrameBase(nullptr, wxID_ANY, PRODUCT_TITLE, wxDefaultPosition, wxSize(611, 320),
                    wxDEFAULT_FRAME_STYLE | wxTAB_TRAVERSAL) {
  // Under a window manager the toolkit would otherwise hold the first show
  // back until it knows the frame's borders, and then map the window at a
  // size of a few pixels first: every bar inside is squeezed below its
  // minimum and GTK prints warnings.  A client size set before the show
  // lets it map the window at its size at once.
  SetClientSize(GetClientSize());
}

MainFrame::~MainFrame() = default;

void MainFrame::OnDataViewContextMenu(wxDataViewEvent& event) {
  if (status == Running) {
    return;
  }
  const wxDataViewItem item = event.GetItem();
  if (!item.IsOk()) {
    return;
  }
  // Edit reads the row back from here once the menu has been answered.
  context_menu.SetClientData(item.GetID());
  // At the pointer: the event's position is in the list's own coordinates,
  // not in the frame's.
  PopupMenu(&context_menu);
}

void MainFrame::OnMenuEditItem(wxCommandEvent&) {
  if (status == Running) {
    return;
  }
  RuleWithId rule = model->GetItem(wxDataViewItem(context_menu.GetClientData()));
  RuleEditDialog dialog(this, wxID_ANY, wxEmptyString, wxDefaultPosition, RULE_DIALOG_SIZE,
                        wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
  dialog.SetValue(rule);
  dialog.SetTitle("Edit rule");
  if (dialog.ShowModal() == wxID_OK) {
    rule = dialog.GetValue();
    wxGetApp().UpdateRule(std::move(rule));
  }
}

void MainFrame::OnToolAddItem(wxCommandEvent&) {
  if (status == Running) {
    return;
  }
  RuleEditDialog dialog(this, wxID_ANY, wxEmptyString, wxDefaultPosition, RULE_DIALOG_SIZE,
                        wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
  dialog.SetTitle("Create rule");
  if (dialog.ShowModal() == wxID_OK) {
    // The store gives the rule its own id; the dialog's plays no part.
    wxGetApp().CreateRule(dialog.GetValue());
  }
}

void MainFrame::OnToolRemoveItem(wxCommandEvent&) {
  if (status == Running) {
    return;
  }
  wxDataViewItemArray selections;
  data_view->GetSelections(selections);
  const unsigned long count = selections.size();
  if (count == 0) {
    return;
  }
  const wxString question = wxString::Format("Are you sure remove %lu rule items?", count);
  // Only Yes removes: Escape or closing the box answers neither.
  if (wxMessageBox(question, PRODUCT_TITLE, wxYES_NO | wxICON_WARNING | wxCENTRE, this) != wxYES) {
    return;
  }
  std::vector<unsigned long> ids;
  ids.reserve(count);
  for (const wxDataViewItem& item : selections) {
    ids.push_back(model->GetItemUuid(item));
  }
  wxGetApp().RemoveRules(ids);
}

wxString MainFrame::ShowOpenFileDialog() {
  wxFileDialog dialog(this);
  dialog.SetWildcard(YAML_WILDCARD);
  dialog.SetWindowStyle(wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  return dialog.ShowModal() == wxID_OK ? dialog.GetPath() : wxString();
}

void MainFrame::OnMenuOpen(wxCommandEvent&) {
  if (status == Running) {
    return;
  }
  const wxString path = ShowOpenFileDialog();
  if (!path.empty()) {
    wxGetApp().OpenFile(path);
  }
}

void MainFrame::OnMenuImport(wxCommandEvent&) {
  if (status == Running) {
    return;
  }
  const wxString path = ShowOpenFileDialog();
  if (!path.empty()) {
    wxGetApp().ImportFromFile(path);
  }
}

bool MainFrame::ConfirmOverwrite(const wxString& path) {
  const wxFileName name(path);
  const wxString folder = name.GetDirCount() > 0 ? name.GetDirs().Last() : wxString("/");
  wxMessageDialog question(
      this, wxString::Format(L"A file named \u201c%s\u201d already exists.  Do you want to replace it?", name.GetFullName()),
      PRODUCT_TITLE, wxYES_NO | wxICON_QUESTION | wxCENTRE);
  question.SetExtendedMessage(
      wxString::Format(L"The file already exists in \u201c%s\u201d.  Replacing it will overwrite its contents.", folder));
  question.SetYesNoLabels("&Replace", "&Cancel");
  return question.ShowModal() == wxID_YES;
}

wxString MainFrame::ShowSaveFileDialog() {
  wxFileDialog dialog(this, "Save the file", wxEmptyString, wxEmptyString, YAML_WILDCARD,
                      wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  if (dialog.ShowModal() != wxID_OK) {
    return wxString();
  }
  wxString path = dialog.GetPath();
  // Case-sensitive on purpose: "rules.YAML" becomes "rules.YAML.yaml".
  if (!path.EndsWith(YAML_SUFFIX)) {
    path += YAML_SUFFIX;
    // The dialog asked about the name as it was typed, not about this one.
    if (wxFileExists(path) && !ConfirmOverwrite(path)) {
      return wxString();
    }
  }
  return path;
}

void MainFrame::OnMenuSave(wxCommandEvent&) {
  if (status == Running) {
    return;
  }
  wxString path = wxGetApp().GetCurrentOpenedFilePath();
  if (path.empty()) {
    path = ShowSaveFileDialog();
    if (path.empty()) {
      return;
    }
  }
  wxGetApp().Save(path);
}

void MainFrame::OnMenuSaveAs(wxCommandEvent&) {
  if (status == Running) {
    return;
  }
  const wxString path = ShowSaveFileDialog();
  if (!path.empty()) {
    wxGetApp().Save(path);
  }
}

void MainFrame::OnClickedStart(wxCommandEvent&) { wxGetApp().RunVelmora(); }

void MainFrame::OnClickedStop(wxCommandEvent&) { wxGetApp().StopVelmora(); }
