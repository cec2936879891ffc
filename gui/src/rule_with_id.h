// A rule of the graphical program's list together with the id that the list
// gave it.  Ids identify rows and rules while the program runs; they are never
// written to rule files.
#pragma once

#include "config.h"

class RuleWithId : public RuleDescription {
 public:
  RuleWithId() = default;
  RuleWithId(unsigned long id, RuleDescription&& rule);
  RuleWithId(unsigned long id, const RuleDescription& rule);
  RuleWithId(const RuleWithId& other) = default;

  // Strong guarantee: the target stays as it was when the copy fails.
  RuleWithId& operator=(const RuleWithId& other);

  // Rules are looked up by id alone.
  bool operator==(unsigned long value) const;
  bool operator!=(unsigned long value) const;

  unsigned long id = 0;  // 0: not a rule of the list
};
