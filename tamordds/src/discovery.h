// Watches a participant's discovery data and tells, per topic and type name,
// which kinds of endpoint (keyed or keyless) remote writers and readers use.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <dds/dds.h>

#include "dispatcher.h"

namespace tamordds {

enum class EndpointRole { Writer, Reader };

struct PeerEndpoint {
  EndpointRole role;
  std::string topic;
  std::string type;
  int variant;  // kKeyless or kKeyed
};

class DiscoveryMonitor : public Task, public std::enable_shared_from_this<DiscoveryMonitor> {
 public:
  using Callback = std::function<void(const PeerEndpoint&)>;

  // Null when the built-in readers cannot be created.  `on_new_variant` runs
  // on the dispatcher thread each time a variant shows up for the first time.
  static std::shared_ptr<DiscoveryMonitor> Start(dds_entity_t participant, Dispatcher& dispatcher,
                                                 Callback on_new_variant);
  ~DiscoveryMonitor() override;

  // Bit set of the variants seen so far (bit 0 keyless, bit 1 keyed).
  unsigned Seen(EndpointRole role, const std::string& topic, const std::string& type) const;
  // The most samples a transient-local remote reader of (topic, type) asked
  // to find when it joins (its history depth, at most 100); 0 for none.
  int32_t LateJoinerDepth(const std::string& topic, const std::string& type) const;

  // Deletes the built-in readers: no new discovery work is queued afterwards.
  void Stop();

  void Run() override;

 private:
  DiscoveryMonitor(dds_entity_t participant, Dispatcher& dispatcher, Callback on_new_variant);
  static void OnBuiltinData(dds_entity_t reader, void* arg);
  void Drain(dds_entity_t reader, EndpointRole role);

  using Key = std::pair<std::string, std::string>;  // topic, type

  dds_entity_t participant;
  dds_guid_t own_guid{};
  Dispatcher& dispatcher;
  Callback on_new_variant;
  dds_entity_t publications = 0;
  dds_entity_t subscriptions = 0;
  mutable std::mutex mutex;
  std::map<Key, unsigned> seen_writers;
  std::map<Key, unsigned> seen_readers;
  std::map<Key, int32_t> late_joiner_depth;
};

}  // namespace tamordds
