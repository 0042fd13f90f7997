#include "platform/listing/file_hash.h"

#include "platform/listing/dir_listing.h"
#include "platform/runtime/dos_codes.h"
#include "platform/runtime/host_errors.h"

namespace {

enum class ReadOutcome : uint8_t { Whole, Moved, Failed };

bool SameState(const HostEntryInfo& a, const HostEntryInfo& b) {
  return a.Size == b.Size && a.ModifiedSec == b.ModifiedSec && a.ModifiedNsec == b.ModifiedNsec;
}

// One read of the open file into a fresh hash. Whole only when the file
// kept its size and time through the read, which ended at that size, and
// they are the line's.
ReadOutcome HashOnce(HostHandle file, int64_t size, uint32_t time, uint8_t* buffer, size_t bufferBytes,
                     uint8_t (&digest)[HostSha256Bytes], int16_t& dosError) {
  const HostFiles& fs = Files();
  HostEntryInfo before, after;
  HostStatus st = fs.InfoOfHandle(file, before);
  if (st != HostStatus::Ok) {
    dosError = DosCodeOf(st, DosReadFault);
    return ReadOutcome::Failed;
  }
  HostSha256 hash = 0;
  st = HostSha256Begin(hash);
  if (st != HostStatus::Ok) {
    dosError = st == HostStatus::NoMemory ? int16_t(RunOutOfMemory) : int16_t(DosReadFault);
    return ReadOutcome::Failed;
  }
  int64_t offset = 0;
  for (;;) {
    size_t got = 0;
    st = fs.ReadAt(file, offset, buffer, bufferBytes, got);
    if (st == HostStatus::Interrupted) continue;
    if (st != HostStatus::Ok) break;
    if (got == 0) break;
    st = HostSha256Add(hash, buffer, got);
    if (st != HostStatus::Ok) break;
    offset += int64_t(got);
  }
  HostStatus ended = HostSha256End(hash, digest);
  if (st == HostStatus::Ok) st = ended;
  if (st != HostStatus::Ok) {
    dosError = DosCodeOf(st, DosReadFault);
    return ReadOutcome::Failed;
  }
  st = fs.InfoOfHandle(file, after);
  if (st != HostStatus::Ok) {
    dosError = DosCodeOf(st, DosReadFault);
    return ReadOutcome::Failed;
  }
  bool kept = SameState(before, after) && after.Size == offset && after.Size == size &&
              PackHostTime(after.ModifiedSec) == time;
  return kept ? ReadOutcome::Whole : ReadOutcome::Moved;
}

}  // namespace

HashResult HashListedFile(const std::string& host, int64_t size, uint32_t time, uint8_t* buffer,
                          size_t bufferBytes, uint8_t (&digest)[HostSha256Bytes], int16_t& dosError) {
  dosError = 0;
  const HostFiles& fs = Files();
  // Looked at first, links not followed: a FIFO or a link put in the
  // file's place since it was listed is not opened.
  HostEntryInfo info;
  HostStatus st = fs.InfoOf(host, FollowLinks::No, info);
  if (st == HostStatus::Ok && info.Kind != HostKind::File) return HashResult::Changed;
  if (st != HostStatus::Ok) {
    dosError = DosCodeOf(st, DosReadFault);
    return HashResult::Unreadable;
  }
  HostHandle file = NoHostHandle;
  st = fs.OpenFile(host, HostOpenMode::Read, file);
  if (st != HostStatus::Ok) {
    dosError = DosCodeOf(st, DosReadFault);
    return HashResult::Unreadable;
  }
  constexpr int kReads = 2;  // the first, and once more when the file moved under it
  ReadOutcome got = ReadOutcome::Moved;
  for (int i = 0; i < kReads && got == ReadOutcome::Moved; i++)
    got = HashOnce(file, size, time, buffer, bufferBytes, digest, dosError);
  fs.Close(file);
  if (got == ReadOutcome::Failed) return HashResult::Unreadable;
  return got == ReadOutcome::Whole ? HashResult::Hashed : HashResult::Changed;
}

void HexOfDigest(const uint8_t (&digest)[HostSha256Bytes], char* out) {
  static const char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < HostSha256Bytes; i++) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 15];
  }
}
