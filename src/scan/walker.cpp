#include "scan/walker.h"

#include "lists/paths.h"

namespace {

// The directory passes see plain, hidden and directory entries; the file
// pass sees every file, hidden and system ones included.
constexpr uint16_t kDirMask = AttrDirectory | AttrHidden;                             // 18
constexpr uint16_t kFileMask = AttrArchive | AttrSystem | AttrHidden | AttrReadOnly;  // 39

// A pattern or path must fit the 79 characters of a full path.
constexpr int kMaxPath = 79;
constexpr std::string_view kAllNames = "*.*";

struct WalkState {
  Str12 Mask;
  bool ListFiles;
  bool OmitDirLines;
  EntryCallback Callback;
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

// The directory's own entry. A subdirectory's search returns "." first; a
// root has none, so the root's entry is made here from the directory itself.
void HandOverOwnEntry(const WalkState& w, const Str79& path) {
  FindRecord r;
  int16_t status = FindFirstEntry(Pattern(path, kAllNames), kDirMask, r);
  if (status == 0 && r.Name == ".") {
    w.Callback(path, r);
  } else if (status == 0 || status == 18) {
    FindRecord self{};
    self.Attr = AttrDirectory;
    self.Name = ".";
    w.Callback(path, self);
  }
  EndSearch(r);
}

void WalkDirectory(const WalkState& w, const Str79& path) {
  if (!w.OmitDirLines) HandOverOwnEntry(w, path);

  FindRecord r;
  if (w.ListFiles) {
    int16_t status = FindFirstEntry(Pattern(path, w.Mask), kFileMask, r);
    SkipToFile(status, r);
    while (status == 0) {
      w.Callback(path, r);
      status = FindNextEntry(r);
      SkipToFile(status, r);
    }
    EndSearch(r);
  }

  int16_t status = FindFirstEntry(Pattern(path, kAllNames), kDirMask, r);
  SkipToDirectory(status, r);
  while (status == 0) {
    // A folder whose path and "*.*" would not fit is left out with its
    // tree: a cut path would lose files or name a folder above it again.
    if (path.Len + r.Name.Len + 1 + int(kAllNames.size()) <= kMaxPath) {
      Str79 sub = path;
      sub.Append(r.Name.View());
      sub.Append('\\');
      WalkDirectory(w, sub);
    }
    status = FindNextEntry(r);
    SkipToDirectory(status, r);
  }
  EndSearch(r);
}

}  // namespace

void WalkTree(std::string_view start, std::string_view mask, bool listFiles, bool omitDirLines,
              EntryCallback callback) {
  Str67 path = AddBackslash(Str79(start).View());
  // A start path that does not fit with its backslash is left out too:
  // cut, it would name another folder.
  if (!path.Empty() && (start.size() > size_t(path.Len) || path.Last() != '\\')) return;
  WalkState w{Str12(mask), listFiles, omitDirLines, callback};
  WalkDirectory(w, Str79(path));
}
