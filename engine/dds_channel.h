// Relays one topic one way between two domains: a raw reader on the topic in
// the reader domain, a raw writer on the same-named topic in the writer
// domain, and a data-available listener that forwards what the reader holds.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include <tamordds/dds.h>

#include "dds_domain.h"

class DdsChannel {
 public:
  DdsChannel() = default;
  DdsChannel(const DdsChannel&) = delete;
  DdsChannel& operator=(const DdsChannel&) = delete;
  ~DdsChannel();

  // False when the library refused a topic, the reader or the writer (it
  // logged why); such a channel relays nothing and only waits for its
  // destructor.
  bool Initialize(const std::shared_ptr<DdsDomain>& reader_domain, const std::shared_ptr<DdsDomain>& writer_domain,
                  const std::string& topic_name, const std::string& type_name, bool reader_reliable,
                  bool writer_reliable);

  // Relays at most 8 samples; runs on a library thread.
  void OnDataAvailable();
  static void OnDataAvailable(const _dds_DataReader* reader);

 private:
  std::mutex mutex;
  _dds_DataReader* reader = nullptr;
  _dds_DataWriter* writer = nullptr;
  dds_DataSeq* samples = nullptr;
  dds_SampleInfoSeq* infos = nullptr;
  dds_UnsignedLongSeq* sizes = nullptr;
};
