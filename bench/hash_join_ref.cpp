// The least a compare of two file lists must do, as the yardstick of the
// compare bench: both files read whole, one hash table over the older file
// names, each newer file entry answered from its name's older entries, the
// four result files written in large blocks. It reads the well-formed lists
// the bench makes (directory lines ending in '\', file lines of name, size,
// date and time; no drive-letter names, no skip list) and writes the same
// bytes as disklist /Comp on them.
//
//   hash_join_ref NEWER OLDER SAME DIFF LATER LARGER
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool ReadAll(const char* path, std::string& text) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  std::fseek(f, 0, SEEK_END);
  long n = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  text.resize(size_t(n));
  bool ok = std::fread(&text[0], 1, size_t(n), f) == size_t(n);
  std::fclose(f);
  return ok;
}

bool WriteAll(const char* path, const std::string& text) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

bool Blank(char c) { return c == ' ' || c == '\t'; }

// One line's first four words.
struct Line {
  std::string_view Word[4];
};

// Splits the line at p (ending before its "\r\n" or at end); returns where the next line starts.
const char* NextLine(const char* p, const char* end, Line& l) {
  const char* eol = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
  const char* next = eol ? eol + 1 : end;
  const char* stop = eol ? eol : end;
  if (stop > p && stop[-1] == '\r') stop--;
  for (auto& w : l.Word) {
    while (p < stop && Blank(*p)) p++;
    const char* b = p;
    while (p < stop && !Blank(*p)) p++;
    w = std::string_view(b, size_t(p - b));
  }
  return next;
}

