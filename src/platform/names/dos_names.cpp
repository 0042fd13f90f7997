#include "platform/names/dos_names.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "platform/runtime/parallel.h"
#include "platform/compiler.h"
#include "text/code_page.h"
#include "text/strings.h"

namespace {

bool IsNameChar(uint8_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c >= 0x80) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '(': case ')':
    case '-': case '@': case '^': case '_': case '`': case '{': case '}': case '~':
      return true;
    default:
      return false;
  }
}

void UpperInto(std::string_view s, Str12& out) {
  out.Len = 0;
  for (char c : s) out.Append(char(UpCaseChar(uint8_t(c))));
}

// Base and extension of an alias: upper-cased, leading dots dropped, split at
// the last dot, spaces and dots removed, other bad characters made '_'.
void AliasParts(std::string_view cp, std::string& base, std::string& ext) {
  size_t start = 0;
  while (start < cp.size() && cp[start] == '.') start++;
  std::string_view rest = cp.substr(start);
  size_t dot = rest.rfind('.');
  std::string_view b = dot == std::string_view::npos ? rest : rest.substr(0, dot);
  std::string_view e = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  auto clean = [](std::string_view s, std::string& out, size_t keep) {
    out.clear();
    for (char ch : s) {
      if (out.size() >= keep) break;
      uint8_t c = UpCaseChar(uint8_t(ch));
      if (c == ' ' || c == '.') continue;
      out.push_back(IsNameChar(c) ? char(c) : '_');
    }
  };
  clean(b, base, 3);  // the alias never shows more than two base characters
  clean(e, ext, 3);
}

int DigitCount(unsigned n) {
  int d = 1;
  while (n >= 10) n /= 10, d++;
  return d;
}

Str12 MakeAlias(const std::string& base, const std::string& ext, uint16_t hash, unsigned n) {
  // Eight characters in all: each further digit of N takes one from the base.
  int digits = DigitCount(n);
  int baseChars = digits >= 3 ? 0 : 3 - digits;
  int hexChars = digits <= 3 ? 4 : (7 - digits > 0 ? 7 - digits : 0);
  char hex[5];
  static const char kHex[] = "0123456789ABCDEF";
  for (int i = 0; i < 4; i++) hex[i] = kHex[(hash >> (12 - 4 * i)) & 15];
  hex[4] = 0;
  Str12 a;
  a.Append(std::string_view(base).substr(0, size_t(baseChars)));
  a.Append(std::string_view(hex, size_t(hexChars)));
  a.Append('~');
  char number[10];
  int at = int(sizeof number);
  do {
    number[--at] = char('0' + n % 10);
    n /= 10;
  } while (n);
  a.Append(std::string_view(number + at, sizeof number - size_t(at)));
  if (!ext.empty()) {
    a.Append('.');
    a.Append(ext);
  }
  return a;
}

// The field form of a DOS name; "." and ".." are bases of their own.
NameFields FieldsOfName(std::string_view name) {
  NameFields f;
  std::memset(f.Field, ' ', sizeof f.Field);
  if (name == "." || name == "..") {
    std::memcpy(f.Field, name.data(), name.size());
    return f;
  }
  size_t dot = name.find('.');
  std::string_view b = name.substr(0, dot);
  std::string_view e = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  // A name without extension has an empty view with no data at all, which
  // memcpy must not be given even for zero bytes.
  if (!b.empty()) std::memcpy(f.Field, b.data(), b.size() < 8 ? b.size() : 8);
  if (!e.empty()) std::memcpy(f.Field + 8, e.data(), e.size() < 3 ? e.size() : 3);
  return f;
}

// The DOS names taken in one folder: chains through the names' own link
// words from a bucket per two names, so that the table costs two bytes a
// name and holds no copy of the names.
constexpr uint32_t kNoLink = UINT32_MAX;

struct TakenNames {
  const DosNaming* N;
  std::vector<uint32_t> Buckets;
  uint32_t Mask = 0;
};

// Starts t empty, for about names names of n.
void StartTaken(TakenNames& t, const DosNaming& n, size_t names) {
  size_t size = 16;
  while (size * 2 < names) size *= 2;
  t.N = &n;
  t.Buckets.assign(size, kNoLink);
  t.Mask = uint32_t(size - 1);
}

// Returns the bucket of a zero-padded DOS name.
uint32_t BucketOf(const TakenNames& t, const char* dos) {
  uint64_t low = 0;
  uint32_t high = 0;
  std::memcpy(&low, dos, 8);
  std::memcpy(&high, dos + 8, 4);
  uint64_t h = (low ^ (uint64_t(high) * 0x9E3779B97F4A7C15ull)) * 0xFF51AFD7ED558CCDull;
  return uint32_t(h >> 32) & t.Mask;
}

