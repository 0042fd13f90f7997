#include "lists/paths.h"

#include "platform/cmdline.h"
#include "platform/dir_search.h"
#include "platform/dirs.h"
#include "platform/dos_codes.h"
#include "platform/files.h"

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

// True when MakePath need not create dir: an empty prefix changes nothing,
// a drive alone needs its root, and any other folder must exist.
bool DirExists(std::string_view dir) {
  if (dir.empty()) return true;
  Str79 pattern;
  pattern.Append(dir);
  if (pattern.Last() != '\\') pattern.Append('\\');
  pattern.Append("*.*");
  FindRecord r;
  int16_t status = FindFirstEntry(pattern, AttrDirectory | AttrHidden | AttrSystem, r);
  EndSearch(r);
  return status == DosOk || status == DosNoMoreFiles;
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

void MakePath(std::string_view path) {
  Str67 rest = WithoutTrailingBackslash(Str67(path));
  IoResult();
  // Each prefix names the path from the starting directories, and a probe
  // by directory search never leaves them: a current directory longer than
  // a directory text could not be entered again once left.
  Str67 prefix;
  for (;;) {
    std::string_view r = rest.View();
    size_t k = r.find('\\');
    bool last = k == std::string_view::npos;
    prefix.Append(r.substr(0, last ? r.size() : k));
    rest = last ? std::string_view() : r.substr(k + 1);

    if (!DirExists(prefix)) {
      DosMkDir(prefix);
      if (IoResult() != 0) break;
    }
    if (last) break;
    prefix.Append('\\');
  }
  IoResult();
}
