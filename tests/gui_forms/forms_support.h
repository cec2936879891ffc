// Helpers for driving real windows under the test X server.
#pragma once

#include <wx/toplevel.h>
#include <wx/window.h>

#include <ostream>
#include <string>

// Lets test failures print toolkit strings as text.
inline void PrintTo(const wxString& text, std::ostream* os) {
  *os << '"' << text.utf8_str().data() << '"';
}

// Runs the event loop's pending work for about the given time.
void PumpEvents(int milliseconds);

// Shows a top-level window and waits until the X server has mapped it and
// the toolkit has laid it out and painted it.
void ShowAndSettle(wxTopLevelWindow* window);

// Waits for the window to take the size it was given (the X server answers
// resizes asynchronously).
void ResizeAndSettle(wxTopLevelWindow* window, const wxSize& size);

// Saves a picture of the window as it is on screen to
// $VELMORA_BUILD_DIR/screenshots/<name>.png and returns the file's path.
std::string SaveScreenshot(wxWindow* window, const std::string& name);

// The window's rectangle relative to its top-level window's client area.
wxRect RectInTopLevel(wxWindow* window);

// Clicks the left mouse button at a point on screen, through the X server.
void ClickAt(const wxPoint& screen_point);

// A fresh directory for one test's files.
std::string MakeTempDir();
