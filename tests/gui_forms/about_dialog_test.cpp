// The About dialog: its pages, the HTML page's content, the licence text,
// link clicks and its layout.
#include <gtest/gtest.h>
#include <wx/ffile.h>
#include <wx/html/htmlcell.h>
#include <wx/html/htmlpars.h>
#include <wx/stopwatch.h>
#include <wx/textfile.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "about_dialog.h"
#include "forms_support.h"

namespace {

// Makes the protected controls of AboutDialog public so the tests can reach them directly.
class AboutProbe : public AboutDialog {
 public:
  explicit AboutProbe(wxWindow* parent) : AboutDialog(parent) {}
  using AboutDialog::about_panel;
  using AboutDialog::button_sizer;
  using AboutDialog::html_window;
  using AboutDialog::license_panel;
  using AboutDialog::license_text;
  using AboutDialog::notebook;
  using AboutDialog::ok_button;
};

// Deleter for unique_ptr: a wxWidgets dialog is released with Destroy rather than delete.
struct DialogCloser {
  void operator()(wxDialog* dialog) const { dialog->Destroy(); }
};

// The first cell of the page that carries a link.
const wxHtmlCell* FindLinkCell(const wxHtmlCell* cell) {
  // Depth first over siblings and children in page order, returning the first cell that has a
  // link; null when there is none.
  for (; cell; cell = cell->GetNext()) {
    if (cell->GetLink()) return cell;
    if (const wxHtmlCell* inner = FindLinkCell(cell->GetFirstChild())) return inner;
  }
  return nullptr;
}

// The wxWindows licence as Debian ships it with the toolkit, unfolded from
// the copyright file's continuation lines.
std::vector<std::string> SystemWxLicenceLines() {
  // If the file is missing the stream fails and the result is empty, which the licence test's size
  // check catches.
  std::ifstream in("/usr/share/doc/libwxgtk3.2-dev/copyright");
  std::vector<std::string> lines;
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!inside) {
      // The block starts at a line that begins with a space and names the licence version; that
      // heading line is kept.
      inside = line.find("wxWindows Library Licence, Version 3.1") != std::string::npos &&
               line.rfind(" ", 0) == 0;
      if (!inside) continue;
    } else if (line.empty()) {
      break;
    }
    // Continuation lines begin with one space, dropped here, and " ." stands for an empty line: "
    // Everyone" becomes "Everyone", " ." becomes "".
    std::string text = line == " ." ? "" : line.substr(1);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    lines.push_back(text);
  }
  return lines;
}

// Each test gets a fresh dialog; TearDown destroys it and pumps events so the deferred destruction
// is done before the next test.
class AboutDialogTest : public testing::Test {
 protected:
  void SetUp() override { dialog.reset(new AboutProbe(nullptr)); }
  void TearDown() override {
    dialog.reset();
    PumpEvents(50);
  }
  std::unique_ptr<AboutProbe, DialogCloser> dialog;
};

TEST_F(AboutDialogTest, OpensCentredOnTheAboutPage) {
  EXPECT_EQ(dialog->GetTitle(), "About");
  EXPECT_EQ(dialog->GetSize(), wxSize(405, 267));
  EXPECT_TRUE(dialog->HasFlag(wxRESIZE_BORDER));
  ASSERT_EQ(dialog->notebook->GetPageCount(), 2u);
  EXPECT_EQ(dialog->notebook->GetPage(0), dialog->about_panel);
  EXPECT_EQ(dialog->notebook->GetPage(1), dialog->license_panel);
  EXPECT_EQ(dialog->notebook->GetPageText(0), "About");
  EXPECT_EQ(dialog->notebook->GetPageText(1), "Open source license");
  EXPECT_EQ(dialog->notebook->GetSelection(), 0);
  EXPECT_EQ(dialog->html_window->GetParent(), dialog->about_panel);
  EXPECT_EQ(dialog->html_window->GetName(), "htmlWindow");
  EXPECT_TRUE(dialog->html_window->HasFlag(wxHW_SCROLLBAR_AUTO));
  EXPECT_EQ(dialog->license_text->GetParent(), dialog->license_panel);
  EXPECT_EQ(dialog->ok_button->GetId(), wxID_OK);
  EXPECT_EQ(dialog->button_sizer->GetAffirmativeButton(), dialog->ok_button);

  ShowAndSettle(dialog.get());
  const wxRect screen = wxGetClientDisplayRect();
  const wxRect placed = dialog->GetScreenRect();
  // The dialog's centre must lie within 8 pixels of the centre of the usable display area, leaving
  // room for frame decorations.
  EXPECT_NEAR(placed.x + placed.width / 2, screen.x + screen.width / 2, 8);
  EXPECT_NEAR(placed.y + placed.height / 2, screen.y + screen.height / 2, 8);
  SaveScreenshot(dialog.get(), "about-dialog");
}

