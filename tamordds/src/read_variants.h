// Which kinds of sample (keyed, keyless) the raw readers of each participant
// of the process receive, per topic and type.  A relay's writer in another
// domain writes what those readers take, so it needs a Cyclone writer of the
// same kinds even when no reader of its own domain asked for one yet: the
// next rule of a chain reads it there.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <tuple>

struct _dds_DomainParticipant;

namespace tamordds {

class ReadVariants {
 public:
  static ReadVariants& Instance();

  // Records that a reader of `participant` has that variant; true the first time.
  bool Add(const _dds_DomainParticipant* participant, const std::string& topic, const std::string& type,
           int variant);
  // Bit set of the variants the readers of the other participants have.
  unsigned Elsewhere(const _dds_DomainParticipant* participant, const std::string& topic,
                     const std::string& type) const;
  void Forget(const _dds_DomainParticipant* participant);

 private:
  using Key = std::tuple<const _dds_DomainParticipant*, std::string, std::string>;
  mutable std::mutex mutex;  // taken last: no other lock is taken while it is held
  std::map<Key, unsigned> variants;
};

}  // namespace tamordds
