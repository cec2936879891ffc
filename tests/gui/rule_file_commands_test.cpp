// Open, Import, Save and Save as from the main window, with real files and
// the file dialogs answered as a person would.
#include <sys/stat.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>

#include "gui_test_support.h"
#include "modal_script.h"
#include "process.h"

namespace gui_test {
namespace {

// The filter that both file dialogs must carry exactly.
const char WILDCARD[] = "yaml files(*.yaml)|*.yaml";
// Bits the open dialog must have, at least; ChooseFile checks them as a subset.
const long OPEN_STYLE = wxFD_OPEN | wxFD_FILE_MUST_EXIST;
const long SAVE_STYLE = wxFD_SAVE | wxFD_OVERWRITE_PROMPT;
// Style of the boxes that report a failed read or write.
const long WARNING = wxOK | wxICON_WARNING | wxCENTRE;

ModalStep OpenDialog(const std::string& path) { return ChooseFile(path, "Select a file", WILDCARD, OPEN_STYLE); }
ModalStep SaveDialog(const std::string& path) { return ChooseFile(path, "Save the file", WILDCARD, SAVE_STYLE); }

// True for any entry that stat finds, so a directory counts too.
bool Exists(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0;
}

// Compares the rows with the stored rules pairwise by position: same count, and at each position
// the same id and the same rule.
void ExpectRows(const std::vector<RuleWithId>& stored) {
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), stored.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].id, stored[i].id);
    EXPECT_TRUE(SameRule(rows[i], stored[i])) << Show(rows[i]);
  }
}

// Each test gets its own temporary directory; Path joins a name onto it.
class FileCommandsTest : public AppTest {
 protected:
  velmora_test::TempDir dir;
  std::string Path(const std::string& name) const { return dir.Path() + "/" + name; }
};

// Open replaces the whole list. Every rule from the file gets a new id past the old last_rule_id:
// with last_rule_id at 2, the four rules get 3, 4, 5 and 6.
TEST_F(FileCommandsTest, OpenReplacesTheListAndBecomesTheCurrentFile) {
  app.CreateRule(Dds("old", 0, 1));
  app.CreateRule(Dds("older", 2, 3));
  const unsigned long last_id = app.last_rule_id;
  // Rules in a file are taken as they are, even when they clash.
  const std::vector<RuleDescription> in_file = {
      Dds("x", 0, 1), Dds("x", 0, 1), Dds("x", 1, 0),
      MakeRule(RuleKind::RosAction, "fib", "pkg/action/F", 4, false, 5, true)};
  velmora_test::WriteFile(Path("rules.yaml"), RuleFileText(in_file));
  {
    ModalScript script({OpenDialog(Path("rules.yaml"))});
    ChooseMenu(wxID_OPEN);
  }
  ASSERT_EQ(app.rule_list.size(), in_file.size());
  for (std::size_t i = 0; i < in_file.size(); ++i) {
    EXPECT_TRUE(SameRule(app.rule_list[i], in_file[i])) << Show(app.rule_list[i]);
    EXPECT_EQ(app.rule_list[i].id, last_id + 1 + i);
  }
  ExpectRows(app.rule_list);
  EXPECT_EQ(app.GetCurrentOpenedFilePath(), Path("rules.yaml"));

  // Save now writes the opened file again, without asking.
  app.CreateRule(Dds("added", 7, 8));
  {
    // With a current file, Save must write without any dialog.
    ModalScript nothing({});
    ChooseMenu(wxID_SAVE);
  }
  // Read back through the loader: four rules from the file plus the one added make five.
  const auto reread = AppConfig::LoadFromYamlFile(Path("rules.yaml"));
  ASSERT_TRUE(reread.has_value());
  EXPECT_EQ(reread->GetRuleList().size(), 5u);
}

