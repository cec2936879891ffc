// The Cyclone domains the library's participants live in.  Each is set up
// with the library's own defaults in front of the user's configuration
// (CYCLONEDDS_URI), which so has the last word, and goes when its last
// participant goes.  Ids that would join a domain they do not name, or that
// the process cannot afford, are refused here with a log line.
#pragma once

#include <map>
#include <mutex>

#include <dds/dds.h>
#include <tamordds/dds.h>

namespace tamordds {

class JoinedDomains {
 public:
  static JoinedDomains& Instance();

  // Makes the domain ready for one more participant; false when it cannot be joined.
  bool Join(dds_DomainId_t domain_id);
  // The participant of one Join is gone.
  void Leave(dds_DomainId_t domain_id);

 private:
  struct Domain {
    dds_entity_t handle = 0;  // 0 when the domain was made by someone else in the process
    int participants = 0;
  };
  bool MayCreate(dds_DomainId_t domain_id) const;

  std::mutex mutex;
  std::map<dds_DomainId_t, Domain> domains;
};

}  // namespace tamordds
