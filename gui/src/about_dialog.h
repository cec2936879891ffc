// The About dialog: product, version and maker on one page, the licences of
// the libraries the program carries on the other.
#pragma once

#include <wx/html/htmlwin.h>

#include "generated_gui.h"

class AboutDialog : public AboutDialogFb {
 public:
  explicit AboutDialog(wxWindow* parent);
  virtual ~AboutDialog();

  void OnClickedHyperLink(wxHtmlLinkEvent& event);

 private:
  wxDECLARE_EVENT_TABLE();
};
