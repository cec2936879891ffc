// The library's entities over Cyclone DDS.
//
// A raw reader or writer is one application-level endpoint, but Cyclone
// endpoints are either keyed or keyless, and the two kinds never match.  A raw
// endpoint therefore learns from discovery which kinds its peers use on its
// topic and type, and creates a Cyclone endpoint of each such kind (a
// "variant") when the first peer of that kind shows up.  Peers only ever see
// endpoints of the kind they use.
//
// Durability follows the publishers in the same way: a raw reader reads a
// transient-local publisher with a transient-local variant (which fetches its
// history) and a volatile one with a volatile variant; a raw writer writes
// what came from transient-local publishers through a transient-local variant
// that keeps it for late joiners, and the rest through a volatile one.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <dds/dds.h>
#include <tamordds/dds.h>

#include "discovery.h"
#include "dispatcher.h"
#include "inbox.h"

namespace tamordds {
struct LoanRegistry;

// What the data-available notification that the current thread runs (if any)
// asks of the writes it makes.
enum class RelayState {
  None,        // not in a notification
  BestEffort,  // of a best-effort reader: a sample may be lost
  Reliable,    // of a reliable reader that relays: no sample may be lost
  Stopped,     // of a reader whose relay is being stopped
};
RelayState CurrentRelayState();
}  // namespace tamordds

struct _dds_TypeSupport {};

struct _dds_Topic {
  _dds_DomainParticipant* participant = nullptr;
  std::string name;
  std::string type_name;
  // The Cyclone topics (kKeylessTopic...), and the sertype Cyclone uses for each.
  dds_entity_t handles[tamordds::kTopics] = {0, 0, 0};
  const ddsi_sertype* sertypes[tamordds::kTopics] = {nullptr, nullptr, nullptr};

  ~_dds_Topic();
};

struct _dds_DataWriter {
  _dds_Publisher* publisher = nullptr;
  _dds_Topic* topic = nullptr;
  dds_DataWriterQos qos{};
  std::mutex mutex;  // serialises variant creation against deletion
  std::atomic<dds_entity_t> variants[tamordds::kVariants] = {{0}, {0}, {0}, {0}};
  // Samples per instance its transient-local variants keep (0: it has none).
  std::atomic<int32_t> history_depth{0};
  bool deleted = false;
  std::atomic<bool> stalled{false};  // the last write had to wait for the readers

  // Creates the Cyclone writer of that variant unless it exists; true when it
  // did.  A transient-local variant keeps `depth` samples per instance (at
  // least what the QoS's durability service asks), only when the QoS offers
  // transient-local at all.
  bool AddVariant(int variant, int32_t depth);
  dds_ReturnCode_t Write(const void* bytes, uint32_t length, const dds_SampleInfoEx* info);
  ~_dds_DataWriter();

 private:
  // Writes `d` on one Cyclone writer, trying again while the readers keep it
  // waiting and the caller may still wait; releases the caller's reference.
  dds_return_t Forward(dds_entity_t handle, ddsi_serdata* d);
};

struct _dds_DataReader : tamordds::Task, std::enable_shared_from_this<_dds_DataReader> {
  _dds_Subscriber* subscriber = nullptr;
  _dds_Topic* topic = nullptr;
  tamordds::Dispatcher* dispatcher = nullptr;  // one of the participant's; outlives every Run
  dds_DataReaderQos qos{};

  // Serialises variant creation against deletion.  Not held by the
  // notification path: Cyclone may call listeners while it creates a reader.
  std::mutex variants_mutex;
  std::atomic<dds_entity_t> variants[tamordds::kVariants] = {{0}, {0}, {0}, {0}};
  // What the Cyclone listeners of a variant get: which reader and which variant.
  struct VariantTag {
    _dds_DataReader* reader;
    int variant;
  };
  VariantTag tags[tamordds::kVariants] = {{this, 0}, {this, 1}, {this, 2}, {this, 3}};

  std::mutex mutex;  // guards everything below
  std::condition_variable idle;
  dds_DataReaderListener listener{};
  dds_StatusMask mask = 0;
  void* context = nullptr;
  int active_callbacks = 0;
  bool deleted = false;
  // Set by a take that left samples behind: the data-available callback runs
  // again once it returns.
  std::atomic<bool> maybe_more{false};