int64_t SizeOf(std::string_view s) {
  int64_t v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

int Two(const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

// Packs DD-MM-YYYY and HH:MM:SS as the DOS clock does (seconds in twos).
uint32_t TimeOf(std::string_view d, std::string_view t) {
  uint32_t year = uint32_t(Two(d.data() + 6) * 100 + Two(d.data() + 8));
  return (year - 1980) << 25 | uint32_t(Two(d.data() + 3)) << 21 | uint32_t(Two(d.data())) << 16 |
         uint32_t(Two(t.data())) << 11 | uint32_t(Two(t.data() + 3)) << 5 | uint32_t(Two(t.data() + 6)) / 2;
}

struct Entry {
  int64_t Size;
  uint32_t Time;
  std::string_view Dir;
};

// A file line: its directory (the last directory line before it), name, size, date-time and the name's hash.
struct Record {
  std::string_view Dir, Name;
  int64_t Size;
  uint32_t Time;
  uint32_t Hash;
};

struct Slot {
  const char* Name;
  uint32_t Length;
  uint32_t Hash;
  int32_t Id = -1;  // the name's entries are entries[begin[Id], begin[Id + 1])
};

uint32_t Hash(std::string_view s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return uint32_t((h ^ (h >> 32)) * 0x9E3779B97F4A7C15ull >> 32);
}

std::vector<Record> FileLines(const std::string& text) {
  std::vector<Record> out;
  out.reserve(text.size() / 40);
  Line l;
  std::string_view dir;
  for (const char *p = text.data(), *end = p + text.size(); p < end;) {
    p = NextLine(p, end, l);
    std::string_view name = l.Word[0];
    if (name.empty()) continue;
    if (name.back() == '\\') {
      dir = name;
      continue;
    }
    out.push_back(Record{dir, name, SizeOf(l.Word[1]), TimeOf(l.Word[2], l.Word[3]), Hash(name)});
  }
  return out;
}

void Append(std::string& out, std::string_view a, std::string_view b, std::string_view c, std::string_view d,
            std::string_view e) {
  out.append(a).append(b).append(c).append(d).append(e);
}

// Lookups run this many records ahead of their use with a prefetch, so that
// their cache misses overlap.
constexpr size_t Ahead = 16;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: hash_join_ref NEWER OLDER SAME DIFF LATER LARGER\n");
    return 2;
  }
  std::string newer, older;
  if (!ReadAll(argv[1], newer) || !ReadAll(argv[2], older)) {
    std::fprintf(stderr, "cannot read the lists\n");
    return 1;
  }
  std::vector<Record> old = FileLines(older);
  size_t cap = 1024;
  while (cap < 2 * old.size()) cap <<= 1;
  const size_t mask = cap - 1;
  std::vector<Slot> table(cap);
  auto find = [&](const Record& r) -> Slot& {
    size_t i = r.Hash & mask;
    while (table[i].Id >= 0 && !(table[i].Hash == r.Hash && table[i].Length == r.Name.size() &&
                                 std::memcmp(table[i].Name, r.Name.data(), r.Name.size()) == 0))
      i = (i + 1) & mask;
    return table[i];
  };

  // The older entries grouped by name, each group in list order.
  std::vector<int32_t> ids(old.size());
  std::vector<int32_t> begin;
  for (size_t k = 0; k < old.size(); k++) {
    if (k + Ahead < old.size()) __builtin_prefetch(&table[old[k + Ahead].Hash & mask]);
    Slot& s = find(old[k]);
    if (s.Id < 0) {
      s = Slot{old[k].Name.data(), uint32_t(old[k].Name.size()), old[k].Hash, int32_t(begin.size())};
      begin.push_back(0);
    }
    ids[k] = s.Id;
    begin[size_t(s.Id)]++;
  }
  int32_t at = 0;
  for (int32_t& b : begin) {
    int32_t n = b;
    b = at;
    at += n;
  }
  begin.push_back(at);
  std::vector<Entry> entries(old.size());
  {
    std::vector<int32_t> next(begin.begin(), begin.end() - 1);
    for (size_t k = 0; k < old.size(); k++)
      entries[size_t(next[size_t(ids[k])]++)] = Entry{old[k].Size, old[k].Time, old[k].Dir};
  }
  std::vector<Record>().swap(old);

  std::vector<Record> recs = FileLines(newer);
  ids.resize(recs.size());
  for (size_t k = 0; k < recs.size(); k++) {
    if (k + Ahead < recs.size()) __builtin_prefetch(&table[recs[k + Ahead].Hash & mask]);
    ids[k] = find(recs[k]).Id;
  }

  std::string same, diff, later, larger;
  for (std::string* out : {&same, &diff, &later, &larger}) out->reserve(newer.size() / 2);
  for (size_t k = 0; k < recs.size(); k++) {
    if (k + Ahead < recs.size() && ids[k + Ahead] >= 0) __builtin_prefetch(&entries[size_t(begin[size_t(ids[k + Ahead])])]);
    const Record& r = recs[k];
    int32_t id = ids[k];
    if (id < 0) {
      Append(diff, r.Dir, r.Name, "\r\n", "", "");
      continue;
    }
    // The first identical entry, else the first of the smallest date
    // comparison: later-dated, then equally dated, then earlier.
    const Entry* best = nullptr;
    int bestOrder = 2;
    bool identical = false;
    for (int32_t e = begin[size_t(id)]; e < begin[size_t(id) + 1]; e++) {
      const Entry& o = entries[size_t(e)];
      if (o.Time == r.Time && o.Size == r.Size) {
        best = &o;
        identical = true;
        break;
      }
      int order = r.Time < o.Time ? -1 : r.Time > o.Time ? 1 : 0;
      if (order < bestOrder) {
        bestOrder = order;
        best = &o;
      }
    }
    if (identical) {
      Append(same, r.Dir, r.Name, "  =  ", best->Dir, r.Name);
      same += "\r\n";
      continue;
    }
    if (r.Time > best->Time) {
      Append(later, r.Dir, r.Name, "  ^  ", best->Dir, r.Name);
      later += "\r\n";
    }
    if (r.Size > best->Size) {
      Append(larger, r.Dir, r.Name, "  >  ", best->Dir, r.Name);
      larger.append("  (").append(std::to_string(r.Size)).append(">").append(std::to_string(best->Size));
      larger += ")\r\n";
    }
    Append(diff, r.Dir, r.Name, "  <>  ", best->Dir, r.Name);
    diff += "\r\n";
  }

  bool ok = WriteAll(argv[3], same) && WriteAll(argv[4], diff) && WriteAll(argv[5], later) &&
            WriteAll(argv[6], larger);
  if (!ok) std::fprintf(stderr, "cannot write the results\n");
  return ok ? 0 : 1;
}
