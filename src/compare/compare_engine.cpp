#include "compare/compare_engine.h"

#include <charconv>
#include <cstdint>
#include <string_view>

#include "compare/line_fields.h"
#include "compare/name_table.h"
#include "compare/older_index.h"
#include "compare/place_plan.h"
#include "errors/break_guard.h"
#include "lists/line_source.h"
#include "text/console_write.h"
#include "text/dates.h"
#include "text/strings.h"

namespace {

// One result list: an item list or, with none, a line store.
struct ResultSink {
  ItemList* List;
  LineStore* Lines;
};

struct ResultLists {
  ResultSink Same;
  ResultSink Diff;
  ResultSink Later;
  ResultSink Larger;
};

// Keeps the n pieces of one result line, joined, in to.
void Put(const ResultSink& to, const std::string_view* parts, size_t n) {
  if (to.Lines) {
    AppendJoined(*to.Lines, parts, n);
    return;
  }
  Str255 text;
  for (size_t k = 0; k < n; k++) text.Append(parts[k]);
  AppendString(to.List, text);
}

// Keeps dir, name, marker, older dir, older name: the shape of every result line but the plain diff one and the
// larger one.
void PutPair(const ResultSink& to, std::string_view dir, std::string_view name, std::string_view marker,
             std::string_view olderDir, std::string_view olderName) {
  const std::string_view parts[] = {dir, name, marker, olderDir, olderName};
  Put(to, parts, 5);
}

struct SizeText {
  char Digits[24];
  size_t Length;
  std::string_view View() const { return std::string_view(Digits, Length); }
};

SizeText SizeDigits(int64_t v) {
  SizeText t;
  t.Length = size_t(std::to_chars(t.Digits, t.Digits + sizeof t.Digits, v).ptr - t.Digits);
  return t;
}

void ReportDifference(const ResultLists& out, std::string_view dir, std::string_view name, int64_t size,
                      PackedDateTime time, std::string_view candidateDir, std::string_view candidateName,
                      int64_t candidateSize, PackedDateTime candidateTime) {
  if (CompareDateTimes(time, candidateTime) > 0) PutPair(out.Later, dir, name, "  ^  ", candidateDir, candidateName);
  // The sizes are compared, not subtracted: a 64-bit difference could overflow.
  if (size > candidateSize) {
    SizeText a = SizeDigits(size), b = SizeDigits(candidateSize);
    const std::string_view parts[] = {dir, name, "  >  ", candidateDir, candidateName,
                                      "  (", a.View(), ">", b.View(), ")"};
    Put(out.Larger, parts, 10);
  }
  PutPair(out.Diff, dir, name, "  <>  ", candidateDir, candidateName);
}

// The progress line is rewritten in place, so writing it for the first line,
// every so many lines after and wherever the compare stops leaves the same screen.
constexpr int32_t ProgressEvery = 4096;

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
  uint32_t Hash;          // of the name looked up
  const NameSlot* Older;  // the name's slot among the older names; nullptr when none
  OlderMatch Match;       // what the older list holds for the entry
  uint32_t Place;         // with /Path, PlacePlan::NewerPlace of a file entry; else NoPlace
  bool Hashed;            // Digest holds the entry's hash (its fifth word)
  ListDigest Digest;
};

// Whether the entry is looked up by name in the older index: every file entry but, with /Path, those that have
// an older entry at their place or whose block does not count.
inline bool LookedUp(const NewerLine& n) { return n.Kind == FileEntry && n.Place == NoPlace; }

// Enough lines that the fetches asked for a batch arrive while the rest of
// it is read and looked up.
constexpr int NewerBatch = 64;
// A stage of the lookups runs this many lines behind the one before it.
constexpr int MatchLag = 16;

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
  n.Hashed = HashWordOf(text, w, n.Digest);
  n.DriveLetter = SplitDriveLetterWord(n.Word, n.Dir, n.NamePart);
  n.Hash = HashName(n.DriveLetter ? n.NamePart.View() : n.Word);
}

std::string_view NameOf(const NewerLine& n) { return n.DriveLetter ? n.NamePart.View() : n.Word; }

// The lines of a newer line store, whose blocks are given back once passed,
// so that the result lines reuse their memory instead of fresh pages.
struct PassingLines {
  LineStore* Store;
  LineCursor Cursor;
  int32_t Count;
  size_t Released;  // blocks before this one are given back
  bool Next(std::string_view& t) { return NextLine(*Store, Cursor, t); }
};

// Gives back the blocks before the one the next line comes from, every line
// read so far being done with; nothing for an item list.
void ReleasePassed(ItemLines&) {}
void ReleasePassed(PassingLines& l) {
  if (l.Cursor.Block <= l.Released) return;
  FreeLineBlocks(*l.Store, l.Released, l.Cursor.Block);
  l.Released = l.Cursor.Block;
}

}  // namespace

int32_t NewerLinesCompared = 0;
bool HashesCompared = false;
int32_t ContentChanged = 0;

