/*
 * Each row is a heap copy of a rule owned by items, and its wxDataViewItem carries the copy's
 * address, which RuleOf casts back. The add, set, remove and clear methods first change items and
 * then send the matching notification, after which the control reads rows again through
 * GetChildren and GetValue. Rows are matched by rule id alone, through RuleWithId's comparison
 * with a number.
 */
#include "rule_list_view_model.h"

#include <algorithm>
#include <utility>

namespace {

// Only for items this model made whose copies are still in items; callers screen out the root with
// IsOk first.
const RuleWithId& RuleOf(const wxDataViewItem& item) { return *static_cast<const RuleWithId*>(item.GetID()); }

wxString EndpointText(const EndpointDescription& endpoint) {
  // A domain of 3 with best effort shows as "3/besteffort".
  return wxString::Format("%d/%s", static_cast<int>(endpoint.domain_id), endpoint.reliable ? "reliable" : "besteffort");
}

}  // namespace

void RuleListViewModel::GetValue(wxVariant& value, const wxDataViewItem& item, unsigned int col) const {
  static const char* const KIND_STR_TABLE[] = {"dds", "ros2-msg", "ros2-service", "ros2-action"};
  // The root and any column past 4 leave value as it came in.
  if (!item.IsOk() || col > 4) {
    return;
  }
  const RuleWithId& rule = RuleOf(item);
  switch (col) {
    case 0: {
      // A kind outside the table (never made by the reader or the dialog) shows empty.
      const auto kind = static_cast<int32_t>(rule.kind);
      value = wxString(kind >= 0 && kind < 4 ? KIND_STR_TABLE[kind] : "");
      break;
    }
    case 1:
      // FromUTF8 gives an empty text for bytes that are not UTF-8.
      value = wxString::FromUTF8(rule.topic);
      break;
    case 2:
      value = wxString::FromUTF8(rule.data_type);
      break;
    case 3:
      value = EndpointText(rule.src);
      break;
    // Only column 4 reaches here, since larger columns returned above.
    default:
      value = EndpointText(rule.dst);
      break;
  }
}

bool RuleListViewModel::SetValue(const wxVariant&, const wxDataViewItem&, unsigned int) { return false; }

wxDataViewItem RuleListViewModel::GetParent(const wxDataViewItem&) const { return wxDataViewItem(); }

// Only the invisible root has children, which keeps the list flat.
bool RuleListViewModel::IsContainer(const wxDataViewItem& item) const { return !item.IsOk(); }

unsigned int RuleListViewModel::GetChildren(const wxDataViewItem& parent, wxDataViewItemArray& children) const {
  if (parent.IsOk()) {
    return 0;
  }
  // Rows are appended after whatever the array already holds.
  children.reserve(children.size() + items.size());
  for (const auto& copy : items) {
    children.push_back(wxDataViewItem(copy.get()));
  }
  return static_cast<unsigned int>(children.size());
}

void RuleListViewModel::AddItem(const RuleWithId& rule) {
  auto copy = std::make_unique<RuleWithId>(rule);
  // The address is taken before the move; moving the unique_ptr keeps the copy where it is, so the
  // item stays valid.
  const wxDataViewItem item(copy.get());
  items.push_back(std::move(copy));
  ItemAdded(wxDataViewItem(), item);
}

void RuleListViewModel::AddItems(const std::vector<RuleWithId>& rules) {
  wxDataViewItemArray added;
  added.reserve(rules.size());
  for (const auto& rule : rules) {
    auto copy = std::make_unique<RuleWithId>(rule);
    added.push_back(wxDataViewItem(copy.get()));
    items.push_back(std::move(copy));
  }
  ItemsAdded(wxDataViewItem(), added);
}

void RuleListViewModel::SetItem(const RuleWithId& rule) {
  // The first row whose id equals the rule's id.
  const auto row = std::find_if(items.begin(), items.end(), [&](const auto& copy) { return *copy == rule.id; });
  if (row == items.end()) {
    return;
  }
  **row = rule;
  ItemChanged(wxDataViewItem(row->get()));
}

void RuleListViewModel::RemoveItems(const std::vector<unsigned long>& ids) {
  wxDataViewItemArray removed;
  for (const unsigned long id : ids) {
    const auto row = std::find_if(items.begin(), items.end(), [&](const auto& copy) { return *copy == id; });
    if (row == items.end()) {
      continue;
    }
    // The item is taken before erase frees the copy; only its address is passed on, as the row's
    // id.
    removed.push_back(wxDataViewItem(row->get()));
    items.erase(row);
  }
  ItemsDeleted(wxDataViewItem(), removed);
}

void RuleListViewModel::RemoveItem(unsigned long id) { RemoveItems({id}); }

void RuleListViewModel::Clear() {
  items.clear();
  Cleared();
}

RuleWithId RuleListViewModel::GetItem(const wxDataViewItem& item) const {
  // The root gives a default rule, whose id is 0.
  return item.IsOk() ? RuleOf(item) : RuleWithId();
}

unsigned long RuleListViewModel::GetItemUuid(const wxDataViewItem& item) const {
  return item.IsOk() ? RuleOf(item).id : 0;
}