// Each pass builds and ends its own script. Open and Import share the open dialog's message, while
// Save, having no current file yet, and Save as share the save dialog's.
TEST_F(FileCommandsTest, CancelledDialogsChangeNothing) {
  app.CreateRule(Dds("a", 0, 1));
  const auto ids = StoredIds();
  for (const int command : std::vector<int>{wxID_OPEN, ID_IMPORT}) {
    ModalScript script({CancelFile("Select a file")});
    ChooseMenu(command);
  }
  for (const int command : std::vector<int>{wxID_SAVE, wxID_SAVEAS}) {
    ModalScript script({CancelFile("Save the file")});
    ChooseMenu(command);
  }
  EXPECT_EQ(StoredIds(), ids);
  EXPECT_TRUE(app.GetCurrentOpenedFilePath().empty());
}

TEST_F(FileCommandsTest, FilesTheReaderRefusesChangeNothing) {
  struct Refused {
    const char* name;
    const char* content;  // nullptr: no such file
  };
  const std::vector<Refused> refused = {
      {"empty.yaml", "rules: []\n"},
      {"no-rules.yaml", "something: else\n"},
      {"not-yaml.yaml", "rules: [ {type: dds\n  ::: }\n"},
      {"missing.yaml", nullptr},
  };
  // Saved first, so that there is a current file whose path must survive every refused read.
  app.CreateRule(Dds("a", 0, 1));
  app.Save(wxString::FromUTF8(Path("current.yaml")));
  ASSERT_EQ(app.GetCurrentOpenedFilePath(), Path("current.yaml"));
  const auto before = StoredIds();
  const unsigned long last_id = app.last_rule_id;
  // Each file is tried with both Open and Import. Even a well-formed file with an empty rule list
  // counts as refused.
  for (const auto& file : refused) {
    SCOPED_TRACE(file.name);
    if (file.content != nullptr) {
      velmora_test::WriteFile(Path(file.name), file.content);
    }
    // The dialog cannot pick a file that does not exist, so that one goes
    // to the application directly.
    for (const int command : std::vector<int>{wxID_OPEN, ID_IMPORT}) {
      if (file.content != nullptr) {
        // Two dialogs in order: the open dialog, then the warning about the failed read.
        ModalScript script(
            {OpenDialog(Path(file.name)), AnswerMessage("Failed to open the yaml file", WARNING, wxID_OK)});
        ChooseMenu(command);
      } else {
        ModalScript script({AnswerMessage("Failed to open the yaml file", WARNING, wxID_OK)});
        if (command == wxID_OPEN) {
          // Called directly, with the same warning expected.
          app.OpenFile(wxString::FromUTF8(Path(file.name)));
        } else {
          app.ImportFromFile(wxString::FromUTF8(Path(file.name)));
        }
      }
      EXPECT_EQ(StoredIds(), before);
      EXPECT_EQ(app.last_rule_id, last_id);
      EXPECT_EQ(app.GetCurrentOpenedFilePath(), Path("current.yaml"));
    }
  }
  // The view still matches the store after all eight refusals.
  ExpectRows(app.rule_list);
}

