// A window manager (openbox) on the test X server, for the tests that need
// what a desktop gives: the keyboard focus for a new window, Alt+F4, frames
// around windows.
#pragma once

#include "process.h"

class WindowManager {
 public:
  // Starts it and waits until it manages the screen; throws
  // std::runtime_error when it does not come up.
  WindowManager();

 private:
  velmora_test::Process process_;  // ended with the object
};
