// Forms of velmora-gui's windows: they create and lay out the controls and
// keep a pointer to each.  No logic lives here; the classes derived from
// them bind the events.  The pointers own nothing: the toolkit's window
// hierarchy destroys every control with its window.
#pragma once

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dataview.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/html/htmlwin.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>

// Form of the main window.
class MainFrameFb : public wxFrame {
 public:
  MainFrameFb(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
              const wxSize& size, long style);
  virtual ~MainFrameFb();

 protected:
  wxToolBar* tool_bar;
  wxToolBarToolBase* open_tool;
  wxToolBarToolBase* save_tool;
  wxToolBarToolBase* add_tool;
  wxToolBarToolBase* remove_tool;
  wxDataViewCtrl* data_view;
  wxDataViewColumn* kind_column;
  wxDataViewColumn* topic_column;
  wxDataViewColumn* type_column;
  wxDataViewColumn* source_column;
  wxDataViewColumn* destination_column;
  wxButton* start_button;
  wxButton* stop_button;
  wxMenuBar* menu_bar;
  wxMenu* file_menu;
  wxMenu* help_menu;
  wxStatusBar* status_bar;
};

// Form of the dialog in which a rule is written.
class EditRuleDialogFb : public wxDialog {
 public:
  EditRuleDialogFb(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                   const wxSize& size, long style);
  virtual ~EditRuleDialogFb();

 protected:
  wxStaticText* kind_label;
  wxChoice* kind_choice;
  wxStaticText* topic_label;
  wxTextCtrl* topic_text;
  wxStaticText* type_label;
  wxTextCtrl* type_text;
  wxStaticBoxSizer* src_box_sizer;
  wxStaticText* src_domain_label;
  wxSpinCtrl* src_domain_spin;
  wxStaticText* src_reliability_label;
  wxChoice* src_reliability_choice;
  wxStaticBoxSizer* dst_box_sizer;
  wxStaticText* dst_domain_label;
  wxSpinCtrl* dst_domain_spin;
  wxStaticText* dst_reliability_label;
  wxChoice* dst_reliability_choice;
  wxStdDialogButtonSizer* button_sizer;
  wxButton* ok_button;
  wxButton* cancel_button;
};

// Form of the About dialog.
class AboutDialogFb : public wxDialog {
 public:
  AboutDialogFb(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                const wxSize& size, long style);
  virtual ~AboutDialogFb();

 protected:
  wxNotebook* notebook;
  wxPanel* about_panel;
  wxHtmlWindow* html_window;
  wxPanel* license_panel;
  wxTextCtrl* license_text;
  wxStdDialogButtonSizer* button_sizer;
  wxButton* ok_button;
};
