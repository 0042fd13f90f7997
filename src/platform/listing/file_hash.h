// The SHA-256 of one listed file, read through a fixed buffer, kept only
// when the file after the read is the one the list line tells of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/host.h"

// How a file's hash came out.
enum class HashResult : uint8_t {
  Hashed,       // digest holds the SHA-256 of the file's bytes
  Unreadable,   // denied, a read error, gone: dosError says which
  Changed,      // its size or time moved during two reads
};

// The buffer each hashing thread streams its files through.
inline constexpr size_t HashBufferBytes = 256 * 1024;
// The digest as a list line's fifth word: 64 lower-case hexadecimal digits.
inline constexpr size_t HashHexChars = 2 * HostSha256Bytes;

// Hashes the regular file at host (absolute) through buffer (bufferBytes).
// Returns Hashed when its size and packed time after a read are size and
// time (the line's words 2 to 4) and did not move during it; otherwise it
// is read once more, and then Changed. Unreadable with dosError (2 gone, 5
// denied, 100 a read error, 203 no memory for the hash) when it cannot be read whole.
HashResult HashListedFile(const std::string& host, int64_t size, uint32_t time, uint8_t* buffer,
                          size_t bufferBytes, uint8_t (&digest)[HostSha256Bytes], int16_t& dosError);
// Writes digest as HashHexChars lower-case hexadecimal digits to out. Never fails.
void HexOfDigest(const uint8_t (&digest)[HostSha256Bytes], char* out);
