// The host's SHA-256 (libcrypto on Linux, CNG on Windows) on the published
// vectors, whole and fed in uneven pieces.
#include <string>

#include <gtest/gtest.h>

#include "platform/listing/file_hash.h"
#include "platform/host.h"

namespace {

// Returns the hex digest, or a phrase naming the step that failed; the phrase equals no digest, so
// the failed comparison prints it. The piece must be above 0, or the loop would not advance.
std::string DigestOf(const std::string& bytes, size_t piece) {
  HostSha256 h = 0;
  if (HostSha256Begin(h) != HostStatus::Ok) return "no hash";
  for (size_t at = 0; at < bytes.size(); at += piece) {
    // The last piece is what remains: a million bytes in sevens make 142857 full pieces and one of
    // a single byte.
    size_t n = bytes.size() - at < piece ? bytes.size() - at : piece;
    if (HostSha256Add(h, bytes.data() + at, n) != HostStatus::Ok) return "not added";
  }
  uint8_t digest[HostSha256Bytes];
  if (HostSha256End(h, digest) != HostStatus::Ok) return "not ended";
  char hex[HashHexChars];
  HexOfDigest(digest, hex);
  return std::string(hex, HashHexChars);
}

TEST(HostSha256, PublishedVectorsWholeAndInPieces) {
  struct Row {
    const char* Name;
    std::string Bytes;
    const char* Digest;
  };
  const Row rows[] = {
      {"nothing", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"a million a", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    // Size + 1 passes the whole message in one piece and is still above 0 for the empty one, where
    // nothing is added between begin and end.
    EXPECT_EQ(DigestOf(r.Bytes, r.Bytes.size() + 1), r.Digest);
    EXPECT_EQ(DigestOf(r.Bytes, 7), r.Digest);
  }
}

}  // namespace
