#include "joined_domains.h"

#include <dirent.h>
#include <sys/select.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include <tamordds/wlog.h>

#include "raw_type.h"

namespace tamordds {
namespace {

// A relay's writer that is deleted while a far reader is stalled would keep
// its domain waiting for that reader's acknowledgement for a second
// (Cyclone's default); stopping must not wait that long.
constexpr char kDomainDefaults[] =
    "<CycloneDDS><Domain id=\"any\"><Internal>"
    "<WriterLingerDuration>100 ms</WriterLingerDuration>"
    "</Internal></Domain></CycloneDDS>";

// Cyclone waits on its sockets with select(), which aborts the process once a
// descriptor reaches FD_SETSIZE; a new domain opens a handful of sockets.
constexpr int kDescriptorsPerDomain = 32;

int HighestOpenDescriptor() {
  int highest = -1;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (const dirent* entry = readdir(dir)) highest = std::max(highest, std::atoi(entry->d_name));
    closedir(dir);
  }
  return highest;
}

void LogRefused(dds_DomainId_t domain_id, const char* why) {
  if (WLOG_GLOBAL_INSTANCE->threshold <= WLOG_ERROR)
    wlog_write(WLOG_GLOBAL_INSTANCE, WLOG_ERROR, 0, 0, 0, "Cannot join DDS domain %d: %s", static_cast<int>(domain_id),
               why);
}

std::string Configuration() {
  std::string configuration = kDomainDefaults;
  if (const char* user = std::getenv("CYCLONEDDS_URI"); user != nullptr && user[0] != '\0')
    configuration += std::string(",") + user;
  return configuration;
}

}  // namespace

JoinedDomains& JoinedDomains::Instance() {
  static JoinedDomains instance;
  return instance;
}

bool JoinedDomains::MayCreate(dds_DomainId_t domain_id) const {
  if (domain_id < 0) {
    // Cyclone would take -1 as "the configured default domain": a domain the id does not name.
    LogRefused(domain_id, "a domain id cannot be negative");
    return false;
  }
  if (static_cast<uint32_t>(domain_id) > DomainSet::kMaxDomainId) {
    // Cyclone's default port mapping ends there, and so does a sample's record of its domains.
    LogRefused(domain_id, "domain ids above 232 are not supported");
    return false;
  }
  if (HighestOpenDescriptor() + kDescriptorsPerDomain >= FD_SETSIZE) {
    LogRefused(domain_id, "the process has too many open files to join one more domain");
    return false;
  }
  return true;
}

bool JoinedDomains::Join(dds_DomainId_t domain_id) {
  std::lock_guard<std::mutex> lock(mutex);
  auto found = domains.find(domain_id);
  if (found != domains.end()) {
    found->second.participants++;
    return true;
  }
  if (!MayCreate(domain_id)) return false;
  const dds_entity_t handle = dds_create_domain(static_cast<dds_domainid_t>(domain_id), Configuration().c_str());
  // Cyclone says why it failed in its own log.
  if (handle < 0 && handle != DDS_RETCODE_PRECONDITION_NOT_MET) return false;
  domains[domain_id] = Domain{handle > 0 ? handle : 0, 1};
  return true;
}

void JoinedDomains::Leave(dds_DomainId_t domain_id) {
  std::lock_guard<std::mutex> lock(mutex);
  auto found = domains.find(domain_id);
  if (found == domains.end() || --found->second.participants > 0) return;
  if (found->second.handle > 0) dds_delete(found->second.handle);
  domains.erase(found);
}

}  // namespace tamordds
