#include "scan/walker.h"

#include <cstring>
#include <vector>

#include "platform/names/dos_names.h"
#include "errors/outcome.h"
#include "lists/paths.h"
#include "platform/runtime/dos_codes.h"
#include "platform/paths/drive_map.h"
#include "text/strings.h"

namespace {

// The directory passes see plain, hidden and directory entries (the
// subdirectory pass system folders too); the file pass sees every file,
// hidden and system ones included.
constexpr uint16_t kDirMask = AttrDirectory | AttrHidden;                             // 18
constexpr uint16_t kFileMask = AttrArchive | AttrSystem | AttrHidden | AttrReadOnly;  // 39

// A pattern or path must fit the 79 characters of a full path.
constexpr int kMaxPath = int(kMostPathChars);
constexpr std::string_view kAllNames = "*.*";

// Whether a folder is the walk's start, named as the user gave it, or one met on the way.
enum class StartFolder : bool { No, Yes };

// A folder the walk listed, known by its identity: where it was listed
// (its parent's record and its DOS name), in a few bytes.
struct SeenFolder {
  uint64_t Dev, Ino;
  uint32_t Parent;  // kNoFolder for the walk's start
  char Name[12];    // zero-padded
};
constexpr uint32_t kNoFolder = UINT32_MAX;

// Every folder a walk listed: a folder met again under another path is
// one moved during the scan, or one folder shown at two paths.
struct SeenFolders {
  std::vector<SeenFolder> Folders;
  std::vector<uint32_t> Slots;  // open addressing, at most half full: a record's index + 1, 0 free
};

size_t SlotOf(const SeenFolders& seen, uint64_t dev, uint64_t ino) {
  uint64_t h = (ino ^ (dev * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
  return size_t(h >> 32) & (seen.Slots.size() - 1);
}

// Returns the record of the folder dev/ino, or kNoFolder.
uint32_t FindSeen(const SeenFolders& seen, uint64_t dev, uint64_t ino) {
  if (seen.Slots.empty()) return kNoFolder;
  for (size_t i = SlotOf(seen, dev, ino);; i = (i + 1) & (seen.Slots.size() - 1)) {
    uint32_t at = seen.Slots[i];
    if (at == 0) return kNoFolder;
    const SeenFolder& f = seen.Folders[at - 1];
    if (f.Dev == dev && f.Ino == ino) return at - 1;
  }
}

void PutSlot(SeenFolders& seen, uint32_t index) {
  const SeenFolder& f = seen.Folders[index];
  size_t i = SlotOf(seen, f.Dev, f.Ino);
  while (seen.Slots[i] != 0) i = (i + 1) & (seen.Slots.size() - 1);
  seen.Slots[i] = index + 1;
}

// Records the folder dev/ino as listed under parent's record by name; returns its record.
uint32_t AddSeen(SeenFolders& seen, uint64_t dev, uint64_t ino, uint32_t parent, std::string_view name) {
  SeenFolder f{dev, ino, parent, {}};
  if (!name.empty()) std::memcpy(f.Name, name.data(), name.size() < sizeof f.Name ? name.size() : sizeof f.Name);
  seen.Folders.push_back(f);
  uint32_t index = uint32_t(seen.Folders.size() - 1);
  if (seen.Folders.size() * 2 > seen.Slots.size()) {
    seen.Slots.assign(seen.Slots.empty() ? 64 : seen.Slots.size() * 2, 0);
    for (uint32_t i = 0; i < seen.Folders.size(); i++) PutSlot(seen, i);
  } else {
    PutSlot(seen, index);
  }
  return index;
}

struct WalkState {
  Str12 Mask;
  ListFiles Files;
  OmitDirLines DirLines;
  EntryCallback Callback;
  std::string_view Start;  // the start path as given, for naming it
  Str79 StartPath;         // the start's path as walked, with its backslash
  SeenFolders* Seen;
};

// Returns the path under which the walk listed the folder of record index.
Str79 SeenPath(const WalkState& w, uint32_t index) {
  const SeenFolder& f = w.Seen->Folders[index];
  if (f.Parent == kNoFolder) return w.StartPath;
  Str79 path = SeenPath(w, f.Parent);
  const void* end = std::memchr(f.Name, 0, sizeof f.Name);
  path.Append(std::string_view(f.Name, end ? size_t(static_cast<const char*>(end) - f.Name) : sizeof f.Name));
  path.Append('\\');
  return path;
}

bool BeginsWithDot(const FindRecord& r) { return r.Name.Len > 0 && r.Name.Data[0] == '.'; }

void SkipToFile(int16_t& status, FindRecord& r) {
  while (status == 0 && (BeginsWithDot(r) || (r.Attr & (AttrDirectory | AttrVolume)) != 0))
    status = FindNextEntry(r);
}

void SkipToDirectory(int16_t& status, FindRecord& r) {
  while (status == 0 && (BeginsWithDot(r) || (r.Attr & AttrDirectory) == 0)) status = FindNextEntry(r);
}

Str79 Pattern(const Str79& path, std::string_view names) {
  Str79 p = path;
  p.Append(names);
  return p;
}

// How to reach a folder too deep for a DOS path, in the host's own syntax.
Str255 MapCloser() { return ": map a drive closer to it, as in " + Str255(DriveMapExample()); }

void ReportLeftOut(std::string_view path, std::string_view why, std::string_view detail) {
  Str255 line = "Left out " + Str255(path) + " (" + Str255(why) + ")";
  line.Append(detail);
  ReportFailure(line, OutcomeLeftOut);
}

// Why a folder that should be walked gave no listing: a start path may name
// an unmapped drive or nothing; a folder met on the way may have gone.
void ReportMissing(std::string_view path, StartFolder start, int16_t folderError) {
  if (folderError == DosTooManyOpenFiles) {
    ReportLeftOut(path, "the folder cannot be read", ": " + ErrorReason(folderError));
    return;
  }
  if (start == StartFolder::No) {
    ReportLeftOut(path, "gone during the scan", "");
    return;
  }
  if (path.size() >= 2 && path[1] == ':') {
    uint8_t letter = UpCaseChar(uint8_t(path[0]));
    if (letter >= 'A' && letter <= 'Z' && RemovableMediaQuery(uint8_t(letter - 'A' + 1)) == DosInvalidDrive) {
      Str255 why = "drive ";
      why.Append(char(letter));
      why.Append(": is not mapped to a folder that exists; see DISKLIST_DRIVES");
      ReportLeftOut(path, why, "");
      return;
    }
  }
  ReportLeftOut(path, "not found", ": " + ErrorReason(DosPathNotFound));
}

// The directory's own entry, handed over unless omitted; false when the
// directory gave no listing. A subdirectory's search returns "." first; a
// root has none, so the root's entry is made here from the directory itself.
// The search in r stays open for the caller to end after the folder's other
// passes: while it holds the folder's listing, they read that same listing,
// so a folder changed (or deleted and made again) meanwhile is listed as it
// was at one moment, its own line before its files.
// Returns true when path leads to the folder dev/ino now.
bool HoldsFolder(const Str79& path, uint64_t dev, uint64_t ino) {
  FindRecord r;
  int16_t status = FindFirstEntry(Pattern(path, kAllNames), kDirMask | AttrSystem, r);
  uint64_t d = 0, i = 0;
  bool holds = (status == DosOk || status == DosNoMoreFiles) && SearchedFolderIdentity(r, d, i) && d == dev && i == ino;
  EndSearch(r);
  return holds;
}

// Whether a folder is one its first path still holds, met at a second
// path (a bind mount's): the folders below it are taken as the same,
// without a look at each one's first path.
enum class SecondPath : bool { No, Yes };

// Whether the folder a walk has come to is one it listed under another
// path that no longer holds it (a folder moved during the scan): then it is
// named, not listed twice. One that path still holds (a bind mount shows a
// folder at two paths) is listed again, and so is one below such a folder
// (under). Sets index to the folder's record and self to whether it is such a folder.
bool MovedHere(const WalkState& w, const Str79& path, const FindRecord& r, uint32_t parent, std::string_view name,
               SecondPath under, uint32_t& index, SecondPath& self) {
  uint64_t dev = 0, ino = 0;
  index = kNoFolder;
  self = SecondPath::No;
  if (!SearchedFolderIdentity(r, dev, ino) || (dev == 0 && ino == 0)) return false;
  uint32_t first = FindSeen(*w.Seen, dev, ino);
  if (first == kNoFolder) {
    index = AddSeen(*w.Seen, dev, ino, parent, name);
    return false;
  }
  index = first;
  self = SecondPath::Yes;
  if (under == SecondPath::Yes) return false;
  Str79 listedAs = SeenPath(w, first);
  if (HoldsFolder(listedAs, dev, ino)) return false;
  ReportFailure("Left out " + Str255(path.View()) + ": the folder listed as " + Str255(listedAs.View()) +
                    ", moved during the scan",
                OutcomeLeftOut);
  return true;
}

bool HandOverOwnEntry(const WalkState& w, const Str79& path, StartFolder start, uint32_t parent,
                      std::string_view name, SecondPath under, FindRecord& r, uint32_t& index, SecondPath& self) {
  // System entries too, so that a root holding only those keeps its search open.
  int16_t status = FindFirstEntry(Pattern(path, kAllNames), kDirMask | AttrSystem, r);
  bool listed = status == DosOk || status == DosNoMoreFiles;
  index = kNoFolder;
  self = SecondPath::No;
  if (listed && MovedHere(w, path, r, parent, name, under, index, self)) return false;
  if (w.DirLines == OmitDirLines::No && status == 0 && r.Name == ".") {
    w.Callback(path, r);
  } else if (w.DirLines == OmitDirLines::No && listed) {
    FindRecord self{};
    self.Attr = AttrDirectory;
    self.Name = ".";
    w.Callback(path, self);
  }
  int16_t folderError = r.FolderError;
  if (!listed) {
    ReportMissing(start == StartFolder::Yes ? w.Start : path.View(), start, folderError);
  } else if (folderError != 0) {
    ReportLeftOut(path.View(), "the folder cannot be read", ": " + ErrorReason(folderError));
  }
  return listed;
}

// A folder on a file system that holds no files of a disk (proc, sysfs) is
// listed with its own line and not entered: its entries are none of a disk's.
void LeaveUnentered(const WalkState& w, const Str79& path, const FindRecord& entry, std::string_view fileSystem) {
  if (w.DirLines == OmitDirLines::No) {
    FindRecord self{};
    self.Attr = AttrDirectory;
    self.Time = entry.Time;  // the folder's own time, as its "." would give it
    self.Name = ".";
    w.Callback(path, self);
  }
  ReportFailure("Not entered " + Str255(path.View()) + ": a " + Str255(fileSystem) + " file system", OutcomeDone);
}

// Whether a search of a folder ended early because the folder went: then
// what it had not listed yet is named, once per folder.
bool ReportLoss(const Str79& path, const FindRecord& r, bool said) {
  if (said || (r.FolderError != DosPathNotFound && r.FolderError != DosTooManyOpenFiles)) return said;
  if (r.FolderError == DosPathNotFound)
    ReportLeftOut(path.View(), "gone during the scan", ": its entries not yet listed");
  else
    ReportLeftOut(path.View(), "the folder cannot be read", ": " + ErrorReason(r.FolderError) + ", its entries not yet listed");
  return true;
}

void WalkDirectory(const WalkState& w, const Str79& path, StartFolder start, uint32_t parent, std::string_view name,
                   SecondPath under) {
  FindRecord own;
  uint32_t index = kNoFolder;
  SecondPath self = SecondPath::No;
  if (!HandOverOwnEntry(w, path, start, parent, name, under, own, index, self)) {
    EndSearch(own);
    return;
  }
  if (start == StartFolder::Yes) StartTreeReadAhead(own, path.Len);

  FindRecord r;
  bool lossSaid = false;
  if (w.Files == ListFiles::Yes) {
    int16_t status = FindFirstEntry(Pattern(path, w.Mask), kFileMask, r);
    SkipToFile(status, r);
    while (status == 0) {
      w.Callback(path, r);
      status = FindNextEntry(r);
      SkipToFile(status, r);
    }
    lossSaid = ReportLoss(path, r, lossSaid);
    EndSearch(r);
  }

  // System folders too (Windows marks some so): left out, their trees would
  // be missing from the list without a word.
  int16_t status = FindFirstEntry(Pattern(path, kAllNames), kDirMask | AttrSystem, r);
  SkipToDirectory(status, r);
  while (status == 0) {
    // A folder whose path and "*.*" would not fit is left out with its
    // tree: a cut path would lose files or name a folder above it again.
    if (path.Len + r.Name.Len + 1 + int(kAllNames.size()) <= kMaxPath) {
      Str79 sub = path;
      sub.Append(r.Name.View());
      sub.Append('\\');
      if (const char* fileSystem = PseudoMountOfEntry(r))
        LeaveUnentered(w, sub, r, fileSystem);
      else
        WalkDirectory(w, sub, StartFolder::No, index, r.Name.View(), self);
    } else {
      Str255 deep = path + r.Name;
      deep.Append('\\');
      ReportLeftOut(deep.View(), "path over 79 characters", MapCloser());
    }
    status = FindNextEntry(r);
    SkipToDirectory(status, r);
  }
  ReportLoss(path, r, lossSaid);
  EndSearch(r);
  EndSearch(own);
}

}  // namespace

void WalkTree(std::string_view start, std::string_view mask, ListFiles listFiles, OmitDirLines omitDirLines,
              EntryCallback callback) {
  Str67 path = AddBackslash(Str79(start).View());
  // A start path that does not fit with its backslash is left out too:
  // cut, it would name another folder.
  if (!path.Empty() && (start.size() > size_t(path.Len) || path.Last() != '\\')) {
    ReportLeftOut(start, "path over 67 characters", MapCloser());
    return;
  }
  // What one scanned path lists: another path on the same command line lists its own folders.
  SeenFolders seen;
  Str79 walked(path.View());
  WalkState w{Str12(mask), listFiles, omitDirLines, callback, start, walked, &seen};
  WalkDirectory(w, walked, StartFolder::Yes, kNoFolder, std::string_view(), SecondPath::No);
  StopTreeReadAhead();
}
