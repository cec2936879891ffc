#include "discovery.h"

#include <algorithm>
#include <cstring>

namespace tamordds {
namespace {

// Entity kinds of user endpoints in the last byte of a GUID (DDSI-RTPS):
// writers 0x02 keyed / 0x03 keyless, readers 0x07 keyed / 0x04 keyless.
// Built-in endpoints carry 0xC0 in the top bits and are not ours to relay.
bool UserEndpointVariant(const dds_guid_t& guid, int* variant) {
  const uint8_t kind = guid.v[15];
  if ((kind & 0xC0) == 0xC0) return false;
  switch (kind & 0x3F) {
    case 0x02:
    case 0x07:
      *variant = 1;
      return true;
    case 0x03:
    case 0x04:
      *variant = 0;
      return true;
    default:
      return false;
  }
}

bool SameParticipant(const dds_guid_t& endpoint_participant, const dds_guid_t& own) {
  return std::memcmp(endpoint_participant.v, own.v, sizeof own.v) == 0;
}

// What a transient-local reader wants to find on joining; bounded, since a
// writer keeps that many samples for as long as it lives.
int32_t LateJoinerDepthOf(const dds_qos_t* qos) {
  constexpr int32_t kMaxDepth = 100;
  dds_durability_kind_t durability = DDS_DURABILITY_VOLATILE;
  if (qos == nullptr || !dds_qget_durability(qos, &durability) || durability == DDS_DURABILITY_VOLATILE) return 0;
  dds_history_kind_t kind = DDS_HISTORY_KEEP_LAST;
  int32_t depth = 1;
  if (!dds_qget_history(qos, &kind, &depth)) return 1;
  if (kind == DDS_HISTORY_KEEP_ALL || depth > kMaxDepth) return kMaxDepth;
  return depth < 1 ? 1 : depth;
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
  Drain(publications, EndpointRole::Writer);
  Drain(subscriptions, EndpointRole::Reader);
}

void DiscoveryMonitor::Drain(dds_entity_t reader, EndpointRole role) {
  constexpr int kBatch = 16;
  for (;;) {
    void* samples[kBatch] = {};
    dds_sample_info_t infos[kBatch];
    const int32_t n = dds_take(reader, samples, infos, kBatch, kBatch);
    if (n <= 0) return;
    for (int32_t i = 0; i < n; i++) {
      if (!infos[i].valid_data || infos[i].instance_state != DDS_IST_ALIVE) continue;
      const auto* endpoint = static_cast<const dds_builtintopic_endpoint_t*>(samples[i]);
      int variant = 0;
      if (SameParticipant(endpoint->participant_key, own_guid) || !UserEndpointVariant(endpoint->key, &variant) ||
          endpoint->topic_name == nullptr || endpoint->type_name == nullptr)
        continue;
      PeerEndpoint peer{role, endpoint->topic_name, endpoint->type_name, variant};
      bool first = false;
      {
        std::lock_guard<std::mutex> lock(mutex);
        unsigned& bits = (role == EndpointRole::Writer ? seen_writers : seen_readers)[{peer.topic, peer.type}];
        first = (bits & (1u << variant)) == 0;
        bits |= 1u << variant;
        if (role == EndpointRole::Reader) {
          int32_t& depth = late_joiner_depth[{peer.topic, peer.type}];
          depth = std::max(depth, LateJoinerDepthOf(endpoint->qos));
        }
      }
      if (first) on_new_variant(peer);
    }
    dds_return_loan(reader, samples, n);
    if (n < kBatch) return;
  }
}

int32_t DiscoveryMonitor::LateJoinerDepth(const std::string& topic, const std::string& type) const {
  std::lock_guard<std::mutex> lock(mutex);
  auto it = late_joiner_depth.find({topic, type});
  return it == late_joiner_depth.end() ? 0 : it->second;
}

unsigned DiscoveryMonitor::Seen(EndpointRole role, const std::string& topic, const std::string& type) const {
  std::lock_guard<std::mutex> lock(mutex);
  const auto& table = role == EndpointRole::Writer ? seen_writers : seen_readers;
  auto it = table.find({topic, type});
  return it == table.end() ? 0u : it->second;
}

}  // namespace tamordds
