// Answers the modal dialogs that the code under test opens, in the order a
// test expects them, instead of a person.  A dialog nobody expected fails
// the test and is cancelled, so that a test never hangs on a dialog.
#pragma once

#include <wx/dialog.h>
#include <wx/modalhook.h>

#include <functional>
#include <string>
#include <vector>

class RuleEditDialog;

struct ModalStep {
  std::string expected;  // what the test waits for, for failure messages
  // The code that ShowModal returns; wxID_NONE lets the dialog run for real.
  std::function<int(wxDialog*)> answer;
};

class ModalScript {
 public:
  explicit ModalScript(std::vector<ModalStep> steps);
  ~ModalScript();  // fails the test for every step left over
  ModalScript(const ModalScript&) = delete;
  ModalScript& operator=(const ModalScript&) = delete;

  // One line per dialog shown: "message: <text>", "file: <message>", "dialog: <title>".
  const std::vector<std::string>& Shown() const { return shown_; }

 private:
  friend class DialogGuard;
  int Enter(wxDialog* dialog);

  std::vector<ModalStep> steps_;
  std::size_t next_ = 0;
  std::vector<std::string> shown_;
  ModalScript* outer_;
};

// The one hook of the test program: hands each modal dialog to the script
// in force, and fails and cancels a dialog that no script expects.
class DialogGuard : public wxModalDialogHook {
 protected:
  int Enter(wxDialog* dialog) override;
  void Exit(wxDialog* dialog) override;
};

// A message box with exactly this text, titled "TamorDDS Velmora" unless
// another title is given, whose style holds every bit of style; answered
// with answer (wxID_OK, wxID_YES, wxID_NO, ...).
ModalStep AnswerMessage(const std::string& text, long style, int answer, const std::string& title = "TamorDDS Velmora");

// A message box with exactly this text, shown for real: once it has the
// keyboard focus, a picture of the screen is taken when picture is not
// empty, and keys (xdotool's names: "Escape", "alt+F4", "Return") are typed
// as a person types them.  Needs a window manager to give the box the focus.
ModalStep TypeIntoMessage(const std::string& text, const std::string& keys, const std::string& picture = "");
// A message box with exactly this text, shown for real: once it is on the
// screen, a picture is taken when picture is not empty, and the box is
// closed by its close box, as a window manager closes it.
ModalStep CloseMessage(const std::string& text, const std::string& picture = "");

// A file dialog with this message, wildcard and style, given path and OK.
ModalStep ChooseFile(const std::string& path, const std::string& message, const std::string& wildcard, long style);
// The same dialog, cancelled.
ModalStep CancelFile(const std::string& message);

// The rule dialog with this title, shown for real; act runs inside its modal
// loop and must end it (PressOk accepted, or PressCancel).
ModalStep RuleDialog(const std::string& title, std::function<void(RuleEditDialog&)> act);
