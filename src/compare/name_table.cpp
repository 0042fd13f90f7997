#include "compare/name_table.h"

#include <cstring>

namespace {

constexpr size_t ArenaBlockSize = 64 * 1024;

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

inline uint64_t SlotValue(uint32_t hash, uint32_t id) { return (uint64_t(hash) << 32) | (uint64_t(id) + 1); }

void Grow(NameTable& t) {
  size_t size = t.Slots.empty() ? 64 : t.Slots.size() * 2;
  std::vector<uint64_t> old;
  old.swap(t.Slots);
  t.Slots.assign(size, 0);
  for (uint64_t v : old) {
    if (v == 0) continue;
    size_t s = SlotOf(t, uint32_t(v >> 32));
    while (t.Slots[s] != 0) s = (s + 1) & (size - 1);
    t.Slots[s] = v;
  }
}

}  // namespace

uint32_t HashName(std::string_view s) {
  const char* p = s.data();
  size_t n = s.size();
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

void ReserveNames(NameTable& t, size_t expected) {
  size_t size = 64;
  while (size < expected * 2) size *= 2;
  if (size <= t.Slots.size()) return;
  t.Keys.reserve(expected);
  t.Slots.assign(size / 2, 0);  // Grow doubles it and rehashes what is there
  Grow(t);
}

uint32_t InternName(NameTable& t, std::string_view key) {
  if ((t.Keys.size() + 1) * 2 > t.Slots.size()) Grow(t);
  uint32_t hash = HashName(key);
  size_t mask = t.Slots.size() - 1;
  for (size_t s = SlotOf(t, hash);; s = (s + 1) & mask) {
    uint64_t held = t.Slots[s];
    if (held == 0) {
      uint32_t id = uint32_t(t.Keys.size());
      t.Keys.push_back(key);
      t.Slots[s] = SlotValue(hash, id);
      return id;
    }
    uint32_t id = uint32_t(held) - 1;
    if (uint32_t(held >> 32) == hash && t.Keys[id] == key) return id;
  }
}

uint32_t FindName(const NameTable& t, std::string_view key) {
  if (t.Keys.empty()) return NoName;
  uint32_t hash = HashName(key);
  size_t mask = t.Slots.size() - 1;
  for (size_t s = SlotOf(t, hash);; s = (s + 1) & mask) {
    uint64_t held = t.Slots[s];
    if (held == 0) return NoName;
    uint32_t id = uint32_t(held) - 1;
    if (uint32_t(held >> 32) == hash && t.Keys[id] == key) return id;
  }
}

std::string_view KeepName(NameArena& a, std::string_view s) {
  if (s.size() > 255) s = s.substr(0, 255);
  if (a.Blocks.empty() || a.Used + s.size() > ArenaBlockSize) {
    a.Blocks.push_back(std::unique_ptr<char[]>(new char[ArenaBlockSize]));
    a.Used = 0;
  }
  char* at = a.Blocks.back().get() + a.Used;
  if (!s.empty()) std::memcpy(at, s.data(), s.size());
  a.Used += s.size();
  return std::string_view(at, s.size());
}
