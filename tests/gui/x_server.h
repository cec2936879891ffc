// A connection of the tests' own to the test X server, to find a program's
// windows, see what a window manager made of them, and ask a window to
// close the way a window manager does.  Kept apart: Xlib's macros (None,
// Status, Bool) clash with everything else.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

class XServer {
 public:
  XServer();
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  struct Rect {
    int x, y, width, height;  // on the screen
  };
  struct Point {
    int x, y;
  };

  bool Connected() const;
  // True once a window manager has announced itself on the screen.
  bool WindowManagerRunning();
  // The top-level window of that process with that title; 0 while none.
  // Also finds windows that a window manager has put into frames.
  unsigned long FindWindow(pid_t pid, const std::string& title);
  // That process's dialog window that is shown, 0 while none.
  unsigned long FindDialog(pid_t pid);
  // The window that the window manager gave the keyboard focus, 0 if none.
  unsigned long ActiveWindow();
  // The pointer on the screen.
  Point Pointer();
  // The uppermost shown window that no window manager handles (menus,
  // tooltips), if there is one.
  std::optional<Rect> TopmostPopup();
  // WM_DELETE_WINDOW, what the close box of a window manager sends.
  void RequestClose(unsigned long window);

 private:
  std::vector<unsigned long> TopLevelWindows();
  long PidOf(unsigned long window);
  bool IsDialog(unsigned long window);
  bool IsShown(unsigned long window);

  void* display_;
};
