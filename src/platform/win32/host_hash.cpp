// SHA-256 on Windows: CNG's hash objects (bcrypt, part of the system).
#include "platform/win32/win32_common.h"

#include <bcrypt.h>

namespace {

// Opened once and kept: the provider may serve every thread at once.
BCRYPT_ALG_HANDLE Sha256Provider() {
  static BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE p = nullptr;
    if (BCryptOpenAlgorithmProvider(&p, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) return BCRYPT_ALG_HANDLE(nullptr);
    return p;
  }();
  return provider;
}

BCRYPT_HASH_HANDLE HandleOf(HostSha256 hash) { return reinterpret_cast<BCRYPT_HASH_HANDLE>(hash); }

}  // namespace

HostStatus HostSha256Begin(HostSha256& hash) {
  hash = 0;
  BCRYPT_ALG_HANDLE provider = Sha256Provider();
  if (!provider) return HostStatus::Failed;
  BCRYPT_HASH_HANDLE h = nullptr;
  // No object buffer of ours: the system allocates and frees it.
  NTSTATUS st = BCryptCreateHash(provider, &h, nullptr, 0, nullptr, 0, 0);
  if (st < 0) return st == NTSTATUS(0xC0000017L) ? HostStatus::NoMemory : HostStatus::Failed;
  hash = reinterpret_cast<HostSha256>(h);
  return HostStatus::Ok;
}

HostStatus HostSha256Add(HostSha256 hash, const void* bytes, size_t size) {
  const UCHAR* p = static_cast<const UCHAR*>(bytes);
  while (size > 0) {
    ULONG part = size > 0x40000000u ? 0x40000000u : ULONG(size);
    if (BCryptHashData(HandleOf(hash), const_cast<UCHAR*>(p), part, 0) < 0) return HostStatus::Failed;
    p += part;
    size -= part;
  }
  return HostStatus::Ok;
}

HostStatus HostSha256End(HostSha256 hash, uint8_t (&digest)[HostSha256Bytes]) {
  bool done = BCryptFinishHash(HandleOf(hash), digest, ULONG(HostSha256Bytes), 0) >= 0;
  BCryptDestroyHash(HandleOf(hash));
  return done ? HostStatus::Ok : HostStatus::Failed;
}
