// Worker threads that read the folders of a walked tree ahead of the
// walker: each folder's listing with its DOS names and every entry looked
// at, in the order the walk comes to them, so that the walker's searches
// take a listing instead of waiting for the disk. A big folder's entries are
// looked at in chunks by several workers. The walker, the list and every byte
// written stay on the walker's thread; only it calls what is declared here.
// Not for other modules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host.h"

struct Listing;
struct ListedEntry;

// Where a folder stands in the walk: its position (the walker comes to the
// folders in the order of their positions) and its DOS path's length.
struct AheadPlace {
  bool InTree = false;  // false: the folder lies outside the tree read ahead
  std::vector<uint32_t> Position;
  int DosLen = 0;
};

// Starts reading ahead the folders under root, a listing a search holds
// whose DOS path with its backslash is dosLen characters long: as many
// threads as DISKLIST_THREADS says (1: none), else one per processor up to
// 16, one on a rotational disk. Never fails.
void BeginReadAhead(Listing& root, int dosLen);
// Stops the workers and frees what they read that the walk did not take.
void EndReadAhead();
// Returns the listing read ahead for the folder childHost, entry e of
// parent, when one is and is still the folder dev/ino (ownership passes to
// the caller), with folder the handle its worker read it through when it
// still holds one (the caller's too), else NoHostHandle; nullptr otherwise,
// with place telling where the folder stands for NoteOwnReading. Waits for
// a worker that is reading the folder.
Listing* TakeReadAhead(const Listing& parent, const ListedEntry& e, const std::string& childHost, uint64_t dev,
                       uint64_t ino, AheadPlace& place, HostHandle& folder);
// Closes the folders the read-ahead holds for the walker and those it was
// given to close (handles ran out); returns true when it held any.
bool CloseAheadFolders();
// Closes folder, a handle the walker is done with: on a worker soon while
// workers run, the walker's time being the scan's; at once otherwise.
void CloseAheadOrNow(HostHandle folder);
// Queues the folders under l, which the walker read itself, when place is in the tree.
void NoteOwnReading(Listing& l, const AheadPlace& place);
// Waits until what a worker looks at of l's entry e is in, looking at it on
// this thread when no worker has started on it.
void AwaitAheadEntry(Listing& l, const ListedEntry& e);
// Withdraws what workers still have to look at in l and its folders not
// queued yet, before l is freed.
void WithdrawAheadEntries(Listing& l);
// Wakes a waiting worker for a file queued to be hashed (hash_ahead.h); nothing without workers.
void WakeReadAhead();
// Sets the bytes the read-ahead holds at most beyond the walker (listings
// read and not taken, folders queued), 0 for the default of 16 MiB; a test
// lowers it to show the bound on a small tree. Between walks only; never fails.
void SetReadAheadBound(size_t bytes);
// Returns the most bytes the read-ahead held beyond the walker since it last began.
size_t ReadAheadHeldPeak();
