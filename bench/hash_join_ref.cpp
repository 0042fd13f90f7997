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
  int32_t Next;  // the next entry of the same name in list order, or -1
  std::string_view Dir;
};

struct Slot {
  std::string_view Name;
  int32_t Head = -1;
  int32_t Tail = -1;
};

uint64_t Hash(std::string_view s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h ^ (h >> 29);
}

void Append(std::string& out, std::string_view a, std::string_view b, std::string_view c, std::string_view d,
            std::string_view e) {
  out.append(a).append(b).append(c).append(d).append(e);
}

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

  // The table doubles when half full, so it stays sized to the distinct names.
  size_t cap = 1024, used = 0;
  std::vector<Slot> table(cap);
  std::vector<Entry> entries;
  entries.reserve(older.size() / 40);
  auto find = [&](std::string_view name) -> Slot& {
    size_t i = Hash(name) & (cap - 1);
    while (table[i].Head >= 0 && table[i].Name != name) i = (i + 1) & (cap - 1);
    return table[i];
  };
  auto grow = [&]() {
    std::vector<Slot> old(cap * 2);
    old.swap(table);
    cap *= 2;
    for (const Slot& s : old)
      if (s.Head >= 0) find(s.Name) = s;
  };

  Line l;
  std::string_view dir;
  for (const char *p = older.data(), *end = p + older.size(); p < end;) {
    p = NextLine(p, end, l);
    std::string_view name = l.Word[0];
    if (name.empty()) continue;
    if (name.back() == '\\') {
      dir = name;
      continue;
    }
    if (2 * (used + 1) > cap) grow();
    Slot& s = find(name);
    int32_t e = int32_t(entries.size());
    entries.push_back(Entry{SizeOf(l.Word[1]), TimeOf(l.Word[2], l.Word[3]), -1, dir});
    if (s.Head < 0) {
      s.Name = name;
      s.Head = e;
      used++;
    } else {
      entries[size_t(s.Tail)].Next = e;
    }
    s.Tail = e;
  }

  std::string same, diff, later, larger;
  for (std::string* out : {&same, &diff, &later, &larger}) out->reserve(newer.size() / 2);
  dir = std::string_view();
  for (const char *p = newer.data(), *end = p + newer.size(); p < end;) {
    p = NextLine(p, end, l);
    std::string_view name = l.Word[0];
    if (name.empty()) continue;
    if (name.back() == '\\') {
      dir = name;
      continue;
    }
    int64_t size = SizeOf(l.Word[1]);
    uint32_t time = TimeOf(l.Word[2], l.Word[3]);
    Slot& s = find(name);
    if (s.Head < 0) {
      Append(diff, dir, name, "\r\n", "", "");
      continue;
    }
    // The first identical entry, else the first of the smallest date
    // comparison: later-dated, then equally dated, then earlier.
    const Entry* best = nullptr;
    int bestOrder = 2;
    bool identical = false;
    for (int32_t e = s.Head; e >= 0; e = entries[size_t(e)].Next) {
      const Entry& o = entries[size_t(e)];
      if (o.Time == time && o.Size == size) {
        best = &o;
        identical = true;
        break;
      }
      int order = time < o.Time ? -1 : time > o.Time ? 1 : 0;
      if (order < bestOrder) {
        bestOrder = order;
        best = &o;
      }
    }
    if (identical) {
      Append(same, dir, name, "  =  ", best->Dir, name);
      same += "\r\n";
      continue;
    }
    if (time > best->Time) {
      Append(later, dir, name, "  ^  ", best->Dir, name);
      later += "\r\n";
    }
    if (size > best->Size) {
      Append(larger, dir, name, "  >  ", best->Dir, name);
      larger.append("  (").append(std::to_string(size)).append(">").append(std::to_string(best->Size));
      larger += ")\r\n";
    }
    Append(diff, dir, name, "  <>  ", best->Dir, name);
    diff += "\r\n";
  }

  bool ok = WriteAll(argv[3], same) && WriteAll(argv[4], diff) && WriteAll(argv[5], later) &&
            WriteAll(argv[6], larger);
  if (!ok) std::fprintf(stderr, "cannot write the results\n");
  return ok ? 0 : 1;
}