TEST_F(AboutDialogTest, PageShowsTitleVersionAndMaker) {
  const wxString text = dialog->html_window->ToText();
  EXPECT_NE(text.Find("TamorDDS Velmora"), wxNOT_FOUND) << text;
  EXPECT_NE(text.Find("Version 2.1.0"), wxNOT_FOUND) << text;
  EXPECT_NE(text.Find("Copyright (C) 2026 Tamornet. All rights reserved."), wxNOT_FOUND) << text;
  EXPECT_NE(text.Find("https://www.tamornet.example"), wxNOT_FOUND) << text;
  EXPECT_LT(text.Find("TamorDDS Velmora"), text.Find("Version 2.1.0"));

  // The HTML source is checked as well, for markup that ToText drops and for a format field left
  // unfilled.
  const wxString source = *dialog->html_window->GetParser()->GetSource();
  EXPECT_NE(source.Find("<strong>TamorDDS Velmora</strong>"), wxNOT_FOUND) << source;
  EXPECT_NE(source.Find("<div align=\"center\">"), wxNOT_FOUND) << source;
  EXPECT_EQ(source.Find("%d"), wxNOT_FOUND) << "every format field is filled";

  const wxHtmlCell* link = FindLinkCell(dialog->html_window->GetInternalRepresentation());
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->GetLink()->GetHref(), "https://www.tamornet.example");
  EXPECT_EQ(link->GetLink()->GetTarget(), "_BLANK");
}

// The link opens in the user's browser (the toolkit starts xdg-open, which
// the test replaces by a script that records its argument), and the dialog
// keeps showing its page.
TEST_F(AboutDialogTest, ClickingTheLinkOpensTheBrowserAndKeepsThePage) {
  // A fake xdg-open put ahead on PATH writes its first argument to record, so the test can read
  // which URL was opened.
  const std::string dir = MakeTempDir();
  const std::string record = dir + "/opened";
  {
    std::ofstream script(dir + "/xdg-open");
    script << "#!/bin/sh\nprintf '%s' \"$1\" > '" << record << "'\n";
  }
  ASSERT_EQ(wxExecute("chmod +x " + dir + "/xdg-open", wxEXEC_SYNC), 0);
  const wxString old_path = wxGetenv("PATH");
  // Prepended so this script is found before the system's xdg-open.
  wxSetEnv("PATH", dir + ":" + old_path);

  ShowAndSettle(dialog.get());
  const wxString page_before = dialog->html_window->ToText();
  const wxHtmlCell* link = FindLinkCell(dialog->html_window->GetInternalRepresentation());
  ASSERT_NE(link, nullptr);
  // The centre of the link cell in page coordinates, turned into scrolled window coordinates, then
  // screen coordinates for the real click.
  const wxPoint in_page = link->GetAbsPos() + wxPoint(link->GetWidth() / 2, link->GetHeight() / 2);
  const wxPoint on_screen =
      dialog->html_window->ClientToScreen(dialog->html_window->CalcScrolledPosition(in_page));
  ClickAt(on_screen);

  wxStopWatch watch;
  while (!wxFileExists(record) && watch.Time() < 10000) PumpEvents(50);
  PumpEvents(200);
  // PATH is put back before the result is read.
  wxSetEnv("PATH", old_path);

  std::ifstream opened(record);
  std::stringstream url;
  url << opened.rdbuf();
  EXPECT_EQ(url.str(), "https://www.tamornet.example");
  // GetOpenedPage stays empty: the window did not load the link itself.
  EXPECT_EQ(dialog->html_window->GetOpenedPage(), "") << "the view did not follow the link";
  EXPECT_EQ(dialog->html_window->ToText(), page_before);
  EXPECT_EQ(dialog->notebook->GetSelection(), 0);
  wxExecute("rm -rf " + dir, wxEXEC_SYNC);
}