// Returns true when name i's DOS name was not taken yet, and takes it.
bool Take(TakenNames& t, uint32_t i) {
  const DosNaming& n = *t.N;
  void* c = n.Context;
  const char* dos = n.Dos(c, i);
  uint32_t& bucket = t.Buckets[BucketOf(t, dos)];
  for (uint32_t k = bucket; k != kNoLink; k = *n.Link(c, k))
    if (std::memcmp(n.Dos(c, k), dos, DosNameBytes) == 0) return false;
  *n.Link(c, i) = bucket;
  bucket = i;
  return true;
}

// Asks for what Take(t, i) will read, a few names before it comes: the
// bucket and the name first in it (a hint; it may have changed by then).
void PrefetchTake(const TakenNames& t, uint32_t i) {
  const DosNaming& n = *t.N;
  uint32_t head = t.Buckets[BucketOf(t, n.Dos(n.Context, i))];
  if (head != kNoLink) PrefetchRead(n.Dos(n.Context, head));
}

// Names taken this many ahead of their turn are asked for: each Take reads
// a random bucket and a random name, and the wait for memory overlaps.
constexpr uint32_t kTakesAhead = 8;
// Host names are asked for this many ahead of their turn, where the naming
// reads them in an order of its own.
constexpr uint32_t kHostsAhead = 8;

void Put(char* dos, const Str12& name) {
  std::memset(dos, 0, DosNameBytes);
  std::memcpy(dos, name.Data, size_t(name.Len));
}

}  // namespace

uint32_t Fnv1aHash(std::string_view bytes) {
  uint32_t h = 0x811C9DC5u;
  for (char c : bytes) h = (h ^ uint8_t(c)) * 0x01000193u;
  return h;
}

bool IsValidShortName(std::string_view cp) {
  size_t dot = cp.find('.');
  size_t baseLen = dot == std::string_view::npos ? cp.size() : dot;
  if (baseLen < 1 || baseLen > 8) return false;
  if (dot != std::string_view::npos) {
    size_t extLen = cp.size() - dot - 1;
    if (extLen < 1 || extLen > 3) return false;
  }
  for (size_t i = 0; i < cp.size(); i++)
    if (i != dot && !IsNameChar(uint8_t(cp[i]))) return false;
  return true;
}

namespace {

// The k-th alias of host, whose code page 866 form is in cp.
Str12 AliasOfConverted(std::string_view host, const std::string& cp, std::string& base, std::string& ext, unsigned k) {
  AliasParts(cp, base, ext);
  return MakeAlias(base, ext, uint16_t(Fnv1aHash(host) & 0xFFFF), k);
}

// The k-th alias of host, cp taking its code page 866 form.
Str12 AliasOf(std::string_view host, std::string& cp, std::string& base, std::string& ext, unsigned k) {
  cp.clear();
  AppendCp866OfUtf8(cp, host, '_');
  return AliasOfConverted(host, cp, base, ext, k);
}

}  // namespace

void ProposeDosNames(const DosNaming& n, uint8_t* aliased, uint32_t from, uint32_t to) {
  void* c = n.Context;
  std::string cp, base, ext;
  Str12 dos;
  for (uint32_t i = from; i < to; i++) {
    if (n.PrefetchHost && i + kHostsAhead < to) n.PrefetchHost(c, i + kHostsAhead);
    char* at = n.Dos(c, i);
    std::string_view host = n.Host(c, i);
    cp.clear();
    int flags = AppendCp866OfUtf8(cp, host, '_');
    aliased[i] = !(flags == 0 && IsValidShortName(cp));
    if (aliased[i]) {
      Put(at, AliasOfConverted(host, cp, base, ext, 1));
    } else {
      UpperInto(cp, dos);
      Put(at, dos);
    }
  }
}

namespace {

// The settlings' flags of a name, in its aliased byte: no memory per name
// beyond it. A name's aliased byte is ProposeDosNames' 0 or 1 again when a
// settling returns.
constexpr uint8_t kAliasedBit = 1;
constexpr uint8_t kLostBit = 2;  // a kept name taken before it: it gets an alias
constexpr uint8_t kNeedsAlias = kAliasedBit | kLostBit;

// No last alias number: the aliases never run out, as the numbers grow.
constexpr unsigned kEveryAlias = UINT_MAX;

// Gives name i of t the first of its aliases from the second to the last-th
// that t has not taken, and takes it; false when all of those are taken.
// cp, base and ext are room for the making.
bool TakeLaterAlias(TakenNames& t, uint32_t i, unsigned last, std::string& cp, std::string& base, std::string& ext) {
  const DosNaming& n = *t.N;
  std::string_view host = n.Host(n.Context, i);
  AliasOf(host, cp, base, ext, 1);
  uint16_t hash = uint16_t(Fnv1aHash(host) & 0xFFFF);
  for (unsigned k = 2; k <= last; k++) {
    Put(n.Dos(n.Context, i), MakeAlias(base, ext, hash, k));
    if (Take(t, i)) return true;
  }
  return false;
}

}  // namespace

