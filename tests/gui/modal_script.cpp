/*
 * Routes each modal dialog that the program under test opens to a list of scripted answers.
 * DialogGuard's Enter hook finds the innermost live ModalScript through a file-level pointer, and
 * that script hands the dialog to its next ModalStep in order. A script installs itself when built
 * and puts back the enclosing one when destroyed, so nested scripts must end in reverse order, as
 * scoped blocks do. A step either returns a code at once, so ShowModal returns it without showing
 * anything, or returns wxID_NONE and queues work that drives the real dialog from inside its modal
 * loop: a polling timer for message boxes, a CallAfter for the rule dialog.
 */
#include "modal_script.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/time.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <cstdlib>

#include "gui_test_support.h"
#include "rule_edit_dialog.h"
#include "x_server.h"

namespace {

// Converts to UTF-8 so that gtest can compare the text with std::string and print it readably.
std::string Utf8(const wxString& text) { return text.utf8_string(); }

// Builds the one-line text kept in shown_ and used in failure messages: message and file dialogs
// are told by their dynamic type and described by their message, any other dialog by its title.
std::string Describe(wxDialog* dialog) {
  if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
    return "message: " + Utf8(box->GetMessage());
  }
  if (auto* file = dynamic_cast<wxFileDialog*>(dialog)) {
    return "file: " + Utf8(file->GetMessage());
  }
  return "dialog: " + Utf8(dialog->GetTitle());
}

// The script in force, or null when none is; each script keeps the one it replaced in outer_, so
// the scripts themselves form the stack.
ModalScript* current_script = nullptr;

}  // namespace

// The new script takes over from whatever was current and remembers it, so that the destructor can
// restore it.
ModalScript::ModalScript(std::vector<ModalStep> steps) : steps_(std::move(steps)), outer_(current_script) {
  current_script = this;
}

// The outer script is restored first; then each step from next_ on is reported, e.g. three steps
// with one dialog shown give two failures.
ModalScript::~ModalScript() {
  current_script = outer_;
  for (std::size_t i = next_; i < steps_.size(); ++i) {
    ADD_FAILURE() << "expected dialog never shown: " << steps_[i].expected;
  }
}

// Every dialog is recorded, even an unexpected one, before it is matched; once past the last step
// the dialog is cancelled instead of shown. next_ moves on before answer runs, so a dialog opened
// while that answer runs is given to the following step.
int ModalScript::Enter(wxDialog* dialog) {
  shown_.push_back(Describe(dialog));
  if (next_ >= steps_.size()) {
    ADD_FAILURE() << "unexpected dialog: " << shown_.back();
    return wxID_CANCEL;
  }
  const ModalStep& step = steps_[next_++];
  return step.answer(dialog);
}

// With no script in force, any modal dialog is a failure and is cancelled without appearing.
int DialogGuard::Enter(wxDialog* dialog) {
  if (current_script == nullptr) {
    ADD_FAILURE() << "dialog shown where the test expects none: " << Describe(dialog);
    return wxID_CANCEL;
  }
  return current_script->Enter(dialog);
}

// Nothing is kept per dialog, so leaving one needs no work.
void DialogGuard::Exit(wxDialog*) {}

// Answers without showing the box. The style test passes when the box has at least every bit of
// style, and extra bits are allowed, so a style of 0 checks nothing. A dialog of another type
// fails and is cancelled.
ModalStep AnswerMessage(const std::string& text, long style, int answer, const std::string& title) {
  return {"message box \"" + text + "\"", [=](wxDialog* dialog) {
            auto* box = dynamic_cast<wxMessageDialog*>(dialog);
            if (box == nullptr) {
              ADD_FAILURE() << "expected message box \"" << text << "\", got " << Describe(dialog);
              return static_cast<int>(wxID_CANCEL);
            }
            EXPECT_EQ(Utf8(box->GetMessage()), text);
            EXPECT_EQ(Utf8(box->GetCaption()), title) << "box \"" << text << "\"";
            EXPECT_EQ(box->GetMessageDialogStyle() & style, style) << "box \"" << text << "\"";
            return answer;
          }};
}

namespace {

// Waits on the toolkit's own timer, which also runs inside the native modal
// loop of a message box, until the box's window is up (and has the focus
// when that is asked for); then acts on it once and goes.
class BoxActor : public wxTimer {
 public:
  using Act = std::function<void(XServer&, unsigned long window)>;
  // Polls every 50 ms and gives up 20 seconds after it was built. The object owns itself: it is
  // made with new and disposes of itself after its single action.
  BoxActor(bool focused, Act act) : focused_(focused), act_(std::move(act)), give_up_(wxGetLocalTimeMillis() + 20000) {
    Start(50);
  }

  // Looks for a dialog window of this process on the X server. When focus is required, that window
  // must also be the active one; while it is not ready and time is left, the tick just returns.
  void Notify() override {
    const unsigned long window = x_.FindDialog(getpid());
    const bool ready = window != 0 && (!focused_ || x_.ActiveWindow() == window);
    if (!ready && wxGetLocalTimeMillis() < give_up_) {
      return;
    }
    // Stopped before acting, so that this tick is the only one that acts or reports.
    Stop();
    if (ready) {
      act_(x_, window);
    } else {
      // A box that came up but never got the focus is still asked to close, so that its modal loop
      // ends and the test goes on.
      ADD_FAILURE() << (window == 0 ? "the message box never came up" : "the message box never got the focus");
      if (window != 0) {
        x_.RequestClose(window);
      }
    }
    // Deletion is queued for later, because deleting the timer inside its own Notify would free
    // the object while that call is still running.
    wxTheApp->CallAfter([this] { delete this; });
  }