namespace {

// A newer entry with an older entry at its place, compared with it.
void ReportAtPlace(const ResultLists& out, const PlacePlan& plan, uint32_t k, std::string_view dir,
                   std::string_view name, const NewerLine& n) {
  OlderAtPlace o;
  ReadOlderAtPlace(plan, k, o);
  bool hashes = n.Hashed && o.Hashed;
  if (hashes) HashesCompared = true;
  bool sameContent = !hashes || o.Digest == n.Digest;
  if (o.Time == n.Time && o.Size == n.Size && sameContent) {
    PutPair(out.Same, dir, name, "  =  ", o.Dir, o.Name);
    return;
  }
  if (o.Time == n.Time && o.Size == n.Size) ContentChanged++;
  ReportDifference(out, dir, name, n.Size, n.Time, o.Dir, o.Name, o.Size, o.Time);
}

// CompareLists over the lines of newer, the older lines read by BuildOlderIndex of older. With a plan (/Path),
// an entry with an older entry at its place is compared with it, and the others are looked for among the older
// entries of counted blocks that no newer entry holds the place of.
template <class Lines, class Older>
int16_t CompareLines(Lines newer, const Older& older, ItemList* skip, const ResultLists& out, OlderIndex* marks,
                     PlacePlan* plan = nullptr) {
  bool marking = marks != nullptr;
  GoneMarking goneMarking = marking ? WithGoneMarks : WithoutGoneMarks;

  NameTable ownSkip;
  NameTable& skipSet = plan ? plan->Skip : ownSkip;
  bool skipping = skip && skip->Count > 0;
  if (skipping && !plan) BuildSkipSet(skip, skipSet);
  IndexFilter filter{};
  if (plan) filter = IndexFilter{plan->OlderState.data(), CountedBlock | PlaceHeld, CountedBlock, plan->Gone};
  const IndexFilter* kept = plan ? &filter : nullptr;
  uint32_t fileEntries = 0;  // read so far

  // The index is built when the first file entry is read ahead, so a newer
  // list without file entries costs nothing; a broken older list is reported
  // where the search of the older list would meet it.
  OlderIndex ownIndex;
  if (marking) *marks = OlderIndex();
  OlderIndex& index = marking ? *marks : ownIndex;
  bool indexed = false;
  int16_t indexStatus = 0;

  Str67 dir;
  int32_t count = newer.Count;
  NewerLine batch[NewerBatch];
  for (int32_t first = 1; first <= count; first += NewerBatch) {
    ReleasePassed(newer);  // the lines of the batch before are done with
    int held = 0;
    bool ringEnds = false;
    bool anyFile = false;
    while (held < NewerBatch && first + held <= count) {
      std::string_view text;
      if (!newer.Next(text)) {
        ringEnds = true;
        break;
      }
      NewerLine& n = batch[held++];
      ReadNewerLine(text, n);
      n.Place = NoPlace;
      if (plan && n.Kind == FileEntry) n.Place = plan->NewerPlace[fileEntries++];
      if (!LookedUp(n)) continue;
      anyFile = true;
      if (indexed) PrefetchNameTag(index.Names, n.Hash);
    }
    if (anyFile && !indexed) {
      indexStatus = BuildOlderIndex(older, index, goneMarking, skipping ? &skipSet : nullptr, kept);
      indexed = true;
      for (int k = 0; k < held; k++)
        if (LookedUp(batch[k])) PrefetchNameTag(index.Names, batch[k].Hash);
    }
    if (indexed && indexStatus == 0) {
      // Each stage asks for what the next one reads: the tags (while the
      // lines were read), then the slot, then the group's entries, then the
      // matched entry's directory.
      for (int k = 0; k < held + 2 * MatchLag; k++) {
        if (k < held && LookedUp(batch[k])) PrefetchTaggedSlot(index.Names, batch[k].Hash);
        int i = k - MatchLag;
        if (i >= 0 && i < held && LookedUp(batch[i])) {
          NewerLine& n = batch[i];
          n.Older = FindHashedSlot(index.Names, NameOf(n), n.Hash);
          PrefetchGroupEntries(index, n.Older);
        }
        int j = k - 2 * MatchLag;
        if (j >= 0 && j < held && LookedUp(batch[j])) {
          NewerLine& n = batch[j];
          n.Match = FindOlderInGroup(index, n.Older, n.Time, n.Size, n.Hashed ? &n.Digest : nullptr);
          if (n.Match.Entry) PrefetchRead(&index.DirText[n.Match.Entry->Dir]);
        }
      }
    }

    for (int k = 0; k < held; k++) {
      const NewerLine& n = batch[k];
      int32_t line = first + k;
      if (line == 1 || line % ProgressEvery == 0 || line == count) WriteProgress(line);
      if (n.Kind == NoWord) continue;
      // A skipped file is still there: its name is not gone.
      if (marking && n.Kind == FileEntry && indexStatus == 0) MarkFound(index, n.Older);
      if (skipping && FindName(skipSet, n.Word) != NoName) continue;
      if (BreakPressed()) {
        WriteProgress(line);
        NewerLinesCompared = first + k - 1;
        return -1;
      }
      if (n.Kind == DirectoryLine) {
        dir = CutText(n.Word, MaxListDir);
        continue;
      }
      if (n.DriveLetter) dir = n.Dir;
      if (indexStatus != 0) {
        WriteProgress(line);
        NewerLinesCompared = first + k - 1;
        ListLastError = indexStatus;
        return indexStatus;
      }
      std::string_view name = NameOf(n);
      if (n.Place == NotCounted) continue;
      if (n.Place != NoPlace) {
        ReportAtPlace(out, *plan, n.Place - 1, dir, name, n);
        continue;
      }
      const OlderMatch& m = n.Match;
      if (plan && m.Kind != NoOlderEntry) {
        plan->Moved++;
        if (plan->Gone == WithGoneMarks)
          plan->OlderState[index.Ordinals[size_t(m.Entry - index.Entries.data())]] |= TakenByMove;
      }
      if (m.Kind != NoOlderEntry && n.Hashed && OlderDigest(index, m.Entry)) HashesCompared = true;
      if (m.Kind == CandidateEntry && m.Entry->Time == n.Time && m.Entry->Size == n.Size) ContentChanged++;
      if (m.Kind == IdenticalEntry) {
        PutPair(out.Same, dir, name, "  =  ", OlderDir(index, m.Entry->Dir), name);
      } else if (m.Kind == CandidateEntry) {
        ReportDifference(out, dir, name, n.Size, n.Time, OlderDir(index, m.Entry->Dir), name, m.Entry->Size,
                         m.Entry->Time);
      } else {
        const std::string_view parts[] = {dir.View(), name};
        Put(out.Diff, parts, 2);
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
    if (!indexed) indexStatus = BuildOlderIndex(older, index, goneMarking, skipping ? &skipSet : nullptr, kept);
    if (indexStatus != 0) {
      ListLastError = indexStatus;
      return indexStatus;
    }
  }
  return 0;
}

}  // namespace

namespace {

// Starts a compare of item lists: creates the four result lists. Returns 0,
// or 906 (recorded) when the newer or older list is missing.
int16_t StartItemCompare(ItemList* newer, ItemList* older, ItemList*& same, ItemList*& diff, ItemList*& later,
                         ItemList*& larger) {
  NewerLinesCompared = 0;
  HashesCompared = false;
  ContentChanged = 0;
  if (!newer || !older) {
    ListLastError = ListMissing;
    return ListMissing;
  }
  CreateList(diff);
  CreateList(same);
  CreateList(later);
  CreateList(larger);
  return 0;
}

}  // namespace

int16_t CompareLists(ItemList* newer, ItemList* older, ItemList* skip, ItemList*& same, ItemList*& diff,
                     ItemList*& later, ItemList*& larger, OlderIndex* marks) {
  if (int16_t status = StartItemCompare(newer, older, same, diff, later, larger)) return status;
  ResultLists out{{same, nullptr}, {diff, nullptr}, {later, nullptr}, {larger, nullptr}};
  return CompareLines(LinesOf(newer), older, skip, out, marks);
}

int16_t CompareLineSets(LineStore& newer, const LineStore& older, ItemList* skip, CompareResults& results,
                        OlderIndex* marks) {
  NewerLinesCompared = 0;
  HashesCompared = false;
  ContentChanged = 0;
  ResultLists out{{nullptr, &results.Same}, {nullptr, &results.Diff}, {nullptr, &results.Later},
                  {nullptr, &results.Larger}};
  return CompareLines(PassingLines{&newer, LineCursor{}, newer.Count, 0}, older, skip, out, marks);
}

namespace {

// Starts plan afresh, its gone marking kept, with the skip list's items.
void StartPlan(PlacePlan& plan, ItemList* skip) {
  GoneMarking gone = plan.Gone;
  plan = PlacePlan();
  plan.Gone = gone;
  if (skip && skip->Count > 0) BuildSkipSet(skip, plan.Skip);
}

}  // namespace

int16_t CompareListsByPlace(ItemList* newer, ItemList* older, ItemList* skip, ItemList*& same, ItemList*& diff,
                            ItemList*& later, ItemList*& larger, PlacePlan& plan) {
  if (int16_t status = StartItemCompare(newer, older, same, diff, later, larger)) return status;
  StartPlan(plan, skip);
  int16_t status = MakePlacePlan(newer, older, plan);
  if (status != 0) {
    ListLastError = status;
    return status;
  }
  ResultLists out{{same, nullptr}, {diff, nullptr}, {later, nullptr}, {larger, nullptr}};
  return CompareLines(LinesOf(newer), older, skip, out, nullptr, &plan);
}

int16_t CompareLineSetsByPlace(LineStore& newer, const LineStore& older, ItemList* skip, CompareResults& results,
                               PlacePlan& plan) {
  NewerLinesCompared = 0;
  HashesCompared = false;
  ContentChanged = 0;
  StartPlan(plan, skip);
  MakePlacePlan(newer, older, plan);  // 0: a line store has no ring to end
  ResultLists out{{nullptr, &results.Same}, {nullptr, &results.Diff}, {nullptr, &results.Later},
                  {nullptr, &results.Larger}};
  return CompareLines(PassingLines{&newer, LineCursor{}, newer.Count, 0}, older, skip, out, nullptr, &plan);
}