void SettleDosNames(const DosNaming& n, uint8_t* aliased) {
  void* c = n.Context;
  TakenNames taken;
  StartTaken(taken, n, n.Count);
  for (uint32_t i = 0; i < n.Count; i++) {
    if (i + kTakesAhead < n.Count && !(aliased[i + kTakesAhead] & kAliasedBit)) PrefetchTake(taken, i + kTakesAhead);
    if (!(aliased[i] & kAliasedBit) && !Take(taken, i)) aliased[i] |= kLostBit;  // it gets an alias below
  }
  // Aliases come after every kept name, so a kept name never moves.
  std::string cp, base, ext;
  for (uint32_t i = 0; i < n.Count; i++) {
    if (!(aliased[i] & kNeedsAlias)) continue;
    if (i + kTakesAhead < n.Count && (aliased[i + kTakesAhead] & kAliasedBit)) PrefetchTake(taken, i + kTakesAhead);
    if (n.PrefetchHost && i + kHostsAhead < n.Count) n.PrefetchHost(c, i + kHostsAhead);
    if (!(aliased[i] & kAliasedBit)) Put(n.Dos(c, i), AliasOf(n.Host(c, i), cp, base, ext, 1));
    // The first alias was taken too: one of the next ones.
    if (!Take(taken, i)) TakeLaterAlias(taken, i, kEveryAlias, cp, base, ext);
  }
  for (uint32_t i = 0; i < n.Count; i++) aliased[i] &= kAliasedBit;
}

namespace {

// The family of a DOS name: the name without the "~d" ending its base, one
// digit. A host name's first nine aliases are of one family, and names of
// two families are never the same name, so families can be settled apart.
uint32_t FamilyHash(const char* dos) {
  size_t len = 0;
  while (len < DosNameBytes && dos[len]) len++;
  size_t base = 0;
  while (base < len && dos[base] != '.') base++;
  bool numbered = base >= 2 && dos[base - 2] == '~' && dos[base - 1] >= '0' && dos[base - 1] <= '9';
  uint32_t h = 0x811C9DC5u;
  for (size_t i = 0; i < len; i++)
    if (!numbered || i < base - 2 || i >= base) h = (h ^ uint8_t(dos[i])) * 0x01000193u;
  return h;
}

// The last alias number whose alias is of the first alias's family.
constexpr unsigned kLastOfFamily = 9;

// A settling shared out by families: each part settles, in the order one
// thread would, the names whose family is its own, in a table of its own.
// Each name's aliased byte holds the part of its family too.
struct FamilySettling {
  const DosNaming* N;
  uint8_t* Flags;
  std::vector<TakenNames> Tables;
  std::vector<std::vector<uint32_t>> Lost;  // by part: kept names taken before, marked once all parts are done
  std::atomic<bool> TooMany{false};  // an alias left its family: settle on one thread instead
  int Parts;
};

constexpr int kPartShift = 2;
constexpr int kMostFamilyParts = 256 >> kPartShift;

int PartIn(uint8_t flags) { return flags >> kPartShift; }

void SetPart(FamilySettling& f, uint32_t i) {
  uint8_t part = uint8_t(FamilyHash(f.N->Dos(f.N->Context, i)) % uint32_t(f.Parts));
  f.Flags[i] = uint8_t((f.Flags[i] & kNeedsAlias) | part << kPartShift);
}

void PartsOfNames(void* c, int part) {
  FamilySettling& f = *static_cast<FamilySettling*>(c);
  uint64_t count = f.N->Count;
  uint32_t from = uint32_t(count * uint64_t(part) / uint64_t(f.Parts));
  uint32_t to = uint32_t(count * uint64_t(part + 1) / uint64_t(f.Parts));
  for (uint32_t i = from; i < to; i++) SetPart(f, i);
}

// First the kept names, as SettleDosNames takes them.
void TakeKeptNames(void* c, int part) {
  FamilySettling& f = *static_cast<FamilySettling*>(c);
  TakenNames& t = f.Tables[size_t(part)];
  for (uint32_t i = 0; i < f.N->Count; i++)
    if (PartIn(f.Flags[i]) == part && !(f.Flags[i] & kAliasedBit) && !Take(t, i)) f.Lost[size_t(part)].push_back(i);
}

// Then the aliases, each first one and those after it in its family.
void TakeAliases(void* c, int part) {
  FamilySettling& f = *static_cast<FamilySettling*>(c);
  const DosNaming& n = *f.N;
  TakenNames& t = f.Tables[size_t(part)];
  std::string cp, base, ext;
  for (uint32_t i = 0; i < n.Count; i++) {
    if (!(f.Flags[i] & kNeedsAlias) || PartIn(f.Flags[i]) != part || Take(t, i)) continue;
    if (f.TooMany.load(std::memory_order_relaxed)) return;
    if (!TakeLaterAlias(t, i, kLastOfFamily, cp, base, ext)) {
      f.TooMany.store(true, std::memory_order_relaxed);
      return;
    }
  }
}

}  // namespace

