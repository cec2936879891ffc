// A connection of the tests' own to the test X server, to find a program's
// window and ask it to close the way a window manager does.  Kept apart:
// Xlib's macros (None, Status, Bool) clash with everything else.
#pragma once

#include <sys/types.h>

#include <string>

class XServer {
 public:
  XServer();
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool Connected() const;
  // The top-level window of that process with that title; 0 while none.
  unsigned long FindWindow(pid_t pid, const std::string& title);
  // WM_DELETE_WINDOW, what the close box of a window manager sends.
  void RequestClose(unsigned long window);

 private:
  void* display_;
};
