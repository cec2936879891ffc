// Runs the tests inside the real application object of velmora-gui on the
// test X server.  Two modes:
// - normal: one application with a private HOME, shared by the tests, each
//   of which starts from an empty stopped list (AppTest);
// - VELMORA_GUI_SCENARIO=<name>: a fresh application in this process with
//   the HOME that the parent test gave it, running that one scenario after
//   OnInit; the parent test looks at what the process left behind.
// In normal mode, --window-manager starts a window manager on the X server
// first and runs the suites named WindowManager*, which need one; without
// it those suites are left out.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "gui_test_support.h"
#include "modal_script.h"
#include "process.h"
#include "velmora_gui_app.h"
#include "window_manager.h"

namespace {

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
  ADD_FAILURE_AT(file.utf8_str().data(), line) << "toolkit assertion in " << func << ": " << cond << " " << msg;
}

// Keeps what the shared application logs for the tests to read, where the
// program would show boxes.
class RecordingLog : public wxLog {
 protected:
  void DoLogTextAtLevel(wxLogLevel, const wxString& text) override {
    gui_test::LoggedLines().push_back(text.utf8_string());
  }
};

class ScenarioTest : public testing::Test {
 public:
  explicit ScenarioTest(gui_test::Scenario scenario) : scenario_(std::move(scenario)) {}
  void TestBody() override { scenario_(wxGetApp()); }

 private:
  gui_test::Scenario scenario_;
};

// Removes the flag from the arguments, which the toolkit checks too.
bool TakeFlag(int& argc, char** argv, const std::string& flag) {
  const auto end = std::remove(argv + 1, argv + argc, flag);
  const bool found = end != argv + argc;
  argc = static_cast<int>(end - argv);
  argv[argc] = nullptr;
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const bool with_window_manager = TakeFlag(argc, argv, "--window-manager");
  const char* scenario = std::getenv("VELMORA_GUI_SCENARIO");
  std::unique_ptr<WindowManager> window_manager;
  if (scenario == nullptr && testing::GTEST_FLAG(filter) == "*") {
    testing::GTEST_FLAG(filter) = with_window_manager ? "WindowManager*.*" : "-WindowManager*.*";
  }
  if (with_window_manager) {
    window_manager = std::make_unique<WindowManager>();
  }
  std::unique_ptr<velmora_test::TempDir> home;
  if (scenario != nullptr) {
    const auto found = gui_test::Scenarios().find(scenario);
    if (found == gui_test::Scenarios().end()) {
      return 4;
    }
    testing::RegisterTest("Scenario", scenario, nullptr, nullptr, __FILE__, __LINE__,
                          [run = found->second]() -> testing::Test* { return new ScenarioTest(run); });
    testing::GTEST_FLAG(filter) = std::string("Scenario.") + scenario;
  } else {
    // The per-user rule file of the shared application stays private.
    home = std::make_unique<velmora_test::TempDir>();
    setenv("HOME", home->Path().c_str(), 1);
  }

  wxApp::SetInstance(new VelmoraGuiApp);
  if (!wxEntryStart(argc, argv)) {
    return 2;
  }
  wxSetAssertHandler(FailOnAssert);
  DialogGuard guard;
  guard.Register();
  if (scenario == nullptr) {
    delete wxLog::SetActiveTarget(new RecordingLog);
  }
  if (!wxTheApp->CallOnInit()) {
    return 3;
  }
  const int result = RUN_ALL_TESTS();
  if (!gui_test::ProgramEnded()) {
    wxTheApp->OnExit();
  }
  guard.Unregister();
  wxEntryCleanup();
  return result;
}
