// Loaned samples.  A take lends the received serdata's bytes to the caller
// until the loan is returned; a write of those very bytes on the same thread
// forwards the serdata itself instead of copying the payload.
#pragma once

#include <cstdint>

#include <dds/dds.h>
#include <tamordds/dds.h>

#include "inbox.h"
#include "raw_type.h"

namespace tamordds {

// Room for `count` taken samples, reused by the calling thread.
Inbox::Entry* ScratchEntries(uint32_t count);

// Records that `samples` holds a loan taken on this thread.
void RegisterLoan(dds_DataSeq* samples);
// Gives back the serdata that `samples` holds and empties it.
void ReleaseLoan(dds_DataSeq* samples);
// The loaned sample of this thread whose bytes are exactly these, or null;
// and whether it was read from a transient-local publisher.
const RawSerdata* FindLoanedSample(const void* bytes, uint32_t length, bool* from_transient_local);

}  // namespace tamordds
