// Watches a participant's discovery data and tells, per topic and type name,
// which kinds of endpoint remote writers and readers use, and which writers
// are transient-local.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <dds/dds.h>

#include "dispatcher.h"

namespace tamordds {

// A raw endpoint stands for up to four Cyclone endpoints ("variants"): keyed
// or keyless (the two never match), each volatile or transient-local.
constexpr int kKeyless = 0;
constexpr int kKeyed = 1;
constexpr int kTransientLocal = 2;  // added to a kind: the variant reads or keeps history
constexpr int kVariants = 4;
inline int KindOf(int variant) { return variant & 1; }
inline bool IsTransientLocal(int variant) { return (variant & kTransientLocal) != 0; }

// The Cyclone topics a raw topic stands on.  Readers of the one that asks for
// key hashes make Cyclone writers send one with every sample, at a cost to
// the writer: only transient-local keyed readers, which keep history per
// instance, ask.  Keyed writers are on it too, so that a reader of the next
// rule of a chain gets their samples (and keys) without a conversion.
constexpr int kKeylessTopic = 0;
constexpr int kKeyedTopic = 1;
constexpr int kKeyHashTopic = 2;
constexpr int kTopics = 3;
inline int ReaderTopicOf(int variant) {
  return KindOf(variant) == kKeyless ? kKeylessTopic : IsTransientLocal(variant) ? kKeyHashTopic : kKeyedTopic;
}
inline int WriterTopicOf(int variant) { return KindOf(variant) == kKeyless ? kKeylessTopic : kKeyHashTopic; }

// The most a relay keeps per instance for late joiners, whatever its sources declare.
constexpr int32_t kMaxHistoryDepth = 100;

enum class EndpointRole { Writer, Reader };

struct PeerEndpoint {
  EndpointRole role;
  std::string topic;
  std::string type;
  // Writers: kind, plus kTransientLocal for a transient-local one.  Readers:
  // kind only (their durability asks nothing of a relay's writers).
  int variant;
  // Transient-local writers: the samples per instance their durability
  // service keeps for late joiners, bounded by kMaxHistoryDepth.
  int32_t history_depth = 0;
};

class DiscoveryMonitor : public Task, public std::enable_shared_from_this<DiscoveryMonitor> {
 public:
  using Callback = std::function<void(const PeerEndpoint&)>;

  // Null when the built-in readers cannot be created.  `on_new_variant` runs
  // on the dispatcher thread each time a variant shows up for the first time.
  static std::shared_ptr<DiscoveryMonitor> Start(dds_entity_t participant, Dispatcher& dispatcher,
                                                 Callback on_new_variant);
  ~DiscoveryMonitor() override;

  // Bit set of the variants remote endpoints use so far (bit v for variant v).
  unsigned Seen(EndpointRole role, const std::string& topic, const std::string& type) const;
  // The largest history depth of the transient-local remote writers of
  // (topic, type) seen so far; 0 for none.
  int32_t HistoryDepth(const std::string& topic, const std::string& type) const;
  // Whether the writer of that publication handle, remote or of this
  // participant, is transient-local.  Safe on Cyclone's delivering threads:
  // a writer whose data arrives has been announced in discovery already, and
  // what the monitor has not taken yet is taken here.
  bool IsTransientLocalWriter(dds_instance_handle_t writer);

  // Deletes the built-in readers: no new discovery work is queued afterwards.
  void Stop();

  void Run() override;

 private:
  DiscoveryMonitor(dds_entity_t participant, Dispatcher& dispatcher, Callback on_new_variant);
  static void OnBuiltinData(dds_entity_t reader, void* arg);
  // Under `mutex`: takes what the built-in readers hold into the tables and
  // queues the variants seen for the first time in `news`.
  void CollectLocked();
  void Collect(dds_entity_t reader, EndpointRole role);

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
  std::map<Key, int32_t> history_depth;
  std::unordered_map<dds_instance_handle_t, bool> transient_local;  // by publication handle, alive writers
  std::vector<PeerEndpoint> news;  // announced by Run
};

}  // namespace tamordds
