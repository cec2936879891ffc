// The main window of velmora-gui: routes the commands of its tools, menus,
// context menu and buttons to the application object.
#pragma once

#include <wx/dataview.h>

#include "main_frame_base.h"

class MainFrame : public MainFrameBase {
 public:
  MainFrame();
  ~MainFrame() override;

 private:
  // Every handler but Start and Stop does nothing while the bridges run,
  // so the rule list never changes under them.
  void OnDataViewContextMenu(wxDataViewEvent& event);
  void OnMenuEditItem(wxCommandEvent& event);
  void OnToolAddItem(wxCommandEvent& event);
  void OnToolRemoveItem(wxCommandEvent& event);
  void OnMenuOpen(wxCommandEvent& event);
  void OnMenuSave(wxCommandEvent& event);
  void OnMenuSaveAs(wxCommandEvent& event);
  void OnMenuImport(wxCommandEvent& event);
  void OnClickedStart(wxCommandEvent& event);
  void OnClickedStop(wxCommandEvent& event);

  // The path to save to, ending in ".yaml"; empty when the user cancels.
  wxString ShowSaveFileDialog();
  // Asks as the file dialog asks before it overwrites a file; true on Yes.
  bool ConfirmOverwrite(const wxString& path);
  // The existing file the user picked; empty when the user cancels.
  wxString ShowOpenFileDialog();

  wxDECLARE_EVENT_TABLE();
};
