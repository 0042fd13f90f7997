#include "lists/paths.h"

#include <string>

#include "platform/start/cmdline.h"
#include "platform/search/dir_search.h"
#include "platform/io/dirs.h"
#include "platform/runtime/dos_codes.h"
#include "platform/paths/dos_path.h"
#include "platform/io/files.h"

namespace {

struct PathParts {
  Str67 Dir;
  Str8 Name;
  Str4 Ext;
};

// Splits a path (cut to 79) into directory, name and extension the DOS way.
PathParts SplitPath(std::string_view path) {
  Str79 p(path);
  std::string_view s = p.View();
  size_t sep = s.find_last_of("\\:");
  size_t nameStart = sep == std::string_view::npos ? 0 : sep + 1;
  PathParts parts;
  parts.Dir = s.substr(0, nameStart);
  std::string_view rest = s.substr(nameStart);
  size_t dot = rest.find('.');
  parts.Name = rest.substr(0, dot);
  if (dot != std::string_view::npos) parts.Ext = rest.substr(dot);
  return parts;
}

// Drops a trailing backslash unless the path is a root such as C:\.
Str67 WithoutTrailingBackslash(std::string_view path) {
  Str67 p(path);
  if (p.Length() > 3 && p.Last() == '\\') p.Len--;
  return p;
}

// Returns 0 when MakePath need not create dir: an empty prefix changes
// nothing, a drive alone needs its root, and any other folder must exist;
// 4 when no handle is left to look; 3 when it must be made.
int16_t FolderState(std::string_view dir) {
  if (dir.empty()) return DosOk;
  std::string pattern(dir);
  if (pattern.back() != '\\') pattern += '\\';
  pattern += "*.*";
  FindRecord r;
  int16_t status = FindFirstEntry(pattern, AttrDirectory | AttrHidden | AttrSystem, r);
  EndSearch(r);
  if (status == DosOk || status == DosNoMoreFiles) return DosOk;
  return r.FolderError == DosTooManyOpenFiles ? int16_t(DosTooManyOpenFiles) : int16_t(DosPathNotFound);
}

// True when an entry of any kind stands at path.
bool EntryExists(std::string_view path) {
  FindRecord r;
  int16_t status = FindFirstEntry(path, AttrDirectory | AttrHidden | AttrSystem, r);
  EndSearch(r);
  return status == DosOk;
}

}  // namespace

Str67 DirPart(std::string_view path) { return SplitPath(path).Dir; }

Str8 NamePart(std::string_view path) { return SplitPath(path).Name; }

Str12 NameExtPart(std::string_view path) {
  PathParts parts = SplitPath(path);
  return Str12(parts.Name + parts.Ext);
}

Str79 ChangeExt(std::string_view path, std::string_view ext) {
  PathParts parts = SplitPath(path);
  Str4 e(ext);
  if (e.Empty() || e.At(1) != '.') e = "." + e;
  return Str79(parts.Dir + parts.Name + e);
}

Str67 AddBackslash(std::string_view path) {
  Str67 p(path);
  if (!p.Empty() && p.Last() != '\\') p.Append('\\');
  return p;
}

Str79 ProgramPath() {
  // A path that does not fit, or whose folder part would be cut, would put
  // the skip file and the error log in another folder under a made-up name:
  // such a program has no path, like one outside every drive.
  Str255 full = ParamStr(0);
  size_t sep = full.View().find_last_of("\\:");
  size_t dirLength = sep == std::string_view::npos ? 0 : sep + 1;
  if (full.Length() > 79 || dirLength > 67) return Str79();
  return Str79(full);
}

Str67 CurrentDir() { return AddBackslash(GetCurDir()); }

void ChangeDir(std::string_view path) {
  Str67 p = WithoutTrailingBackslash(path);
  if (p.Empty()) return;
  DosChDir(p);
}

int16_t MakePath(std::string_view path) {
  // Nothing is made along a path whose names cannot all be made.
  NameFault fault = NameFault::None;
  if (CheckOutputPath(path, fault) == DosNameRefused) return DosNameRefused;
  // Uncut: a folder name cut to fit would make another folder.
  std::string rest(path);
  if (rest.size() > 3 && rest.back() == '\\') rest.pop_back();
  IoResult();
  // Each prefix names the path from the starting directories, and a probe
  // by directory search never leaves them: a current directory longer than
  // a directory text could not be entered again once left.
  std::string prefix;
  int16_t code = DosOk;
  for (;;) {
    size_t k = rest.find('\\');
    bool last = k == std::string::npos;
    prefix.append(rest, 0, last ? rest.size() : k);
    rest.erase(0, last ? rest.size() : k + 1);

    code = FolderState(prefix);
    if (code == DosTooManyOpenFiles) break;
    if (code == DosPathNotFound) {
      DosMkDir(prefix);
      code = IoResult();
      // A file where the folder goes (mkdir reads it as access denied) is a
      // path not found, as the open after it says.
      if (code == DosAccessDenied && EntryExists(prefix)) code = DosPathNotFound;
      if (code != 0) break;
    }
    if (last) break;
    prefix += '\\';
  }
  IoResult();
  return code;
}

int16_t MakePathOf(std::string_view name) {
  NameFault fault = NameFault::None;
  if (CheckOutputPath(name, fault) == DosNameRefused) return DosNameRefused;
  size_t sep = name.find_last_of("\\:");
  return MakePath(sep == std::string_view::npos ? std::string_view() : name.substr(0, sep + 1));
}
