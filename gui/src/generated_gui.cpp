// The forms of velmora-gui's windows.  Each constructor only creates and
// lays out controls; behaviour is added by the derived classes.
#include "generated_gui.h"

#include <wx/settings.h>

namespace {

// The licences of the libraries that the program carries, shown on the
// About dialog's second page.
const char LICENSE_TEXT[] =
    "\n"
    "\n"
    "                   Open Source License\n"
    "                   -------------------\n"
    "\n"
    "TamorDDS Velmora uses these open sources. Thanks to them.\n"
    "\n"
    "* wxWidgets (https://www.wxwidgets.org/about/licence/)\n"
    "\n"
    "               wxWindows Library Licence, Version 3.1\n"
    "               ======================================\n"
    "\n"
    " Copyright (c) 1998-2005 Julian Smart, Robert Roebling et al\n"
    "\n"
    " Everyone is permitted to copy and distribute verbatim copies\n"
    " of this licence document, but changing it is not allowed.\n"
    "\n"
    "                      WXWINDOWS LIBRARY LICENCE\n"
    "    TERMS AND CONDITIONS FOR COPYING, DISTRIBUTION AND MODIFICATION\n"
    "\n"
    " This library is free software; you can redistribute it and/or modify it\n"
    " under the terms of the GNU Library General Public Licence as published by\n"
    " the Free Software Foundation; either version 2 of the Licence, or (at\n"
    " your option) any later version.\n"
    "\n"
    " This library is distributed in the hope that it will be useful, but\n"
    " WITHOUT ANY WARRANTY; without even the implied warranty of\n"
    " MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.  See the GNU Library\n"
    " General Public Licence for more details.\n"
    "\n"
    " You should have received a copy of the GNU Library General Public Licence\n"
    " along with this software, usually in a file named COPYING.LIB.  If not,\n"
    " write to the Free Software Foundation, Inc., 51 Franklin Street, Fifth Floor,\n"
    " Boston, MA 02110-1301 USA.\n"
    "\n"
    " EXCEPTION NOTICE\n"
    "\n"
    " 1. As a special exception, the copyright holders of this library give\n"
    " permission for additional uses of the text contained in this release of\n"
    " the library as licenced under the wxWindows Library Licence, applying\n"
    " either version 3.1 of the Licence, or (at your option) any later version of\n"
    " the Licence as published by the copyright holders of version\n"
    " 3.1 of the Licence document.\n"
    "\n"
    " 2. The exception is that you may use, copy, link, modify and distribute\n"
    " under your own terms, binary object code versions of works based\n"
    " on the Library.\n"
    "\n"
    " 3. If you copy code from files distributed under the terms of the GNU\n"
    " General Public Licence or the GNU Library General Public Licence into a\n"
    " copy of this library, as this licence permits, the exception does not\n"
    " apply to the code that you add in this way.  To avoid misleading anyone as\n"
    " to the status of such modified files, you must delete this exception\n"
    " notice from such code and/or adjust the licensing conditions notice\n"
    " accordingly.\n"
    "\n"
    " 4. If you write modifications of your own for this library, it is your\n"
    " choice whether to permit this exception to apply to your modifications.\n"
    " If you do not wish that, you must delete the exception notice from such\n"
    " code and/or adjust the licensing conditions notice accordingly.\n"
    "\n"
    "* yaml-cpp (https://github.com/jbeder/yaml-cpp/blob/master/LICENSE)\n"
    "\n"
    "Copyright (c) 2008-2015 Jesse Beder.\n"
    "\n"
    "Permission is hereby granted, free of charge, to any person obtaining a copy\n"
    "of this software and associated documentation files (the \"Software\"), to deal\n"
    "in the Software without restriction, including without limitation the rights\n"
    "to use, copy, modify, merge, publish, distribute, sublicense, and/or sell\n"
    "copies of the Software, and to permit persons to whom the Software is\n"
    "furnished to do so, subject to the following conditions:\n"
    "\n"
    "The above copyright notice and this permission notice shall be included in\n"
    "all copies or substantial portions of the Software.\n"
    "\n"
    "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR\n"
    "IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,\n"
    "FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE\n"
    "AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER\n"
    "LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,\n"
    "OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN\n"
    "THE SOFTWARE.\n";

}  // namespace