  tamordds::Inbox inbox;

  // Creates the Cyclone reader of that variant unless it exists; true when it
  // did.  A reader whose QoS asks for transient-local takes no volatile variant.
  bool AddVariant(int variant);
  // Called by Cyclone's delivering thread of a variant: moves its samples to
  // the inbox, and tells the application.
  void Deliver(dds_entity_t cyclone_reader, int variant);
  void Run() override;  // the data-available callback, on the dispatcher thread
  void Destroy();       // deletes the Cyclone readers; notifications stop
  bool IsDeleted();
  dds_ReturnCode_t SetContext(void* new_context);

  // Calls one of the listener's callbacks under the bookkeeping that lets
  // SetContext wait for callbacks in flight.
  template <typename Invoke>
  void Notify(dds_StatusMask status, Invoke invoke);
};

struct _dds_Publisher {
  _dds_DomainParticipant* participant = nullptr;
  dds_entity_t handle = 0;
  std::vector<std::unique_ptr<_dds_DataWriter>> writers;  // guarded by the participant's mutex
  std::vector<std::unique_ptr<_dds_DataWriter>>& Endpoints() { return writers; }
};

struct _dds_Subscriber {
  _dds_DomainParticipant* participant = nullptr;
  dds_entity_t handle = 0;
  std::vector<std::shared_ptr<_dds_DataReader>> readers;  // guarded by the participant's mutex
  std::vector<std::shared_ptr<_dds_DataReader>>& Endpoints() { return readers; }
};

struct _dds_DomainParticipant {
  dds_DomainId_t domain_id = 0;  // never negative
  dds_entity_t handle = 0;
  dds_guid_t guid{};
  std::mutex mutex;  // guards the sets below and the endpoint lists of the publishers and subscribers
  std::unordered_set<std::string> type_names;
  std::unordered_map<std::string, std::unique_ptr<_dds_Topic>> topics;  // by name
  std::vector<std::unique_ptr<_dds_Publisher>> publishers;
  std::vector<std::unique_ptr<_dds_Subscriber>> subscribers;
  // Notifications of the readers, and discovery on a thread of its own so
  // that new peers are served even while a reader's callback blocks.
  tamordds::DispatcherPool dispatchers{"tamordds.data"};
  tamordds::Dispatcher discovery_dispatcher{"tamordds.disc"};
  std::shared_ptr<tamordds::DiscoveryMonitor> discovery;

  // A peer of that variant appeared for (topic, type): extend the local endpoints.
  void OnPeerSeen(const tamordds::PeerEndpoint& peer);
  // Under `mutex`: give an endpoint of this participant a variant, and every
  // endpoint that must hear it as a consequence.  `depth`: for transient-local
  // variants, the samples per instance the sources keep for late joiners.
  void AddReaderVariant(_dds_DataReader* reader, int variant, int32_t depth);
  void AddWriterVariant(_dds_DataWriter* writer, int variant, int32_t depth);
  // A writer of this participant is about to write a sample of that variant:
  // makes sure the variant exists, so that nothing read waits for discovery.
  void EnsureWriterVariant(_dds_DataWriter* writer, int variant);
  void DeleteContainedEntities();
};

struct _dds_DomainParticipantFactory {
  std::mutex mutex;
  std::vector<std::unique_ptr<_dds_DomainParticipant>> participants;
};

struct _dds_DataSeq {
  uint32_t capacity = 0;
  uint32_t length = 0;
  std::vector<void*> buffer;
  std::vector<ddsi_serdata*> loans;  // the received samples whose bytes `buffer` points into
  std::vector<bool> from_transient_local;  // parallel to `loans`: read from a transient-local publisher
  std::shared_ptr<tamordds::LoanRegistry> registry;  // of the thread that took the loan
};

struct _dds_SampleInfoSeq {
  uint32_t capacity = 0;
  uint32_t length = 0;
  std::vector<dds_SampleInfoEx> buffer;
};

struct _dds_UnsignedLongSeq {
  uint32_t capacity = 0;
  uint32_t length = 0;
  std::vector<uint32_t> buffer;
};
