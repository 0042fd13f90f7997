// One file's SHA-256 through the host's implementation: known vectors
// against sha256sum, a file past 4 GiB, and the files it must not keep a
// hash for (another size or time than the line's, gone, not a file).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "platform/listing/dir_listing.h"
#include "platform/listing/file_hash.h"
#include "file_bytes.h"
#include "support/temp_tree.h"

namespace {

// Runs the sha256sum tool in a shell and keeps the first 64 characters of its output, the hex
// digest that stands before the file name. The single quotes keep a name with spaces, such as "one
// MiB", one argument. When the pipe cannot be opened the result is "", which equals no digest, so
// the comparison fails.
std::string Sha256Sum(const std::string& path) {
  FILE* p = popen(("sha256sum '" + path + "'").c_str(), "r");
  if (!p) return "";
  char buf[128] = {};
  size_t n = fread(buf, 1, sizeof buf - 1, p);
  pclose(p);
  return std::string(buf, n).substr(0, 64);
}

struct Hashed {
  HashResult Result;
  int16_t DosError;
  std::string Hex;
};

// Hashes path as a list line with its present size and time would have it, or with the changes asked.
Hashed HashAsListed(const std::string& path, int64_t sizeDelta = 0, uint32_t timeDelta = 0) {
  // Zeroed first because stat fails for the "gone" row: the call then goes on with size 0 and time
  // 0 instead of indeterminate values.
  struct stat st {};
  stat(path.c_str(), &st);
  // Static, so the buffer is allocated at the first call and reused by the later ones.
  static std::unique_ptr<uint8_t[]> buffer(new uint8_t[HashBufferBytes]);
  uint8_t digest[HostSha256Bytes];
  Hashed h{};
  h.Result = HashListedFile(path, int64_t(st.st_size) + sizeDelta, PackHostTime(st.st_mtime) + timeDelta,
                            buffer.get(), HashBufferBytes, digest, h.DosError);
  // The digest is read only after Hashed; for other results Hex stays empty.
  if (h.Result == HashResult::Hashed) {
    char hex[HashHexChars];
    HexOfDigest(digest, hex);
    h.Hex.assign(hex, HashHexChars);
  }
  return h;
}

TEST(FileHash, KnownVectorsAgreeWithSha256sum) {
  TempTree tree;
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 g(5);
  std::string mib(1 << 20, '\0');
  for (char& c : mib) c = char(g());
  struct Row {
    const char* Name;
    std::string Bytes;
    const char* Known;  // the published digest, where there is one
  };
  const Row rows[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"one MiB", mib, nullptr},
      {"one byte past the buffer", mib.substr(0, HashBufferBytes + 1), nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    std::string path = tree / r.Name;
    Spit(path, r.Bytes);
    Hashed h = HashAsListed(path);
    ASSERT_EQ(h.Result, HashResult::Hashed) << h.DosError;
    EXPECT_EQ(h.Hex, Sha256Sum(path));
    if (r.Known) {
      EXPECT_EQ(h.Hex, r.Known);
    }
  }
}

TEST(FileHash, ASparseFilePastFourGiBAgreesWithSha256sum) {
  TempTree tree;
  std::string path = tree / "sparse.img";
  int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // 4294967296 + 12345 = 4294979641 bytes: a size or offset held in 32 bits would wrap to 12345.
  const off_t end = (off_t(4) << 30) + 12345;
  ASSERT_EQ(pwrite(fd, "start", 5, 0), 5);
  // Starting 13 bytes before end makes the file exactly end bytes long. The gap after "start" is
  // never written and reads as zeros.
  ASSERT_EQ(pwrite(fd, "past four GiB", 13, end - 13), 13);
  close(fd);
  Hashed h = HashAsListed(path);
  ASSERT_EQ(h.Result, HashResult::Hashed) << h.DosError;
  EXPECT_EQ(h.Hex, Sha256Sum(path));
}

TEST(FileHash, NoHashUnlessTheFileIsTheOneListed) {
  TempTree tree;
  Spit(tree / "file.txt", "abc");
  // Opening a FIFO to read normally blocks until a writer comes, so code that opened this one
  // could hang the test.
  mkfifo((tree / "fifo").c_str(), 0644);
  struct Row {
    const char* Name;
    std::string Path;
    int64_t SizeDelta;
    uint32_t TimeDelta;
    HashResult Result;
    int16_t DosError;
  };
  // The deltas alter what the line claims, not the file: with a size delta of 1 the line says 4
  // bytes while "abc" has 3.
  const Row rows[] = {
      {"the line's size", tree / "file.txt", 0, 0, HashResult::Hashed, 0},
      {"another size than the line's", tree / "file.txt", 1, 0, HashResult::Changed, 0},
      {"another time than the line's", tree / "file.txt", 0, 1, HashResult::Changed, 0},
      {"gone", tree / "none.txt", 0, 0, HashResult::Unreadable, 2},
      {"a FIFO put in its place, never opened", tree / "fifo", 0, 0, HashResult::Changed, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    Hashed h = HashAsListed(r.Path, r.SizeDelta, r.TimeDelta);
    EXPECT_EQ(h.Result, r.Result);
    EXPECT_EQ(h.DosError, r.DosError);
  }
}

}  // namespace