TEST_F(AboutDialogTest, LicencePageHoldsBothLicencesReadOnly) {
  wxTextCtrl* text = dialog->license_text;
  EXPECT_TRUE(text->IsMultiLine());
  EXPECT_FALSE(text->IsEditable());
  for (long style : {wxTE_MULTILINE, wxTE_READONLY, wxTE_AUTO_URL, wxTE_RICH2})
    EXPECT_TRUE(text->HasFlag(style)) << style;

  const std::string value = text->GetValue().utf8_string();
  // rfind from position 0 tests that the text starts with two newlines.
  EXPECT_EQ(value.rfind("\n\n", 0), 0u) << "two empty lines first";
  const std::vector<std::string> in_order = {
      "Open Source License",
      "-------------------",
      "TamorDDS Velmora uses these open sources. Thanks to them.",
      "* wxWidgets (https://",
      "wxWindows Library Licence, Version 3.1",
      "Copyright (c) 1998-2005 Julian Smart, Robert Roebling et al",
      "EXCEPTION NOTICE",
      "* yaml-cpp (https://",
      "Copyright (c) 2008-2015 Jesse Beder.",
      "Permission is hereby granted, free of charge, to any person obtaining a copy",
      "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND",
      "IN NO EVENT SHALL THE\nAUTHORS OR COPYRIGHT HOLDERS BE LIABLE",
  };
  // Each passage is searched from the end of the one before, so they must appear in this order,
  // e.g. the yaml-cpp heading after the wxWindows exception notice.
  size_t at = 0;
  for (const std::string& passage : in_order) {
    const size_t found = value.find(passage, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << passage;
    at = found + passage.size();
  }

  // The wxWindows licence word for word as the toolkit's package has it.
  const std::vector<std::string> wx_lines = SystemWxLicenceLines();
  // More than 40 lines guards against an empty or cut-short block, for which the search below
  // would prove nothing.
  ASSERT_GT(wx_lines.size(), 40u);
  std::string wx_text;
  for (const std::string& line : wx_lines) wx_text += line + "\n";
  // The unfolded lines, joined with newlines, must appear as one unbroken run in the dialog's
  // text.
  EXPECT_NE(value.find(wx_text), std::string::npos);
}

// The read-only control must keep its value through typed text, Delete and Return; focus is
// asserted first so the keys reach it.
TEST_F(AboutDialogTest, TypingIntoTheLicenceChangesNothing) {
  ShowAndSettle(dialog.get());
  dialog->notebook->SetSelection(1);
  PumpEvents(200);
  const wxString before = dialog->license_text->GetValue();
  ASSERT_TRUE(dialog->license_text->IsShownOnScreen());
  dialog->license_text->SetFocus();
  // At position 0, Delete would remove the first character if the control took input.
  dialog->license_text->SetInsertionPoint(0);
  PumpEvents(100);
  ASSERT_EQ(wxWindow::FindFocus(), dialog->license_text);
  wxUIActionSimulator sim;
  sim.Text("typed");
  sim.Char(WXK_DELETE);
  sim.Char(WXK_RETURN);
  PumpEvents(300);
  EXPECT_EQ(dialog->license_text->GetValue(), before);
  SaveScreenshot(dialog.get(), "about-dialog-licence");
}

// Growing the dialog by 200 by 200 must pass all the growth to the notebook and the HTML window,
// keep a 5-pixel border and move OK down by 200 with its height unchanged.
TEST_F(AboutDialogTest, EnlargingGrowsTheNotebookAndKeepsOkAtTheBottom) {
  ShowAndSettle(dialog.get());
  const wxRect book_before = dialog->notebook->GetRect();
  const wxRect ok_before = dialog->ok_button->GetRect();
  const wxSize html_before = dialog->html_window->GetSize();
  ResizeAndSettle(dialog.get(), wxSize(605, 467));
  const wxRect book_after = dialog->notebook->GetRect();
  const wxRect ok_after = dialog->ok_button->GetRect();
  const wxSize client = dialog->GetClientSize();

  EXPECT_EQ(book_after.width, book_before.width + 200);
  EXPECT_EQ(book_after.height, book_before.height + 200);
  EXPECT_EQ(book_after.x, 5);
  // A 5-pixel border on each side, so the width is the client width less 10.
  EXPECT_EQ(book_after.width, client.x - 10);
  EXPECT_EQ(dialog->html_window->GetSize(), html_before + wxSize(200, 200));
  EXPECT_EQ(ok_after.height, ok_before.height);
  EXPECT_EQ(ok_after.y, ok_before.y + 200);
}

// A modal run ends with OK when its button is clicked.
TEST_F(AboutDialogTest, OkButtonEndsTheModalRun) {
  // ShowModal blocks, so the click is queued with CallAfter and runs inside the modal loop once
  // the dialog is up.
  dialog->CallAfter([this] {
    PumpEvents(300);
    const wxRect ok = dialog->ok_button->GetScreenRect();
    ClickAt(ok.GetPosition() + wxPoint(ok.width / 2, ok.height / 2));
  });
  EXPECT_EQ(dialog->ShowModal(), wxID_OK);
}

}  // namespace
