// The rows of the main window's rule list: a flat list under the invisible
// root, one heap copy of each stored rule, in list order.  A row's item id is
// the address of its copy, so rows keep their items while others come and go.
#pragma once

#include <wx/dataview.h>

#include <memory>
#include <vector>

#include "rule_with_id.h"

class RuleListViewModel : public wxDataViewModel {
 public:
  RuleListViewModel() = default;
  ~RuleListViewModel() override = default;

  // Columns: 0 kind, 1 topic, 2 type, 3 source endpoint, 4 destination endpoint.
  void GetValue(wxVariant& value, const wxDataViewItem& item, unsigned int col) const override;
  // Rows are changed through the rule list only, never in place.
  bool SetValue(const wxVariant& value, const wxDataViewItem& item, unsigned int col) override;
  wxDataViewItem GetParent(const wxDataViewItem& item) const override;
  bool IsContainer(const wxDataViewItem& item) const override;
  unsigned int GetChildren(const wxDataViewItem& parent, wxDataViewItemArray& children) const override;

  void AddItem(const RuleWithId& rule);
  // One notification for the whole batch, also when it is empty.
  void AddItems(const std::vector<RuleWithId>& rules);
  // Updates the row with the rule's id; does nothing when there is none.
  void SetItem(const RuleWithId& rule);
  // Ids without a row are skipped; one notification for the whole batch.
  void RemoveItems(const std::vector<unsigned long>& ids);
  void RemoveItem(unsigned long id);
  void Clear();

  // A copy of the row's rule; an empty rule with id 0 for the root.
  RuleWithId GetItem(const wxDataViewItem& item) const;
  // The row's rule id; 0 for the root.
  unsigned long GetItemUuid(const wxDataViewItem& item) const;

 private:
  std::vector<std::unique_ptr<RuleWithId>> items;
};
