// A hash table of byte strings for the compare engine: names of the older
// list and the items of the skip list, each given a small id. Keys are views
// into storage that outlives the table (the lists' own items, or NameArena).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/compiler.h"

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

// Keys by id, and the slots that find a key's id. A byte per slot says
// whether it is free and, if not, 8 bits of its key's hash: most probes
// for an absent key end in those bytes, which take a sixteenth of the
// slots' memory and stay in the caches.
struct NameTable {
  std::vector<NameSlot> Slots;
  std::vector<uint8_t> Tags;           // by slot: 0 for a free one, else NameTag of its key's hash
  std::vector<std::string_view> Keys;  // by id
};

// Returns the byte the tags keep for a key whose HashName is hash: never 0.
inline uint8_t NameTag(uint32_t hash) {
  uint8_t tag = uint8_t(hash >> 24);
  return tag ? tag : 1;
}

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
// Asks the processor to fetch the first tag of hash, for PrefetchTaggedSlot; no effect otherwise.
DISKLIST_ALWAYS_INLINE void PrefetchNameTag(const NameTable& t, uint32_t hash) {
  if (!t.Tags.empty()) PrefetchRead(&t.Tags[hash & (t.Tags.size() - 1)]);
}
// Asks the processor to fetch the first slot of hash whose tag is hash's, reading the tags (fetched
// ahead by PrefetchNameTag) and no slot; no effect when a free slot comes first.
DISKLIST_ALWAYS_INLINE void PrefetchTaggedSlot(const NameTable& t, uint32_t hash) {
  if (t.Tags.empty()) return;
  size_t mask = t.Tags.size() - 1;
  uint8_t tag = NameTag(hash);
  for (size_t s = hash & mask;; s = (s + 1) & mask) {
    uint8_t at = t.Tags[s];
    if (at == 0) return;
    if (at == tag) {
      PrefetchRead(&t.Slots[s]);
      return;
    }
  }
}
// Returns a view of a copy of s (at most 255 bytes) kept in a; never fails.
std::string_view KeepName(NameArena& a, std::string_view s);
