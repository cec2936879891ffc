#include "x_server.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

Display* AsDisplay(void* display) { return static_cast<Display*>(display); }

long PidOf(Display* display, Window window) {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type,
                         &format, &items, &after, &data) == Success &&
      data != nullptr) {
    if (items == 1 && format == 32) {
      pid = *reinterpret_cast<long*>(data);
    }
    XFree(data);
  }
  return pid;
}

std::string TitleOf(Display* display, Window window) {
  char* name = nullptr;
  std::string title;
  if (XFetchName(display, window, &name) != 0 && name != nullptr) {
    title = name;
    XFree(name);
  }
  return title;
}

}  // namespace

XServer::XServer() : display_(XOpenDisplay(nullptr)) {}

XServer::~XServer() {
  if (display_ != nullptr) {
    XCloseDisplay(AsDisplay(display_));
  }
}

bool XServer::Connected() const { return display_ != nullptr; }

unsigned long XServer::FindWindow(pid_t pid, const std::string& title) {
  Display* display = AsDisplay(display_);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) {
    return 0;
  }
  Window found = 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) {
    if (PidOf(display, children[i]) == pid && TitleOf(display, children[i]) == title) {
      found = children[i];
    }
  }
  XFree(children);
  return found;
}

void XServer::RequestClose(unsigned long window) {
  Display* display = AsDisplay(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}
