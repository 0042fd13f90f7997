/*
 * Gives byte strings dense ids through an open-addressed table probed slot by slot. Interning and
 * finding both start at the hash's low bits and walk the tags to the key or the first free tag,
 * which works because no key is ever removed. Slots and Tags must stay equal in length, a power of
 * two. Growing moves the slots, so a slot pointer holds only until the next insertion.
 */
#include "compare/name_table.h"

#include <cstring>

namespace {

constexpr size_t ArenaBlockSize = 64 * 1024;
// The table grows before more than 7 slots in 10 are taken: the probes stay
// short and the slots few.
constexpr size_t MaxLoadTenths = 7;

inline uint64_t Load64(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

inline uint64_t Mix(uint64_t h) {
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ull;
  h ^= h >> 32;
  return h;
}

size_t SlotOf(const NameTable& t, uint32_t hash) { return hash & (t.Slots.size() - 1); }

// Places each slot anew by its stored hash, reading no key; ids and the owner's First and Count
// move along unchanged.
void Grow(NameTable& t) {
  size_t size = t.Slots.empty() ? 64 : t.Slots.size() * 2;
  std::vector<NameSlot> old;
  old.swap(t.Slots);
  t.Slots.assign(size, NameSlot{});
  t.Tags.assign(size, 0);
  for (const NameSlot& v : old) {
    if (v.Id1 == 0) continue;
    size_t s = SlotOf(t, v.Hash);
    while (t.Slots[s].Id1 != 0) s = (s + 1) & (size - 1);
    t.Slots[s] = v;
    t.Tags[s] = NameTag(v.Hash);
  }
}

// Equal lengths are checked first, so the head comparison stays within the bytes both keys have;
// Keys is read only past 15 bytes.
inline bool SlotHolds(const NameTable& t, const NameSlot& v, uint32_t hash, std::string_view key) {
  if (v.Hash != hash || v.Length != key.size()) return false;
  size_t head = key.size() < NameHeadSize ? key.size() : NameHeadSize;
  if (std::memcmp(v.Head, key.data(), head) != 0) return false;
  return key.size() <= NameHeadSize || t.Keys[v.Id1 - 1].substr(NameHeadSize) == key.substr(NameHeadSize);
}

}  // namespace

uint32_t HashName(std::string_view s) {
  const char* p = s.data();
  size_t n = s.size();
  // The length enters the hash because the tail is padded with zeros: "a" and "a\0" would
  // otherwise collide.
  uint64_t h = 0x9E3779B97F4A7C15ull ^ (n * 0xFF51AFD7ED558CCDull);
  while (n >= 8) {
    h = Mix(h ^ Load64(p)) * 0xC4CEB9FE1A85EC53ull;
    p += 8;
    n -= 8;
  }
  uint64_t tail = 0;
  if (n) std::memcpy(&tail, p, n);
  h = Mix(h ^ tail);
  return uint32_t(h);
}

// For 100 expected names, 128 slots fall short (896 < 1000), so 256 are made.
void ReserveNames(NameTable& t, size_t expected) {
  size_t size = 64;
  while (size * MaxLoadTenths < expected * 10) size *= 2;
  if (size <= t.Slots.size()) return;
  t.Slots.resize(size / 2);  // Grow doubles it and rehashes what is there
  Grow(t);
}

uint32_t InternName(NameTable& t, std::string_view key) { return InternHashedName(t, key, HashName(key)); }

uint32_t InternHashedName(NameTable& t, std::string_view key, uint32_t hash) {
  // Growing first keeps a free slot to end the probe: 64 slots take 44 keys, and the 45th (450 >
  // 448) doubles them.
  if ((t.Keys.size() + 1) * 10 > t.Slots.size() * MaxLoadTenths) Grow(t);
  size_t mask = t.Slots.size() - 1;
  uint8_t tag = NameTag(hash);
  for (size_t s = SlotOf(t, hash);; s = (s + 1) & mask) {
    uint8_t at = t.Tags[s];
    NameSlot& v = t.Slots[s];
    if (at == 0) {  // a new key: its slot is written, never read
      // Ids run in order of first insertion; BuildFrom spots a new name by its id equalling the
      // group count.
      uint32_t id = uint32_t(t.Keys.size());
      t.Keys.push_back(key);
      t.Tags[s] = tag;
      v.Hash = hash;
      v.Id1 = id + 1;
      v.Length = uint8_t(key.size());
      std::memcpy(v.Head, key.data(), key.size() < NameHeadSize ? key.size() : NameHeadSize);
      return id;
    }
    if (at == tag && SlotHolds(t, v, hash, key)) return v.Id1 - 1;
  }
}

uint32_t FindName(const NameTable& t, std::string_view key) { return FindHashedName(t, key, HashName(key)); }

uint32_t FindHashedName(const NameTable& t, std::string_view key, uint32_t hash) {
  const NameSlot* v = FindHashedSlot(t, key, hash);
  return v ? v->Id1 - 1 : NoName;
}

const NameSlot* FindHashedSlot(const NameTable& t, std::string_view key, uint32_t hash) {
  // Without slots the mask would wrap round and the probe read past the tags.
  if (t.Keys.empty()) return nullptr;
  size_t mask = t.Slots.size() - 1;
  uint8_t tag = NameTag(hash);
  for (size_t s = SlotOf(t, hash);; s = (s + 1) & mask) {
    uint8_t at = t.Tags[s];
    if (at == 0) return nullptr;
    if (at == tag && SlotHolds(t, t.Slots[s], hash, key)) return &t.Slots[s];
  }
}

std::string_view KeepName(NameArena& a, std::string_view s) {
  if (s.size() > 255) s = s.substr(0, 255);
  // A name never straddles blocks: with 65400 bytes used, one of 200 starts a new block and the
  // rest stays unused.
  if (a.Blocks.empty() || a.Used + s.size() > ArenaBlockSize) {
    a.Blocks.push_back(std::unique_ptr<char[]>(new char[ArenaBlockSize]));
    a.Used = 0;
  }
  char* at = a.Blocks.back().get() + a.Used;
  if (!s.empty()) std::memcpy(at, s.data(), s.size());
  a.Used += s.size();
  return std::string_view(at, s.size());
}
