#include "compare/compare_engine.h"

#include <charconv>
#include <cstdint>
#include <string_view>

#include "compare/line_fields.h"
#include "compare/name_table.h"
#include "compare/older_index.h"
#include "errors/break_guard.h"
#include "lists/paths.h"
#include "text/dates.h"
#include "text/strings.h"

namespace {

struct ResultLists {
  ItemList* Same;
  ItemList* Diff;
  ItemList* Later;
  ItemList* Larger;
};

struct SizeText {
  char Digits[24];
  size_t Length;
};

SizeText SizeDigits(int64_t v) {
  SizeText t;
  t.Length = size_t(std::to_chars(t.Digits, t.Digits + sizeof t.Digits, v).ptr - t.Digits);
  return t;
}

// Returns dir, name, marker, older dir, name: the shape of every result line but the plain diff one.
Str255 PairLine(std::string_view dir, std::string_view name, std::string_view marker, std::string_view olderDir) {
  Str255 line(dir);
  line.Append(name);
  line.Append(marker);
  line.Append(olderDir);
  line.Append(name);  // the older name equals the newer one: they matched
  return line;
}

void ReportDifference(const ResultLists& out, std::string_view dir, std::string_view name, int64_t size,
                      PackedDateTime time, std::string_view candidateDir, int64_t candidateSize,
                      PackedDateTime candidateTime) {
  if (CompareDateTimes(time, candidateTime) > 0) AppendString(out.Later, PairLine(dir, name, "  ^  ", candidateDir));
  // The sizes are compared, not subtracted: a 64-bit difference could overflow.
  if (size > candidateSize) {
    Str255 line = PairLine(dir, name, "  >  ", candidateDir);
    SizeText a = SizeDigits(size), b = SizeDigits(candidateSize);
    line.Append("  (");
    line.Append(std::string_view(a.Digits, a.Length));
    line.Append(">");
    line.Append(std::string_view(b.Digits, b.Length));
    line.Append(")");
    AppendString(out.Larger, line);
  }
  AppendString(out.Diff, PairLine(dir, name, "  <>  ", candidateDir));
}

void WriteProgress(int32_t i) {
  char text[32] = "File N: ";
  char* end = std::to_chars(text + 8, text + sizeof text - 1, i).ptr;
  *end++ = '\r';
  ConsoleWrite(std::string_view(text, size_t(end - text)));
}

// The skip list's items as a hash set; an item longer than a name can never match.
void BuildSkipSet(ItemList* skip, NameTable& set) {
  int32_t count = skip->Count;
  ReserveNames(set, count > 0 ? size_t(count) : 0);
  ItemNode* node = count > 0 ? skip->First : nullptr;
  for (int32_t k = 1; k <= count && node; k++, node = node->Next) {
    std::string_view item = ItemText(node->Data);
    if (!item.empty() && item.size() <= MaxListName) InternName(set, item);
  }
}

}  // namespace

int16_t CompareLists(ItemList* newer, ItemList* older, ItemList* skip, ItemList*& same, ItemList*& diff,
                     ItemList*& later, ItemList*& larger) {
  if (!newer || !older) {
    ListLastError = ListMissing;
    return ListMissing;
  }
  CreateList(diff);
  CreateList(same);
  CreateList(later);
  CreateList(larger);
  ResultLists out{same, diff, later, larger};

  NameTable skipSet;
  bool skipping = skip && skip->Count > 0;
  if (skipping) BuildSkipSet(skip, skipSet);

  // The index is built at the first search, so a newer list without file
  // entries costs nothing, and a broken older list is met where the walk meets it.
  OlderIndex index;
  bool indexed = false;

  Str67 dir;
  int32_t count = newer->Count;
  ItemNode* node = count > 0 ? newer->First : nullptr;
  for (int32_t i = 1; i <= count; i++) {
    WriteProgress(i);
    if (!node) {
      ListLastError = ListRingShort;
      return ListRingShort;
    }
    std::string_view line = ItemText(node->Data);
    node = node->Next;

    LineWords w = SplitListLine(line);
    std::string_view word = CutText(w.Word[0], MaxListName);
    if (word.empty()) continue;
    int64_t size = SizeOfText(w.Word[1]);
    PackedDateTime time = DateTimeOfWords(w.Word[2], w.Word[3]);
    if (skipping && FindName(skipSet, word) != NoName) continue;
    if (BreakPressed()) return -1;
    if (word.back() == '\\') {
      dir = CutText(word, MaxListDir);
      continue;
    }
    Str12 namePart;
    std::string_view name = word;
    if (word.size() >= 2 && word[1] == ':') {
      dir = DirPart(word);
      namePart = NameExtPart(word);
      name = namePart.View();
    }

    if (!indexed) {
      if (BuildOlderIndex(older, index) != 0) {
        ListLastError = ListRingShort;
        return ListRingShort;
      }
      indexed = true;
    }
    OlderMatch m = FindOlderEntry(index, name, time, size);
    if (m.Kind == IdenticalEntry) {
      AppendString(out.Same, PairLine(dir, name, "  =  ", OlderDir(index, m.Entry->Dir)));
    } else if (m.Kind == CandidateEntry) {
      ReportDifference(out, dir, name, size, time, OlderDir(index, m.Entry->Dir), m.Entry->Size, m.Entry->Time);
    } else {
      Str255 plain(dir);
      plain.Append(name);
      AppendString(out.Diff, plain);
    }
  }
  return 0;
}