// Builds the main window from top to bottom in one vertical sizer: the tool bar, the rule list and
// the Start/Stop row. The menu bar and status bar are attached afterwards, and the frame places
// them outside that sizer.
MainFrameFb::MainFrameFb(wxWindow* parent, wxWindowID id, const wxString& title,
                         const wxPoint& pos, const wxSize& size, long style)
    : wxFrame(parent, id, title, pos, size, style) {
  // Default sizes on both sides, so the frame sets no minimum or maximum size.
  SetSizeHints(wxDefaultSize, wxDefaultSize);
  // The client area takes the theme's window colour, so the gaps around the controls match the
  // list.
  SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));

  // Items added with proportion 0 keep their natural height, and the list, added with proportion
  // 1, takes all the height left over.
  wxBoxSizer* outer_sizer = new wxBoxSizer(wxVERTICAL);

  // A tool bar placed in the sizer rather than installed as the frame's
  // own, so it lines up with the list below it.
  tool_bar = new wxToolBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTB_HORIZONTAL);
  // Open and Save use the stock ids of the File menu items below. Tool clicks and menu picks are
  // the same event type in wxWidgets, so one handler per id can serve both.
  open_tool = tool_bar->AddTool(wxID_OPEN, "Open",
                                wxArtProvider::GetBitmap(wxART_FILE_OPEN, wxART_TOOLBAR),
                                wxNullBitmap, wxITEM_NORMAL, "Open a yaml file",
                                "Open a yaml file", nullptr);
  save_tool = tool_bar->AddTool(wxID_SAVE, "Save",
                                wxArtProvider::GetBitmap(wxART_FILE_SAVE, wxART_TOOLBAR),
                                wxNullBitmap, wxITEM_NORMAL, "Save yaml file", "Save yaml file",
                                nullptr);
  // Add and Remove use stock ids that no menu item shares.
  add_tool = tool_bar->AddTool(wxID_ADD, "Add new rule",
                               wxArtProvider::GetBitmap(wxART_PLUS, wxART_TOOLBAR), wxNullBitmap,
                               wxITEM_NORMAL, "Add new rule", "Add new rule", nullptr);
  remove_tool = tool_bar->AddTool(wxID_REMOVE, "Remove",
                                  wxArtProvider::GetBitmap(wxART_MINUS, wxART_TOOLBAR),
                                  wxNullBitmap, wxITEM_NORMAL, "Remove current selected rules",
                                  "Remove current selected rules", nullptr);
  // Realize must come after the last AddTool; the tools are only laid out and shown once it runs.
  tool_bar->Realize();
  // wxEXPAND stretches the bar across the width. The border of 5 has no effect here, because no
  // side flag is given.
  outer_sizer->Add(tool_bar, 0, wxEXPAND, 5);

  // wxDV_MULTIPLE lets several rows be selected at once, which the Remove tool's tip refers to.
  // The fixed id 1000, rather than wxID_ANY, lets handlers be bound to the list by number.
  data_view = new wxDataViewCtrl(this, 1000, wxDefaultPosition, wxDefaultSize, wxDV_MULTIPLE);
  // Zero is the value of wxALIGN_LEFT; the cast gives the enum type that AppendTextColumn takes.
  const wxAlignment left = static_cast<wxAlignment>(0);
  // The second argument is the model column each view column shows, 0 to 4 from left to right; the
  // model associated later must serve text at these indexes. Inert cells cannot be edited in
  // place, and a width of -1 means the default width.
  kind_column = data_view->AppendTextColumn("Kind", 0, wxDATAVIEW_CELL_INERT, -1, left,
                                            wxDATAVIEW_COL_RESIZABLE);
  topic_column = data_view->AppendTextColumn("Topic", 1, wxDATAVIEW_CELL_INERT, -1, left,
                                             wxDATAVIEW_COL_RESIZABLE);
  type_column = data_view->AppendTextColumn("Type", 2, wxDATAVIEW_CELL_INERT, -1, left,
                                            wxDATAVIEW_COL_RESIZABLE);
  source_column = data_view->AppendTextColumn("Source/Reverse Proxy", 3, wxDATAVIEW_CELL_INERT,
                                              -1, left, wxDATAVIEW_COL_RESIZABLE);
  destination_column = data_view->AppendTextColumn(
      "Destination/Service", 4, wxDATAVIEW_CELL_INERT, -1, left, wxDATAVIEW_COL_RESIZABLE);
  // Proportion 1 gives the list every pixel of height that the tool bar and button row leave, with
  // a border of 5 on all sides.
  outer_sizer->Add(data_view, 1, wxEXPAND | wxALL, 5);

  // The stretching spacer keeps Start and Stop at the right end of the row.
  wxBoxSizer* button_row = new wxBoxSizer(wxHORIZONTAL);
  button_row->Add(0, 0, 1, wxEXPAND, 5);
  // Start and Stop get the fixed ids 1001 and 1002, so they can be bound by number.
  start_button = new wxButton(this, 1001, "Start", wxDefaultPosition, wxDefaultSize, 0);
  button_row->Add(start_button, 0, wxALL, 5);
  stop_button = new wxButton(this, 1002, "Stop", wxDefaultPosition, wxDefaultSize, 0);
  button_row->Add(stop_button, 0, wxALL, 5);
  // wxEXPAND gives the row the full width, so its spacer has room to push the buttons right;
  // without it the row would shrink to the buttons and sit at the left.
  outer_sizer->Add(button_row, 0, wxEXPAND, 5);

  // The frame takes ownership of the sizer, and Layout sizes the items to the current client area.
  SetSizer(outer_sizer);
  Layout();

  menu_bar = new wxMenuBar(0);
  file_menu = new wxMenu();
  // The text after the tab is the item's accelerator. Open, Save and Save as use stock ids.
  file_menu->Append(new wxMenuItem(file_menu, wxID_OPEN, wxString("&Open") + '\t' + "CTRL+O",
                                   wxEmptyString, wxITEM_NORMAL));
  file_menu->Append(new wxMenuItem(file_menu, wxID_SAVE, wxString("Save") + '\t' + "CTRL+S",
                                   wxEmptyString, wxITEM_NORMAL));
  file_menu->Append(new wxMenuItem(file_menu, wxID_SAVEAS,
                                   wxString("Save as") + '\t' + "CTRL+SHIFT+S", wxEmptyString,
                                   wxITEM_NORMAL));
  // Import has no stock id, so it gets the fixed id 1003.
  file_menu->Append(new wxMenuItem(file_menu, 1003, wxString("&Import") + '\t' + "CTRL+I",
                                   wxEmptyString, wxITEM_NORMAL));
  file_menu->AppendSeparator();
  file_menu->Append(new wxMenuItem(file_menu, wxID_EXIT, wxString("Exit") + '\t' + "ALT-F4",
                                   wxEmptyString, wxITEM_NORMAL));
  menu_bar->Append(file_menu, "&File");
  help_menu = new wxMenu();
  // About uses the stock id wxID_ABOUT; the derived class is expected to open the About dialog on
  // it.
  help_menu->Append(
      new wxMenuItem(help_menu, wxID_ABOUT, "About", wxEmptyString, wxITEM_NORMAL));
  menu_bar->Append(help_menu, "Help");
  SetMenuBar(menu_bar);

  // One status field, with a size grip in the corner.
  status_bar = CreateStatusBar(1, wxSTB_SIZEGRIP, wxID_ANY);

  Centre(wxBOTH);
}

