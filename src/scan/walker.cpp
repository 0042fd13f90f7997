#include "scan/walker.h"

#include "errors/outcome.h"
#include "lists/paths.h"
#include "platform/dos_codes.h"
#include "platform/drive_map.h"
#include "text/strings.h"

namespace {

// The directory passes see plain, hidden and directory entries (the
// subdirectory pass system folders too); the file pass sees every file,
// hidden and system ones included.
constexpr uint16_t kDirMask = AttrDirectory | AttrHidden;                             // 18
constexpr uint16_t kFileMask = AttrArchive | AttrSystem | AttrHidden | AttrReadOnly;  // 39

// A pattern or path must fit the 79 characters of a full path.
constexpr int kMaxPath = 79;
constexpr std::string_view kAllNames = "*.*";

// Whether a folder is the walk's start, named as the user gave it, or one met on the way.
enum class StartFolder : bool { No, Yes };

struct WalkState {
  Str12 Mask;
  ListFiles Files;
  OmitDirLines DirLines;
  EntryCallback Callback;
  std::string_view Start;  // the start path as given, for naming it
};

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

// How to reach a folder too deep for a DOS path, as README's example shows.
constexpr std::string_view kMapCloser =
    ": map a drive closer to it, as in DISKLIST_DRIVES='C=/;D=/host/folder' disklist D: LIST.TXT";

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
bool HandOverOwnEntry(const WalkState& w, const Str79& path, StartFolder start, FindRecord& r) {
  // System entries too, so that a root holding only those keeps its search open.
  int16_t status = FindFirstEntry(Pattern(path, kAllNames), kDirMask | AttrSystem, r);
  bool listed = status == DosOk || status == DosNoMoreFiles;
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

void WalkDirectory(const WalkState& w, const Str79& path, StartFolder start) {
  FindRecord own;
  if (!HandOverOwnEntry(w, path, start, own)) {
    EndSearch(own);
    return;
  }
  if (start == StartFolder::Yes) StartTreeReadAhead(own, path.Len);

  FindRecord r;
  if (w.Files == ListFiles::Yes) {
    int16_t status = FindFirstEntry(Pattern(path, w.Mask), kFileMask, r);
    SkipToFile(status, r);
    while (status == 0) {
      w.Callback(path, r);
      status = FindNextEntry(r);
      SkipToFile(status, r);
    }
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
        WalkDirectory(w, sub, StartFolder::No);
    } else {
      Str255 deep = path + r.Name;
      deep.Append('\\');
      ReportLeftOut(deep.View(), "path over 79 characters", kMapCloser);
    }
    status = FindNextEntry(r);
    SkipToDirectory(status, r);
  }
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
    ReportLeftOut(start, "path over 67 characters", kMapCloser);
    return;
  }
  WalkState w{Str12(mask), listFiles, omitDirLines, callback, start};
  WalkDirectory(w, Str79(path), StartFolder::Yes);
  StopTreeReadAhead();
}
