// The SHA-256 of a walk's files, worked out on threads of their own while
// the walker goes on: files are queued in the walk's order and their
// results taken in that order, so that a list comes out the same at every
// thread count. With one thread (DISKLIST_THREADS=1, a rotational disk, a
// file system a test put in) every file is hashed on the walker's thread
// when its result is taken. Only the walker calls what is declared here.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file_hash.h"

// What came of one queued file.
struct HashOutcome {
  HashResult Result = HashResult::Unreadable;
  int16_t DosError = 0;        // with Unreadable
  char Hex[HashHexChars] = {};  // with Hashed
};

// Files queued and not yet taken at most: the walker takes the oldest
// result before it queues another one past this.
inline constexpr int HashesInFlight = 1024;

// Starts hashing for a walk of the tree at rootHost, with the threads
// ThreadsFor gives it less the walker's own. Never fails (no thread
// started: the walker hashes alone).
void BeginHashing(const std::string& rootHost);
// Queues the regular file at host, listed with size and packed time.
// Call only while fewer than HashesInFlight wait to be taken. Never fails
// (an allocation that fails ends the program with run-time error 203).
void QueueHash(std::string host, int64_t size, uint32_t time);
// Waits for the result of the oldest file queued and not taken, hashing it
// on this thread when no worker has started on it, and fills out. Call
// only while one waits to be taken.
void TakeOldestHash(HashOutcome& out);
// Returns how many queued files wait to be taken.
int HashesWaiting();
// Stops the workers; files still waiting are dropped. Never fails.
void EndHashing();
