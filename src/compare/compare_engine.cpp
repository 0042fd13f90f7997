#include "compare/compare_engine.h"

#include <charconv>
#include <cstdint>
#include <string_view>

#include "compare/line_fields.h"
#include "compare/name_table.h"
#include "compare/older_index.h"
#include "errors/break_guard.h"
#include "text/console_write.h"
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

// What a newer line says, read ahead of its turn: everything here is a pure
// function of the line, so reading a batch of lines first changes no result
// and lets the table lookups of the batch overlap.
enum NewerKind : uint8_t { NoWord, DirectoryLine, FileEntry };

struct NewerLine {
  NewerKind Kind;
  bool DriveLetter;  // word 1 begins with a drive letter and colon
  std::string_view Word;  // word 1, cut to 79
  int64_t Size;
  PackedDateTime Time;
  Str67 Dir;       // the directory part of a drive-letter word
  Str12 NamePart;  // the name part of a drive-letter word
  uint32_t Hash;   // of the name looked up
  uint32_t Group;  // of the name among the older names; NoName when none
};

constexpr int NewerBatch = 16;

void ReadNewerLine(std::string_view text, NewerLine& n) {
  LineWords w = SplitListLine(text);
  n.Word = CutText(w.Word[0], MaxListName);
  n.DriveLetter = false;
  if (n.Word.empty()) {
    n.Kind = NoWord;
    return;
  }
  n.Size = SizeOfText(w.Word[1]);
  n.Time = DateTimeOfWords(w.Word[2], w.Word[3]);
  if (n.Word.back() == '\\') {
    n.Kind = DirectoryLine;
    return;
  }
  n.Kind = FileEntry;
  n.DriveLetter = SplitDriveLetterWord(n.Word, n.Dir, n.NamePart);
  n.Hash = HashName(n.DriveLetter ? n.NamePart.View() : n.Word);
}

std::string_view NameOf(const NewerLine& n) { return n.DriveLetter ? n.NamePart.View() : n.Word; }

}  // namespace

int32_t NewerLinesCompared = 0;

int16_t CompareLists(ItemList* newer, ItemList* older, ItemList* skip, ItemList*& same, ItemList*& diff,
                     ItemList*& later, ItemList*& larger, OlderIndex* marks) {
  NewerLinesCompared = 0;
  if (!newer || !older) {
    ListLastError = ListMissing;
    return ListMissing;
  }
  CreateList(diff);
  CreateList(same);
  CreateList(later);
  CreateList(larger);
  ResultLists out{same, diff, later, larger};
  bool marking = marks != nullptr;
  GoneMarking goneMarking = marking ? WithGoneMarks : WithoutGoneMarks;

  NameTable skipSet;
  bool skipping = skip && skip->Count > 0;
  if (skipping) BuildSkipSet(skip, skipSet);

  // The index is built when the first file entry is read ahead, so a newer
  // list without file entries costs nothing; a broken older list is reported
  // where the search of the older list would meet it.
  OlderIndex ownIndex;
  if (marking) *marks = OlderIndex();
  OlderIndex& index = marking ? *marks : ownIndex;
  bool indexed = false;
  int16_t indexStatus = 0;

  Str67 dir;
  int32_t count = newer->Count;
  ItemNode* node = count > 0 ? newer->First : nullptr;
  NewerLine batch[NewerBatch];
  for (int32_t first = 1; first <= count; first += NewerBatch) {
    int held = 0;
    bool ringEnds = false;
    bool anyFile = false;
    while (held < NewerBatch && first + held <= count) {
      if (!node) {
        ringEnds = true;
        break;
      }
      ReadNewerLine(ItemText(node->Data), batch[held]);
      anyFile = anyFile || batch[held].Kind == FileEntry;
      node = node->Next;
      held++;
    }
    if (anyFile && !indexed) {
      indexStatus = BuildOlderIndex(older, index, goneMarking, skipping ? &skipSet : nullptr);
      indexed = true;
    }
    if (indexed && indexStatus == 0) {
      for (int k = 0; k < held; k++)
        if (batch[k].Kind == FileEntry) PrefetchName(index.Names, batch[k].Hash);
      for (int k = 0; k < held; k++) {
        NewerLine& n = batch[k];
        if (n.Kind != FileEntry) continue;
        n.Group = FindHashedName(index.Names, NameOf(n), n.Hash);
        PrefetchGroupStart(index, n.Group);
      }
      for (int k = 0; k < held; k++)
        if (batch[k].Kind == FileEntry) PrefetchGroupEntries(index, batch[k].Group);
    }

    for (int k = 0; k < held; k++) {
      const NewerLine& n = batch[k];
      WriteProgress(first + k);
      if (n.Kind == NoWord) continue;
      // A skipped file is still there: its name is not gone.
      if (marking && n.Kind == FileEntry && indexStatus == 0) MarkFound(index, n.Group);
      if (skipping && FindName(skipSet, n.Word) != NoName) continue;
      if (BreakPressed()) {
        NewerLinesCompared = first + k - 1;
        return -1;
      }
      if (n.Kind == DirectoryLine) {
        dir = CutText(n.Word, MaxListDir);
        continue;
      }
      if (n.DriveLetter) dir = n.Dir;
      if (indexStatus != 0) {
        NewerLinesCompared = first + k - 1;
        ListLastError = indexStatus;
        return indexStatus;
      }
      std::string_view name = NameOf(n);
      OlderMatch m = FindOlderInGroup(index, n.Group, n.Time, n.Size);
      if (m.Kind == IdenticalEntry) {
        AppendString(out.Same, PairLine(dir, name, "  =  ", OlderDir(index, m.Entry->Dir)));
      } else if (m.Kind == CandidateEntry) {
        ReportDifference(out, dir, name, n.Size, n.Time, OlderDir(index, m.Entry->Dir), m.Entry->Size,
                         m.Entry->Time);
      } else {
        Str255 plain(dir);
        plain.Append(name);
        AppendString(out.Diff, plain);
      }
    }
    NewerLinesCompared = first + held - 1;
    if (ringEnds) {
      WriteProgress(first + held);
      ListLastError = ListRingShort;
      return ListRingShort;
    }
  }
  if (marking) {
    // A newer list without file entries never built the index.
    if (!indexed) indexStatus = BuildOlderIndex(older, index, goneMarking, skipping ? &skipSet : nullptr);
    if (indexStatus != 0) {
      ListLastError = indexStatus;
      return indexStatus;
    }
  }
  return 0;
}
