#include "discovery.h"

#include <algorithm>
#include <cstring>

namespace tamordds {
namespace {

// Entity kinds of user endpoints in the last byte of a GUID (DDSI-RTPS):
// writers 0x02 keyed / 0x03 keyless, readers 0x07 keyed / 0x04 keyless.
// Built-in endpoints carry 0xC0 in the top bits and are not ours to relay.
bool UserEndpointKind(const dds_guid_t& guid, int* kind) {
  const uint8_t entity_kind = guid.v[15];
  if ((entity_kind & 0xC0) == 0xC0) return false;
  switch (entity_kind & 0x3F) {
    case 0x02:
    case 0x07:
      *kind = kKeyed;
      return true;
    case 0x03:
    case 0x04:
      *kind = kKeyless;
      return true;
    default:
      return false;
  }
}

// Cyclone writers send the key hash to readers that ask for it, as ours do;
// others (Fast DDS) send it only to readers that expect inline QoS, which
// Cyclone's never do.  A participant's GUID starts with its vendor's id.
bool SendsKeyHashes(const dds_guid_t& participant) { return participant.v[0] == 0x01 && participant.v[1] == 0x10; }

bool SameParticipant(const dds_guid_t& endpoint_participant, const dds_guid_t& own) {
  return std::memcmp(endpoint_participant.v, own.v, sizeof own.v) == 0;
}

bool IsTransientLocalQos(const dds_qos_t* qos) {
  dds_durability_kind_t durability = DDS_DURABILITY_VOLATILE;
  return qos != nullptr && dds_qget_durability(qos, &durability) && durability != DDS_DURABILITY_VOLATILE;
}

// What a transient-local writer keeps per instance for late joiners: its
// durability service's history (Cyclone fills in the default, keep last 1,
// for a writer that announces none), bounded.
int32_t HistoryDepthOf(const dds_qos_t* qos) {
  dds_duration_t cleanup = 0;
  dds_history_kind_t kind = DDS_HISTORY_KEEP_LAST;
  int32_t depth = 1, max_samples = 0, max_instances = 0, max_per_instance = 0;
  if (!dds_qget_durability_service(qos, &cleanup, &kind, &depth, &max_samples, &max_instances, &max_per_instance))
    return 1;
  if (kind == DDS_HISTORY_KEEP_ALL || depth > kMaxHistoryDepth) return kMaxHistoryDepth;
  return std::max(depth, 1);
}

}  // namespace

DiscoveryMonitor::DiscoveryMonitor(dds_entity_t participant_handle, Dispatcher& dispatcher_ref, Callback callback)
    : participant(participant_handle), dispatcher(dispatcher_ref), on_new_variant(std::move(callback)) {}

DiscoveryMonitor::~DiscoveryMonitor() { Stop(); }

std::shared_ptr<DiscoveryMonitor> DiscoveryMonitor::Start(dds_entity_t participant, Dispatcher& dispatcher,
                                                          Callback on_new_variant) {
  std::shared_ptr<DiscoveryMonitor> monitor(
      new DiscoveryMonitor(participant, dispatcher, std::move(on_new_variant)));
  if (dds_get_guid(participant, &monitor->own_guid) != DDS_RETCODE_OK) return nullptr;
  monitor->publications = dds_create_reader(participant, DDS_BUILTIN_TOPIC_DCPSPUBLICATION, nullptr, nullptr);
  monitor->subscriptions = dds_create_reader(participant, DDS_BUILTIN_TOPIC_DCPSSUBSCRIPTION, nullptr, nullptr);
  if (monitor->publications < 0 || monitor->subscriptions < 0) return nullptr;
  // Attached only now: a notification reads the reader handles set above.
  dds_listener_t* listener = dds_create_listener(monitor.get());
  dds_lset_data_available(listener, OnBuiltinData);
  dds_set_listener(monitor->publications, listener);
  dds_set_listener(monitor->subscriptions, listener);
  dds_delete_listener(listener);
  // Endpoints known before the listener was attached raise no notification.
  dispatcher.Post(monitor);
  return monitor;
}

void DiscoveryMonitor::Stop() {
  std::lock_guard<std::mutex> lock(mutex);
  for (dds_entity_t* reader : {&publications, &subscriptions}) {
    if (*reader > 0) dds_delete(*reader);
    *reader = 0;
  }
}

void DiscoveryMonitor::OnBuiltinData(dds_entity_t, void* arg) {
  auto* monitor = static_cast<DiscoveryMonitor*>(arg);
  // The monitor may be on its way out (a failed start); then there is nothing to do.
  if (std::shared_ptr<DiscoveryMonitor> self = monitor->weak_from_this().lock()) monitor->dispatcher.Post(self);
}

void DiscoveryMonitor::Run() {
  std::vector<PeerEndpoint> fresh;
  {
    std::lock_guard<std::mutex> lock(mutex);
    CollectLocked();
    fresh.swap(news);
  }
  for (const PeerEndpoint& peer : fresh) on_new_variant(peer);
}

void DiscoveryMonitor::CollectLocked() {
  Collect(publications, EndpointRole::Writer);
  Collect(subscriptions, EndpointRole::Reader);
}

void DiscoveryMonitor::Collect(dds_entity_t reader, EndpointRole role) {
  constexpr int kBatch = 16;
  if (reader <= 0) return;
  for (;;) {
    void* samples[kBatch] = {};
    dds_sample_info_t infos[kBatch];
    const int32_t n = dds_take(reader, samples, infos, kBatch, kBatch);
    if (n <= 0) return;
    for (int32_t i = 0; i < n; i++) {
      if (!infos[i].valid_data || infos[i].instance_state != DDS_IST_ALIVE) {
        if (role == EndpointRole::Writer) transient_local.erase(infos[i].instance_handle);
        continue;
      }
      const auto* endpoint = static_cast<const dds_builtintopic_endpoint_t*>(samples[i]);
      int kind = 0;
      if (!UserEndpointKind(endpoint->key, &kind) || endpoint->topic_name == nullptr || endpoint->type_name == nullptr)
        continue;
      PeerEndpoint peer{role, endpoint->topic_name, endpoint->type_name, kind};
      if (role == EndpointRole::Writer && IsTransientLocalQos(endpoint->qos)) {
        peer.variant |= kTransientLocal;
        // Without key hashes all its instances are one here: keep as many
        // samples as allowed, so that late joiners still find them all.
        peer.history_depth = kind == kKeyed && !SendsKeyHashes(endpoint->participant_key)
                                 ? kMaxHistoryDepth
                                 : HistoryDepthOf(endpoint->qos);
      }
      // The publication handle of a writer's samples is the instance handle of its discovery data.
      if (role == EndpointRole::Writer) transient_local[infos[i].instance_handle] = IsTransientLocal(peer.variant);
      // Our own endpoints are the relay's, not peers to relay for.
      if (SameParticipant(endpoint->participant_key, own_guid)) continue;
      const Key key{peer.topic, peer.type};
      unsigned& bits = (role == EndpointRole::Writer ? seen_writers : seen_readers)[key];
      const bool first = (bits & (1u << peer.variant)) == 0;
      bits |= 1u << peer.variant;
      if (peer.history_depth > 0) {
        int32_t& depth = history_depth[key];
        depth = std::max(depth, peer.history_depth);
      }
      if (first) news.push_back(std::move(peer));
    }
    dds_return_loan(reader, samples, n);
    if (n < kBatch) return;
  }
}

bool DiscoveryMonitor::IsTransientLocalWriter(dds_instance_handle_t writer) {
  std::lock_guard<std::mutex> lock(mutex);
  auto it = transient_local.find(writer);
  if (it == transient_local.end()) {
    const size_t announced = news.size();
    CollectLocked();
    // Announcing is the dispatcher's work: it creates endpoints.
    if (news.size() > announced) dispatcher.Post(shared_from_this());
    it = transient_local.find(writer);
  }
  return it != transient_local.end() && it->second;
}

int32_t DiscoveryMonitor::HistoryDepth(const std::string& topic, const std::string& type) const {
  std::lock_guard<std::mutex> lock(mutex);
  auto it = history_depth.find({topic, type});
  return it == history_depth.end() ? 0 : it->second;
}

unsigned DiscoveryMonitor::Seen(EndpointRole role, const std::string& topic, const std::string& type) const {
  std::lock_guard<std::mutex> lock(mutex);
  const auto& table = role == EndpointRole::Writer ? seen_writers : seen_readers;
  auto it = table.find({topic, type});
  return it == table.end() ? 0u : it->second;
}

}  // namespace tamordds
