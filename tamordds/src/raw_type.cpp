#include "raw_type.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <dds/ddsi/q_radmin.h>

#include "sample_memory.h"

namespace tamordds {
namespace {

// A raw type never decodes a sample, so it knows a key only from the key
// hash a publisher sent along.  Samples without one share one instance, which
// keeps them in arrival order; receivers that decode take the key from the
// bytes, which go out unchanged.
constexpr uint32_t kOneInstanceHash = 0x5a17c0deu;
// What goes out as the key hash of such a sample when a reader or the
// configuration (Cyclone's Internal/GenerateKeyhash) asks for key hashes:
// one fixed, non-zero value, the instance they share.  An all-zero hash would
// name the instance of an all-zero key.
constexpr ddsi_keyhash kUnknownKeyhash = {
    {0x76, 0x65, 0x6c, 0x6d, 0x6f, 0x72, 0x61, 0x3a, 0x6e, 0x6f, 0x20, 0x6b, 0x65, 0x79, 0x21, 0x7f}};

uint32_t HashOf(const ddsi_keyhash& keyhash) {
  uint32_t hash = 2166136261u;  // FNV-1a
  for (unsigned char byte : keyhash.value) hash = (hash ^ byte) * 16777619u;
  return hash;
}

void SetKey(RawSerdata* d, const ddsi_keyhash& keyhash) {
  d->key_known = true;
  d->keyhash = keyhash;
  d->c.hash = HashOf(keyhash);
}

void CopyKey(RawSerdata* d, const RawSerdata* source) {
  if (source->key_known) SetKey(d, source->keyhash);
}

bool Keyed(const ddsi_sertype* type) { return !type->typekind_no_key; }

// An empty CDR little-endian encapsulation, for key-only samples.
constexpr unsigned char kEmptyEncapsulation[4] = {0x00, 0x01, 0x00, 0x00};

uint32_t PaddedSize(uint32_t size) { return (size + 3u) & ~3u; }

const ddsi_serdata_ops& SerdataOps();

// A sertype knows the domain of the participant it belongs to, so that every
// sample made with it knows where it came from.
struct RawSertype {
  ddsi_sertype c;
  uint32_t domain_id;
};

uint32_t DomainOf(const ddsi_sertype* type) { return reinterpret_cast<const RawSertype*>(type)->domain_id; }

void InitHeader(RawSerdata* d, const ddsi_sertype* type, ddsi_serdata_kind kind) {
  std::memset(d, 0, sizeof(RawSerdata));
  ddsi_serdata_init(&d->c, type, kind);
  d->c.hash = kOneInstanceHash;
  d->visited.Add(DomainOf(type));
}

RawSerdata* Allocate(const ddsi_sertype* type, ddsi_serdata_kind kind, uint32_t size) {
  const size_t total = sizeof(RawSerdata) + PaddedSize(size);
  void* memory = SampleMemory::Allocate(total);
  if (memory == nullptr) return nullptr;
  auto* d = static_cast<RawSerdata*>(memory);
  InitHeader(d, type, kind);
  d->size = size;
  auto* data = reinterpret_cast<unsigned char*>(d + 1);
  // Zero the tail so that the wire's rounding up to 4 sends defined bytes.
  std::memset(data + size, 0, PaddedSize(size) - size);
  d->bytes = data;
  return d;
}

unsigned char* OwnData(RawSerdata* d) { return reinterpret_cast<unsigned char*>(d + 1); }

bool EqKey(const ddsi_serdata* ac, const ddsi_serdata* bc) {
  const auto* a = reinterpret_cast<const RawSerdata*>(ac);
  const auto* b = reinterpret_cast<const RawSerdata*>(bc);
  if (a->key_known != b->key_known) return false;
  return !a->key_known || std::memcmp(a->keyhash.value, b->keyhash.value, sizeof a->keyhash.value) == 0;
}

uint32_t GetSize(const ddsi_serdata* d) { return reinterpret_cast<const RawSerdata*>(d)->size; }

ddsi_serdata* FromSer(const ddsi_sertype* type, ddsi_serdata_kind kind, const nn_rdata* fragchain, size_t size) {
  RawSerdata* d = Allocate(type, kind, static_cast<uint32_t>(size));
  if (d == nullptr) return nullptr;
  unsigned char* dst = OwnData(d);
  // Fragments arrive in order but may overlap: copy only what is new.
  uint32_t off = 0;
  for (const nn_rdata* fc = fragchain; fc != nullptr && off < size; fc = fc->nextfrag) {
    if (fc->maxp1 > off) {
      const unsigned char* payload = NN_RMSG_PAYLOADOFF(fc->rmsg, NN_RDATA_PAYLOAD_OFF(fc));
      uint32_t end = fc->maxp1 < size ? fc->maxp1 : static_cast<uint32_t>(size);
      std::memcpy(dst + off, payload + (off - fc->min), end - off);
      off = end;
    }
  }
  // Where the publisher sent a key hash, Cyclone has it in the first fragment.
  // Another relay's "unknown" is no key either.
  if (Keyed(type))
    if (const ddsi_keyhash* keyhash = ddsi_serdata_keyhash_from_fragchain(fragchain)) {
      ddsi_keyhash copy;
      std::memcpy(copy.value, keyhash->value, sizeof copy.value);  // unaligned in the packet
      if (std::memcmp(copy.value, kUnknownKeyhash.value, sizeof copy.value) != 0) SetKey(d, copy);
    }
  return &d->c;
}

ddsi_serdata* FromSerIov(const ddsi_sertype* type, ddsi_serdata_kind kind, ddsrt_msg_iovlen_t niov,
                         const ddsrt_iovec_t* iov, size_t size) {
  RawSerdata* d = Allocate(type, kind, static_cast<uint32_t>(size));
  if (d == nullptr) return nullptr;
  unsigned char* dst = OwnData(d);
  size_t off = 0;
  for (ddsrt_msg_iovlen_t i = 0; i < niov && off < size; i++) {
    size_t n = iov[i].iov_len < size - off ? iov[i].iov_len : size - off;
    std::memcpy(dst + off, iov[i].iov_base, n);
    off += n;
  }
  return &d->c;
}

ddsi_serdata* FromKeyhash(const ddsi_sertype* type, const ddsi_keyhash* keyhash) {
  RawSerdata* d = Allocate(type, SDK_KEY, sizeof kEmptyEncapsulation);
  if (d == nullptr) return nullptr;
  std::memcpy(OwnData(d), kEmptyEncapsulation, sizeof kEmptyEncapsulation);
  if (Keyed(type)) SetKey(d, *keyhash);
  return &d->c;
}

// Raw types have no application sample representation.
ddsi_serdata* FromSample(const ddsi_sertype*, ddsi_serdata_kind, const void*) { return nullptr; }

void ToSer(const ddsi_serdata* dc, size_t off, size_t sz, void* buf) {
  const auto* d = reinterpret_cast<const RawSerdata*>(dc);
  std::memcpy(buf, d->bytes + off, sz);
}

ddsi_serdata* ToSerRef(const ddsi_serdata* dc, size_t off, size_t sz, ddsrt_iovec_t* ref) {
  const auto* d = reinterpret_cast<const RawSerdata*>(dc);
  ref->iov_base = const_cast<unsigned char*>(d->bytes + off);
  ref->iov_len = static_cast<ddsrt_iov_len_t>(sz);
  return ddsi_serdata_ref(dc);
}

void ToSerUnref(ddsi_serdata* d, const ddsrt_iovec_t*) { ddsi_serdata_unref(d); }

bool ToSample(const ddsi_serdata*, void*, void**, void*) { return false; }

// The key-only form Cyclone keeps per instance: the key hash is all of the key.
ddsi_serdata* ToUntyped(const ddsi_serdata* dc) {
  RawSerdata* d = Allocate(dc->type, SDK_KEY, sizeof kEmptyEncapsulation);
  if (d == nullptr) return nullptr;
  std::memcpy(OwnData(d), kEmptyEncapsulation, sizeof kEmptyEncapsulation);
  CopyKey(d, reinterpret_cast<const RawSerdata*>(dc));
  d->c.type = nullptr;
  return &d->c;
}

bool UntypedToSample(const ddsi_sertype*, const ddsi_serdata*, void*, void**, void*) { return false; }

void Free(ddsi_serdata* dc) {
  // Whoever dropped the last reference (Cyclone's threads too) must see
  // every earlier holder's use of the sample before its memory is reused.
  (void)__atomic_load_n(&dc->refc.v, __ATOMIC_ACQUIRE);
  auto* d = reinterpret_cast<RawSerdata*>(dc);
  if (d->backing != nullptr) ddsi_serdata_unref(d->backing);
  SampleMemory::Release(d);
}

size_t Print(const ddsi_sertype*, const ddsi_serdata* dc, char* buf, size_t size) {
  const auto* d = reinterpret_cast<const RawSerdata*>(dc);
  int n = std::snprintf(buf, size, "(%u raw bytes)", d->size);
  return n < 0 ? 0 : static_cast<size_t>(n);
}

// The key hash as the publisher sent it (whether it is an MD5 digest or the
// key itself was the publisher's choice; a raw type cannot redo it).
void GetKeyhash(const ddsi_serdata* dc, ddsi_keyhash* buf, bool) {
  const auto* d = reinterpret_cast<const RawSerdata*>(dc);
  *buf = d->key_known ? d->keyhash : kUnknownKeyhash;
}

const ddsi_serdata_ops& SerdataOps() {
  static const ddsi_serdata_ops ops = [] {
    ddsi_serdata_ops o{};
    o.eqkey = EqKey;
    o.get_size = GetSize;
    o.from_ser = FromSer;
    o.from_ser_iov = FromSerIov;
    o.from_keyhash = FromKeyhash;
    o.from_sample = FromSample;
    o.to_ser = ToSer;
    o.to_ser_ref = ToSerRef;
    o.to_ser_unref = ToSerUnref;
    o.to_sample = ToSample;
    o.to_untyped = ToUntyped;
    o.untyped_to_sample = UntypedToSample;
    o.free = Free;
    o.print = Print;
    o.get_keyhash = GetKeyhash;
    return o;
  }();
  return ops;
}

// ---- sertype ----
// The application-side sample of a raw type is never used (all access goes
// through serdata), but Cyclone may still ask to manage arrays of them.
struct RawSample {
  void* bytes;
  uint32_t size;
};

void SertypeFree(ddsi_sertype* tp) {
  ddsi_sertype_fini(tp);
  delete reinterpret_cast<RawSertype*>(tp);
}

void ZeroSamples(const ddsi_sertype*, void* samples, size_t count) {
  std::memset(samples, 0, count * sizeof(RawSample));
}

void ReallocSamples(void** ptrs, const ddsi_sertype*, void* old, size_t oldcount, size_t count) {
  void* grown = std::realloc(old, count * sizeof(RawSample));
  if (grown != nullptr && count > oldcount)
    std::memset(static_cast<RawSample*>(grown) + oldcount, 0, (count - oldcount) * sizeof(RawSample));
  auto* samples = static_cast<RawSample*>(grown);
  for (size_t i = 0; i < count; i++) ptrs[i] = grown != nullptr ? &samples[i] : nullptr;
}

void FreeSamples(const ddsi_sertype*, void** ptrs, size_t, dds_free_op_t op) {
  if ((op & DDS_FREE_ALL_BIT) && ptrs[0] != nullptr) std::free(ptrs[0]);
}

// Cyclone compares type name, keyedness and operations before asking.
bool SertypeEqual(const ddsi_sertype* a, const ddsi_sertype* b) {
  return DomainOf(a) == DomainOf(b) && a->request_keyhash == b->request_keyhash;
}

uint32_t SertypeHash(const ddsi_sertype* tp) { return DomainOf(tp); }

const ddsi_sertype_ops& SertypeOps() {
  static const ddsi_sertype_ops ops = [] {
    ddsi_sertype_ops o{};
    o.version = ddsi_sertype_v0;
    o.free = SertypeFree;
    o.zero_samples = ZeroSamples;
    o.realloc_samples = ReallocSamples;
    o.free_samples = FreeSamples;
    o.equal = SertypeEqual;
    o.hash = SertypeHash;
    return o;
  }();
  return ops;
}

}  // namespace

ddsi_sertype* CreateRawSertype(const char* type_name, bool keyed, bool ask_key_hashes, uint32_t domain_id) {
  auto* tp = new (std::nothrow) RawSertype{};
  if (tp == nullptr) return nullptr;
  tp->domain_id = domain_id;
  // Cyclone writers send the key hash (so that their samples keep their
  // instances here) only to readers that ask.
  ddsi_sertype_init_flags(&tp->c, type_name, &SertypeOps(), &SerdataOps(),
                          (keyed ? 0u : DDSI_SERTYPE_FLAG_TOPICKIND_NO_KEY) |
                              (ask_key_hashes ? DDSI_SERTYPE_FLAG_REQUEST_KEYHASH : 0u));
  return &tp->c;
}

RawSerdata* CreateRawSerdataCopy(const ddsi_sertype* type, const void* bytes, uint32_t size) {
  RawSerdata* d = Allocate(type, SDK_DATA, size);
  if (d != nullptr) std::memcpy(OwnData(d), bytes, size);
  return d;
}

RawSerdata* CreateRawSerdataShared(const ddsi_sertype* type, const RawSerdata* source) {
  auto* d = static_cast<RawSerdata*>(SampleMemory::Allocate(sizeof(RawSerdata)));
  if (d == nullptr) return nullptr;
  InitHeader(d, type, SDK_DATA);
  d->visited.AddAll(source->visited);
  d->size = source->size;
  d->bytes = source->bytes;
  // The owner of the bytes, never another sharer: no chains however many hops.
  d->backing = ddsi_serdata_ref(source->backing != nullptr ? source->backing : &source->c);
  if (Keyed(type)) CopyKey(d, source);
  return d;
}

}  // namespace tamordds
