// The compare engine against a plain walk of the older list for every newer
// entry (kept here as the reference), on hand-made cases and on many
// generated list pairs; the line readers against GetWord and StrToNum.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "compare/compare_engine.h"
#include "compare/line_fields.h"
#include "compare/older_index.h"
#include "errors/break_guard.h"
#include "lists/item_list.h"
#include "lists/open_files.h"
#include "lists/paths.h"
#include "lists/line_store.h"
#include "lists/text_files.h"
#include "platform/paths/drive_map.h"
#include "text/console_write.h"
#include "text/dates.h"
#include "text/strings.h"
#include "file_bytes.h"
#include "support/temp_tree.h"

namespace {

// Tabs and spaces part words alike and a run of them counts once, so a line as F builds it,
// "a.txt", padding, tab, padded size, tab, date, space, time, reads as exactly four words.
constexpr CharSet WordDelims{9, 32};

// Turns the number read from a size word into whole bytes, cutting towards zero: 1.9 gives 1 and
// -1.9 gives -1. The three tests come first because converting a double that is not a number, or
// that lies outside the range of int64_t, is undefined in C++.
int64_t ReferenceSize(double x) {
  // Only a value that is not a number differs from itself; it counts as size 0.
  if (!(x == x)) return 0;
  // The literal has no exact double and rounds up to 2 to the power 63, one past INT64_MAX. With >
  // instead of >= that very value would slip through to the cast.
  if (x >= 9223372036854775807.0) return INT64_MAX;
  if (x <= -9223372036854775808.0) return INT64_MIN;
  return int64_t(x);
}

struct ReferenceLine {
  Str79 Name;
  int64_t Size;
  PackedDateTime Time;
};

// Reads one line by its word numbers. k is set again before each GetWord, so the word asked for
// never depends on what an earlier call did with the variable.
ReferenceLine ReadReferenceLine(std::string_view text) {
  ReferenceLine r;
  int16_t k = 1;
  // Name holds 79 characters, so a longer word is cut here and two names that differ only after
  // that match. The NameCutTo79 case rests on this.
  r.Name = GetWord(text, k, WordDelims);
  k = 2;
  r.Size = ReferenceSize(StrToNum(GetWord(text, k, WordDelims)));
  k = 3;
  Str20 date = GetWord(text, k, WordDelims);
  k = 4;
  Str20 time = GetWord(text, k, WordDelims);
  r.Time = DateTimeOfTexts(date, time);
  return r;
}

// Files one differing entry in up to three lists. It goes to diff in any case, to later when its
// time is past the candidate's, and to larger when its size is. Both tests are strict: with equal
// times and sizes 9 against 5 the entry lands in larger and diff but not in later. The parameters
// that start with c describe the older candidate.
void ReferenceDifference(ItemList* diff, ItemList* later, ItemList* larger, const Str67& dir, const Str79& name,
                         int64_t size, PackedDateTime time, const Str67& cdir, const Str79& cname, int64_t csize,
                         PackedDateTime ctime) {
  if (CompareDateTimes(time, ctime) > 0) AppendString(later, dir + name + "  ^  " + cdir + cname);
  // The sizes are written out in full from int64_t, so values past 32 bits and negative ones show
  // as they are: "(4294967306>10)", "(3>-7)".
  if (size > csize)
    AppendString(larger, dir + name + "  >  " + cdir + cname + "  (" + std::to_string(size) + ">" +
                             std::to_string(csize) + ")");
  AppendString(diff, dir + name + "  <>  " + cdir + cname);
}

// The name of a file entry's word 1 as the comparison matches it: the name
// part of a drive-letter word (empty for "c:"), else the word.
Str79 ReferenceName(const Str79& word) {
  // At counts from 1, so this asks for a colon as the second character; the length test must come
  // first for one-letter words. The name part also comes back cut to eight plus three:
  // "c:\x\verylongname.text" gives "verylong.tex", while a word without a drive letter keeps its
  // full length.
  if (word.Length() >= 2 && word.At(2) == ':') return NameExtPart(word);
  return word;
}

// The gone rule as a plain walk: every older file entry whose word 1 is not
// in the skip list and whose name no newer file entry (skipped or not) has,
// as its older directory and name, in older-list order.
void ReferenceGone(ItemList* newer, ItemList* older, ItemList* skip, ItemList* gone) {
  // Collects the names of the newer files first, without looking at the skip list, so the older
  // walk below can ask for each name once. A skipped newer file thus still keeps older files of
  // its name out of the gone list.
  ItemList* names = nullptr;
  CreateList(names);
  for (int32_t i = 1; i <= newer->Count; i++) {
    Str79 word = ReadReferenceLine(GetString(newer, i)).Name;
    // A word that ends in a backslash is a directory and adds no name: a newer "x\" does not keep
    // an older file "x" from being gone. The test for an empty word guards Last.
    if (!word.Empty() && word.Last() != '\\') AppendString(names, ReferenceName(word));
  }
  // Empty until the first directory line, so an older file above it is listed by its bare name,
  // like "top" in the EmptyNewerAllGone case.
  Str67 dir;
  for (int32_t j = 1; j <= older->Count; j++) {
    Str79 word = ReadReferenceLine(GetString(older, j)).Name;
    if (word.Empty()) continue;
    // Directory lines are taken before the skip list is asked, so a skip entry that names an older
    // directory does not stop it from becoming the current one. The newer walk in ReferenceCompare
    // has the opposite order.
    if (word.Last() == '\\') {
      dir = word;
      continue;
    }
    // The directory of a drive-letter word stays in force for the lines after it: after
    // "d:\w\b.txt" a bare "c.txt" is reported as "d:\w\c.txt".
    if (word.Length() >= 2 && word.At(2) == ':') dir = DirPart(word);
    int32_t at;
    // The skip list is matched against the whole word, before the name part is taken. A skip entry
    // "a.txt" therefore does not cover "c:\x\a.txt"; the entry must spell the full path.
    if (skip && FindString(skip, word, at)) continue;
    Str79 name = ReferenceName(word);
    if (!FindString(names, name, at)) AppendString(gone, dir + name);
  }
  FreeList(names);
}

// The engine as a plain walk: a temporary word list of the older list, and
// for every considered newer entry a walk of it from the first item.
int16_t ReferenceCompare(ItemList* newer, ItemList* older, ItemList* skip, ItemList*& same, ItemList*& diff,
                         ItemList*& later, ItemList*& larger, ItemList** gone) {
  // Tested before any list is made, so on 906 the caller's result pointers are untouched. RunLists
  // relies on that: it starts them at nullptr and frees only those that were set.
  if (!newer || !older) {
    ListLastError = 906;
    return 906;
  }
  CreateList(diff);
  CreateList(same);
  CreateList(later);
  CreateList(larger);
  // Made up front, so a run stopped by a break still hands back a gone list, which is then empty.
  if (gone) CreateList(*gone);
  ItemList* words = nullptr;
  CreateList(words);
  // Gives words one item for each older line, lines without a word included. Item j of words is
  // therefore line j of older, and the full line can be fetched by the same number once a name
  // matches.
  for (int32_t j = 1; j <= older->Count; j++) {
    int16_t k = 1;
    Str79 w = GetWord(GetString(older, j), k, WordDelims);
    AppendString(words, w);
  }
  Str67 newDir;
  for (int32_t i = 1; i <= newer->Count; i++) {
    ConsoleWrite("File N: " + NumToStr(i, 1) + "\r");
    bool found = false;
    // Above any value an int16_t can hold, so the first entry of the name that is not identical is
    // taken as candidate whatever its date.
    int32_t kept = 999999999;
    ReferenceLine n = ReadReferenceLine(GetString(newer, i));
    Str79 name = n.Name;
    // Lines without a word and skipped lines leave the loop before BreakPressed is asked. That
    // matters because the poll clears the count: a press made while such lines pass must still be
    // pending at the next considered line.
    if (name.Empty()) continue;
    int32_t at;
    // Asked before the directory test, so a skipped directory line does not change newDir. With
    // "C:\B\" skipped, a file below it is reported under the directory before it, as "C:\A\x".
    if (skip && FindString(skip, name, at)) continue;
    // The run ends before this line is compared. The temporary list is freed here, while the
    // result lists keep what was found so far and remain the caller's to free.
    if (BreakPressed()) {
      FreeList(words);
      return -1;
    }
    if (name.Last() == '\\') {
      newDir = name;
      continue;
    }
    // From here on name is the short name part, which is what the older entries are matched by;
    // the directory is kept for this file and for bare names after it.
    if (name.Length() >= 2 && name.At(2) == ':') {
      newDir = DirPart(name);
      name = NameExtPart(name);
    }
    // Starts empty for each newer entry because the walk below begins at the first older line
    // again and meets the directory lines anew.
    Str67 oldDir, candDir;
    Str79 candName;
    int64_t candSize = 0;
    PackedDateTime candTime = 0;
    bool identical = false;
    // Follows the links of words while j counts along, which spares a search for the item at each
    // step and keeps the older line's number at hand.
    ItemNode* node = GetNode(words, 1);
    for (int32_t j = 1; j <= words->Count; j++, node = node->Next) {
      Str79 oname = ItemText(node->Data);
      if (oname.Empty()) continue;
      if (oname.Last() == '\\') {
        oldDir = oname;
        continue;
      }
      // The directory is updated before names are compared, so an older drive-letter entry of
      // another name still sets the directory for the entries after it.
      if (oname.Length() >= 2 && oname.At(2) == ':') {
        oldDir = DirPart(oname);
        oname = NameExtPart(oname);
      }
      if (oname != name) continue;
      ReferenceLine o = ReadReferenceLine(GetString(older, j));
      int16_t cmp = CompareDateTimes(n.Time, o.Time);
      if (cmp == 0 && n.Size == o.Size) {
        AppendString(same, newDir + name + "  =  " + oldDir + oname);
        identical = true;
        break;
      }
      if (cmp < kept) {
        kept = cmp;
        candName = oname;
        candDir = oldDir;
        candSize = o.Size;
        candTime = o.Time;
        found = true;
      }
    }
    // An identical entry has its line in same already and must not reach diff as well.
    if (identical) continue;
    if (found)
      ReferenceDifference(diff, later, larger, newDir, name, n.Size, n.Time, candDir, candName, candSize, candTime);
    else
      AppendString(diff, newDir + name);
  }
  FreeList(words);
  // Reached only when each newer line has been walked; the return on a break above skips it, since
  // the gone rule needs all the newer names.
  if (gone) ReferenceGone(newer, older, skip, *gone);
  return 0;
}

// /Path as a plain walk. Each list is cut into blocks at lines without a
// word; a block's root is its first directory line in upper case, and only
// the last block of a root counts. A file's place is its folder (the last
// directory line of its block, or its own word up to a backslash) below the
// pair's base, and its name.
struct PathLine {
  // The first word as ReadReferenceLine gives it, in the list's own case and cut at 79 characters.
  // Folder is compared in upper case but Name in its own case, so "c:\r\" and "C:\R\" are one
  // folder while "a.txt" and "A.TXT" are two files.
  Str79 Word;
  int Block = -1;      // -1 for a line without a word
  bool File = false;   // a file entry
  std::string Folder;  // a file's folder, upper case
  std::string Name;    // a file's name in its place
};

// Lines has an item for each line of the list, so list line i is Lines[i - 1]. Roots and Counted
// have one item per block and are indexed by PathLine::Block.
struct PathList {
  std::vector<PathLine> Lines;
  std::vector<std::string> Roots;  // by block
  std::vector<bool> Counted;       // by block
};

// Reads a list into lines and blocks in one pass, then decides which blocks count. For "C:\M\", a,
// an empty line, "C:\M\", b it gives blocks 0 and 1 with the same root, and Counted is false,
// true.
PathList ReadPathList(ItemList* l) {
  PathList p;
  bool open = false;
  std::string folder;
  for (int32_t i = 1; i <= l->Count; i++) {
    PathLine x;
    x.Word = ReadReferenceLine(GetString(l, i)).Name;
    // Closes the block but still stores the line, so that positions in Lines stay in step with the
    // list's line numbers.
    if (x.Word.Empty()) {
      open = false;
      p.Lines.push_back(x);
      continue;
    }
    // The first line with a word after a gap opens the block. Its root is empty until a directory
    // line comes, and the folder is cleared so that a file above that line does not inherit the
    // folder of the block before.
    if (!open) {
      p.Roots.push_back("");
      folder.clear();
      open = true;
    }
    x.Block = int(p.Roots.size()) - 1;
    std::string word = x.Word.Str();
    if (word.back() == '\\') {
      // Only the first directory line of a block sets the root; the later ones move folder alone.
      // A block without a directory line keeps the empty root.
      if (p.Roots.back().empty()) p.Roots.back() = UpperStr(word).Str();
      folder = UpperStr(word).Str();
    } else {
      x.File = true;
      // A word with a backslash carries its own folder: "c:\r\sub\b.txt" gives folder "C:\R\SUB\"
      // and name "b.txt", and leaves the block's current folder as it was. The name is not cut to
      // eight plus three here, unlike in ReferenceName.
      size_t slash = word.rfind('\\');
      x.Folder = slash == std::string::npos ? folder : UpperStr(word.substr(0, slash + 1)).Str();
      x.Name = slash == std::string::npos ? word : word.substr(slash + 1);
    }
    p.Lines.push_back(x);
  }
  // A block counts when no later block has the same root. Blocks without a directory line share
  // the empty root, so of those too only the last one counts.
  for (size_t b = 0; b < p.Roots.size(); b++) {
    bool last = true;
    for (size_t c = b + 1; c < p.Roots.size(); c++) last = last && p.Roots[c] != p.Roots[b];
    p.Counted.push_back(last);
  }
  return p;
}

// When s is shorter than prefix, compare sees just the shorter text and the answer is false. Roots
// end in a backslash, so "C:\PH\" is no prefix of "C:\PHOTO\"; an empty prefix fits any text.
bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// For each newer block: the older block it pairs with (-1 for none) and
// whether each list's places are measured from its own root.
struct PathPair {
  int Older = -1;
  bool OwnBases = false;
};

std::vector<PathPair> PairPathBlocks(const PathList& n, const PathList& o) {
  std::vector<PathPair> pairs(n.Roots.size());
  bool any = false;
  int newerCounted = 0, olderCounted = 0, onlyNewer = -1, onlyOlder = -1;
  // onlyOlder ends up as the last counted block, so it means something only when the count is 1;
  // onlyNewer below works the same way.
  for (size_t b = 0; b < o.Roots.size(); b++)
    if (o.Counted[b]) olderCounted++, onlyOlder = int(b);
  for (size_t b = 0; b < n.Roots.size(); b++) {
    if (!n.Counted[b]) continue;
    newerCounted++;
    onlyNewer = int(b);
    const std::string& r = n.Roots[b];
    int equal = -1, related = -1, relatedCount = 0;
    for (size_t c = 0; c < o.Roots.size(); c++) {
      if (!o.Counted[c]) continue;
      const std::string& q = o.Roots[c];
      // At most one counted older block can be equal, since a root counts once. Two empty roots
      // are equal, which pairs lists of bare names. The tests for empty roots keep them out of the
      // second branch, where an empty text would be a prefix of any root.
      if (q == r) equal = int(c);
      else if (!r.empty() && !q.empty() && (StartsWith(q, r) || StartsWith(r, q))) related = int(c), relatedCount++;
    }
    pairs[b].Older = equal >= 0 ? equal : relatedCount == 1 ? related : -1;
    any = any || pairs[b].Older >= 0;
  }
  // OwnBases is set only here: the two roots have no common beginning to rely on, so each list's
  // folders are measured from its own root.
  if (!any && newerCounted == 1 && olderCounted == 1) pairs[size_t(onlyNewer)] = PathPair{onlyOlder, true};
  return pairs;
}

// Whether the file at newer line a and the one at older line b have one place, their blocks paired as pair says.
bool SamePlace(const PathList& n, const PathLine& a, const PathList& o, const PathLine& b, const PathPair& pair) {
  // A place needs the paired block and the same name, case included. b must be a file line, as the
  // caller checks, because its Block is used as an index below.
  if (b.Block != pair.Older || a.Name != b.Name) return false;
  const std::string& rn = n.Roots[size_t(a.Block)];
  const std::string& ro = o.Roots[size_t(b.Block)];
  const std::string& baseN = pair.OwnBases ? rn : (rn.size() < ro.size() ? rn : ro);
  const std::string& baseO = pair.OwnBases ? ro : baseN;
  // The prefix tests come first: substr throws when its start lies past the end of the text. They
  // also turn away a file that stands above its block's first directory line, whose empty folder
  // lies below no root.
  return StartsWith(a.Folder, baseN) && StartsWith(b.Folder, baseO) &&
         a.Folder.substr(baseN.size()) == b.Folder.substr(baseO.size());
}

// Works in two passes. The first gives each newer file the older file at its own place; the second
// writes the results and looks by name for the files left without one. The places must all be
// settled first, or a copy early in the newer list could claim an older file that a later line
// still has in place.
int16_t ReferencePathCompare(ItemList* newer, ItemList* older, ItemList* skip, ItemList*& same, ItemList*& diff,
                             ItemList*& later, ItemList*& larger, ItemList** gone, int32_t& moved) {
  // Set before the check for missing lists, so the count is defined on each way out.
  moved = 0;
  if (!newer || !older) {
    ListLastError = 906;
    return 906;
  }
  CreateList(diff);
  CreateList(same);
  CreateList(later);
  CreateList(larger);
  if (gone) CreateList(*gone);
  PathList n = ReadPathList(newer), o = ReadPathList(older);
  std::vector<PathPair> pairs = PairPathBlocks(n, o);
  // The older line at each newer file's place, and which older files are held or taken.
  std::vector<int> placeOf(n.Lines.size(), -1);
  // An older file is held when a newer file has its place, and taken when a newer file without a
  // place was matched to it by name. Held files drop out of the search by name; taken ones do not,
  // so two newer files may be matched to the same older one. Either mark keeps a file out of the
  // gone list.
  std::vector<bool> held(o.Lines.size(), false), taken(o.Lines.size(), false);
  // The skip list is not asked here, so a skipped newer file still holds its place and the older
  // file there is neither gone nor open to a match by name.
  for (size_t i = 0; i < n.Lines.size(); i++) {
    const PathLine& a = n.Lines[i];
    if (!a.File || !n.Counted[size_t(a.Block)] || pairs[size_t(a.Block)].Older < 0) continue;
    // Stops at the first older line with the place; a second line for the same place stays unheld.
    for (size_t j = 0; j < o.Lines.size() && placeOf[i] < 0; j++)
      if (o.Lines[j].File && SamePlace(n, a, o, o.Lines[j], pairs[size_t(a.Block)])) placeOf[i] = int(j);
    if (placeOf[i] >= 0) held[size_t(placeOf[i])] = true;
  }
  // The older current directory at each older line.
  std::vector<Str67> olderDir(o.Lines.size());
  // The directory to print with each older line, in the list's own case, where PathLine::Folder is
  // in upper case for comparing. It runs on across empty lines and is not cleared at a new block.
  Str67 dir;
  for (size_t j = 0; j < o.Lines.size(); j++) {
    const Str79& w = o.Lines[j].Word;
    if (!w.Empty() && w.Last() == '\\') dir = w;
    else if (w.Length() >= 2 && w.At(2) == ':') dir = DirPart(w);
    olderDir[j] = dir;
  }
  Str67 newDir;
  for (int32_t i = 1; i <= newer->Count; i++) {
    ConsoleWrite("File N: " + NumToStr(i, 1) + "\r");
    ReferenceLine r = ReadReferenceLine(GetString(newer, i));
    Str79 name = r.Name;
    // The same order as in ReferenceCompare: empty word, skip list, break, directory. A change of
    // order here would change which lines use up a pending break.
    if (name.Empty()) continue;
    int32_t at;
    if (skip && FindString(skip, name, at)) continue;
    if (BreakPressed()) return -1;
    if (name.Last() == '\\') {
      newDir = name;
      continue;
    }
    if (name.Length() >= 2 && name.At(2) == ':') {
      newDir = DirPart(name);
      name = NameExtPart(name);
    }
    // a.Block can be used as an index because the word is known not to be empty at this point.
    const PathLine& a = n.Lines[size_t(i - 1)];
    // Files of a block that does not count are dropped only now, after they have polled for a
    // break and set newDir, so both run on as if the block counted.
    if (!n.Counted[size_t(a.Block)]) continue;
    int place = placeOf[size_t(i - 1)];
    // A file with a place is compared with the file at that place and no other. If readme.txt in A
    // grew from 100 to 200, it is reported against its old self even if another folder holds an
    // identical copy.
    if (place >= 0) {
      ReferenceLine b = ReadReferenceLine(GetString(older, place + 1));
      Str79 oname = ReferenceName(b.Name);
      if (CompareDateTimes(r.Time, b.Time) == 0 && r.Size == b.Size)
        AppendString(same, newDir + name + "  =  " + olderDir[size_t(place)] + oname);
      else
        ReferenceDifference(diff, later, larger, newDir, name, r.Size, r.Time, olderDir[size_t(place)], oname, b.Size,
                            b.Time);
      continue;
    }
    // The search of the specified walk, over the older files of counted blocks whose place no newer file holds.
    int found = -1;
    // The choice among several older files is made as in ReferenceCompare: the first identical
    // one, else the first with the lowest date comparison.
    int32_t kept = 999999999;
    bool identical = false;
    for (size_t j = 0; j < o.Lines.size() && !identical; j++) {
      const PathLine& b = o.Lines[j];
      // Files of counted blocks without a partner take part, so a file can be found to have moved
      // out of a root that was not scanned again. Names are matched through ReferenceName here,
      // while SamePlace compares the uncut name after the last backslash.
      if (!b.File || !o.Counted[size_t(b.Block)] || held[j] || ReferenceName(b.Word) != name) continue;
      ReferenceLine x = ReadReferenceLine(GetString(older, int32_t(j) + 1));
      int16_t cmp = CompareDateTimes(r.Time, x.Time);
      // An identical file replaces any candidate found before it, and the loop's condition then
      // ends the search.
      if (cmp == 0 && r.Size == x.Size) identical = true, found = int(j);
      else if (cmp < kept) kept = cmp, found = int(j);
    }
    if (found < 0) {
      AppendString(diff, newDir + name);
      continue;
    }
    // Counts the files matched by name instead of by place, changed or not: x moved from A to B
    // and grown from 5 to 9 counts as 1 and also appears in diff, and in later or larger where it
    // qualifies.
    moved++;
    taken[size_t(found)] = true;
    ReferenceLine x = ReadReferenceLine(GetString(older, found + 1));
    if (identical)
      AppendString(same, newDir + name + "  =  " + olderDir[size_t(found)] + name);
    else
      ReferenceDifference(diff, later, larger, newDir, name, r.Size, r.Time, olderDir[size_t(found)], name, x.Size,
                          x.Time);
  }
  if (gone) {
    std::vector<bool> paired(o.Roots.size(), false);
    for (size_t b = 0; b < pairs.size(); b++)
      if (pairs[b].Older >= 0) paired[size_t(pairs[b].Older)] = true;
    for (size_t j = 0; j < o.Lines.size(); j++) {
      const PathLine& b = o.Lines[j];
      int32_t at;
      // File is tested first because the other kinds of line may have Block -1. Whether the block
      // counts need not be asked again, as pairs are made with counted blocks only.
      if (!b.File || !paired[size_t(b.Block)] || held[j] || taken[j]) continue;
      if (skip && FindString(skip, b.Word, at)) continue;
      AppendString(*gone, olderDir[j] + ReferenceName(b.Word));
    }
  }
  return 0;
}

// The engine with /Path as compare mode runs it, the gone list from the plan's walk.
int16_t EnginePathCompare(ItemList* newer, ItemList* older, ItemList* skip, ItemList*& same, ItemList*& diff,
                          ItemList*& later, ItemList*& larger, ItemList** gone, int32_t& moved) {
  // The plan carries the request in and the answers out: Gone is set before the call, Moved and
  // the gone entries are read after it.
  PlacePlan plan;
  plan.Gone = gone ? WithGoneMarks : WithoutGoneMarks;
  int16_t status = CompareListsByPlace(newer, older, skip, same, diff, later, larger, plan);
  moved = plan.Moved;
  // The list is made whatever the status, but it is filled only on status 0, so a stopped or
  // failed run gives an empty gone list and not a partial one.
  if (gone) {
    CreateList(*gone);
    PlaceGoneWalk walk{};
    walk.Plan = &plan;
    std::string_view parts[2];
    size_t n = 0;
    while (status == 0 && NextPlaceGoneEntry(walk, parts, n)) {
      Str255 line(parts[0]);
      // An entry comes as two pieces of text; joined, they must equal the directory and name that
      // ReferencePathCompare writes as one line.
      line.Append(parts[1]);
      AppendString(*gone, line);
    }
  }
  return status;
}

// The engine as compare mode runs it: the comparison, then the gone list
// from its marks when the run saw every newer line.
int16_t EngineCompare(ItemList* newer, ItemList* older, ItemList* skip, ItemList*& same, ItemList*& diff,
                      ItemList*& later, ItemList*& larger, ItemList** gone) {
  // The index is handed over only when gone entries are wanted. Without it CompareLists runs with
  // a null pointer, the other path that the tests compare with this one.
  OlderIndex marks;
  int16_t status = CompareLists(newer, older, skip, same, diff, later, larger, gone ? &marks : nullptr);
  if (gone) {
    CreateList(*gone);
    if (status == 0) AppendGoneEntries(marks, *gone);
  }
  return status;
}


using Lines = std::vector<std::string>;

// Makes a list with one item per line, in order. The caller owns it and must give it back with
// FreeList.
ItemList* MakeList(const Lines& lines) {
  ItemList* l = nullptr;
  CreateList(l);
  for (const std::string& s : lines) AppendString(l, s);
  return l;
}

// A missing list reads as no lines, the same as an empty one; where that difference matters,
// Outcome::HasGone tells it.
Lines ListLines(ItemList* l) {
  Lines out;
  if (!l) return out;
  for (int32_t i = 1; i <= l->Count; i++) out.push_back(GetString(l, i).Str());
  return out;
}

// Holds copies of the text, so the lists of a run can be freed before two outcomes are compared.
struct Outcome {
  int16_t Status = 0;
  Lines Same, Diff, Later, Larger;
  bool HasGone = false;  // a gone list was created
  Lines Gone;
  int32_t Moved = 0;  // with /Path
};

// Whether got has want's status, four result lists and gone list, and if not, which differs.
testing::AssertionResult SameOutcome(const Outcome& got, const Outcome& want) {
  // The status goes first because a failed run explains any difference in the lists. HasGone is
  // not compared, so an expected outcome need not set it.
  if (got.Status != want.Status)
    return testing::AssertionFailure() << "status " << got.Status << ", not " << want.Status;
  const struct {
    const char* Name;
    const Lines& Got;
    const Lines& Want;
  } lists[] = {{"same", got.Same, want.Same},
               {"diff", got.Diff, want.Diff},
               {"later", got.Later, want.Later},
               {"larger", got.Larger, want.Larger},
               {"gone", got.Gone, want.Gone}};
  for (const auto& l : lists)
    if (l.Got != l.Want)
      return testing::AssertionFailure() << "the " << l.Name << " lists differ: " << testing::PrintToString(l.Got)
                                         << " against " << testing::PrintToString(l.Want);
  if (got.Moved != want.Moved) return testing::AssertionFailure() << "moved " << got.Moved << ", not " << want.Moved;
  return testing::AssertionSuccess();
}

using CompareFn = int16_t (*)(ItemList*, ItemList*, ItemList*, ItemList*&, ItemList*&, ItemList*&, ItemList*&,
                              ItemList**);

// Whether a run asks for the gone list.
enum GoneAsk : uint8_t { NoGone, AskGone };

// Frees the result lists it received but leaves newer, older and skip to the caller, which lets a
// test run the same lists twice or mend a list it broke on purpose.
Outcome RunLists(CompareFn fn, ItemList* newer, ItemList* older, ItemList* skip, GoneAsk ask = NoGone) {
  ItemList *same = nullptr, *diff = nullptr, *later = nullptr, *larger = nullptr, *gone = nullptr;
  Outcome o;
  o.Status = fn(newer, older, skip, same, diff, later, larger, ask == AskGone ? &gone : nullptr);
  o.Same = ListLines(same);
  o.Diff = ListLines(diff);
  o.Later = ListLines(later);
  o.Larger = ListLines(larger);
  o.HasGone = gone != nullptr;
  o.Gone = ListLines(gone);
  for (ItemList* l : {same, diff, later, larger, gone})
    if (l) FreeList(l);
  return o;
}

// Builds new lists for each run, so one run cannot affect the next. A null skip means no skip list
// at all, which is not the same input as an empty one.
Outcome RunLines(CompareFn fn, const Lines& newer, const Lines& older, const Lines* skip, GoneAsk ask = NoGone) {
  ItemList* n = MakeList(newer);
  ItemList* o = MakeList(older);
  ItemList* s = skip ? MakeList(*skip) : nullptr;
  Outcome r = RunLists(fn, n, o, s, ask);
  FreeList(n);
  FreeList(o);
  if (s) FreeList(s);
  return r;
}

using PathCompareFn = int16_t (*)(ItemList*, ItemList*, ItemList*, ItemList*&, ItemList*&, ItemList*&, ItemList*&,
                                  ItemList**, int32_t&);

// RunLines of a compare with /Path.
Outcome RunPathLines(PathCompareFn fn, const Lines& newer, const Lines& older, const Lines* skip,
                     GoneAsk ask = NoGone) {
  ItemList* n = MakeList(newer);
  ItemList* o = MakeList(older);
  ItemList* sk = skip ? MakeList(*skip) : nullptr;
  ItemList *same = nullptr, *diff = nullptr, *later = nullptr, *larger = nullptr, *gone = nullptr;
  Outcome r;
  r.Status = fn(n, o, sk, same, diff, later, larger, ask == AskGone ? &gone : nullptr, r.Moved);
  r.Same = ListLines(same);
  r.Diff = ListLines(diff);
  r.Later = ListLines(later);
  r.Larger = ListLines(larger);
  r.HasGone = gone != nullptr;
  r.Gone = ListLines(gone);
  // Frees the inputs together with the results; sk is null without a skip list, and a result
  // pointer is null when the run made no such list.
  for (ItemList* l : {same, diff, later, larger, gone, n, o, sk})
    if (l) FreeList(l);
  return r;
}

// A file line as the scan writes it.
std::string F(std::string_view name, const std::string& size, std::string_view date, std::string_view time) {
  // Names longer than 12 characters are kept whole and push the rest of the line along, and a size
  // of more than 9 digits, such as 5000000000, is not cut either.
  return PadRight(name, 12, Overlong::Keep).Str() + "\t" + NumToStr(StrToNum(size), 9).Str() + "\t" + std::string(date) +
         " " + std::string(time);
}

// Drive C on a fresh folder for the lists that go through files.
class CompareTest : public testing::Test {
 protected:
  // The settings here are globals shared by the tests of this program. A break count left over
  // from an earlier test would end the first comparison with -1, so it is cleared before and
  // after.
  void SetUp() override {
    QuietOutput = true;  // the progress line of a million calls is not wanted here
    BreakCount = 0;
    // The table of open files outlives a test, so it is set up only when no earlier test has done
    // it.
    if (!OpenFileTable) OpenFilesStart();
    std::string error;
    // Absolute as the host types it: on Windows "/tmp/..." has no drive, "Z:/tmp/..." has.
    ASSERT_EQ(DriveMapStart(("C=" + std::filesystem::absolute(Root).string()).c_str(), error), 0) << error;
  }
  void TearDown() override {
    QuietOutput = false;
    BreakCount = 0;
  }
  // Tree must stay declared before Root: members are initialised in the order of declaration, and
  // Root copies the path from Tree. The folder goes away with the test object, so each test starts
  // with an empty drive C.
  TempTree Tree;
  std::string Root = Tree.Path;
};

// The input and the four result lists it must give. HasSkip tells a run without a skip list from
// one with an empty list.
struct Case {
  const char* Name;
  Lines Newer, Older;
  bool HasSkip;
  Lines Skip;
  Lines Same, Diff, Later, Larger;
};

// Three characters, 63 and a closing backslash make 67, all that a Str67 holds; anything added
// after it is cut, so "EXTRA\" behind it leaves this same directory.
const std::string Long67 = "C:\\" + std::string(63, 'D') + "\\";  // 67 characters
// Fills a Str79 to the last character, so one more character in a name is lost.
const std::string LongName79 = std::string(79, 'n');

// The dates d1, d2 and d3 rise by a year each while t stays the same, so a case's later or earlier
// entry can be told from the name of its date. A row gives name, newer lines, older lines, skip
// flag, skip lines, then same, diff, later and larger.
std::vector<Case> HandCases() {
  const char* d1 = "01-02-2019";
  const char* d2 = "01-02-2020";
  const char* d3 = "01-02-2021";
  const char* t = "10:00:00";
  return {
      {"EmptyNewer", {}, {F("a.txt", "1", d1, t)}, false, {}, {}, {}, {}, {}},
      {"EmptyOlderAllDiff",
       {F("top", "1", d1, t), "C:\\", F("a.txt", "1", d1, t), "C:\\SUB\\", F("b.txt", "2", d1, t)},
       {},
       false,
       {},
       {},
       {"top", "C:\\a.txt", "C:\\SUB\\b.txt"},
       {},
       {}},
      {"IdenticalInOtherDirectory",
       {"C:\\NEW\\", F("a.txt", "10", d2, t)},
       {"D:\\OLD\\", F("a.txt", "10", d2, t)},
       false,
       {},
       {"C:\\NEW\\a.txt  =  D:\\OLD\\a.txt"},
       {},
       {},
       {}},
      {"IdenticalToTwoSeconds",
       {F("a.txt", "10", d2, "10:00:01")},
       {F("a.txt", "10", d2, "10:00:00")},
       false,
       {},
       {"a.txt  =  a.txt"},
       {},
       {},
       {}},
      {"OlderEarlierAndSmaller",
       {"C:\\", F("a.txt", "20", d2, t)},
       {"D:\\", F("a.txt", "10", d1, t)},
       false,
       {},
       {},
       {"C:\\a.txt  <>  D:\\a.txt"},
       {"C:\\a.txt  ^  D:\\a.txt"},
       {"C:\\a.txt  >  D:\\a.txt  (20>10)"}},
      {"SameTimeNewerSmaller", {F("a", "5", d2, t)}, {F("a", "9", d2, t)}, false, {}, {}, {"a  <>  a"}, {}, {}},
      {"SameTimeNewerLarger",
       {F("a", "9", d2, t)},
       {F("a", "5", d2, t)},
       false,
       {},
       {},
       {"a  <>  a"},
       {},
       {"a  >  a  (9>5)"}},
      {"NewerLaterButSmaller",
       {F("a", "1", d3, t)},
       {F("a", "5", d2, t)},
       false,
       {},
       {},
       {"a  <>  a"},
       {"a  ^  a"},
       {}},
      {"FirstLaterDatedIsCandidate",
       {F("a", "5", d2, t)},
       {"C:\\E\\", F("a", "1", d1, t), "C:\\L1\\", F("a", "1", d3, t), "C:\\L2\\", F("a", "2", d3, t)},
       false,
       {},
       {},
       {"a  <>  C:\\L1\\a"},
       {},
       {"a  >  C:\\L1\\a  (5>1)"}},
      {"EqualDateBeatsEarlier",
       {F("a", "5", d2, t)},
       {"C:\\E\\", F("a", "1", d1, t), "C:\\Q\\", F("a", "7", d2, t)},
       false,
       {},
       {},
       {"a  <>  C:\\Q\\a"},
       {},
       {}},
      {"NonIdenticalThenIdentical",
       {F("a", "5", d2, t)},
       {"C:\\X\\", F("a", "1", d3, t), "C:\\Y\\", F("a", "5", d2, t), "C:\\Z\\", F("a", "5", d2, t)},
       false,
       {},
       {"a  =  C:\\Y\\a"},
       {},
       {},
       {}},
      {"SkipExact", {F("a.txt", "1", d1, t), F("b", "1", d1, t)}, {}, true, {"a.txt"}, {}, {"b"}, {}, {}},
      {"SkipIsCaseSensitive", {F("A.TXT", "1", d1, t)}, {}, true, {"a.txt"}, {}, {"A.TXT"}, {}, {}},
      {"SkipBareNameMissesDrivePath",
       {"c:\\x\\a.txt\t1\t01-02-2019 10:00:00"},
       {},
       true,
       {"a.txt"},
       {},
       {"c:\\x\\a.txt"},
       {},
       {}},
      {"SkipDriveWordWhole", {"c:\\x\\a.txt\t1\t01-02-2019 10:00:00"}, {}, true, {"c:\\x\\a.txt"}, {}, {}, {}, {}},
      {"SkippedDirectoryKeepsDirectory",
       {"C:\\A\\", "C:\\B\\", F("x", "1", d1, t)},
       {},
       true,
       {"C:\\B\\"},
       {},
       {"C:\\A\\x"},
       {},
       {}},
      {"DriveLetterNamesSetDirectories",
       {"c:\\dos\\a.txt\t10\t01-02-2020 10:00:00", F("b", "1", d1, t), "C:\\N\\", F("c", "1", d1, t)},
       {F("b", "1", d1, t), "d:\\w\\a.txt\t10\t01-02-2020 10:00:00", F("c", "1", d1, t)},
       false,
       {},
       {"c:\\dos\\a.txt  =  d:\\w\\a.txt", "c:\\dos\\b  =  b", "C:\\N\\c  =  d:\\w\\c"},
       {},
       {},
       {}},
      {"DriveLetterNameIsCutTo8Dot3",
       {"c:\\x\\verylongname.text\t3\t01-02-2020 10:00:00"},
       {F("verylong.tex", "3", d2, t)},
       false,
       {},
       {"c:\\x\\verylong.tex  =  verylong.tex"},
       {},
       {},
       {}},
      {"DriveOnlyColonName",
       {"c:a.txt\t3\t01-02-2020 10:00:00"},
       {},
       false,
       {},
       {},
       {"c:a.txt"},
       {},
       {}},
      {"OlderOnlyNamesGiveNothing",
       {F("a", "1", d1, t)},
       {F("zzz", "1", d1, t), F("a", "1", d1, t), F("yyy", "1", d1, t)},
       false,
       {},
       {"a  =  a"},
       {},
       {},
       {}},
      {"NamesCompareCaseSensitively", {F("a.txt", "1", d1, t)}, {F("A.TXT", "1", d1, t)}, false, {}, {}, {"a.txt"}, {}, {}},
      {"DirectoryCutTo67",
       {Long67 + "EXTRA\\", F("a", "1", d1, t)},
       {},
       false,
       {},
       {},
       {Long67 + "a"},
       {},
       {}},
      {"ResultLineCutTo255",
       {Long67, LongName79 + "\t1\t01-02-2020 10:00:00"},
       {Long67, LongName79 + "\t2\t01-02-2020 10:00:00"},
       false,
       {},
       {},
       {(Long67 + LongName79 + "  <>  " + Long67 + LongName79).substr(0, 255)},
       {},
       {}},
      {"NameCutTo79",
       {LongName79 + "XYZ\t1\t01-02-2020 10:00:00"},
       {LongName79 + "Q\t1\t01-02-2020 10:00:00"},
       false,
       {},
       {LongName79 + "  =  " + LongName79},
       {},
       {},
       {}},
      {"SizesBeyond32Bits",
       {F("big", "5000000000", d2, t), F("wrap", "4294967306", d2, t)},
       {F("big", "4294967296", d2, t), F("wrap", "10", d2, t)},
       false,
       {},
       {},
       {"big  <>  big", "wrap  <>  wrap"},
       {},
       {"big  >  big  (5000000000>4294967296)", "wrap  >  wrap  (4294967306>10)"}},
      {"FewerWordsAndGarbage",
       {"a.txt", "b.txt 7", "c.txt\tx1\t??\t!!", "", " \t ", "  d.txt\t\t4"},
       {"a.txt", "b.txt\t7", "c.txt", "d.txt 4 01-01-1980"},
       false,
       {},
       {"a.txt  =  a.txt", "b.txt  =  b.txt", "c.txt  =  c.txt"},
       {"d.txt  <>  d.txt"},
       {},
       {}},
      {"NegativeSizeInLargerLine",
       {F("a", "3", d2, t)},
       {"a\t-7\t01-02-2020 10:00:00"},
       false,
       {},
       {},
       {"a  <>  a"},
       {},
       {"a  >  a  (3>-7)"}},
  };
}

// Runs the engine and the reference walk against the same written results. The generated tests
// further down show only that the two agree, so these rows are what ties the reference itself to
// the rules.
TEST_F(CompareTest, HandMadeCases) {
  for (const Case& c : HandCases()) {
    SCOPED_TRACE(c.Name);
    for (CompareFn fn : {CompareFn(EngineCompare), CompareFn(ReferenceCompare)}) {
      // Asking for the gone list changes none of the four.
      for (GoneAsk ask : {NoGone, AskGone}) {
        Outcome o = RunLines(fn, c.Newer, c.Older, c.HasSkip ? &c.Skip : nullptr, ask);
        EXPECT_EQ(o.Status, 0);
        EXPECT_EQ(o.Same, c.Same);
        EXPECT_EQ(o.Diff, c.Diff);
        EXPECT_EQ(o.Later, c.Later);
        EXPECT_EQ(o.Larger, c.Larger);
        // The gone list is made exactly when it was asked for, even if it stays empty; its
        // contents have their own cases.
        EXPECT_EQ(o.HasGone, ask == AskGone);
      }
    }
  }
}

// As Case, but with the gone list as the one result; the other four are covered by HandCases.
struct GoneCase {
  const char* Name;
  Lines Newer, Older;
  bool HasSkip;
  Lines Skip;
  Lines Gone;
};

std::vector<GoneCase> GoneCases() {
  // The tail of a file line after its name: size 1 and one fixed date and time. Rows that need
  // another size or date write their line out in full.
  const std::string t = "\t1\t01-02-2020 10:00:00";
  return {
      {"DeletedAndRenamed",
       {"C:\\NEW\\", "a.txt" + t, "c.bak" + t},
       {"C:\\OLD\\", "a.txt" + t, "b.txt" + t, "c.txt" + t},
       false,
       {},
       {"C:\\OLD\\b.txt", "C:\\OLD\\c.txt"}},
      {"MovedIsNotGone", {"C:\\B\\", "x" + t}, {"C:\\A\\", "x" + t}, false, {}, {}},
      {"OtherDateOrSizeIsNotGone", {"x\t9\t01-01-2021 10:00:00"}, {"x" + t}, false, {}, {}},
      // Entries of a name in older-list order, whatever their dates.
      {"SharedNameAllListedInOlderOrder",
       {"y" + t},
       {"C:\\A\\", "x\t1\t01-01-2022 10:00:00", "y" + t, "C:\\B\\", "x\t1\t01-01-2019 10:00:00", "x" + t},
       false,
       {},
       {"C:\\A\\x", "C:\\B\\x", "C:\\B\\x"}},
      {"SharedNameOneNewerKeepsAll",
       {"C:\\Z\\", "x\t5"},
       {"C:\\A\\", "x" + t, "C:\\B\\", "x" + t},
       false,
       {},
       {}},
      {"EmptyNewerAllGone",
       {},
       {"top" + t, "C:\\", "C:\\SUB\\", "a" + t, "", " \t "},
       false,
       {},
       {"top", "C:\\SUB\\a"}},
      {"NewerDirectoriesOnly", {"C:\\", "x\\"}, {"x" + t}, false, {}, {"x"}},
      {"OlderDirectoriesGiveNone", {}, {"C:\\A\\", "C:\\B\\"}, false, {}, {}},
      {"CaseCounts", {"a.txt" + t}, {"A.TXT" + t}, false, {}, {"A.TXT"}},
      {"DriveLetterNamesMatchByNamePart",
       {"c:\\x\\verylongname.text" + t, "a.txt" + t},
       {"verylong.tex" + t, "d:\\w\\a.txt" + t, "d:\\w\\b.txt" + t, "c.txt" + t},
       false,
       {},
       {"d:\\w\\b.txt", "d:\\w\\c.txt"}},
      {"SkippedOlderNameNeverGone", {}, {"b" + t, "c" + t}, true, {"b"}, {"c"}},
      {"SkipMatchesOlderWordWhole",
       {},
       {"c:\\x\\a.txt" + t, "c:\\x\\b.txt" + t},
       true,
       {"a.txt", "c:\\x\\b.txt"},
       {"c:\\x\\a.txt"}},
      {"SkippedNewerFileIsStillThere", {"a" + t}, {"c:\\z\\a" + t}, true, {"a"}, {}},
      {"NamesCutTo79", {LongName79 + "XYZ" + t}, {LongName79 + "Q" + t, "C:\\", LongName79 + "R"}, false, {}, {}},
      {"LongDirectoryAndNameKeptInTheLine",
       {},
       {Long67 + "EXTRA\\", LongName79 + "Q" + t},
       false,
       {},
       {Long67 + LongName79}},
  };
}

TEST_F(CompareTest, GoneListHandMadeCases) {
  for (const GoneCase& c : GoneCases()) {
    SCOPED_TRACE(c.Name);
    for (CompareFn fn : {CompareFn(EngineCompare), CompareFn(ReferenceCompare)}) {
      // Both functions get fresh lists, and the order of the gone entries is checked as well as
      // their names, since the rule asks for older-list order.
      Outcome o = RunLines(fn, c.Newer, c.Older, c.HasSkip ? &c.Skip : nullptr, AskGone);
      EXPECT_EQ(o.Status, 0);
      EXPECT_EQ(o.Gone, c.Gone);
    }
  }
}

// With /Path, what a user does to a tree between two scans, and how each
// change shows: by place first, moves among the files that left theirs.
struct PathCase {
  // The expected lists of a row are given in the order same, diff, later, larger, gone, followed
  // by the number of files matched by name.
  const char* Name;
  Lines Newer, Older;
  bool HasSkip;
  Lines Skip;
  Lines Same, Diff, Later, Larger, Gone;
  int32_t Moved;
};

std::vector<PathCase> PathCases() {
  const char* d1 = "01-02-2019";
  const char* d2 = "01-02-2020";
  const char* t = "10:00:00";
  // /L lines of two folders taking turns, many times over the older files' count.
  PathCase apart{"LongLinesOfFoldersTakingTurns",
                 {"C:\\R\\"},
                 {"C:\\R\\", "C:\\R\\A\\", F("x1", "1", d1, t), F("x2", "1", d1, t), "C:\\R\\B\\",
                  F("y1", "1", d1, t), F("y2", "1", d1, t), F("y3", "1", d1, t)},
                 false, {}, {}, {}, {}, {}, {"C:\\R\\B\\y3"}, 0};
  // Six rounds of four names give 24 newer lines over five older files. Each line finds its own
  // place, so Moved stays 0, and y3, which no round names, is the one gone entry.
  for (int round = 0; round < 6; round++)
    for (std::string f : {"ax1", "by1", "ax2", "by2"}) {
      // For "ax1" this makes the name x1 and the word "c:\r\a\x1"; the older side below is spelled
      // "C:\R\A\x1", so the match depends on folders being compared without case.
      std::string name = f.substr(1), word = "c:\\r\\" + f.substr(0, 1) + "\\" + name;
      std::string older = std::string("C:\\R\\") + char(f[0] - 'a' + 'A') + "\\" + name;
      // Only the two files of folder B grow, and only in the last round, so 22 lines expect same
      // and 2 expect diff and larger. Their date does not change, so later stays empty.
      bool grown = round == 5 && f[0] == 'b';
      apart.Newer.push_back(word + (grown ? "\t3\t" : "\t1\t") + d1 + " " + t);
      (grown ? apart.Diff : apart.Same).push_back(word + (grown ? "  <>  " : "  =  ") + older);
      if (grown) apart.Larger.push_back(word + "  >  " + older + "  (3>1)");
    }
  return {
      apart,
      {"GrownFileNamesItsOwnPlace",
       {"C:\\AB\\", "C:\\AB\\A\\", F("readme.txt", "200", d2, t), "C:\\AB\\B\\", F("readme.txt", "100", d1, t), ""},
       {"C:\\AB\\", "C:\\AB\\A\\", F("readme.txt", "100", d1, t), "C:\\AB\\B\\", F("readme.txt", "100", d1, t), ""},
       false, {},
       {"C:\\AB\\B\\readme.txt  =  C:\\AB\\B\\readme.txt"},
       {"C:\\AB\\A\\readme.txt  <>  C:\\AB\\A\\readme.txt"},
       {"C:\\AB\\A\\readme.txt  ^  C:\\AB\\A\\readme.txt"},
       {"C:\\AB\\A\\readme.txt  >  C:\\AB\\A\\readme.txt  (200>100)"},
       {}, 0},
      {"MovedIsSameNamingBothFolders",
       {"C:\\R\\", "C:\\R\\B\\", F("x.dat", "5", d1, t), ""},
       {"C:\\R\\", "C:\\R\\A\\", F("x.dat", "5", d1, t), "C:\\R\\B\\", ""},
       false, {}, {"C:\\R\\B\\x.dat  =  C:\\R\\A\\x.dat"}, {}, {}, {}, {}, 1},
      {"MovedAndChanged",
       {"C:\\R\\", "C:\\R\\B\\", F("x", "9", d2, t), ""},
       {"C:\\R\\", "C:\\R\\A\\", F("x", "5", d1, t), ""},
       false, {}, {}, {"C:\\R\\B\\x  <>  C:\\R\\A\\x"}, {"C:\\R\\B\\x  ^  C:\\R\\A\\x"},
       {"C:\\R\\B\\x  >  C:\\R\\A\\x  (9>5)"}, {}, 1},
      {"CopyOfAFileStillInPlaceIsNew",
       {"C:\\R\\", F("a", "1", d1, t), "C:\\R\\S\\", F("a", "1", d1, t), ""},
       {"C:\\R\\", F("a", "1", d1, t), "C:\\R\\S\\", ""},
       false, {}, {"C:\\R\\a  =  C:\\R\\a"}, {"C:\\R\\S\\a"}, {}, {}, {}, 0},
      {"DeletedOneOfManyIsGone",
       {"C:\\R\\", "C:\\R\\A\\", F("readme", "1", d1, t), ""},
       {"C:\\R\\", "C:\\R\\A\\", F("readme", "1", d1, t), "C:\\R\\B\\", F("readme", "1", d1, t), ""},
       false, {}, {"C:\\R\\A\\readme  =  C:\\R\\A\\readme"}, {}, {}, {}, {"C:\\R\\B\\readme"}, 0},
      {"BackupAtAnotherRoot",
       {"D:\\NEW\\", F("a", "1", d1, t), "D:\\NEW\\SUB\\", F("b", "3", d1, t), ""},
       {"C:\\OLD\\", F("a", "1", d1, t), "C:\\OLD\\SUB\\", F("b", "2", d1, t), F("c", "2", d1, t), ""},
       false, {}, {"D:\\NEW\\a  =  C:\\OLD\\a"}, {"D:\\NEW\\SUB\\b  <>  C:\\OLD\\SUB\\b"}, {},
       {"D:\\NEW\\SUB\\b  >  C:\\OLD\\SUB\\b  (3>2)"}, {"C:\\OLD\\SUB\\c"}, 0},
      // Places are measured from the shorter root: what the older scan held
      // outside the newer one is gone.
      {"RootScannedDeeper",
       {"C:\\PH\\2024\\", F("b", "1", d1, t), F("c", "1", d1, t), ""},
       {"C:\\PH\\", F("a", "1", d1, t), "C:\\PH\\2024\\", F("b", "1", d1, t), ""},
       false, {}, {"C:\\PH\\2024\\b  =  C:\\PH\\2024\\b"}, {"C:\\PH\\2024\\c"}, {}, {}, {"C:\\PH\\a"}, 0},
      {"RootScannedWider",
       {"C:\\PH\\", F("a", "1", d1, t), "C:\\PH\\2024\\", F("b", "1", d1, t), ""},
       {"C:\\PH\\2024\\", F("b", "1", d1, t), F("c", "1", d1, t), ""},
       false, {}, {"C:\\PH\\2024\\b  =  C:\\PH\\2024\\b"}, {"C:\\PH\\a"}, {}, {}, {"C:\\PH\\2024\\c"}, 0},
      // Lists appended to every month: only the last block of a root counts,
      // in either list.
      {"LastBlockOfARootCounts",
       {"C:\\M\\", F("a", "1", d1, t), F("z", "1", d1, t), "", "C:\\M\\", F("b", "1", d1, t), F("a", "1", d1, t), ""},
       {"C:\\M\\", F("a", "1", d1, t), "", "C:\\M\\", F("b", "1", d1, t), ""},
       false, {}, {"C:\\M\\b  =  C:\\M\\b"}, {"C:\\M\\a"}, {}, {}, {}, 0},
      // An older root not scanned again loses nothing, and a move may come from it.
      {"UnpairedRootLosesNothing",
       {"C:\\A\\", F("x", "1", d1, t), F("y", "1", d1, t), ""},
       {"C:\\A\\", F("x", "1", d1, t), "", "C:\\B\\", F("y", "1", d1, t), F("z", "1", d1, t), ""},
       false, {}, {"C:\\A\\x  =  C:\\A\\x", "C:\\A\\y  =  C:\\B\\y"}, {}, {}, {}, {}, 1},
      {"TwoContainedRootsPairNeither",
       {"C:\\P\\", "C:\\P\\A\\", F("x", "1", d1, t), ""},
       {"C:\\P\\A\\", F("x", "1", d1, t), "", "C:\\P\\B\\", F("y", "1", d1, t), ""},
       false, {}, {"C:\\P\\A\\x  =  C:\\P\\A\\x"}, {}, {}, {}, {}, 1},
      // The skipped newer file holds its place: only the other one is gone.
      {"SkippedNewerFileHoldsItsPlace",
       {"C:\\R\\", "c:\\r\\a\t2\t01-02-2020 10:00:00", ""},
       {"C:\\R\\", F("a", "1", d1, t), "C:\\R\\S\\", F("a", "1", d1, t), F("k", "1", d1, t), ""},
       true, {"c:\\r\\a", "k"}, {}, {}, {}, {}, {"C:\\R\\S\\a"}, 0},
      // /L lines: a word's own folder is its place's.
      {"LongLinesTakeTheirFolderFromTheWord",
       {"C:\\R\\", "c:\\r\\a.txt\t1\t01-02-2019 10:00:00", "c:\\r\\sub\\b.txt\t5\t01-02-2019 10:00:00", ""},
       {"C:\\R\\", F("a.txt", "1", d1, t), "C:\\R\\SUB\\", F("b.txt", "4", d1, t), ""},
       false, {}, {"c:\\r\\a.txt  =  C:\\R\\a.txt"}, {"c:\\r\\sub\\b.txt  <>  C:\\R\\SUB\\b.txt"}, {},
       {"c:\\r\\sub\\b.txt  >  C:\\R\\SUB\\b.txt  (5>4)"}, {}, 0},
      // A file before its block's first directory line has no place: it is looked for by name.
      {"FileBeforeTheRootHasNoPlace",
       {F("t", "1", d1, t), "C:\\R\\", F("a", "1", d1, t), ""},
       {F("t", "1", d1, t), "C:\\R\\", F("a", "1", d1, t), ""},
       false, {}, {"t  =  t", "C:\\R\\a  =  C:\\R\\a"}, {}, {}, {}, {}, 1},
      {"ListsOfBareNames",
       {F("a", "2", d2, t), F("b", "1", d1, t)},
       {F("b", "1", d1, t), F("a", "1", d1, t), F("c", "1", d1, t)},
       false, {}, {"b  =  b"}, {"a  <>  a"}, {"a  ^  a"}, {"a  >  a  (2>1)"}, {"c"}, 0},
  };
}

TEST_F(CompareTest, PathHandMadeCases) {
  for (const PathCase& c : PathCases()) {
    SCOPED_TRACE(c.Name);
    // Status is left at its default of 0. The same object serves four runs, with Gone emptied for
    // the runs that do not ask for the gone list and put back for the next function.
    Outcome want;
    want.Same = c.Same;
    want.Diff = c.Diff;
    want.Later = c.Later;
    want.Larger = c.Larger;
    want.Gone = c.Gone;
    want.Moved = c.Moved;
    for (PathCompareFn fn : {PathCompareFn(EnginePathCompare), PathCompareFn(ReferencePathCompare)}) {
      Outcome o = RunPathLines(fn, c.Newer, c.Older, c.HasSkip ? &c.Skip : nullptr, AskGone);
      EXPECT_TRUE(SameOutcome(o, want)) << (fn == EnginePathCompare ? "engine" : "reference");
      // Asking for the gone list changes none of the four.
      want.Gone = {};
      Outcome plain = RunPathLines(fn, c.Newer, c.Older, c.HasSkip ? &c.Skip : nullptr, NoGone);
      EXPECT_TRUE(SameOutcome(plain, want)) << (fn == EnginePathCompare ? "engine" : "reference");
      want.Gone = c.Gone;
    }
  }
}

// Gone is an answer about every newer line: a run that did not see them all
// leaves the gone list empty.
TEST_F(CompareTest, GoneListOnlyAfterACompleteRun) {
  Lines older = {"a\t1", "b\t1"};
  // One pending press: the first line to poll, here "a", stops the run with -1 before a line has
  // been compared.
  BreakCount = 1;
  Outcome stopped = RunLines(EngineCompare, {"a\t1", "c\t1"}, older, nullptr, AskGone);
  EXPECT_EQ(stopped.Status, -1);
  EXPECT_TRUE(stopped.HasGone);
  EXPECT_TRUE(stopped.Gone.empty());

  // Three ways to meet a list with fewer items than its count: while reading the newer lines, when
  // a newer file needs the older list, and when the newer list has no file to look for. The last
  // must fail too, as the gone answer needs the older list all the same.
  struct Row {
    const char* Name;
    bool BreakNewer;
    Lines Newer;
  } rows[] = {{"NewerRing", true, {"a\t1", "c\t1", "d\t1"}},
              {"OlderRingMetByAFileEntry", false, {"a\t1"}},
              {"OlderRingWithoutNewerFiles", false, {"C:\\"}}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    ItemList* newer = MakeList(r.Newer);
    ItemList* old = MakeList({"x\t1", "y\t1", "z\t1"});
    ItemList* broken = r.BreakNewer ? newer : old;
    // Cuts the link behind the first item and leaves Count at 3. The link is put back after the
    // run, so the list is whole again when it is freed.
    ItemNode* first = GetNode(broken, 1);
    ItemNode* second = first->Next;
    first->Next = nullptr;  // a ring that ends before its count
    ListLastError = 0;
    Outcome o = RunLists(EngineCompare, newer, old, nullptr, AskGone);
    first->Next = second;
    EXPECT_EQ(o.Status, 900);
    EXPECT_EQ(ListLastError, 900);
    EXPECT_TRUE(o.Gone.empty());
    FreeList(newer);
    FreeList(old);
  }
}

TEST_F(CompareTest, MissingListGives906AndCreatesNothing) {
  // Serves as the list that is present and also as the skip list, to show that a valid skip list
  // does not change the answer.
  ItemList* some = MakeList({"a"});
  struct Row {
    const char* Name;
    ItemList* Newer;
    ItemList* Older;
  } rows[] = {{"NoNewer", nullptr, some}, {"NoOlder", some, nullptr}, {"Neither", nullptr, nullptr}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    // Cleared in each round, so a 906 left by the round before cannot satisfy the check below.
    ListLastError = 0;
    ItemList *same = nullptr, *diff = nullptr, *later = nullptr, *larger = nullptr;
    EXPECT_EQ(CompareLists(r.Newer, r.Older, some, same, diff, later, larger), 906);
    EXPECT_EQ(ListLastError, 906);
    EXPECT_EQ(same, nullptr);
    EXPECT_EQ(diff, nullptr);
    EXPECT_EQ(later, nullptr);
    EXPECT_EQ(larger, nullptr);
  }
  FreeList(some);
}

TEST_F(CompareTest, BreakIsPolledOnlyByConsideredLines) {
  Lines skip = {"skipme"};
  // Empty and skipped lines do not poll: the press stays pending.
  BreakCount = 1;
  // Three lines pass, two without a word and one skipped, and BreakCount is still 1 afterwards.
  Outcome quiet = RunLines(EngineCompare, {"", "  ", "skipme\t1"}, {}, &skip);
  EXPECT_EQ(quiet.Status, 0);
  EXPECT_EQ(BreakCount, 1);
  // The first considered line polls before it is compared, and the run stops.
  Outcome stopped = RunLines(EngineCompare, {"", "skipme\t1", "a\t1", "b\t1"}, {}, &skip);
  // This run uses the press left pending by the one before. It stops at "a", the first line that
  // is neither empty nor skipped, and the poll sets the count back to 0.
  EXPECT_EQ(stopped.Status, -1);
  EXPECT_TRUE(stopped.Diff.empty());
  EXPECT_EQ(BreakCount, 0);
  // A directory line polls too.
  BreakCount = 1;
  Outcome atDir = RunLines(EngineCompare, {"C:\\", "a\t1"}, {}, nullptr);
  EXPECT_EQ(atDir.Status, -1);
  EXPECT_TRUE(atDir.Diff.empty());
}

TEST_F(CompareTest, RingShorterThanCountGives900) {
  struct Row {
    const char* Name;
    bool BreakNewer;
    Lines DiffBefore;  // what the lines before the break produced
  } rows[] = {{"OlderRing", false, {}}, {"NewerRing", true, {"a", "b"}}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    ItemList* newer = MakeList({"a\t1", "b\t1", "c\t1"});
    ItemList* older = MakeList({"x\t1", "y\t1", "z\t1"});
    // Cuts behind the second item. A broken newer list gives the results of a and b before the
    // error at the third line, while a broken older list gives none, as it has to be read before
    // the first file can be judged.
    ItemNode* second = GetNode(r.BreakNewer ? newer : older, 2);
    ItemNode* third = second->Next;
    second->Next = nullptr;  // a ring that ends before its count
    ListLastError = 0;
    ItemList *same = nullptr, *diff = nullptr, *later = nullptr, *larger = nullptr;
    int16_t status = CompareLists(newer, older, nullptr, same, diff, later, larger);
    second->Next = third;
    EXPECT_EQ(status, 900);
    EXPECT_EQ(ListLastError, 900);
    EXPECT_EQ(ListLines(diff), r.DiffBefore);
    // Freed without a test for null: all four lists must exist even when the comparison ends with
    // 900.
    for (ItemList* l : {same, diff, later, larger}) FreeList(l);
    FreeList(newer);
    FreeList(older);
  }
}

TEST_F(CompareTest, InputListsAreLeftUnchanged) {
  Lines newer = {"C:\\", F("a", "2", "01-01-2020", "10:00:00"), "c:\\q\\b\t1"};
  Lines older = {"D:\\", F("a", "1", "01-01-2019", "10:00:00")};
  Lines skip = {"zz"};
  ItemList* n = MakeList(newer);
  ItemList* o = MakeList(older);
  ItemList* s = MakeList(skip);
  // The same three lists go through both runs, so a change made by the first would show in its own
  // checks and would also feed the second.
  for (GoneAsk ask : {NoGone, AskGone}) {
    Outcome r = RunLists(EngineCompare, n, o, s, ask);
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(ListLines(n), newer);
    EXPECT_EQ(ListLines(o), older);
    EXPECT_EQ(ListLines(s), skip);
  }
  FreeList(n);
  FreeList(o);
  FreeList(s);
}

// Generated list pairs: few names, so that names repeat across directories
// and groups grow large; shared dates, times and sizes, so that identical
// entries and ties are common; and every odd kind of line.
struct Generator {
  // Seeded with a fixed number, so a run draws the same pairs each time and a failure reported as
  // "pair 17" can be met again.
  std::mt19937 Rng;
  std::vector<std::string> Names;
  // Takes the first pool names of the table, so a small pool gives large groups: 2 leaves only
  // a.txt and b.txt. The table includes a name in two cases, one with a colon as second character,
  // which reads as a drive letter, and one of 85 characters that is cut to 79.
  explicit Generator(uint32_t seed, int pool) : Rng(seed) {
    const std::vector<std::string> all = {
        "a.txt", "b.txt", "readme", "A.TXT", "\xAF\xE0\xA8\xA2\xA5\xE2.txt" /* привет.txt */,
        "x:y", "verylong.tex", "c.c", "command.com", std::string(78, 'q'), std::string(85, 'q'), "d"};
    for (int i = 0; i < pool && i < int(all.size()); i++) Names.push_back(all[i]);
  }
  // Gives 0 to n - 1. n must not be 0, as that would divide by zero, so callers that pick from a
  // list test first that it is not empty.
  int Pick(int n) { return int(Rng() % uint32_t(n)); }
  const std::string& Name() { return Names[Pick(int(Names.size()))]; }
  std::string Dir() {
    static const char* dirs[] = {"C:\\", "C:\\DOS\\", "D:\\A\\B\\", "c:\\lower\\"};
    // 72 characters, so one directory in eight is cut back to the 67 that a Str67 holds.
    if (Pick(8) == 0) return Long67 + "MORE\\";
    return dirs[Pick(4)];
  }
  // Holds sizes past 31 bits, sizes with odd spelling ("007", "1e3") and one that is no number
  // ("12a"). The empty one leaves two tabs in a row, which part words only once, so the date then
  // moves up and is read as the size.
  std::string Size() {
    static const char* sizes[] = {"0", "1", "5", "100", "2147483648", "3000000000", "12a", "-5", "1e3", "007", ""};
    return sizes[Pick(11)];
  }
  std::string Date() {
    static const char* dates[] = {"01-01-2020", "02-01-2020", "01-01-2019", "xx", "1-1-80", ""};
    return dates[Pick(6)];
  }
  // The first two times are equal at the two-second steps in which they are compared and the third
  // is the next step, so both ties and near misses occur.
  std::string Time() {
    static const char* times[] = {"10:00:00", "10:00:01", "10:00:02", "23:59:58", "7:05", ""};
    return times[Pick(6)];
  }
  // Up to 11 bytes that mix blanks, colons, backslashes and a byte above 127. There is no CR or LF
  // among them, so such a line stays one line when it goes through a file.
  std::string Garbage() {
    static const char bytes[] = {'a', ' ', '\t', ':', '\\', '.', '\xE0', '1', '-'};
    std::string s;
    for (int n = Pick(12); n > 0; n--) s += bytes[Pick(sizeof bytes)];
    return s;
  }
  // Of 14 draws, seven give a complete file line, two a directory, and one each an empty line,
  // garbage, a drive-letter path, a bare name, and a name with a size but no date.
  std::string Line() {
    switch (Pick(14)) {
      case 0:
      case 1:
        return Dir();
      case 2:
        return "";
      case 3:
        return Garbage();
      case 4: {
        std::string d = Dir();
        // A long directory with a name behind it could pass the 79 characters of a word and lose
        // the name, so it is replaced by "c:\".
        return (d.size() > 20 ? std::string("c:\\") : d) + Name() + "\t" + Size() + "\t" + Date() + " " + Time();
      }
      case 5:
        return Name();
      case 6:
        return "  " + Name() + " " + Size();
      default:
        return PadRight(Name(), 12, Overlong::Keep).Str() + "\t" + Size() + "\t" + Date() + " " + Time();
    }
  }
  Lines List(int n) {
    Lines l;
    for (int i = 0; i < n; i++) l.push_back(Line());
    return l;
  }
  // A newer list made partly of lines of the older one, so that identical entries are common.
  Lines Newer(const Lines& older, int n) {
    Lines l;
    // The test for an empty older list must come before the draw: Pick would otherwise be called
    // with 0.
    for (int i = 0; i < n; i++) l.push_back(!older.empty() && Pick(2) ? older[size_t(Pick(int(older.size())))] : Line());
    return l;
  }
  // Up to three entries: an empty line, a directory, the first word of a newer line or a name from
  // the pool. With an empty newer list the third kind falls through to the fourth.
  Lines Skip(const Lines& newer) {
    Lines l;
    for (int n = Pick(4); n > 0; n--) {
      int k = Pick(4);
      if (k == 0) l.push_back("");
      else if (k == 1) l.push_back(Dir());
      else if (k == 2 && !newer.empty()) {
        int16_t w = 1;
        l.push_back(GetWord(newer[size_t(Pick(int(newer.size())))], w, WordDelims).Str());
      } else l.push_back(Name());
    }
    return l;
  }
};

// The lines as a file with the given line ends: CR LF, LF alone, or each
// line's end picked at random among CR LF, LF and a lone CR. A lone CR is
// never followed by an empty line ended by LF alone: the two would make one
// CR LF. The last line end is sometimes left out.
enum LineEnds { EndsCrLf, EndsLf, EndsMixed };

std::string FileOfLines(const Lines& lines, LineEnds ends, std::mt19937& rng) {
  std::string bytes;
  bool afterCr = false;
  for (size_t i = 0; i < lines.size(); i++) {
    const std::string& line = lines[i];
    bytes += line;
    // Only a last line with text may go without its line end. An empty last line without one would
    // add no byte to the file, and the list would read back one line short.
    if (i + 1 == lines.size() && !line.empty() && rng() % 4 == 0) break;
    int pick = ends == EndsCrLf ? 0 : ends == EndsLf ? 1 : int(rng() % 3);
    // A lone CR, an empty line and an LF would stand in the file as one CR LF. Writing CR LF for
    // the empty line gives CR CR LF, which still reads as two line ends.
    if (pick == 1 && afterCr && line.empty()) pick = 0;
    bytes += pick == 0 ? "\r\n" : pick == 1 ? "\n" : "\r";
    afterCr = pick == 2;
  }
  return bytes;
}

// Writes lines to a file of drive C with the given ends and loads it the way
// compare mode does.
ItemList* LoadedThroughFile(const std::string& root, const char* name, const Lines& lines, LineEnds ends,
                            std::mt19937& rng) {
  // Written through the host's path and read back as C:\name, which works because SetUp maps drive
  // C to this same root. A file of the same name from an earlier pair is replaced.
  Spit(root + "/" + name, FileOfLines(lines, ends, rng));
  ItemList* l = nullptr;
  // EXPECT and not ASSERT, because an ASSERT returns without a value and so cannot stand in a
  // function that returns one.
  EXPECT_EQ(LoadTextFile(std::string("C:\\") + name, l, TfRead), 0) << name;
  return l;
}

Lines StoredLinesOf(const LineStore& s) {
  Lines out;
  LineCursor c;
  std::string_view line;
  while (NextLine(s, c, line)) out.push_back(std::string(line));
  return out;
}

// The lines of file name as compare mode loads them: in a line store.
LineStore LinesThroughFile(const std::string& root, const char* name, const Lines& lines, LineEnds ends,
                           std::mt19937& rng) {
  // The text takes the same way as in LoadedThroughFile, but the result is a line store, which the
  // caller gives back with FreeLines.
  Spit(root + "/" + name, FileOfLines(lines, ends, rng));
  LineStore s;
  EXPECT_EQ(LoadTextLines(std::string("C:\\") + name, s, TfRead), 0) << name;
  return s;
}

// The engine as compare mode runs it: lists and results in line stores, the gone list from the marks.
Outcome RunLineSets(LineStore& newer, const LineStore& older, ItemList* skip) {
  CompareResults r;
  OlderIndex marks;
  Outcome o;
  o.Status = CompareLineSets(newer, older, skip, r, &marks);
  o.Same = StoredLinesOf(r.Same);
  o.Diff = StoredLinesOf(r.Diff);
  o.Later = StoredLinesOf(r.Later);
  o.Larger = StoredLinesOf(r.Larger);
  LineStore gone;
  // Entries are taken only after a complete run, as in EngineCompare; otherwise the gone lines
  // stay empty.
  if (o.Status == 0) AppendGoneEntries(marks, gone);
  o.HasGone = true;
  o.Gone = StoredLinesOf(gone);
  for (LineStore* s : {&r.Same, &r.Diff, &r.Later, &r.Larger, &gone}) FreeLines(*s);
  return o;
}

TEST_F(CompareTest, EngineMatchesReferenceWalkOnGeneratedLists) {
  // Small draws many short lists over all 12 names. LargeGroups draws lists of up to 400 lines
  // over two names, so that a single name can have hundreds of older entries.
  struct Shape {
    const char* Name;
    int Pairs, Pool, MaxLines;
  } shapes[] = {{"Small", 8000, 12, 40}, {"FewNames", 1200, 3, 80}, {"LargeGroups", 120, 2, 400}};
  for (const Shape& shape : shapes) {
    Generator g(uint32_t(shape.Pool * 7919 + shape.MaxLines), shape.Pool);
    for (int p = 0; p < shape.Pairs; p++) {
      Lines older = g.List(g.Pick(shape.MaxLines + 1));
      Lines newer = g.Newer(older, g.Pick(shape.MaxLines + 1));
      // Two pairs in three get a skip list. Its lines are drawn either way, so the draws that
      // follow do not depend on this choice.
      bool withSkip = g.Pick(3) != 0;
      Lines skip = g.Skip(newer);
      const Lines* s = withSkip ? &skip : nullptr;
      Outcome want = RunLines(ReferenceCompare, newer, older, s, AskGone);
      Outcome got = RunLines(EngineCompare, newer, older, s, AskGone);
      // A third run without the gone list; its four results are compared one by one, because
      // SameOutcome would also compare the gone lists, which differ by intent.
      Outcome plain = RunLines(EngineCompare, newer, older, s, NoGone);
      SCOPED_TRACE(std::string(shape.Name) + " pair " + std::to_string(p));
      ASSERT_TRUE(SameOutcome(got, want));
      ASSERT_EQ(plain.Same, got.Same);
      ASSERT_EQ(plain.Diff, got.Diff);
      ASSERT_EQ(plain.Later, got.Later);
      ASSERT_EQ(plain.Larger, got.Larger);

      // Every fourth pair also goes through files whose lines end as Linux
      // tools and editors end them, loaded and compared as compare mode does
      // (the lines in line stores): the lists read back as the same lines.
      if (p % 4 != 0) continue;
      // Takes the three kinds of line end in turn: pair 0 has CR LF, pair 4 LF, pair 8 mixed ends,
      // and pair 12 CR LF again.
      LineEnds ends = LineEnds(p / 4 % 3);
      SCOPED_TRACE(ends == EndsCrLf ? "CR LF file" : ends == EndsLf ? "LF file" : "mixed line ends");
      LineStore n = LinesThroughFile(Root, "new.txt", newer, ends, g.Rng);
      LineStore o = LinesThroughFile(Root, "old.txt", older, ends, g.Rng);
      ItemList* sk = withSkip ? LoadedThroughFile(Root, "skip.txt", skip, ends, g.Rng) : nullptr;
      // Checked before the comparison, which gives the newer store's blocks back. It also
      // separates a fault in loading from one in comparing.
      ASSERT_EQ(StoredLinesOf(n), newer);
      Outcome loaded = RunLineSets(n, o, sk);
      FreeLines(n);
      FreeLines(o);
      if (sk) FreeList(sk);
      ASSERT_TRUE(SameOutcome(loaded, want));
    }
  }
}

// List pairs as months of scans make them: blocks of a few roots (one
// inside another, at another drive, in lower case), folders below them,
// few names so that they repeat across folders, /L lines with and without a
// drive letter; the newer list the older one changed: files grown, touched,
// deleted, added, moved by a directory line put before them, blocks split.
Lines ScanLikeList(Generator& g, int blocks) {
  static const char* roots[] = {"C:\\", "C:\\DOS\\", "D:\\A\\", "D:\\A\\B\\", "c:\\lower\\", "E:\\BAK\\", ".\\"};
  Lines l;
  for (int b = 0; b < blocks; b++) {
    std::string root = roots[g.Pick(7)];
    // One block in six starts without its root line, so its files may stand above the first
    // directory line or the block may have no root at all.
    if (g.Pick(6) != 0) l.push_back(root);
    for (int n = g.Pick(12); n > 0; n--) {
      int k = g.Pick(10);
      // Half the time the root itself, else one of three folders S0 to S2 below it, so the same
      // folder and name come up again in other blocks.
      std::string folder = root + (g.Pick(2) ? "S" + std::to_string(g.Pick(3)) + "\\" : "");
      if (k == 0) {
        l.push_back(folder);
      } else if (k == 1) {
        // The whole path in lower case before the name. With the root ".\" this gives a word that
        // has a folder but no drive letter.
        std::string lower = LowerStr(folder).Str();
        l.push_back(lower + g.Name() + "\t" + g.Size() + "\t" + g.Date() + " " + g.Time());
      } else {
        l.push_back(PadRight(g.Name(), 12, Overlong::Keep).Str() + "\t" + g.Size() + "\t" + g.Date() + " " + g.Time());
      }
    }
    // In one case of five the empty line is missing, and the next block's lines run on in this one
    // under the same root.
    if (g.Pick(5) != 0) l.push_back("");
  }
  return l;
}

// Goes through the older list line by line. Of 12 draws one drops the line, one puts a new file
// before it, one puts up to two lines of a new block before it, one rewrites its size and date,
// and eight keep it.
Lines ChangedList(Generator& g, const Lines& older) {
  Lines l;
  for (const std::string& line : older) {
    switch (g.Pick(12)) {
      case 0:
        break;  // deleted
      case 1:
        l.push_back(PadRight(g.Name(), 12, Overlong::Keep).Str() + "\t" + g.Size() + "\t" + g.Date() + " " + g.Time());
        l.push_back(line);
        break;
      case 2: {
        Lines one = ScanLikeList(g, 1);  // a directory line or a block of its own
        // At most the first two lines, and none when the drawn block is empty. A directory line
        // put here moves the files after it to another folder; an empty line splits the block.
        l.insert(l.end(), one.begin(), one.begin() + std::min<size_t>(one.size(), 2));
        l.push_back(line);
        break;
      }
      case 3: {
        int16_t w = 1;
        // Applied to an empty line this can make a line with a word, for the size then comes
        // first, and so join two blocks into one.
        Str79 word = GetWord(line, w, WordDelims);
        l.push_back(word.Str() + "\t" + g.Size() + "\t" + g.Date() + " " + g.Time());  // grown or touched
        break;
      }
      default:
        l.push_back(line);
    }
  }
  return l;
}

// The engine with /Path as compare mode runs it: lists and results in line stores, the gone list from the plan.
Outcome RunPathLineSets(LineStore& newer, const LineStore& older, ItemList* skip) {
  CompareResults r;
  PlacePlan plan;
  // Must be set before the comparison, which is the step that gathers what the gone walk reads.
  plan.Gone = WithGoneMarks;
  Outcome o;
  o.Status = CompareLineSetsByPlace(newer, older, skip, r, plan);
  o.Moved = plan.Moved;
  o.Same = StoredLinesOf(r.Same);
  o.Diff = StoredLinesOf(r.Diff);
  o.Later = StoredLinesOf(r.Later);
  o.Larger = StoredLinesOf(r.Larger);
  PlaceGoneWalk walk{};
  walk.Plan = &plan;
  std::string_view parts[2];
  size_t n = 0;
  while (NextPlaceGoneEntry(walk, parts, n)) o.Gone.push_back(std::string(parts[0]) + std::string(parts[1]));
  o.HasGone = true;
  // The gone entries went straight into the outcome as text, so only the four result stores need
  // to be given back.
  for (LineStore* s : {&r.Same, &r.Diff, &r.Later, &r.Larger}) FreeLines(*s);
  return o;
}

TEST_F(CompareTest, PathEngineMatchesReferenceWalkOnGeneratedLists) {
  struct Shape {
    const char* Name;
    int Pairs, Pool;
    bool ScanLike;  // else lines of every odd kind, as the plain compare's pairs
    int MaxSize;    // blocks of a scan-like list, lines of another
  } shapes[] = {{"ScanLike", 3000, 6, true, 5}, {"ScanLikeFewNames", 1500, 2, true, 8},
                {"OddLines", 3000, 12, false, 40}, {"OddLinesFewNames", 800, 3, false, 120}};
  for (const Shape& shape : shapes) {
    // The seed follows from the pool and the size, so each shape draws its own sequence and
    // repeats it from run to run.
    Generator g(uint32_t(shape.Pool * 104729 + shape.MaxSize), shape.Pool);
    for (int p = 0; p < shape.Pairs; p++) {
      Lines older = shape.ScanLike ? ScanLikeList(g, 1 + g.Pick(shape.MaxSize)) : g.List(g.Pick(shape.MaxSize + 1));
      Lines newer = shape.ScanLike ? ChangedList(g, older) : g.Newer(older, g.Pick(shape.MaxSize + 1));
      // One pair in three gets a skip list; the lines of it are drawn in any case.
      bool withSkip = g.Pick(3) == 0;
      Lines skip = g.Skip(newer);
      const Lines* s = withSkip ? &skip : nullptr;
      SCOPED_TRACE(std::string(shape.Name) + " pair " + std::to_string(p));
      Outcome want = RunPathLines(ReferencePathCompare, newer, older, s, AskGone);
      Outcome got = RunPathLines(EnginePathCompare, newer, older, s, AskGone);
      ASSERT_TRUE(SameOutcome(got, want)) << testing::PrintToString(newer) << " against "
                                          << testing::PrintToString(older);
      Outcome plain = RunPathLines(EnginePathCompare, newer, older, s, NoGone);
      // The run without the gone list must equal the reference in all else, so the expected gone
      // lines are emptied for this check. The reference then runs once more to bring them back for
      // the comparison through files.
      want.Gone.clear();
      ASSERT_TRUE(SameOutcome(plain, want));
      want = RunPathLines(ReferencePathCompare, newer, older, s, AskGone);

      // Every fourth pair also as compare mode loads and compares them: in line stores.
      if (p % 4 != 0) continue;
      LineStore n = LinesThroughFile(Root, "new.txt", newer, EndsCrLf, g.Rng);
      LineStore o = LinesThroughFile(Root, "old.txt", older, EndsCrLf, g.Rng);
      ItemList* sk = withSkip ? LoadedThroughFile(Root, "skip.txt", skip, EndsCrLf, g.Rng) : nullptr;
      Outcome loaded = RunPathLineSets(n, o, sk);
      FreeLines(n);
      FreeLines(o);
      if (sk) FreeList(sk);
      ASSERT_TRUE(SameOutcome(loaded, want));
    }
  }
}

// A newer list of many blocks, each given back once the comparison has
// passed it: the results and the gone list are those of item lists.
TEST_F(CompareTest, NewerStoreReleasedAsPassedGivesTheSameResults) {
  Generator g(2026, 12);
  Lines older = g.List(6000);
  Lines newer = g.Newer(older, 30000);
  // The expected result comes from the engine on item lists and not from the plain walk, which
  // would step through 6000 older lines for each of up to 30000 newer ones.
  Outcome want = RunLines(EngineCompare, newer, older, nullptr, AskGone);
  LineStore n, o;
  for (const std::string& line : newer) AppendLine(n, line);
  for (const std::string& line : older) AppendLine(o, line);
  // Makes sure the newer store really spans several blocks; in a single block nothing could be
  // given back while the comparison runs.
  ASSERT_GT(n.Blocks.size(), size_t(4));
  Outcome got = RunLineSets(n, o, nullptr);
  FreeLines(n);
  FreeLines(o);
  EXPECT_TRUE(SameOutcome(got, want));
}

// The name table from empty through many doublings: every key keeps its
// id, and absent keys (sharing a long head with present ones, or differing
// in length only) are not found, whatever the tags of the slots say.
TEST(NameTableTest, KeysFoundAcrossGrowthAndAbsentOnesNot) {
  NameTable t;
  std::vector<std::string> keys;
  for (int i = 0; i < 20000; i++) {
    // 100003 is prime and i stays below it, so the numbers are all different and the id expected
    // for a key is simply its position. The largest product, about 158 million, fits an int.
    std::string k = "f" + std::to_string(i * 7919 % 100003) + ".dat";
    if (i % 5 == 0) k = std::string(20, 'h') + k;  // the same first bytes, longer than a slot holds
    keys.push_back(k);
  }
  // Ids are handed out from 0 in the order of first use. The loop below asks for each key again,
  // after the table has grown, and must get the old id and no new one.
  for (size_t i = 0; i < keys.size(); i++) ASSERT_EQ(InternName(t, keys[i]), uint32_t(i)) << keys[i];
  for (size_t i = 0; i < keys.size(); i++) {
    ASSERT_EQ(InternName(t, keys[i]), uint32_t(i)) << keys[i];
    ASSERT_EQ(FindName(t, keys[i]), uint32_t(i)) << keys[i];
    const NameSlot* slot = FindHashedSlot(t, keys[i], HashName(keys[i]));
    ASSERT_NE(slot, nullptr);
    // The slot holds the id plus one: the first key has id 0 and Id1 1.
    ASSERT_EQ(slot->Id1, uint32_t(i + 1));
  }
  for (const std::string& k : keys) {
    // None of the three can be a key: keys end in ".dat" and begin with f or h. They are one byte
    // longer, one byte shorter, and equal in length but with another first byte.
    for (const std::string& absent : {k + "x", k.substr(0, k.size() - 1), "g" + k.substr(1)})
      ASSERT_EQ(FindName(t, absent), NoName) << absent;
  }
  // A table that has never held a name must answer too, without a slot to look at.
  EXPECT_EQ(FindName(NameTable(), "a"), NoName);
}

TEST(LineFieldsTest, SplitMatchesGetWord) {
  // Long lines are read 16 bytes at a time: words end at those edges, at
  // the line's end and past 64 bytes too, up to a list line's 255.
  const std::string lines[] = {"", " ", "\t\t", "a", " a", "a ", "a\tb", "a  b\t\tc d e", "\t\ta b c d", "a b c ",
                               "readme      \t      120\t07-03-1998 14:05:30", "x\ty\t\t", "0123456789abcdef",
                               std::string(15, ' ') + "x", std::string(16, 'w') + " " + std::string(15, 'v') + "\t",
                               std::string(60, 'x') + " y z", std::string(63, 'a') + " b",
                               std::string(70, ' ') + "w1 w2\tw3 w4 w5", std::string(40, 'p') + "\t" + std::string(200, 'q'),
                               std::string(250, ' ') + "last", std::string(254, '\t') + "z",
                               std::string(251, 'n') + " end", "exactly.16bytes!", "name.ext\t\t\t\t\t\t\t\t1",
                               "c:\\a\\b.txt\t1\t2", "\\\\x\\" + std::string(20, 'y'), ".\\s\\q  \t1", "a\\b"};
  for (const std::string& line : lines) {
    SCOPED_TRACE(std::to_string(line.size()) + " bytes: " + line.substr(0, 20));
    // The line is split once and each of the four words is compared with what GetWord finds on its
    // own; a word the line does not have must be empty in both.
    LineWords w = SplitListLine(line);
    for (int16_t k = 1; k <= 4; k++) {
      // GetWord gets a copy of the number so that the loop's own counter cannot be changed by it.
      int16_t index = k;
      EXPECT_EQ(w.Word[k - 1], GetWord(line, index, WordDelims).View()) << "word " << k;
    }
    FirstWord first = FirstWordOf(line);
    EXPECT_EQ(first.Word, w.Word[0]);
    // LastBackslash follows rfind to the letter, so a word without a backslash must give npos and
    // not 0, which would mean a backslash at the start.
    EXPECT_EQ(first.LastBackslash, w.Word[0].rfind('\\'));
  }
}

TEST(LineFieldsTest, DriveLetterWordSplit) {
  struct Row {
    const char* Name;
    const char* Word;
    bool Split;
    const char* Dir;
    const char* File;
  } rows[] = {{"folder and name", "C:\\SUB\\A.TXT", true, "C:\\SUB\\", "A.TXT"},
              {"drive alone", "d:a", true, "d:", "a"},
              {"extension cut to four", "C:\\X\\NAME.LONGEXT", true, "C:\\X\\", "NAME.LON"},
              {"plain name", "A.TXT", false, "", ""},
              {"colon first", ":A", false, "", ""},
              {"colon third", "AB:C", false, "", ""},
              {"one letter", "C", false, "", ""}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    Str67 dir;
    Str12 name;
    // On a word without a drive letter the function returns false and both outputs stay empty.
    // Only the second character decides: ":A" and "AB:C" are plain names, while "d:a" splits into
    // "d:" and "a".
    EXPECT_EQ(SplitDriveLetterWord(r.Word, dir, name), r.Split);
    EXPECT_EQ(dir.View(), r.Dir);
    EXPECT_EQ(name.View(), r.File);
  }
}

TEST(LineFieldsTest, DateTimeOfWordsReadsAsDateTimeOfTexts) {
  struct Row {
    const char* Name;
    const char* Date;
    const char* Time;
  } rows[] = {{"as the scan writes", "22-12-2026", "20:22:52"},
              {"odd second", "01-01-1999", "23:59:59"},
              {"other separators", "31/12.2107", "00 00x00"},
              {"two-digit year in four", "15-06-0099", "12:00:00"},
              {"year before 1980", "15-06-1970", "12:00:00"},
              {"fields out of range", "99-99-9999", "99:99:99"},
              {"zeros", "00-00-0000", "00:00:00"},
              {"short year", "01-02-03", "04:05:06"},
              {"one-digit day", "1-02-2003", "04:05:06"},
              {"digit as separator", "0102-2003", "04:05:06"},
              {"no seconds", "01-02-2003", "04:05"},
              {"trailing text", "01-02-2003x", "04:05:06x"},
              {"five-digit year", "01-02-20031", "04:05:06"},
              {"a byte like a digit but for its top half", "0\xB1-02-2003", "04:05:06"},
              {"colon and semicolon in digits' places", "01-0:-2003", "0;:05:06"},
              {"byte 0x80 as a separator", "01\x80" "02-2003", "04\x80" "05:06"},
              {"empty", "", ""}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    // The expected value is taken from DateTimeOfTexts and not written down, so a row asks only
    // that the two readers agree, on malformed words as much as on good ones.
    EXPECT_EQ(DateTimeOfWords(r.Date, r.Time), DateTimeOfTexts(r.Date, r.Time));
  }
}

TEST(LineFieldsTest, SizeOfText) {
  // Fifteen digits still fit a double exactly. 9007199254740993 is 2 to the power 53 plus 1, which
  // a double cannot hold, so it becomes ...992. The other rows follow ReferenceSize: fractions are
  // cut towards zero and values out of range stop at the ends of int64_t.
  struct Row {
    const char* Text;
    int64_t Size;
  } rows[] = {{"0", 0},
              {"123", 123},
              {"000123", 123},
              {"999999999999999", 999999999999999},
              {"4294967296", 4294967296},
              {"9007199254740993", 9007199254740992},  // 16 digits: read as StrToNum reads it
              {"-5", -5},
              {"+5", 5},
              {"1e3", 1000},
              {"1.9", 1},
              {"-1.9", -1},
              {"12a", 0},
              {"", 0},
              {"1e30", INT64_MAX},
              {"-1e30", INT64_MIN}};
  for (const Row& r : rows) EXPECT_EQ(SizeOfText(r.Text), r.Size) << r.Text;
}

}  // namespace

