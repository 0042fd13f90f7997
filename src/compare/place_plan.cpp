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
  uint32_t FirstEntry;  // older: its first file entry among the list's (from 0)
  uint32_t Entries;     // older: its file entries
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

// Opens a block for a line with a word.
void OpenBlock(BlockReader& r) {
  r.Blocks.push_back(ListBlock{"", r.Entries, 0, false, -1, false});
  r.Open = true;
}

// Gives a block its root, its first directory line's word.
void SetRoot(ListBlock& b, std::string_view word) { b.Root = std::string(UpperStr(word).View()); }

// Returns the kind of a line whose word 1 (cut to 79) is word, the blocks moved on by it.
inline LineKind ReadBlockLine(BlockReader& r, std::string_view word) {
  if (word.empty()) {
    r.Open = false;
    return NoWordLine;
  }
  if (!r.Open) OpenBlock(r);
  ListBlock& b = r.Blocks.back();
  if (word.back() == '\\') {
    if (b.Root.empty()) SetRoot(b, word);
    return DirLine;
  }
  b.Entries++;
  r.Entries++;
  return FileLine;
}

// Word 1 of a line cut to 79, with its last backslash.
FirstWord WordOf(std::string_view line) {
  FirstWord w = FirstWordOf(line);
  if (w.Word.size() > MaxListName) {
    w.Word = w.Word.substr(0, MaxListName);
    w.LastBackslash = w.Word.rfind('\\');
  }
  return w;
}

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

// The older folders, each of one block, numbered from 0: the block's
// number and the folder's text in upper case are its key.
struct FolderTable {
  std::vector<uint32_t> Slots;  // folder + 1; 0 for a free slot
  std::vector<uint64_t> Keys;   // by folder: PackView of its key, kept in Arena
  std::vector<uint32_t> Hashes;  // by folder
  NameArena Arena;
};

// Makes the key of folder in block in key; returns it.
std::string_view FolderKey(char (&key)[256], uint32_t block, std::string_view folder) {
  std::memcpy(key, &block, 4);
  size_t n = std::min(folder.size(), sizeof key - 4);
  std::memcpy(key + 4, folder.data(), n);
  return std::string_view(key, 4 + n);
}

// Returns the slot of key in t, free or holding it.
uint32_t& FolderSlot(FolderTable& t, std::string_view key, uint32_t hash) {
  size_t mask = t.Slots.size() - 1;
  for (size_t s = hash & mask;; s = (s + 1) & mask) {
    uint32_t& v = t.Slots[s];
    if (v == 0 || (t.Hashes[v - 1] == hash && UnpackView(t.Keys[v - 1]) == key)) return v;
  }
}

uint32_t InternFolder(FolderTable& t, uint32_t block, std::string_view folder) {
  char key[256];
  std::string_view k = FolderKey(key, block, folder);
  uint32_t hash = HashName(k);
  if (2 * (t.Keys.size() + 1) > t.Slots.size()) {
    t.Slots.assign(t.Slots.empty() ? 1024 : 2 * t.Slots.size(), 0);
    for (uint32_t f = 0; f < t.Keys.size(); f++) FolderSlot(t, UnpackView(t.Keys[f]), t.Hashes[f]) = f + 1;
  }
  uint32_t& v = FolderSlot(t, k, hash);
  if (v == 0) {
    t.Keys.push_back(PackView(KeepName(t.Arena, k)));
    t.Hashes.push_back(hash);
    v = uint32_t(t.Keys.size());
  }
  return v - 1;
}

uint32_t FindFolder(FolderTable& t, uint32_t block, std::string_view folder) {
  if (t.Slots.empty()) return NoFolder;
  char key[256];
  std::string_view k = FolderKey(key, block, folder);
  uint32_t v = FolderSlot(t, k, HashName(k));
  return v ? v - 1 : NoFolder;
}