TEST_F(FileCommandsTest, ImportAppendsTheRulesTheListTakes) {
  app.CreateRule(Dds("a", 0, 1));
  app.CreateRule(MakeRule(RuleKind::RosMsg, "b", "pkg/msg/B", 2, true, 3, true));
  app.Save(wxString::FromUTF8(Path("current.yaml")));
  const unsigned long last_id = app.last_rule_id;
  const RuleDescription accepted_d = Dds("d", 5, 6);
  const RuleDescription accepted_s = MakeRule(RuleKind::RosService, "s", "pkg/srv/S", 0, true, 1, true);
  const RuleDescription accepted_b = MakeRule(RuleKind::Dds, "b", "pkg/msg/B", 3, true, 2, true);
  const std::vector<RuleDescription> in_file = {
      MakeRule(RuleKind::Dds, "a", "T", 0, false, 1, false),           // equal to a listed rule but for reliability
      Dds("c", 4, 4),                                                  // one domain on both sides
      MakeRule(RuleKind::RosMsg, "b", "pkg/msg/B", 3, true, 2, true),  // reverse of a listed rule
      accepted_d,
      Dds("d", 5, 6),  // equal to an earlier rule of the same file
      Dds("d", 6, 5),  // reverse of an earlier rule of the same file
      accepted_s,
      accepted_b,  // reverse of a listed rule, but of another kind
  };
  velmora_test::WriteFile(Path("import.yaml"), RuleFileText(in_file));
  const auto listed = app.rule_list;
  // Logging starts after the setup, so only the import's notifications are recorded.
  NotificationLog log(Model());
  {
    ModalScript script({OpenDialog(Path("import.yaml"))});
    ChooseMenu(ID_IMPORT);
  }
  // Three of the eight candidates are taken, at file positions 4, 7 and 8, and they are appended
  // after the two older rules.
  ASSERT_EQ(app.rule_list.size(), 5u);
  EXPECT_EQ(app.rule_list[0].id, listed[0].id);
  EXPECT_EQ(app.rule_list[1].id, listed[1].id);
  EXPECT_TRUE(SameRule(app.rule_list[2], accepted_d)) << Show(app.rule_list[2]);
  EXPECT_TRUE(SameRule(app.rule_list[3], accepted_s)) << Show(app.rule_list[3]);
  EXPECT_TRUE(SameRule(app.rule_list[4], accepted_b)) << Show(app.rule_list[4]);
  // Every candidate used up an id, taken or not.
  EXPECT_EQ(app.rule_list[2].id, last_id + 4);
  EXPECT_EQ(app.rule_list[3].id, last_id + 7);
  EXPECT_EQ(app.rule_list[4].id, last_id + 8);
  EXPECT_EQ(app.last_rule_id, last_id + in_file.size());
  // The rows were appended, not rebuilt.
  EXPECT_EQ(log.Get().lines, std::vector<std::string>{"ItemsAdded 3"});
  ExpectRows(app.rule_list);
  // Import keeps the current file; only Open changes it.
  EXPECT_EQ(app.GetCurrentOpenedFilePath(), Path("current.yaml"));

  // A file whose every rule is refused adds nothing and says nothing.
  log.Reset();
  {
    // The same file again: every candidate now matches, reverses or loops onto a listed rule,
    // since d, s and the dds b are listed now.
    ModalScript script({OpenDialog(Path("import.yaml"))});
    ChooseMenu(ID_IMPORT);
  }
  EXPECT_EQ(app.rule_list.size(), 5u);
  // The model is still notified, with a count of 0.
  EXPECT_EQ(log.Get().lines, std::vector<std::string>{"ItemsAdded 0"});
}

TEST_F(FileCommandsTest, SaveAsksOnceThenWritesTheCurrentFile) {
  app.CreateRule(MakeRule(RuleKind::Dds, "Temperature", "SensorData", 0, true, 1, false));
  {
    // With no current file yet, Save opens the save dialog, just as Save as does.
    ModalScript script({SaveDialog(Path("first.yaml"))});
    ChooseMenu(wxID_SAVE);
  }
  EXPECT_EQ(app.GetCurrentOpenedFilePath(), Path("first.yaml"));
  EXPECT_EQ(velmora_test::ReadFile(Path("first.yaml")), RuleFileText({app.rule_list[0]}));

  app.CreateRule(Dds("second", 2, 3));
  {
    ModalScript nothing({});
    // No dialog this time; the current file is rewritten with both rules.
    ChooseMenu(wxID_SAVE);
  }
  EXPECT_EQ(velmora_test::ReadFile(Path("first.yaml")), RuleFileText({app.rule_list[0], app.rule_list[1]}));

  // Save as always asks, and the file it writes becomes the current one.
  {
    ModalScript script({SaveDialog(Path("other.yaml"))});
    ChooseMenu(wxID_SAVEAS);
  }
  EXPECT_EQ(app.GetCurrentOpenedFilePath(), Path("other.yaml"));
  EXPECT_TRUE(Exists(Path("other.yaml")));
}