MainFrameFb::~MainFrameFb() {}

namespace {

// Both endpoint boxes and the rule grid grow their control column only.
wxFlexGridSizer* NewTwoColumnGrid() {
  // Zero rows lets the grid add rows as items arrive, two per row. The gaps are zero; the spacing
  // comes from each item's own 5-pixel border.
  wxFlexGridSizer* grid = new wxFlexGridSizer(0, 2, 0, 0);
  // Only the control column grows, so it takes all the extra width while the labels keep theirs.
  grid->AddGrowableCol(1, 0);
  // With both directions flexible, each row and column takes the size of its largest item instead
  // of one common size.
  grid->SetFlexibleDirection(wxBOTH);
  grid->SetNonFlexibleGrowMode(wxFLEX_GROWMODE_SPECIFIED);
  return grid;
}

// The order sets the selection indexes: 0 is Reliable and 1 is Best effort. Anything that reads
// the choice by index depends on this order.
wxArrayString ReliabilityItems() {
  wxArrayString items;
  items.Add("Reliable");
  items.Add("Best effort");
  return items;
}

// One endpoint's box: a domain id and a reliability, laid out like the rule
// grid, with the box's static box as the controls' parent.
wxStaticBoxSizer* BuildEndpointBox(wxWindow* dialog, const char* label, wxWindowID domain_id,
                                   wxWindowID reliability_id, wxStaticText*& domain_label,
                                   wxSpinCtrl*& domain_spin, wxStaticText*& reliability_label,
                                   wxChoice*& reliability_choice) {
  // The static box is created as a child of the dialog, and the controls below are created inside
  // the box.
  auto* box_sizer = new wxStaticBoxSizer(new wxStaticBox(dialog, wxID_ANY, label), wxVERTICAL);
  wxFlexGridSizer* grid = NewTwoColumnGrid();
  wxStaticBox* box = box_sizer->GetStaticBox();

  domain_label = new wxStaticText(box, wxID_ANY, "Domain ID", wxDefaultPosition, wxDefaultSize, 0);
  // Wrap(-1) turns wrapping off, so the label stays on one line.
  domain_label->Wrap(-1);
  grid->Add(domain_label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

  // The spin control allows 0 to 233 and starts at 0; the empty text leaves the initial value to
  // that last argument.
  domain_spin = new wxSpinCtrl(box, domain_id, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxSP_ARROW_KEYS, 0, 233, 0);
  grid->Add(domain_spin, 0, wxEXPAND | wxALL, 5);

  reliability_label = new wxStaticText(box, wxID_ANY, "Reliability", wxDefaultPosition, wxDefaultSize, 0);
  reliability_label->Wrap(-1);
  grid->Add(reliability_label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

  reliability_choice = new wxChoice(box, reliability_id, wxDefaultPosition, wxDefaultSize, ReliabilityItems(), 0);
  // Without a selection the choice would show nothing, so it starts on Reliable.
  reliability_choice->SetSelection(0);
  grid->Add(reliability_choice, 0, wxEXPAND | wxALL, 5);

  // wxEXPAND lets the grid span the box's width, which is what allows its control column to grow.
  box_sizer->Add(grid, 0, wxEXPAND, 5);
  return box_sizer;
}

}  // namespace

// Builds the rule dialog from top to bottom: a grid of kind, topic and type, the source box, the
// destination box, and OK/Cancel. Each control gets a fixed id so that the derived class can find
// it.
EditRuleDialogFb::EditRuleDialogFb(wxWindow* parent, wxWindowID id, const wxString& title,
                                   const wxPoint& pos, const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style) {
  SetSizeHints(wxDefaultSize, wxDefaultSize);

  wxBoxSizer* main_sizer = new wxBoxSizer(wxVERTICAL);

  wxFlexGridSizer* rule_grid = NewTwoColumnGrid();

  kind_label = new wxStaticText(this, wxID_ANY, "Kind:", wxDefaultPosition, wxDefaultSize, 0);
  kind_label->Wrap(-1);
  rule_grid->Add(kind_label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

  // The indexes follow this order: 0 DDS, 1 ROS Message, 2 ROS Service, 3 ROS Action. The choice
  // starts on DDS.
  wxArrayString kind_items;
  kind_items.Add("DDS");
  kind_items.Add("ROS Message");
  kind_items.Add("ROS Service");
  kind_items.Add("ROS Action");
  kind_choice = new wxChoice(this, 1004, wxDefaultPosition, wxDefaultSize, kind_items, 0);
  kind_choice->SetSelection(0);
  rule_grid->Add(kind_choice, 0, wxEXPAND | wxALL, 5);

  topic_label =
      new wxStaticText(this, wxID_ANY, "Topic name:", wxDefaultPosition, wxDefaultSize, 0);
  topic_label->Wrap(-1);
  rule_grid->Add(topic_label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

  topic_text = new wxTextCtrl(this, 1005, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0);
  // Caps the text the user can type at 256 characters; the type field below gets the same cap.
  topic_text->SetMaxLength(256);
  rule_grid->Add(topic_text, 0, wxEXPAND | wxALIGN_CENTER_VERTICAL | wxALL, 5);

  type_label =
      new wxStaticText(this, wxID_ANY, "Type name:", wxDefaultPosition, wxDefaultSize, 0);
  type_label->Wrap(-1);
  rule_grid->Add(type_label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

  type_text = new wxTextCtrl(this, 1006, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0);
  type_text->SetMaxLength(256);
  rule_grid->Add(type_text, 0, wxEXPAND | wxALL, 5);

  // There is no bottom border, because the source box below brings its own 5-pixel top border.
  main_sizer->Add(rule_grid, 0, wxEXPAND | wxTOP | wxRIGHT | wxLEFT, 5);

  // The endpoint controls are children of their static boxes; the logic
  // class finds them by id through the whole window tree.
  src_box_sizer = BuildEndpointBox(this, "Proxy Service", 1007, 1008, src_domain_label, src_domain_spin,
                                   src_reliability_label, src_reliability_choice);
  main_sizer->Add(src_box_sizer, 0, wxEXPAND | wxALL, 5);

  dst_box_sizer = BuildEndpointBox(this, "Service", 1009, 1010, dst_domain_label, dst_domain_spin,
                                   dst_reliability_label, dst_reliability_choice);
  main_sizer->Add(dst_box_sizer, 0, wxEXPAND | wxALL, 5);

  // Empty labels let the toolkit show its stock texts for OK and Cancel.
  button_sizer = new wxStdDialogButtonSizer();
  // With wxID_OK and wxID_CANCEL, wxDialog's default handlers end the modal loop with that id, so
  // no handler is needed here.
  ok_button = new wxButton(this, wxID_OK);
  button_sizer->AddButton(ok_button);
  cancel_button = new wxButton(this, wxID_CANCEL);
  button_sizer->AddButton(cancel_button);
  // Realize arranges the added buttons in the platform's order, so it must come after every
  // AddButton.
  button_sizer->Realize();
  main_sizer->Add(button_sizer, 0, wxEXPAND | wxALL, 5);

  // There is no Fit call, so the dialog keeps the size the caller passed; Layout only places the
  // controls inside it.
  SetSizer(main_sizer, true);
  Layout();
  Centre(wxBOTH);
}

EditRuleDialogFb::~EditRuleDialogFb() {}

// Builds a two-page notebook above a single OK button: an HTML page and a read-only licence text.
// The HTML page is left empty here, and AboutDialog fills it with SetPage.
AboutDialogFb::AboutDialogFb(wxWindow* parent, wxWindowID id, const wxString& title,
                             const wxPoint& pos, const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style) {
  SetSizeHints(wxDefaultSize, wxDefaultSize);

  wxBoxSizer* main_sizer = new wxBoxSizer(wxVERTICAL);

  notebook = new wxNotebook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0);

  about_panel =
      new wxPanel(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
  wxBoxSizer* about_sizer = new wxBoxSizer(wxVERTICAL);
  // Scroll bars appear only when the page overflows the window.
  html_window = new wxHtmlWindow(about_panel, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                 wxHW_SCROLLBAR_AUTO, "htmlWindow");
  about_sizer->Add(html_window, 1, wxEXPAND | wxALL, 5);
  about_panel->SetSizer(about_sizer);
  about_panel->Layout();
  // Fit gives the panel its sizer's minimum size before the panel becomes a page.
  about_sizer->Fit(about_panel);
  // true selects this page, so the dialog opens on About; the licence page is added unselected.
  notebook->AddPage(about_panel, "About", true);

  license_panel =
      new wxPanel(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
  wxBoxSizer* license_sizer = new wxBoxSizer(wxVERTICAL);
  // FromUTF8 decodes the bytes as UTF-8 whatever the locale. wxTE_AUTO_URL marks the URLs in the
  // text, which under Windows requires a rich control, hence wxTE_RICH2.
  license_text = new wxTextCtrl(license_panel, wxID_ANY, wxString::FromUTF8(LICENSE_TEXT),
                                wxDefaultPosition, wxDefaultSize,
                                wxTE_MULTILINE | wxTE_READONLY | wxTE_AUTO_URL | wxTE_RICH2);
  license_sizer->Add(license_text, 1, wxEXPAND | wxALL, 5);
  license_panel->SetSizer(license_sizer);
  license_panel->Layout();
  license_sizer->Fit(license_panel);
  notebook->AddPage(license_panel, "Open source license", false);

  // The notebook takes all the height the button row leaves.
  main_sizer->Add(notebook, 1, wxEXPAND | wxALL, 5);

  button_sizer = new wxStdDialogButtonSizer();
  // OK is the only button, and wxDialog's default handling closes the dialog on it.
  ok_button = new wxButton(this, wxID_OK);
  button_sizer->AddButton(ok_button);
  button_sizer->Realize();
  main_sizer->Add(button_sizer, 0, wxEXPAND | wxALL, 5);

  // The dialog takes ownership of the sizer and deletes any previous one.
  SetSizer(main_sizer);
  Layout();
  Centre(wxBOTH);
}

AboutDialogFb::~AboutDialogFb() {}