// The older folder (as FolderTable numbers it) that gives a newer folder of block b (upper case) its place: the
// same folder below the pair's base; NoFolder when the folder is not below the base or the older block lacks it.
uint32_t OlderFolderOf(FolderTable& t, const ListBlock& b, const std::vector<ListBlock>& older,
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

// A file word's folder (up to its last backslash) and name; folder is empty when the word holds no backslash.
void SplitPlace(const FirstWord& w, std::string_view& folder, std::string_view& name) {
  size_t slash = w.LastBackslash;
  folder = slash == std::string_view::npos ? std::string_view() : w.Word.substr(0, slash + 1);
  name = slash == std::string_view::npos ? w.Word : w.Word.substr(slash + 1);
}

// Where each older folder's file entries lie: in runs of entries one after
// another (a scanned folder's files are one run), chained in list order.
struct FolderRun {
  uint32_t First, Count;
  uint32_t Next;  // the folder's next run; NoRun after its last
};
constexpr uint32_t NoRun = 0xFFFFFFFFu;

struct FolderRuns {
  std::vector<FolderRun> Runs;
  std::vector<uint32_t> FirstRun, LastRun;  // by folder
};

// Adds older entry k, of folder f, to the runs.
void AddToRuns(FolderRuns& r, uint32_t f, uint32_t k) {
  if (f >= r.FirstRun.size()) {
    r.FirstRun.resize(f + 1, NoRun);
    r.LastRun.resize(f + 1, NoRun);
  }
  uint32_t last = r.LastRun[f];
  if (last != NoRun && r.Runs[last].First + r.Runs[last].Count == k) {
    r.Runs[last].Count++;
    return;
  }
  uint32_t run = uint32_t(r.Runs.size());
  r.Runs.push_back(FolderRun{k, 1, NoRun});
  if (last == NoRun)
    r.FirstRun[f] = run;
  else
    r.Runs[last].Next = run;
  r.LastRun[f] = run;
}

// The places of one older folder: for each name, its first entry there. The
// newer entries of a folder come together, so one such table at a time,
// made when the newer list comes to the folder, answers them from the caches.
struct FolderPlaces {
  struct Slot {
    uint64_t Name;  // PackView of the name; 0 for a free slot
    uint32_t Hash;
    uint32_t Entry;
  };
  std::vector<Slot> Slots;
  uint32_t Folder = NoFolder;
};

// Returns the slot of name in t, free or holding it.
FolderPlaces::Slot& PlaceSlot(FolderPlaces& t, std::string_view name, uint32_t hash) {
  size_t mask = t.Slots.size() - 1;
  for (size_t s = hash & mask;; s = (s + 1) & mask) {
    FolderPlaces::Slot& v = t.Slots[s];
    if (v.Name == 0 || (v.Hash == hash && UnpackView(v.Name) == name)) return v;
  }
}

// Makes t the places of older folder f; returns how many entries it read.
size_t MakeFolderPlaces(FolderPlaces& t, const FolderRuns& r, const PlacePlan& plan, uint32_t f) {
  t.Folder = f;
  size_t entries = 0;
  for (uint32_t run = r.FirstRun[f]; run != NoRun; run = r.Runs[run].Next) entries += r.Runs[run].Count;
  size_t size = 16;
  while (size < 2 * entries) size *= 2;
  t.Slots.assign(size, FolderPlaces::Slot{0, 0, 0});
  for (uint32_t run = r.FirstRun[f]; run != NoRun; run = r.Runs[run].Next)
    for (uint32_t k = r.Runs[run].First; k < r.Runs[run].First + r.Runs[run].Count; k++) {
      std::string_view own, name;
      SplitPlace(WordOf(UnpackView(plan.OlderLine[k])), own, name);
      // A file entry's name is never empty: its view's word is never 0.
      uint32_t hash = HashName(name);
      FolderPlaces::Slot& v = PlaceSlot(t, name, hash);
      if (v.Name == 0) v = FolderPlaces::Slot{PackView(name), hash, k};
    }
  return entries;
}

// Every older place in one table, for a newer list whose files of one
// folder lie apart (/L lines put in another order): there a table per
// folder would be made again at every turn.
struct AllPlaces {
  std::vector<FolderPlaces::Slot> Slots;  // Hash mixes the folder's number into the name's
  std::vector<uint32_t> FolderOf;         // by older entry
};

uint32_t MixFolder(uint32_t nameHash, uint32_t folder) { return nameHash ^ (folder * 0x9E3779B1u); }

// Returns the slot of folder f's name in t, free or holding it.
FolderPlaces::Slot& AllPlaceSlot(AllPlaces& t, uint32_t f, std::string_view name, uint32_t hash) {
  size_t mask = t.Slots.size() - 1;
  for (size_t s = hash & mask;; s = (s + 1) & mask) {
    FolderPlaces::Slot& v = t.Slots[s];
    if (v.Name == 0 || (v.Hash == hash && t.FolderOf[v.Entry] == f && UnpackView(v.Name) == name)) return v;
  }
}

void MakeAllPlaces(AllPlaces& t, const FolderRuns& r, const PlacePlan& plan) {
  t.FolderOf.assign(plan.OlderLine.size(), NoFolder);
  size_t size = 16;
  while (size < 2 * plan.OlderLine.size()) size *= 2;
  t.Slots.assign(size, FolderPlaces::Slot{0, 0, 0});
  // Folder by folder, each folder's runs in list order: the first entry of a place comes first.
  for (uint32_t f = 0; f < r.FirstRun.size(); f++)
    for (uint32_t run = r.FirstRun[f]; run != NoRun; run = r.Runs[run].Next)
      for (uint32_t k = r.Runs[run].First; k < r.Runs[run].First + r.Runs[run].Count; k++) {
        std::string_view own, name;
        SplitPlace(WordOf(UnpackView(plan.OlderLine[k])), own, name);
        t.FolderOf[k] = f;
        uint32_t hash = MixFolder(HashName(name), f);
        FolderPlaces::Slot& v = AllPlaceSlot(t, f, name, hash);
        if (v.Name == 0) v = FolderPlaces::Slot{PackView(name), hash, k};
      }
}

template <class NewerLines, class OlderLines>
int16_t MakePlan(NewerLines newer, OlderLines older, PlacePlan& plan) {
  size_t olderLines = older.Count > 0 ? size_t(older.Count) : 0;
  FolderTable folders;
  FolderRuns runs;
  plan.OlderLine.reserve(olderLines);
  uint32_t lastFolder = NoFolder;  // the folder of the entry before, whose run the next one may extend

  // The older list: its blocks, and each file entry's line, directory and place.
  BlockReader olderBlocks;
  std::string_view dir;
  bool newDir = true;  // dir changed since the last DirRun
  Str255 placeFolder;
  uint32_t folder = NoFolder;
  for (int32_t j = 1; j <= older.Count; j++) {
    std::string_view line;
    if (!older.Next(line)) return ListRingShort;
    FirstWord first = WordOf(line);
    std::string_view word = first.Word;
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
      dir = CutText(word, MaxListDir);
      newDir = true;
      continue;
    }
    // A drive-letter word's directory part is the word up to its last backslash or colon, cut to 67.
    if (word.size() >= 2 && word[1] == ':') {
      dir = CutText(word.substr(0, word.find_last_of("\\:") + 1), MaxListDir);
      newDir = true;
    }
    std::string_view own, name;
    SplitPlace(first, own, name);
    uint32_t f;
    if (!own.empty()) {
      f = InternFolder(folders, block, UpperStr(own));
    } else {
      if (folder == NoFolder) folder = InternFolder(folders, block, placeFolder);
      f = folder;
    }
    uint32_t k = uint32_t(plan.OlderLine.size());
    plan.OlderLine.push_back(PackView(line));
    if (newDir && (plan.DirRuns.empty() || UnpackView(plan.DirRuns.back().Dir) != dir))
      plan.DirRuns.push_back(PlaceDirRun{k, PackView(dir)});
    newDir = false;
    if (f == lastFolder)
      runs.Runs.back().Count++;  // the entry before began or extended the last run
    else
      AddToRuns(runs, f, k);
    lastFolder = f;
  }
  std::vector<RootOf> olderRoots = CountBlocks(olderBlocks.Blocks);

  // The newer list's blocks, then the pairs. Once a block has its root, only
  // a line without a word matters, and a line that begins with no blank has one.
  BlockReader newerBlocks;
  {
    NewerLines lines = newer;
    bool rooted = false;
    for (int32_t i = 1; i <= lines.Count; i++) {
      std::string_view line;
      if (!lines.Next(line)) return ListRingShort;
      if (rooted && !line.empty() && line[0] != ' ' && line[0] != '\t') continue;
      ReadBlockLine(newerBlocks, WordOf(line).Word);
      rooted = newerBlocks.Open && !newerBlocks.Blocks.back().Root.empty();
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
  plan.NewerPlace.reserve(newer.Count > 0 ? size_t(newer.Count) : 0);
  BlockReader reader;
  FolderPlaces here;
  AllPlaces all;
  // The folder tables may read each older entry a few times; past that, all places go in one table.
  size_t budget = 4 * plan.OlderLine.size();
  placeFolder = Str255();
  bool folderKnown = false;
  for (int32_t i = 1; i <= newer.Count; i++) {
    std::string_view line;
    if (!newer.Next(line)) return ListRingShort;
    FirstWord first = WordOf(line);
    std::string_view word = first.Word;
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
    plan.NewerPlace.push_back(b.Counted ? NoPlace : NotCounted);
    if (!b.Counted) continue;
    if (b.Pair < 0) continue;
    std::string_view own, name;
    SplitPlace(first, own, name);
    uint32_t f;
    if (!own.empty()) {
      f = OlderFolderOf(folders, b, olderBlocks.Blocks, UpperStr(own));
    } else {
      if (!folderKnown) folder = OlderFolderOf(folders, b, olderBlocks.Blocks, placeFolder);
      folderKnown = true;
      f = folder;
    }
    if (f == NoFolder) continue;
    if (here.Folder != f && all.Slots.empty()) {
      size_t read = MakeFolderPlaces(here, runs, plan, f);
      budget = read < budget ? budget - read : 0;
      if (budget == 0) MakeAllPlaces(all, runs, plan);
    }
    uint32_t hash = HashName(name);
    const FolderPlaces::Slot& v =
        all.Slots.empty() ? PlaceSlot(here, name, hash) : AllPlaceSlot(all, f, name, MixFolder(hash, f));
    if (v.Name == 0) continue;
    uint32_t k = v.Entry;
    plan.NewerPlace.back() = k + 1;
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

namespace {

// The older current directory of older entry k.
std::string_view DirOf(const PlacePlan& plan, uint32_t k) {
  auto after = std::upper_bound(plan.DirRuns.begin(), plan.DirRuns.end(), k,
                                [](uint32_t at, const PlaceDirRun& r) { return at < r.From; });
  return after == plan.DirRuns.begin() ? std::string_view() : UnpackView((after - 1)->Dir);
}

}  // namespace

void ReadOlderAtPlace(const PlacePlan& plan, uint32_t k, OlderAtPlace& at) {
  LineWords w = SplitListLine(UnpackView(plan.OlderLine[k]));
  std::string_view word = CutText(w.Word[0], MaxListName);
  Str67 d;
  at.Name = SplitDriveLetterWord(word, d, at.NamePart) ? at.NamePart.View() : word;
  at.Dir = DirOf(plan, k);
  at.Size = SizeOfText(w.Word[1]);
  at.Time = DateTimeOfWords(w.Word[2], w.Word[3]);
  at.Hashed = HashWordOf(UnpackView(plan.OlderLine[k]), w, at.Digest);
}

bool NextPlaceGoneEntry(PlaceGoneWalk& walk, std::string_view* parts, size_t& n) {
  const PlacePlan& p = *walk.Plan;
  while (walk.At < p.OlderState.size()) {
    size_t k = walk.At++;
    if ((p.OlderState[k] & (PairedBlock | PlaceHeld | TakenByMove)) != PairedBlock) continue;
    std::string_view word = WordOf(UnpackView(p.OlderLine[k])).Word;
    if (FindName(p.Skip, word) != NoName) continue;
    Str67 d;
    while (walk.Run + 1 < p.DirRuns.size() && p.DirRuns[walk.Run + 1].From <= k) walk.Run++;
    parts[0] = UnpackView(p.DirRuns[walk.Run].Dir);
    parts[1] = SplitDriveLetterWord(word, d, walk.NamePart) ? walk.NamePart.View() : word;
    n = 2;
    walk.Lines++;
    return true;
  }
  return false;
}