TEST(ListLines, AFifthWordIsAHashOnlyAsSixtyFourLowerCaseHexDigits) {
  const std::string hex = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  // Four words, with date and time parted by a tab, so whatever a row adds behind a blank is the
  // fifth word.
  const std::string head = "abc.txt     \t        3\t01-01-2027\t23:47:44";
  struct Row {
    const char* Name;
    std::string Line;
    bool IsHash;
  };
  const Row rows[] = {
      {"tab and 64 digits", head + "\t" + hex, true},
      {"spaces before it", head + "   " + hex, true},
      {"no fifth word", head, false},
      {"upper case", head + "\t" + std::string(UpperStr(hex).View()), false},
      {"63 digits", head + "\t" + hex.substr(1), false},
      {"65 digits", head + "\t" + hex + "0", false},
      {"not hexadecimal", head + "\t" + "g" + hex.substr(1), false},
      {"a word after word 3 only", "abc.txt\t3\t01-01-2027", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    ListDigest d{};
    // The line is passed together with its own split, so the search for a fifth word can go on
    // from the four already found.
    EXPECT_EQ(HashWordOf(r.Line, SplitListLine(r.Line), d), r.IsHash);
    if (r.IsHash) {
      // The first two digits, "ba", make the first byte, the left digit being the high half.
      EXPECT_EQ(d.Bytes[0], 0xba);
    }
    // Each row but the last must count as a file line, whatever its fifth word looks like; for the
    // last one this check asks nothing. The name is compared as a std::string because two char
    // pointers would compare by address.
    EXPECT_TRUE(IsFileListLine(r.Line) || r.Name == std::string("a word after word 3 only"));
  }
}

TEST(OlderIndex, AHashPicksTheOlderEntryOfTheSameContent) {
  // Of each group size: a small group read whole, a larger one sorted.
  for (int entries : {3, 40}) {
    SCOPED_TRACE(entries);
    LineStore older;
    // Makes 64 lower-case hexadecimal digits that differ for each i below 100: i = 39 gives "d" at
    // the start, "39" at the end and zeros between.
    auto digestText = [](int i) {
      std::string h(64, '0');
      h[0] = char('a' + i % 6);
      h[63] = char('0' + i % 10);
      h[62] = char('0' + i / 10);
      return h;
    };
    // The entries agree in name, size, date and time, so the digest is the only thing that can
    // tell one from another.
    for (int i = 0; i < entries; i++) {
      AppendLine(older, "C:\\D" + std::to_string(i) + "\\");
      AppendLine(older, "a.txt\t5\t01-01-2020\t10:00:00\t" + digestText(i));
    }
    OlderIndex index;
    ASSERT_EQ(BuildOlderIndex(older, index), 0);
    PackedDateTime time = DateTimeOfWords("01-01-2020", "10:00:00");
    std::string lastLine = "a.txt\t5\t01-01-2020\t10:00:00\t" + digestText(entries - 1);
    ListDigest last{};
    ASSERT_TRUE(HashWordOf(lastLine, SplitListLine(lastLine), last));
    const NameSlot* slot = FindHashedSlot(index.Names, "a.txt", HashName("a.txt"));
    OlderMatch m = FindOlderInGroup(index, slot, time, 5, &last);
    ASSERT_EQ(m.Kind, IdenticalEntry);
    EXPECT_EQ(OlderDir(index, m.Entry->Dir), "C:\\D" + std::to_string(entries - 1) + "\\");
    // Byte 5 is zero in each digest made above, so this one belongs to no entry. Size and time
    // still agree, but the result is then a candidate, the first entry of the group, and not an
    // identical one.
    ListDigest other{};
    other.Bytes[5] = 1;
    m = FindOlderInGroup(index, slot, time, 5, &other);
    ASSERT_EQ(m.Kind, CandidateEntry);
    EXPECT_EQ(OlderDir(index, m.Entry->Dir), "C:\\D0\\");
    // Without a digest, size and time are enough for an entry to be identical, as for lists whose
    // lines have no fifth word.
    EXPECT_EQ(FindOlderInGroup(index, slot, time, 5).Kind, IdenticalEntry);
    FreeLines(older);
  }
}
