/*
 * Wraps one Xlib display connection, held as an opaque pointer, opened by the constructor and
 * closed by the destructor. The queries read window manager properties off the root window and off
 * top-level windows through Property, which yields 32-bit items or nothing. FindWindow and
 * FindDialog join the root's direct children with the manager's client list, then match pid,
 * title, dialog type and map state. The queries need a connection, so callers check Connected
 * first.
 */
#include "x_server.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>

namespace {

// display_ is kept as void* so the header need not include Xlib; this casts it back.
Display* AsDisplay(void* display) { return static_cast<Display*>(display); }

// A property made of 32-bit items (cardinals, windows, atoms); empty when
// the window does not have it.
std::vector<unsigned long> Property(Display* display, Window window, const char* name, Atom type) {
  Atom actual = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> values;
  // Asks for up to 4096 items of the given type from offset 0 and leaves the property in place;
  // anything that is not 32-bit data comes back empty.
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 4096, False, type, &actual, &format,
                         &items, &after, &data) == Success &&
      data != nullptr) {
    if (format == 32) {
      // Xlib hands 32-bit items over as longs.
      const auto* longs = reinterpret_cast<const unsigned long*>(data);
      values.assign(longs, longs + items);
    }
    // Freed whatever the format turned out to be.
    XFree(data);
  }
  return values;
}

std::string TitleOf(Display* display, Window window) {
  char* name = nullptr;
  std::string title;
  // XFetchName gives 0 when the window has no name, so an untitled window yields an empty string.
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

bool XServer::WindowManagerRunning() {
  Display* display = AsDisplay(display_);
  // Any value in _NET_SUPPORTING_WM_CHECK counts; the window it names is not looked at.
  return !Property(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty();
}

std::vector<unsigned long> XServer::TopLevelWindows() {
  Display* display = AsDisplay(display_);
  const Window root_window = DefaultRootWindow(display);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<unsigned long> windows;
  // XQueryTree lists only the root's direct children, which under a window manager are its frames,
  // so the client list is added after, skipping windows already present.
  if (XQueryTree(display, root_window, &root, &parent, &children, &count) != 0) {
    windows.assign(children, children + count);
    XFree(children);
  }
  // A window manager puts each window into a frame of its own and lists the
  // windows it manages on the root window.
  for (const unsigned long client : Property(display, root_window, "_NET_CLIENT_LIST", XA_WINDOW)) {
    if (std::find(windows.begin(), windows.end(), client) == windows.end()) {
      windows.push_back(client);
    }
  }
  return windows;
}

long XServer::PidOf(unsigned long window) {
  const auto pid = Property(AsDisplay(display_), window, "_NET_WM_PID", XA_CARDINAL);
  // _NET_WM_PID must hold exactly one cardinal; otherwise -1, which matches no pid.
  return pid.size() == 1 ? static_cast<long>(pid[0]) : -1;
}

bool XServer::IsDialog(unsigned long window) {
  Display* display = AsDisplay(display_);
  const auto types = Property(display, window, "_NET_WM_WINDOW_TYPE", XA_ATOM);
  const unsigned long dialog = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
  // A window may list several types; any one being the dialog atom makes it a dialog.
  return std::find(types.begin(), types.end(), dialog) != types.end();
}

bool XServer::IsShown(unsigned long window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(AsDisplay(display_), window, &attributes) != 0 &&
         attributes.map_state == IsViewable;
}

unsigned long XServer::FindWindow(pid_t pid, const std::string& title) {
  for (const unsigned long window : TopLevelWindows()) {
    // The first match in list order wins; 0 is never a window id, so it means none was found.
    if (PidOf(window) == pid && TitleOf(AsDisplay(display_), window) == title) {
      return window;
    }
  }
  return 0;
}

unsigned long XServer::FindDialog(pid_t pid) {
  for (const unsigned long window : TopLevelWindows()) {
    // All three must hold, so a hidden dialog of the process is passed over.
    if (PidOf(window) == pid && IsDialog(window) && IsShown(window)) {
      return window;
    }
  }
  return 0;
}

unsigned long XServer::ActiveWindow() {
  Display* display = AsDisplay(display_);
  const auto active = Property(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
  // Only the first item is used.
  return active.empty() ? 0 : active[0];
}

XServer::Point XServer::Pointer() {
  Display* display = AsDisplay(display_);
  Window root = 0, child = 0;
  int x = 0, y = 0, window_x = 0, window_y = 0;
  unsigned int buttons = 0;
  // x and y are relative to the root window, that is the whole screen.
  XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &window_x, &window_y, &buttons);
  return {x, y};
}

std::optional<XServer::Rect> XServer::TopmostPopup() {
  Display* display = AsDisplay(display_);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) {
    return std::nullopt;
  }
  std::optional<Rect> found;
  // The list runs from the bottom of the stack to the top.
  for (unsigned int i = count; i-- > 0 && !found;) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.override_redirect &&
        attributes.map_state == IsViewable && attributes.width > 1 && attributes.height > 1) {
      found = Rect{attributes.x, attributes.y, attributes.width, attributes.height};
    }
  }
  // Freed after the walk, whether a popup was found or not.
  XFree(children);
  return found;
}

// The message goes straight to the window with no window manager involved.
void XServer::RequestClose(unsigned long window) {
  Display* display = AsDisplay(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  // data.l[0] names the protocol and data.l[1] a timestamp, as WM_PROTOCOLS messages carry.
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  // Flushed so the message leaves at once instead of waiting in Xlib's output buffer.
  XFlush(display);
}