TEST_F(FileCommandsTest, ThePathChosenGetsTheYamlSuffix) {
  // Only an exact lower-case ".yaml" ending is kept: "rules.yml" becomes "rules.yml.yaml", and
  // "rules.YAML" is given the suffix too.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"rules", "rules.yaml"},      {"rules.yml", "rules.yml.yaml"},    {"rules.YAML", "rules.YAML.yaml"},
      {"rules.yaml", "rules.yaml"}, {"my.rules.yaml", "my.rules.yaml"},
  };
  app.CreateRule(Dds("a", 0, 1));
  for (const auto& [chosen, written] : cases) {
    SCOPED_TRACE(chosen);
    {
      ModalScript script({SaveDialog(Path(chosen))});
      ChooseMenu(wxID_SAVEAS);
    }
    EXPECT_EQ(app.GetCurrentOpenedFilePath(), Path(written));
    EXPECT_TRUE(Exists(Path(written)));
    // When the suffix was added, nothing may be written under the typed name.
    if (chosen != written) {
      EXPECT_FALSE(Exists(Path(chosen)));
    }
  }
}

// The dialog asks before it overwrites the name typed; the suffix comes
// after it has closed, so the name with the suffix is asked about then, in
// the dialog's words.  Only Yes overwrites.
TEST_F(FileCommandsTest, TheNameWithTheSuffixIsNotOverwrittenWithoutAsking) {
  // The question and details are the toolkit's own words, matched byte for byte as UTF-8.
  const std::string question =
      "A file named \xe2\x80\x9cvictim.yaml\xe2\x80\x9d already exists.  Do you want to replace it?";
  // Names only the last part of the temporary directory, the text after its final '/'.
  const std::string details = "The file already exists in \xe2\x80\x9c" + dir.Path().substr(dir.Path().rfind('/') + 1) +
                              "\xe2\x80\x9d.  Replacing it will overwrite its contents.";
  // Wraps the AnswerMessage step with checks of the extended message and the button labels, then
  // hands the dialog to that step for the rest of the checks and the answer. The extra checks run
  // only for a real message box; a wrong type is left for the wrapped step to report.
  const auto ask = [&](int answer) {
    ModalStep step = AnswerMessage(question, wxYES_NO | wxICON_QUESTION | wxCENTRE, answer);
    return ModalStep{step.expected, [=](wxDialog* dialog) {
                       if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
                         EXPECT_EQ(box->GetExtendedMessage().utf8_string(), details);
                         EXPECT_EQ(box->GetYesLabel(), "_Replace");
                         EXPECT_EQ(box->GetNoLabel(), "_Cancel");
                       }
                       return step.answer(dialog);
                     }};
  };
  struct Answer {
    const char* name;
    int answer;
    bool overwritten;
  };
  // Closing the box reaches the program as wxID_CANCEL; only Yes overwrites the file.
  const std::vector<Answer> answers = {{"No", wxID_NO, false}, {"closed", wxID_CANCEL, false}, {"Yes", wxID_YES, true}};
  const std::string victim = Path("victim.yaml");
  const std::string old_text = RuleFileText({Dds("old", 2, 3)});
  for (const int command : std::vector<int>{wxID_SAVEAS, wxID_SAVE}) {
    for (const auto& a : answers) {
      SCOPED_TRACE(std::string(command == wxID_SAVE ? "Save, " : "Save as, ") + a.name);
      // Each pass starts afresh with no current file, so Save asks for a path just as Save as
      // does.
      SetUp();
      app.CreateRule(Dds("new", 0, 1));
      velmora_test::WriteFile(victim, old_text);
      {
        // The save dialog is given the bare name; the replace question then asks about the name
        // with the suffix.
        ModalScript script({SaveDialog(Path("victim")), ask(a.answer)});
        ChooseMenu(command);
      }
      EXPECT_EQ(velmora_test::ReadFile(victim), a.overwritten ? RuleFileText({app.rule_list[0]}) : old_text);
      // A refused overwrite leaves no current file, because the path is set only once something
      // has been written.
      EXPECT_EQ(app.GetCurrentOpenedFilePath(), a.overwritten ? victim : "");
      // Nothing is written under the bare name either.
      EXPECT_FALSE(Exists(Path("victim")));
    }
  }
}

