// The SHA-256 of a walk's files, worked out by the read-ahead's workers
// while the walker goes on: files are queued in the walk's order and their
// results taken in that order, so that a list comes out the same at every
// thread count. With one thread (DISKLIST_THREADS=1, a rotational disk, a
// file system a test put in) every file is hashed on the walker's thread
// when its result is taken. Only the walker calls what is declared here,
// but for the two calls of the read-ahead's workers at the end.
#pragma once

#include <cstdint>
#include <string>

#include "platform/listing/file_hash.h"

// What came of one queued file.
struct HashOutcome {
  HashResult Result = HashResult::Unreadable;
  int16_t DosError = 0;        // with Unreadable
  char Hex[HashHexChars] = {};  // with Hashed
};

// Files queued and not yet taken at most: the walker takes the oldest
// result before it queues another one past this.
inline constexpr int HashesInFlight = 1024;

// Starts hashing for a walk: nothing queued. Never fails.
void BeginHashing();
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
// Drops what still waits to be taken. Never fails.
void EndHashing();
// Hashes queued files no thread has started on, on this thread, until
// every one has been started (the read-ahead's end, before its workers go).
void HashAllQueued();

// For the read-ahead's workers:
// Returns true when a queued file waits for a thread to start on it.
bool HashWaitingToStart();
// Hashes the oldest queued file no thread has started on through buffer
// (HashBufferBytes); false when there is none.
bool HashNextQueued(uint8_t* buffer);
