#include "compare/place_plan.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "compare/line_fields.h"
#include "compare/older_index.h"
#include "lists/line_source.h"
#include "lists/paths.h"
#include "text/strings.h"

namespace {

constexpr uint32_t NoFolder = 0xFFFFFFFFu;
constexpr uint32_t NoEntry = 0xFFFFFFFFu;

// One block of a list.
struct ListBlock {
  std::string Root;     // upper case; "" for a block without a directory line
  uint32_t FirstEntry;  // its first file entry among the list's (from 0)
  uint32_t Entries;
  bool Counted;
  int32_t Pair;   // newer: the older block it pairs with, -1 for none
  bool OwnBases;  // newer: each list's places are measured from its own root
};

// The blocks of a list as its lines are read one by one.
struct BlockReader {
  std::vector<ListBlock> Blocks;
  bool Open = false;      // the last line had a word
  uint32_t Entries = 0;   // file entries so far
};

enum LineKind : uint8_t { NoWordLine, DirLine, FileLine };

// Returns the kind of a line whose word 1 (cut to 79) is word, the blocks moved on by it.
LineKind ReadBlockLine(BlockReader& r, std::string_view word) {
  if (word.empty()) {
    r.Open = false;
    return NoWordLine;
  }
  if (!r.Open) {
    r.Blocks.push_back(ListBlock{"", r.Entries, 0, false, -1, false});
    r.Open = true;
  }
  ListBlock& b = r.Blocks.back();
  if (word.back() == '\\') {
    if (b.Root.empty()) b.Root = std::string(UpperStr(word).View());
    return DirLine;
  }
  b.Entries++;
  r.Entries++;
  return FileLine;
}

std::string_view WordOf(std::string_view line) { return CutText(SplitListLine(line).Word[0], MaxListName); }

bool Begins(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// A counted block's root and the block.
using RootOf = std::pair<std::string_view, uint32_t>;

// Marks the last block of each root counted; returns the counted blocks by root.
std::vector<RootOf> CountBlocks(std::vector<ListBlock>& blocks) {
  std::vector<RootOf> roots;
  for (uint32_t i = 0; i < blocks.size(); i++) roots.push_back(RootOf{blocks[i].Root, i});
  std::stable_sort(roots.begin(), roots.end(), [](const RootOf& a, const RootOf& b) { return a.first < b.first; });
  std::vector<RootOf> counted;
  for (size_t i = 0; i < roots.size(); i++)
    if (i + 1 == roots.size() || roots[i + 1].first != roots[i].first) counted.push_back(roots[i]);
  for (const RootOf& r : counted) blocks[r.second].Counted = true;
  return counted;
}

// Returns the counted older block of root, or -1.
int32_t BlockOfRoot(const std::vector<RootOf>& roots, std::string_view root) {
  auto at = std::lower_bound(roots.begin(), roots.end(), root,
                             [](const RootOf& r, std::string_view s) { return r.first < s; });
  return at != roots.end() && at->first == root ? int32_t(at->second) : -1;
}

// Pairs each counted newer block with an older one: the one of its root, else
// the one older root that contains it or that it contains, else (one root in
// each list and no pair so far) the other list's root.
void PairBlocks(std::vector<ListBlock>& newer, const std::vector<RootOf>& newerRoots,
                const std::vector<RootOf>& olderRoots) {
  bool any = false;
  for (const RootOf& r : newerRoots) {
    ListBlock& b = newer[r.second];
    std::string_view root = r.first;
    b.Pair = BlockOfRoot(olderRoots, root);
    if (b.Pair >= 0 || root.empty()) {
      any = any || b.Pair >= 0;
      continue;
    }
    int found = 0;
    int32_t pair = -1;
    // The older roots it contains begin with it and so follow it in order.
    auto at = std::lower_bound(olderRoots.begin(), olderRoots.end(), root,
                               [](const RootOf& o, std::string_view s) { return o.first < s; });
    for (; at != olderRoots.end() && found < 2 && Begins(at->first, root); ++at, found++) pair = int32_t(at->second);
    // The older roots that contain it are its beginnings that end a folder.
    for (size_t len = 1; len < root.size() && found < 2; len++) {
      if (root[len - 1] != '\\') continue;
      int32_t o = BlockOfRoot(olderRoots, root.substr(0, len));
      if (o >= 0) {
        found++;
        pair = o;
      }
    }
    if (found == 1) {
      b.Pair = pair;
      any = true;
    }
  }
  if (!any && newerRoots.size() == 1 && olderRoots.size() == 1) {
    newer[newerRoots[0].second].Pair = int32_t(olderRoots[0].second);
    newer[newerRoots[0].second].OwnBases = true;
  }
}

// The older folders, each of one block: its number and its text in upper case as one key.
struct FolderTable {
  NameTable Names;
  NameArena Arena;
};

// Makes the key of folder in block in key; returns it.
std::string_view FolderKey(char (&key)[256], uint32_t block, std::string_view folder) {
  std::memcpy(key, &block, 4);
  size_t n = std::min(folder.size(), sizeof key - 4);
  std::memcpy(key + 4, folder.data(), n);
  return std::string_view(key, 4 + n);
}

uint32_t InternFolder(FolderTable& t, uint32_t block, std::string_view folder) {
  char key[256];
  std::string_view k = FolderKey(key, block, folder);
  uint32_t hash = HashName(k);
  uint32_t id = FindHashedName(t.Names, k, hash);
  return id != NoName ? id : InternHashedName(t.Names, KeepName(t.Arena, k), hash);
}

uint32_t FindFolder(const FolderTable& t, uint32_t block, std::string_view folder) {
  char key[256];
  std::string_view k = FolderKey(key, block, folder);
  uint32_t id = FindName(t.Names, k);
  return id != NoName ? id : NoFolder;
}

// The older folder (as FolderTable numbers it) that gives a newer folder of block b (upper case) its place: the
// same folder below the pair's base; NoFolder when the folder is not below the base or the older block lacks it.
uint32_t OlderFolderOf(const FolderTable& t, const ListBlock& b, const std::vector<ListBlock>& older,
                       std::string_view folder) {
  std::string_view newerRoot = b.Root, olderRoot = older[size_t(b.Pair)].Root;
  if (b.OwnBases) {
    if (!Begins(folder, newerRoot)) return NoFolder;
    Str255 same(olderRoot);
    same.Append(folder.substr(newerRoot.size()));
    return FindFolder(t, uint32_t(b.Pair), same);
  }
  std::string_view base = newerRoot.size() < olderRoot.size() ? newerRoot : olderRoot;
  return Begins(folder, base) ? FindFolder(t, uint32_t(b.Pair), folder) : NoFolder;
}

// A file word's folder (from its last backslash) and name; folder is empty when the word holds no backslash.
void SplitPlace(std::string_view word, std::string_view& folder, std::string_view& name) {
  size_t slash = word.rfind('\\');
  folder = slash == std::string_view::npos ? std::string_view() : word.substr(0, slash + 1);
  name = slash == std::string_view::npos ? word : word.substr(slash + 1);
}

// The older places: for a folder and a name, the first older entry there.
// Each slot holds the key's hash (high half) and the entry + 1 (low half).
struct PlaceTable {
  std::vector<uint64_t> Slots;
  std::vector<uint32_t> FolderOf;  // by older entry
};

uint32_t PlaceHash(uint32_t folder, std::string_view name) { return HashName(name) ^ (folder * 0x9E3779B1u); }

bool EntryHolds(const PlaceTable& t, const PlacePlan& plan, uint32_t k, uint32_t folder, std::string_view name) {
  if (t.FolderOf[k] != folder) return false;
  std::string_view f, n;
  SplitPlace(WordOf(UnpackView(plan.OlderLine[k])), f, n);
  return n == name;
}

// Returns the slot of the key, free or holding it.
size_t PlaceSlot(const PlaceTable& t, const PlacePlan& plan, uint32_t folder, std::string_view name, uint32_t hash) {
  size_t mask = t.Slots.size() - 1;
  for (size_t s = hash & mask;; s = (s + 1) & mask) {
    uint64_t v = t.Slots[s];
    if (v == 0) return s;
    if (uint32_t(v >> 32) == hash && EntryHolds(t, plan, uint32_t(v) - 1, folder, name)) return s;
  }
}

template <class NewerLines, class OlderLines>
int16_t MakePlan(NewerLines newer, OlderLines older, PlacePlan& plan) {
  size_t olderLines = older.Count > 0 ? size_t(older.Count) : 0;
  FolderTable folders;
  PlaceTable places;
  size_t slots = 16;
  while (slots < 2 * olderLines) slots *= 2;
  places.Slots.assign(slots, 0);
  plan.DirText.assign(1, 0);
  plan.OlderLine.reserve(olderLines);
  plan.OlderDir.reserve(olderLines);
  places.FolderOf.reserve(olderLines);

  // The older list: its blocks, and each file entry's line, directory and place.
  BlockReader olderBlocks;
  uint32_t dir = 0;
  Str255 placeFolder;
  uint32_t folder = NoFolder;
  for (int32_t j = 1; j <= older.Count; j++) {
    std::string_view line;
    if (!older.Next(line)) return ListRingShort;
    std::string_view word = WordOf(line);
    size_t blocks = olderBlocks.Blocks.size();
    LineKind kind = ReadBlockLine(olderBlocks, word);
    if (olderBlocks.Blocks.size() != blocks) {
      placeFolder = Str255();
      folder = NoFolder;
    }
    if (kind == NoWordLine) continue;
    uint32_t block = uint32_t(olderBlocks.Blocks.size() - 1);
    if (kind == DirLine) {
      placeFolder = UpperStr(word);
      folder = NoFolder;
      dir = KeepDir(plan.DirText, dir, CutText(word, MaxListDir));
      continue;
    }
    Str67 d;
    Str12 part;
    if (SplitDriveLetterWord(word, d, part)) dir = KeepDir(plan.DirText, dir, d.View());
    std::string_view own, name;
    SplitPlace(word, own, name);
    uint32_t f;
    if (!own.empty()) {
      f = InternFolder(folders, block, UpperStr(own));
    } else {
      if (folder == NoFolder) folder = InternFolder(folders, block, placeFolder);
      f = folder;
    }
    uint32_t k = uint32_t(plan.OlderLine.size());
    plan.OlderLine.push_back(PackView(line));
    plan.OlderDir.push_back(dir);
    places.FolderOf.push_back(f);
    uint32_t hash = PlaceHash(f, name);
    size_t s = PlaceSlot(places, plan, f, name, hash);
    if (places.Slots[s] == 0) places.Slots[s] = uint64_t(hash) << 32 | (k + 1);
  }
  std::vector<RootOf> olderRoots = CountBlocks(olderBlocks.Blocks);

  // The newer list's blocks, then the pairs.
  BlockReader newerBlocks;
  {
    NewerLines lines = newer;
    for (int32_t i = 1; i <= lines.Count; i++) {
      std::string_view line;
      if (!lines.Next(line)) return ListRingShort;
      ReadBlockLine(newerBlocks, WordOf(line));
    }
  }
  std::vector<RootOf> newerRoots = CountBlocks(newerBlocks.Blocks);
  PairBlocks(newerBlocks.Blocks, newerRoots, olderRoots);

  plan.OlderState.assign(plan.OlderLine.size(), 0);
  std::vector<uint8_t> paired(olderBlocks.Blocks.size(), 0);
  for (const ListBlock& b : newerBlocks.Blocks)
    if (b.Counted && b.Pair >= 0) paired[size_t(b.Pair)] = 1;
  for (size_t i = 0; i < olderBlocks.Blocks.size(); i++) {
    const ListBlock& b = olderBlocks.Blocks[i];
    uint8_t state = uint8_t((b.Counted ? CountedBlock : 0) | (paired[i] ? PairedBlock : 0));
    std::fill(plan.OlderState.begin() + b.FirstEntry, plan.OlderState.begin() + b.FirstEntry + b.Entries, state);
  }

  // Each newer file entry of a paired block: the older entry at its place.
  plan.NewerPlace.assign(newerBlocks.Entries, NoPlace);
  BlockReader reader;
  placeFolder = Str255();
  bool folderKnown = false;
  for (int32_t i = 1; i <= newer.Count; i++) {
    std::string_view line;
    if (!newer.Next(line)) return ListRingShort;
    std::string_view word = WordOf(line);
    size_t blocks = reader.Blocks.size();
    LineKind kind = ReadBlockLine(reader, word);
    if (reader.Blocks.size() != blocks) {
      placeFolder = Str255();
      folderKnown = false;
    }
    if (kind == NoWordLine) continue;
    if (kind == DirLine) {
      placeFolder = UpperStr(word);
      folderKnown = false;
      continue;
    }
    const ListBlock& b = newerBlocks.Blocks[reader.Blocks.size() - 1];
    uint32_t e = reader.Entries - 1;
    if (!b.Counted) {
      plan.NewerPlace[e] = NotCounted;
      continue;
    }
    if (b.Pair < 0) continue;
    std::string_view own, name;
    SplitPlace(word, own, name);
    uint32_t f;
    if (!own.empty()) {
      f = OlderFolderOf(folders, b, olderBlocks.Blocks, UpperStr(own));
    } else {
      if (!folderKnown) folder = OlderFolderOf(folders, b, olderBlocks.Blocks, placeFolder);
      folderKnown = true;
      f = folder;
    }
    if (f == NoFolder) continue;
    uint64_t v = places.Slots[PlaceSlot(places, plan, f, name, PlaceHash(f, name))];
    if (v == 0) continue;
    uint32_t k = uint32_t(v) - 1;
    plan.NewerPlace[e] = k + 1;
    plan.OlderState[k] |= PlaceHeld;
  }
  return 0;
}

}  // namespace

int16_t MakePlacePlan(ItemList* newer, ItemList* older, PlacePlan& plan) {
  return MakePlan(LinesOf(newer), LinesOf(older), plan);
}

int16_t MakePlacePlan(const LineStore& newer, const LineStore& older, PlacePlan& plan) {
  return MakePlan(LinesOf(newer), LinesOf(older), plan);
}

void ReadOlderAtPlace(const PlacePlan& plan, uint32_t k, OlderAtPlace& at) {
  LineWords w = SplitListLine(UnpackView(plan.OlderLine[k]));
  std::string_view word = CutText(w.Word[0], MaxListName);
  Str67 d;
  at.Name = SplitDriveLetterWord(word, d, at.NamePart) ? at.NamePart.View() : word;
  at.Dir = DirAt(plan.DirText, plan.OlderDir[k]);
  at.Size = SizeOfText(w.Word[1]);
  at.Time = DateTimeOfWords(w.Word[2], w.Word[3]);
}

bool NextPlaceGoneEntry(PlaceGoneWalk& walk, std::string_view* parts, size_t& n) {
  const PlacePlan& p = *walk.Plan;
  while (walk.At < p.OlderState.size()) {
    size_t k = walk.At++;
    if ((p.OlderState[k] & (PairedBlock | PlaceHeld | TakenByMove)) != PairedBlock) continue;
    std::string_view word = WordOf(UnpackView(p.OlderLine[k]));
    if (FindName(p.Skip, word) != NoName) continue;
    Str67 d;
    parts[0] = DirAt(p.DirText, p.OlderDir[k]);
    parts[1] = SplitDriveLetterWord(word, d, walk.NamePart) ? walk.NamePart.View() : word;
    n = 2;
    walk.Lines++;
    return true;
  }
  return false;
}
