// Runs the form tests inside a real wx application on the test X server.
// A toolkit assertion (a bad sizer flag, a wrong cast) fails the test that
// triggered it.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>

namespace {

class FormsTestApp : public wxApp {
 public:
  bool OnInit() override {
    wxInitAllImageHandlers();
    return true;
  }
};

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
  ADD_FAILURE_AT(file.utf8_str().data(), line)
      << "toolkit assertion in " << func << ": " << cond << " " << msg;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  wxApp::SetInstance(new FormsTestApp);
  if (!wxEntryStart(argc, argv)) return 2;
  if (!wxTheApp->CallOnInit()) return 2;
  wxSetAssertHandler(FailOnAssert);
  const int result = RUN_ALL_TESTS();
  wxTheApp->OnExit();
  wxEntryCleanup();
  return result;
}
