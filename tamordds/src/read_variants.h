// Which variants (keyed or keyless, volatile or transient-local) the raw
// readers of each participant of the process receive, per topic and type,
// and how much history their transient-local sources keep.  A relay's writer
// in another domain writes what those readers take, so it needs a Cyclone
// writer of the same variants even when no reader of its own domain asked for
// one yet: the next rule of a chain reads it there, and a late joiner finds
// the history there.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

struct _dds_DomainParticipant;

namespace tamordds {

class ReadVariants {
 public:
  struct Entry {
    unsigned variants = 0;  // bit v for variant v
    int32_t history_depth = 0;  // the most that transient-local sources keep per instance
  };

  static ReadVariants& Instance();

  // Records that a reader of `participant` has that variant, whose sources
  // keep `depth` samples per instance; true the first time for the variant.
  bool Add(const _dds_DomainParticipant* participant, const std::string& topic, const std::string& type,
           int variant, int32_t depth);
  // What the readers of the other participants have.
  Entry Elsewhere(const _dds_DomainParticipant* participant, const std::string& topic, const std::string& type) const;
  void Forget(const _dds_DomainParticipant* participant);

 private:
  using Key = std::tuple<const _dds_DomainParticipant*, std::string, std::string>;
  mutable std::mutex mutex;  // taken last: no other lock is taken while it is held
  std::map<Key, Entry> entries;
};

}  // namespace tamordds
