/*
 * Drives real windows for the form tests. PumpEvents runs the toolkit's pending events for a set
 * time, and the other helpers build on it: after showing, resizing or clicking they wait until the
 * X server and the toolkit have caught up, so a test measures settled geometry. SaveScreenshot
 * writes a PNG of a window's screen area by running an external command. MakeTempDir creates a
 * unique directory under /tmp.
 */
#include "forms_support.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/filename.h>
#include <wx/stopwatch.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <cstdlib>

void PumpEvents(int milliseconds) {
  wxStopWatch watch;
  do {
    // Passing true lets a nested Yield return quietly instead of asserting. The do-while runs at
    // least one pass, even for 0 milliseconds.
    wxTheApp->Yield(true);
    wxMilliSleep(5);
  } while (watch.Time() < milliseconds);
}

void ShowAndSettle(wxTopLevelWindow* window) {
  window->Show();
  wxStopWatch watch;
  while (!window->IsShownOnScreen() && watch.Time() < 5000) PumpEvents(20);
  ASSERT_TRUE(window->IsShownOnScreen());
  window->Raise();
  window->Update();
  PumpEvents(300);
}

void ResizeAndSettle(wxTopLevelWindow* window, const wxSize& size) {
  window->SetSize(size);
  wxStopWatch watch;
  while (window->GetSize() != size && watch.Time() < 5000) PumpEvents(20);
  window->Layout();
  PumpEvents(200);
}

std::string SaveScreenshot(wxWindow* window, const std::string& name) {
  const char* build_dir = std::getenv("VELMORA_BUILD_DIR");
  const wxString dir = wxString(build_dir ? build_dir : ".") + "/screenshots";
  wxFileName::Mkdir(dir, 0777, wxPATH_MKDIR_FULL);
  const wxString path = dir + "/" + name + ".png";

  window->Update();
  PumpEvents(300);
  // ImageMagick reads the X server's picture of the screen; the toolkit's
  // own screen DC can hand back stale contents under GTK 3.
  const wxRect rect = window->GetScreenRect();
  const wxString command = wxString::Format("import -window root -crop %dx%d+%d+%d +repage %s",
                                            rect.width, rect.height, rect.x, rect.y, path);
  EXPECT_EQ(wxExecute(command, wxEXEC_SYNC), 0) << command;
  EXPECT_TRUE(wxFileExists(path)) << path;
  return path.ToStdString();
}

wxRect RectInTopLevel(wxWindow* window) {
  wxWindow* top = wxGetTopLevelParent(window);
  const wxRect screen = window->GetScreenRect();
  // Converts to the top-level window's client coordinates and keeps the size.
  return wxRect(top->ScreenToClient(screen.GetPosition()), screen.GetSize());
}

void ClickAt(const wxPoint& screen_point) {
  wxUIActionSimulator sim;
  sim.MouseMove(screen_point);
  PumpEvents(100);
  sim.MouseClick();
  PumpEvents(300);
}

std::string MakeTempDir() {
  char pattern[] = "/tmp/velmora-forms-XXXXXX";
  // mkdtemp rewrites the XXXXXX in place. On failure the test fails and an empty string comes
  // back.
  const char* dir = mkdtemp(pattern);
  EXPECT_NE(dir, nullptr);
  return dir ? dir : "";
}