void SettleDosNamesInParts(const DosNaming& n, uint8_t* aliased, int parts) {
  if (parts > kMostFamilyParts) parts = kMostFamilyParts;
  if (parts <= 1 || n.Count < 2) {
    SettleDosNames(n, aliased);
    return;
  }
  FamilySettling f;
  f.N = &n;
  f.Flags = aliased;
  f.Parts = parts;
  f.Tables.resize(size_t(parts));
  for (TakenNames& t : f.Tables) StartTaken(t, n, n.Count / size_t(parts) + 1);
  RunParts(parts, PartsOfNames, &f);
  f.Lost.resize(size_t(parts));
  RunParts(parts, TakeKeptNames, &f);
  // A kept name taken before gets its first alias, of a family of its own.
  std::string cp, base, ext;
  for (const std::vector<uint32_t>& lost : f.Lost)
    for (uint32_t i : lost) {
      aliased[i] |= kLostBit;
      Put(n.Dos(n.Context, i), AliasOf(n.Host(n.Context, i), cp, base, ext, 1));
      SetPart(f, i);
    }
  std::vector<std::vector<uint32_t>>().swap(f.Lost);
  RunParts(parts, TakeAliases, &f);
  if (f.TooMany.load()) {
    // Some host name met a tenth alias, of another family: every name is
    // proposed again and settled as one thread would.
    for (uint32_t i = 0; i < n.Count; i++)
      if (aliased[i] & kNeedsAlias) ProposeDosNames(n, aliased, i, i + 1);
    for (uint32_t i = 0; i < n.Count; i++) aliased[i] &= kAliasedBit;
    SettleDosNames(n, aliased);
    return;
  }
  for (uint32_t i = 0; i < n.Count; i++) aliased[i] &= kAliasedBit;
}

void AssignDosNames(const DosNaming& n) {
  std::vector<uint8_t> aliased(n.Count);
  ProposeDosNames(n, aliased.data(), 0, n.Count);
  SettleDosNames(n, aliased.data());
}

namespace {

struct NamesInVectors {
  const std::vector<std::string_view>* Names;
  std::vector<char> Dos;
  std::vector<uint32_t> Links;
};

}  // namespace

void AssignDosNames(const std::vector<std::string_view>& names, std::vector<Str12>& out) {
  NamesInVectors v{&names, std::vector<char>(names.size() * DosNameBytes), std::vector<uint32_t>(names.size())};
  DosNaming n{uint32_t(names.size()), &v,
              [](void* c, uint32_t i) { return (*static_cast<NamesInVectors*>(c)->Names)[i]; },
              [](void* c, uint32_t i) { return static_cast<NamesInVectors*>(c)->Dos.data() + size_t(i) * DosNameBytes; },
              [](void* c, uint32_t i) { return &static_cast<NamesInVectors*>(c)->Links[i]; }};
  AssignDosNames(n);
  out.assign(names.size(), Str12());
  for (size_t i = 0; i < names.size(); i++) {
    const char* d = v.Dos.data() + i * DosNameBytes;
    const void* end = std::memchr(d, 0, DosNameBytes);
    out[i] = std::string_view(d, end ? size_t(static_cast<const char*>(end) - d) : DosNameBytes);
  }
}

Str12 LoneDosName(std::string_view host) {
  std::vector<std::string_view> one{host};
  std::vector<Str12> out;
  AssignDosNames(one, out);
  return out[0];
}

NameFields PatternFields(std::string_view pattern) {
  if (pattern == "." || pattern == "..") return FieldsOfName(pattern);
  NameFields f;
  std::memset(f.Field, ' ', sizeof f.Field);
  size_t i = 0;
  auto fill = [&](int from, int width) {
    int pos = 0;
    while (i < pattern.size() && pattern[i] != '.') {
      char c = pattern[i++];
      if (c == '*') {
        while (pos < width) f.Field[from + pos++] = '?';
        continue;
      }
      if (pos < width) f.Field[from + pos++] = char(UpCaseChar(uint8_t(c)));
    }
  };
  fill(0, 8);
  if (i < pattern.size() && pattern[i] == '.') {
    i++;
    fill(8, 3);
  }
  return f;
}

bool MatchesFields(const NameFields& pattern, std::string_view dosName) {
  NameFields name = FieldsOfName(dosName);
  for (int k = 0; k < 11; k++) {
    char p = pattern.Field[k];
    if (p != '?' && p != name.Field[k]) return false;
  }
  return true;
}
