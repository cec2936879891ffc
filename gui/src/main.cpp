// Entry of velmora-gui: what the toolkit's application macros give in a
// release build, spelled out because wxGetApp() lives with the application
// class, where the tests that link the same classes find it too.
#include <wx/app.h>
#include <wx/log.h>

#include "velmora_gui_app.h"

wxAppConsole* wxCreateApp() {
  // Refuses to run against a toolkit built with other options.
  wxAppConsole::CheckBuildOptions(WX_BUILD_OPTIONS_SIGNATURE, "your program");
  return new VelmoraGuiApp;
}

wxAppInitializer wxTheAppInitializer(reinterpret_cast<wxAppInitializerFunction>(wxCreateApp));

int main(int argc, char** argv) {
  // Toolkit assertions are ignored and debug and trace messages dropped.
  wxSetAssertHandler(nullptr);
  wxLog::SetLogLevel(wxLOG_Info);
  return wxEntry(argc, argv);
}