 private:
  XServer x_;
  bool focused_;
  Act act_;
  wxLongLong give_up_;
};

// Shared by TypeIntoMessage and CloseMessage: checks the text and the fixed caption, starts a
// BoxActor, and returns wxID_NONE so the real box is shown and its modal loop runs while the timer
// waits for its window. The code that the box returns then comes from whatever act does to it.
ModalStep RealMessage(const std::string& text, const std::string& expected, bool focused, BoxActor::Act act) {
  return {expected, [=](wxDialog* dialog) {
            auto* box = dynamic_cast<wxMessageDialog*>(dialog);
            if (box == nullptr) {
              ADD_FAILURE() << "expected message box \"" << text << "\", got " << Describe(dialog);
              return static_cast<int>(wxID_CANCEL);
            }
            EXPECT_EQ(Utf8(box->GetMessage()), text);
            EXPECT_EQ(Utf8(box->GetCaption()), "TamorDDS Velmora");
            new BoxActor(focused, act);
            return static_cast<int>(wxID_NONE);
          }};
}

}  // namespace

// Focus is required because typed keys go to whichever window is active; the command exits
// non-zero when it fails, and that fails the test.
ModalStep TypeIntoMessage(const std::string& text, const std::string& keys, const std::string& picture) {
  return RealMessage(text, "message box \"" + text + "\" answered by " + keys, true,
                     [=](XServer&, unsigned long) {
                       if (!picture.empty()) {
                         gui_test::SaveScreen(picture);
                       }
                       const std::string command = "xdotool key --clearmodifiers " + keys;
                       EXPECT_EQ(std::system(command.c_str()), 0) << command;
                     });
}

// No focus is needed here, since the close request names the window that was found.
ModalStep CloseMessage(const std::string& text, const std::string& picture) {
  return RealMessage(text, "message box \"" + text + "\" closed", false, [=](XServer& x, unsigned long window) {
    if (!picture.empty()) {
      gui_test::SaveScreen(picture);
    }
    x.RequestClose(window);
  });
}

// Sets the path on the dialog without ever showing it, waits up to 10 seconds for GetPath to
// report that path, and then answers wxID_OK, so the caller reads the path as chosen.
ModalStep ChooseFile(const std::string& path, const std::string& message, const std::string& wildcard, long style) {
  return {"file dialog \"" + message + "\"", [=](wxDialog* dialog) {
            auto* chooser = dynamic_cast<wxFileDialog*>(dialog);
            if (chooser == nullptr) {
              ADD_FAILURE() << "expected file dialog, got " << Describe(dialog);
              return static_cast<int>(wxID_CANCEL);
            }
            EXPECT_EQ(Utf8(chooser->GetMessage()), message);
            EXPECT_EQ(Utf8(chooser->GetWildcard()), wildcard);
            EXPECT_EQ(chooser->GetWindowStyle() & style, style);
            const wxString wanted = wxString::FromUTF8(path);
            chooser->SetPath(wanted);
            // GTK's chooser takes the folder in asynchronously.
            const wxLongLong give_up = wxGetLocalTimeMillis() + 10000;
            while (chooser->GetPath() != wanted && wxGetLocalTimeMillis() < give_up) {
              // Yield(true) only processes events when no yield is already running, which avoids a
              // recursive-yield error.
              wxTheApp->Yield(true);
              wxMilliSleep(10);
            }
            // Checked after the loop, so a timeout is reported but the dialog is still answered
            // OK.
            EXPECT_EQ(Utf8(chooser->GetPath()), path) << "the file dialog did not take the path";
            return static_cast<int>(wxID_OK);
          }};
}

// Unlike the other steps, a dialog of the wrong type is cancelled by the same path as the right
// one. Only the message is checked, not the wildcard or style.
ModalStep CancelFile(const std::string& message) {
  return {"file dialog \"" + message + "\" (cancelled)", [=](wxDialog* dialog) {
            auto* chooser = dynamic_cast<wxFileDialog*>(dialog);
            EXPECT_NE(chooser, nullptr) << "got " << Describe(dialog);
            if (chooser != nullptr) {
              EXPECT_EQ(Utf8(chooser->GetMessage()), message);
            }
            return static_cast<int>(wxID_CANCEL);
          }};
}

// Returns wxID_NONE so that the dialog's real modal loop runs, and queues act on the dialog with
// CallAfter. If the dialog is still modal after act returns, the test fails and the dialog is
// ended with Cancel, so ShowModal returns and the test cannot hang.
ModalStep RuleDialog(const std::string& title, std::function<void(RuleEditDialog&)> act) {
  return {"rule dialog \"" + title + "\"", [=](wxDialog* dialog) {
            auto* rule_dialog = dynamic_cast<RuleEditDialog*>(dialog);
            if (rule_dialog == nullptr) {
              ADD_FAILURE() << "expected rule dialog, got " << Describe(dialog);
              return static_cast<int>(wxID_CANCEL);
            }
            EXPECT_EQ(Utf8(dialog->GetTitle()), title);
            // Acts once the dialog's own modal loop runs, as a person would.
            rule_dialog->CallAfter([rule_dialog, act] {
              act(*rule_dialog);
              if (rule_dialog->IsModal()) {
                ADD_FAILURE() << "the test left the rule dialog open";
                rule_dialog->EndModal(wxID_CANCEL);
              }
            });
            return static_cast<int>(wxID_NONE);
          }};
}