TEST_F(FileCommandsTest, AFileThatCannotBeWrittenKeepsTheCurrentFile) {
  app.CreateRule(Dds("a", 0, 1));
  const std::string folder = Path("folder");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  {
    ModalScript script({SaveDialog(folder + "/rules.yaml")});
    ChooseMenu(wxID_SAVEAS);
  }
  // The path is required to be current before the later Saves are tried.
  ASSERT_EQ(app.GetCurrentOpenedFilePath(), folder + "/rules.yaml");
  const std::string saved = velmora_test::ReadFile(folder + "/rules.yaml");

  // The current file has turned into a directory: Save must not pretend.
  ASSERT_EQ(rename((folder + "/rules.yaml").c_str(), Path("moved.yaml").c_str()), 0);
  ASSERT_EQ(mkdir((folder + "/rules.yaml").c_str(), 0755), 0);
  {
    ModalScript script({AnswerMessage("Failed to write the yaml file", WARNING, wxID_OK)});
    ChooseMenu(wxID_SAVE);
  }
  // The write failed, yet the current path is kept, not cleared.
  EXPECT_EQ(app.GetCurrentOpenedFilePath(), folder + "/rules.yaml");

  // Its directory is gone altogether.
  ASSERT_EQ(rmdir((folder + "/rules.yaml").c_str()), 0);
  // rmdir removes only empty directories, so the inner one had to go first.
  ASSERT_EQ(rmdir(folder.c_str()), 0);
  {
    ModalScript script({AnswerMessage("Failed to write the yaml file", WARNING, wxID_OK)});
    ChooseMenu(wxID_SAVE);
  }
  EXPECT_EQ(app.GetCurrentOpenedFilePath(), folder + "/rules.yaml");
  // The failed Save did not create the missing folder again.
  EXPECT_FALSE(Exists(folder));
  EXPECT_EQ(velmora_test::ReadFile(Path("moved.yaml")), saved);
}

// Every rule kind, with mixed reliabilities, goes through Save as and then Open.
TEST_F(FileCommandsTest, ASavedListOpensAgainAsTheSameRules) {
  const std::vector<RuleDescription> rules = {
      MakeRule(RuleKind::Dds, "Temperature", "SensorData", 0, true, 1, false),
      MakeRule(RuleKind::RosMsg, "/chatter", "std_msgs/msg/String", 2, false, 3, true),
      MakeRule(RuleKind::RosService, "add_two_ints", "example_interfaces/srv/AddTwoInts", 4, true, 5, true),
      MakeRule(RuleKind::RosAction, "fibonacci", "example_interfaces/action/Fibonacci", 6, false, 7, false),
  };
  for (const auto& rule : rules) {
    app.CreateRule(RuleDescription(rule));
  }
  const auto saved_ids = StoredIds();
  {
    ModalScript script({SaveDialog(Path("all"))});
    ChooseMenu(wxID_SAVEAS);
  }
  {
    // Opened under the name that Save as wrote after it added the suffix.
    ModalScript script({OpenDialog(Path("all.yaml"))});
    ChooseMenu(wxID_OPEN);
  }
  ASSERT_EQ(app.rule_list.size(), rules.size());
  for (std::size_t i = 0; i < rules.size(); ++i) {
    EXPECT_TRUE(SameRule(app.rule_list[i], rules[i])) << Show(app.rule_list[i]);
    // Reopened rules get new ids, each greater than any id that was saved.
    EXPECT_GT(app.rule_list[i].id, saved_ids.back());
  }
}

}  // namespace
}  // namespace gui_test
