/*
 * Starts openbox and polls the X server every 50 ms for up to 30 s until a window manager
 * announces itself, else throws with openbox's stderr.
 */
#include "window_manager.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "x_server.h"

WindowManager::WindowManager() : process_({{"/usr/bin/openbox"}, {}, {}, ""}) {
  using namespace std::chrono_literals;
  XServer x;
  for (auto waited = 0ms; waited < 30s; waited += 50ms) {
    if (x.Connected() && x.WindowManagerRunning()) {
      return;
    }
    std::this_thread::sleep_for(50ms);
  }
  throw std::runtime_error("openbox did not come up:\n" + process_.Stderr());
}
