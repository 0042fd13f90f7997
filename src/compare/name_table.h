// A hash table of byte strings for the compare engine: names of the older
// list and the items of the skip list, each given a small id. Keys are views
// into storage that outlives the table (the lists' own items, or NameArena).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "compare/prefetch.h"

// The id FindName answers for a key the table does not hold.
inline constexpr uint32_t NoName = 0xFFFFFFFFu;

// One slot holds the key's first bytes, so that a lookup of a file name
// (nearly always short) reads one cache line and no key elsewhere; and two
// numbers of the table's owner, so that what a key leads to needs no second
// lookup by its id.
inline constexpr size_t NameHeadSize = 15;

struct NameSlot {
  uint32_t Hash;
  uint32_t Id1;    // id + 1; 0 for a free slot
  uint32_t First;  // the owner's (the older index: where the key's group starts)
  uint32_t Count;  // the owner's (the older index: how many entries the group has)
  uint8_t Length;  // keys are at most 255 bytes
  char Head[NameHeadSize];  // the first bytes of the key
};

// Keys by id, and the slots that find a key's id.
struct NameTable {
  std::vector<NameSlot> Slots;
  std::vector<std::string_view> Keys;  // by id
};

// Copies of names that are not a slice of any list item (a drive-letter
// path's name part); blocks never move, so views into them stay valid.
struct NameArena {
  std::vector<std::unique_ptr<char[]>> Blocks;
  size_t Used = 0;  // bytes taken from the last block
};

// Returns the hash of the bytes of s; never fails.
uint32_t HashName(std::string_view s);
// Prepares t for expected keys without growing (it grows past them); never fails.
void ReserveNames(NameTable& t, size_t expected);
// Returns the id of key (at most 255 bytes), adding it with the next id when absent; never fails.
uint32_t InternName(NameTable& t, std::string_view key);
// Returns InternName(t, key) for a key whose HashName is hash.
uint32_t InternHashedName(NameTable& t, std::string_view key, uint32_t hash);
// Returns the id of key, or NoName when the table does not hold it.
uint32_t FindName(const NameTable& t, std::string_view key);
// Returns FindName(t, key) for a key whose HashName is hash.
uint32_t FindHashedName(const NameTable& t, std::string_view key, uint32_t hash);
// Returns the slot of key, whose HashName is hash, or nullptr when the table does not hold it.
const NameSlot* FindHashedSlot(const NameTable& t, std::string_view key, uint32_t hash);
// Asks the processor to fetch the first slot of hash ahead of a lookup; no effect otherwise.
DISKLIST_ALWAYS_INLINE void PrefetchName(const NameTable& t, uint32_t hash) {
  if (!t.Slots.empty()) PrefetchRead(&t.Slots[hash & (t.Slots.size() - 1)]);
}
// Returns a view of a copy of s (at most 255 bytes) kept in a; never fails.
std::string_view KeepName(NameArena& a, std::string_view s);
