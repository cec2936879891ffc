/*
 * Keeps one process-wide map, guarded by one mutex, from (participant, topic, type) to the variant
 * bits and the deepest history its raw readers have seen. Add records one reader, Elsewhere merges
 * the entries of every other participant, and Forget drops all of one participant's entries.
 */
#include "read_variants.h"

#include <algorithm>

namespace tamordds {

ReadVariants& ReadVariants::Instance() {
  static ReadVariants instance;
  return instance;
}

bool ReadVariants::Add(const _dds_DomainParticipant* participant, const std::string& topic, const std::string& type,
                       int variant, int32_t depth) {
  std::lock_guard<std::mutex> lock(mutex);
  Entry& entry = entries[Key{participant, topic, type}];
  // The shift needs a variant below the bit width of unsigned. A repeated Add of the same variant
  // returns false but can still raise the depth.
  const bool first = (entry.variants & (1u << variant)) == 0;
  entry.variants |= 1u << variant;
  entry.history_depth = std::max(entry.history_depth, depth);
  return first;
}

ReadVariants::Entry ReadVariants::Elsewhere(const _dds_DomainParticipant* participant, const std::string& topic,
                                            const std::string& type) const {
  std::lock_guard<std::mutex> lock(mutex);
  Entry all;
  // Entries for participant A {bit 0, depth 1} and for B {bit 2, depth 5}, asked for A, give
  // variants 4 and depth 5.
  for (const auto& [key, entry] : entries)
    if (std::get<0>(key) != participant && std::get<1>(key) == topic && std::get<2>(key) == type) {
      all.variants |= entry.variants;
      all.history_depth = std::max(all.history_depth, entry.history_depth);
    }
  return all;
}

void ReadVariants::Forget(const _dds_DomainParticipant* participant) {
  std::lock_guard<std::mutex> lock(mutex);
  for (auto it = entries.begin(); it != entries.end();)
    it = std::get<0>(it->first) == participant ? entries.erase(it) : std::next(it);
}

}  // namespace tamordds
