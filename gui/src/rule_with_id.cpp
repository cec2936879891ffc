/*
 * A rule is paired with its list id here; copy assignment goes through a temporary, and comparing
 * with a number looks only at the id, which lets std::find and find_if locate rules by id.
 */
#include "rule_with_id.h"

#include <utility>

RuleWithId::RuleWithId(unsigned long id, RuleDescription&& rule) : RuleDescription(std::move(rule)), id(id) {}

RuleWithId::RuleWithId(unsigned long id, const RuleDescription& rule) : RuleDescription(rule), id(id) {}

RuleWithId& RuleWithId::operator=(const RuleWithId& other) {
  // Copy first, then swap: only the copy can throw.
  RuleWithId copy(other);
  kind = copy.kind;
  data_type.swap(copy.data_type);
  topic.swap(copy.topic);
  src = copy.src;
  dst = copy.dst;
  id = copy.id;
  return *this;
}

bool RuleWithId::operator==(unsigned long value) const { return id == value; }

bool RuleWithId::operator!=(unsigned long value) const { return id != value; }
