#include "read_variants.h"

namespace tamordds {

ReadVariants& ReadVariants::Instance() {
  static ReadVariants instance;
  return instance;
}

bool ReadVariants::Add(const _dds_DomainParticipant* participant, const std::string& topic, const std::string& type,
                       int variant) {
  std::lock_guard<std::mutex> lock(mutex);
  unsigned& bits = variants[Key{participant, topic, type}];
  const bool first = (bits & (1u << variant)) == 0;
  bits |= 1u << variant;
  return first;
}

unsigned ReadVariants::Elsewhere(const _dds_DomainParticipant* participant, const std::string& topic,
                                 const std::string& type) const {
  std::lock_guard<std::mutex> lock(mutex);
  unsigned bits = 0;
  for (const auto& [key, variant_bits] : variants)
    if (std::get<0>(key) != participant && std::get<1>(key) == topic && std::get<2>(key) == type)
      bits |= variant_bits;
  return bits;
}

void ReadVariants::Forget(const _dds_DomainParticipant* participant) {
  std::lock_guard<std::mutex> lock(mutex);
  for (auto it = variants.begin(); it != variants.end();)
    it = std::get<0>(it->first) == participant ? variants.erase(it) : std::next(it);
}

}  // namespace tamordds
