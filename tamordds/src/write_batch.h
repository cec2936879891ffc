// Writes made while a dispatcher works through its queue go out together
// when it runs dry: one network message for many samples instead of one per
// sample.  Writes made anywhere else go out at once.
#pragma once

#include <dds/dds.h>

namespace tamordds {

class WriteBatch {
 public:
  // Collects the writes of the current thread until the object goes, then
  // flushes every writer written to.  Nests.
  WriteBatch();
  ~WriteBatch();
  WriteBatch(const WriteBatch&) = delete;
  WriteBatch& operator=(const WriteBatch&) = delete;

  // Called after each write on a Cyclone writer.
  static void Written(dds_entity_t writer);
  // Sends what this thread's writes hold so far, before it has to wait.
  static void FlushPending();

  // Makes Cyclone hold writes until they are flushed, in every domain that
  // exists so far (Cyclone's setting is per domain): call it after creating
  // a participant, before its writers.
  static void EnableBatching();
};

}  // namespace tamordds
