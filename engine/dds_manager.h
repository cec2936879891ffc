// The DDS participants of one run: one DdsDomain per domain id, made on first use.
#pragma once

#include <memory>
#include <unordered_map>

#include "dds_domain.h"

class DdsManager : public std::enable_shared_from_this<DdsManager> {
 public:
  // Never empty.
  static std::shared_ptr<DdsManager> Create();

  // The domain of that id, set up on the first request; empty when it cannot
  // be set up (and then tried again on the next request).
  std::shared_ptr<DdsDomain> GetDomain(int domain_id);

  std::unordered_map<int, std::shared_ptr<DdsDomain>> domains;
};
