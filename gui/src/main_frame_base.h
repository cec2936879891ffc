// Behaviour of the main window shared by every command: the rule list model,
// the context menu, the run state shown by the controls, About and closing.
#pragma once

#include <wx/menu.h>

#include <cstdint>
#include <vector>

#include "generated_gui.h"
#include "rule_list_view_model.h"
#include "rule_with_id.h"

// Run state of the bridges as the main window shows it.
enum Status : int32_t {
  Stopped = 0,  // the rules can be changed
  Running = 1,  // the bridges run; the list and its commands are locked
};

class MainFrameBase : public MainFrameFb {
 public:
  MainFrameBase(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                long style);
  ~MainFrameBase() override;

  // Stores the state; only Stopped and Running change the controls.
  void UpdateUi(Status status);
  // Replaces every row, repainting once.
  void SetRuleList(const std::vector<RuleWithId>& rules);
  void AddRuleList(const std::vector<RuleWithId>& rules);
  void UpdateUiRule(const RuleWithId& rule);
  void RemoveUiRuleList(const std::vector<unsigned long>& ids);

 protected:
  void OnMenuAbout(wxCommandEvent& event);
  void OnMenuExit(wxCommandEvent& event);
  void OnClosing(wxCloseEvent& event);

  wxMenu context_menu;  // client data: the id of the row it was opened on
  RuleListViewModel* model = nullptr;
  Status status = Stopped;

 private:
  wxDECLARE_EVENT_TABLE();
};
