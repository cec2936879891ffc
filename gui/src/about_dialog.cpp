#include "about_dialog.h"

#include <wx/utils.h>

namespace {

const char ABOUT_PAGE_TEMPLATE[] =
    "<html><head></head><body>"
    "<div align=\"center\">"
    "<strong>TamorDDS Velmora</strong>"
    "<br>"
    "<br>Version %d.%d.%d"
    "<br>Copyright (C) 2026 Tamornet. All rights reserved."
    "<br><a href=\"https://www.tamornet.example\" target=\"_BLANK\">"
    "https://www.tamornet.example</a>"
    "</div>"
    "</body></html>";

}  // namespace

wxBEGIN_EVENT_TABLE(AboutDialog, AboutDialogFb)
  EVT_HTML_LINK_CLICKED(wxID_ANY, AboutDialog::OnClickedHyperLink)
wxEND_EVENT_TABLE()

AboutDialog::AboutDialog(wxWindow* parent)
    : AboutDialogFb(parent, wxID_ANY, "About", wxDefaultPosition, wxSize(405, 267),
                    wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
  html_window->SetPage(wxString::Format(ABOUT_PAGE_TEMPLATE, 2, 1, 0));
}

AboutDialog::~AboutDialog() {}

// Links open in the user's browser; not skipping the event keeps the HTML
// view from following the link itself, so the page stays as it is.
void AboutDialog::OnClickedHyperLink(wxHtmlLinkEvent& event) {
  wxLaunchDefaultBrowser(event.GetLinkInfo().GetHref(), 0);
}
