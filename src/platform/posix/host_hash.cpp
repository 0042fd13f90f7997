// SHA-256 on Linux: OpenSSL's libcrypto, linked into the executable.
#include <openssl/evp.h>

#include "platform/host.h"

namespace {

// Fetched once: an implicit fetch on every file costs a lookup under a lock.
const EVP_MD* Sha256() {
  static const EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return md;
}

EVP_MD_CTX* ContextOf(HostSha256 hash) { return reinterpret_cast<EVP_MD_CTX*>(hash); }

}  // namespace

HostStatus HostSha256Begin(HostSha256& hash) {
  hash = 0;
  const EVP_MD* md = Sha256();
  if (!md) return HostStatus::Failed;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (!ctx) return HostStatus::NoMemory;
  if (EVP_DigestInit_ex(ctx, md, nullptr) != 1) {
    EVP_MD_CTX_free(ctx);
    return HostStatus::Failed;
  }
  hash = reinterpret_cast<HostSha256>(ctx);
  return HostStatus::Ok;
}

HostStatus HostSha256Add(HostSha256 hash, const void* bytes, size_t size) {
  return EVP_DigestUpdate(ContextOf(hash), bytes, size) == 1 ? HostStatus::Ok : HostStatus::Failed;
}

HostStatus HostSha256End(HostSha256 hash, uint8_t (&digest)[HostSha256Bytes]) {
  unsigned int got = 0;
  bool done = EVP_DigestFinal_ex(ContextOf(hash), digest, &got) == 1 && got == HostSha256Bytes;
  EVP_MD_CTX_free(ContextOf(hash));
  return done ? HostStatus::Ok : HostStatus::Failed;
}
