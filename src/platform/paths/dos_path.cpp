#include "platform/paths/dos_path.h"

#include <unordered_map>

#include "platform/listing/dir_listing.h"
#include "platform/runtime/dos_codes.h"
#include "platform/names/dos_names.h"
#include "platform/paths/drive_map.h"
#include "platform/host.h"
#include "platform/runtime/host_errors.h"
#include "platform/paths/path_resolve.h"
#include "text/code_page.h"
#include "text/strings.h"

namespace {

// DOS directory ("C:\A\B") -> host path. The walker asks for a child of the
// directory it asked for last, so one lookup in the parent's listing
// replaces a walk from the root. It lives while searches run: a lookup with
// none running starts afresh, as names may have moved to other host entries
// since (a new "DOCS" beside "Docs" takes its name).
std::unordered_map<std::string, std::string> g_resolved;
constexpr size_t kResolvedKept = 512;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

void Remember(std::string key, const std::string& host) {
  if (g_resolved.size() >= kResolvedKept) g_resolved.clear();
  g_resolved[std::move(key)] = host;
}

// Resolves parts [start, count) from l, the listing of host (a reference
// that passes to the result), each folder opened from the one before it.
// Returns the last folder's listing taken, or nullptr with status 3 or 4.
Listing* WalkParts(Listing* l, std::string& host, const DosLocation& loc, size_t start, size_t count,
                   const std::string& key, const std::vector<size_t>& keyLens, int16_t& status) {
  for (size_t j = start; j < count; j++) {
    ListedEntry* e = FindLocationEntry(*l, loc, j);
    if (!e || !EntryIsDirectory(*l, *e)) {
      ReleaseListing(l);
      status = DosPathNotFound;
      return nullptr;
    }
    std::string next = JoinHost(host, HostNameOf(*l, *e));
    Listing* child = AcquireChildListing(*l, *e, next, status);
    ReleaseListing(l);
    if (!child) {
      if (status != DosTooManyOpenFiles) status = DosPathNotFound;
      return nullptr;
    }
    l = child;
    host = next;
    Remember(key.substr(0, keyLens[j + 1]), host);
  }
  return l;
}

Listing* ResolveOnce(const DosLocation& loc, size_t count, std::string& host, bool useMemory, bool& usedMemory,
                     int16_t& status) {
  MappedDriveState* d = MappedDrive(loc.Drive);
  if (!d) {
    status = DosInvalidDrive;
    return nullptr;
  }
  std::string key(1, char('A' + loc.Drive - 1));
  key += ':';
  std::vector<size_t> keyLens{key.size()};
  // Keyed by the components as typed: a long name and the 8.3 name it
  // would be cut to may name different entries.
  for (size_t i = 0; i < count; i++) {
    key += '\\';
    key += loc.Typed[i];
    keyLens.push_back(key.size());
  }
  host = d->Host;
  size_t start = 0;
  usedMemory = false;
  if (useMemory) {
    // Only a folder a search holds is taken from memory: its listing is the
    // one reading of it, and nothing is opened by a path that a link put
    // in place since could lead elsewhere.
    for (size_t i = count; i >= 1; i--) {
      auto it = g_resolved.find(key.substr(0, keyLens[i]));
      if (it != g_resolved.end() && ListingHeld(it->second)) {
        host = it->second;
        start = i;
        usedMemory = true;
        break;
      }
    }
  }
  Listing* l = AcquireListing(host, status);
  if (!l) {
    if (status != DosTooManyOpenFiles) status = DosPathNotFound;
    return nullptr;
  }
  return WalkParts(l, host, loc, start, count, key, keyLens, status);
}

}  // namespace

int16_t ParseDosLocation(std::string_view dos, DosLocation& loc) {
  loc.Drive = CurrentDrive();
  if (dos.size() >= 2 && dos[1] == ':') {
    uint8_t c = UpCaseChar(uint8_t(dos[0]));
    if (c < 'A' || c > 'Z') return DosInvalidDrive;
    loc.Drive = c - 'A' + 1;
    dos.remove_prefix(2);
  }
  if (!MappedDrive(loc.Drive)) return DosInvalidDrive;
  loc.Typed.clear();
  loc.AsTyped.clear();
  if (dos.empty() || !IsSeparator(dos[0])) loc.Typed = loc.AsTyped = DriveCurrentDir(loc.Drive);
  size_t i = 0;
  while (i < dos.size()) {
    while (i < dos.size() && IsSeparator(dos[i])) i++;
    size_t j = i;
    while (j < dos.size() && !IsSeparator(dos[j])) j++;
    std::string_view comp = dos.substr(i, j - i);
    i = j;
    if (comp.empty() || comp == ".") continue;
    if (comp == "..") {
      if (!loc.Typed.empty()) {  // the root's parent is the root
        loc.Typed.pop_back();
        loc.AsTyped.pop_back();
      }
      continue;
    }
    loc.Typed.push_back(UpperStr(comp).Str());
    loc.AsTyped.emplace_back(comp);
  }
  return 0;
}

int16_t DirectoryCode(int16_t status) {
  return status == DosInvalidDrive || status == DosTooManyOpenFiles ? status : int16_t(DosPathNotFound);
}

int16_t ResolveDirectory(const DosLocation& loc, size_t count, std::string& host) {
  int16_t status = 0;
  Listing* l = AcquireDosDirectory(loc, count, host, status);
  ReleaseListing(l);
  return l ? 0 : status;
}

Listing* AcquireDosDirectory(const DosLocation& loc, size_t count, std::string& host, int16_t& status) {
  if (!AnyListingHeld()) g_resolved.clear();
  bool usedMemory = false;
  status = 0;
  Listing* l = ResolveOnce(loc, count, host, true, usedMemory, status);
  if (l || status == DosInvalidDrive || status == DosTooManyOpenFiles || !usedMemory) return l;
  // A remembered directory went away or changed: walk from the root.
  g_resolved.clear();
  return ResolveOnce(loc, count, host, false, usedMemory, status);
}

namespace {

bool IsAscii(std::string_view s) {
  for (char c : s)
    if (uint8_t(c) >= 0x80) return false;
  return true;
}

// Returns the DOS name typed (upper-cased) is when it is one: itself, or
// itself without a trailing dot ("LIST." is LIST, as DOS takes it); ""
// for any other name.
std::string_view DosFormOf(std::string_view typed) {
  if (IsValidShortName(typed)) return typed;
  if (typed.size() > 1 && typed.back() == '.') {
    std::string_view base = typed.substr(0, typed.size() - 1);
    if (base.find('.') == std::string_view::npos && IsValidShortName(base)) return base;
  }
  return std::string_view();
}

bool HasWildcard(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

// Returns the entry whose host name, in code page 866, equals typed after
// UpperStr of both; the first in host byte order when several do.
ListedEntry* FindHostNamed(Listing& l, std::string_view typed) {
  ListedEntry* best = nullptr;
  std::string cp;
  for (ListedEntry& e : l.Entries) {
    std::string_view host = HostNameOf(l, e);
    if (host.size() < typed.size()) continue;  // a code page 866 character takes at least one UTF-8 byte
    cp.clear();
    int flags = AppendCp866OfUtf8(cp, host, '?');
    // A name that is no UTF-8 is taken as code page 866 bytes, as the
    // command line takes such a word (a shell glob hands it over so); one
    // with a character code page 866 lacks is reached by its alias only.
    if (flags & Cp866Invalid)
      cp.assign(host);
    else if (flags != 0)
      continue;
    if (cp.size() != typed.size()) continue;
    bool equal = true;
    for (size_t i = 0; equal && i < cp.size(); i++)
      equal = UpCaseChar(uint8_t(cp[i])) == UpCaseChar(uint8_t(typed[i]));
    if (equal && (!best || host < HostNameOf(l, *best))) best = &e;
  }
  return best;
}

}  // namespace

ListedEntry* FindLocationEntry(Listing& l, const DosLocation& loc, size_t j) {
  const std::string& typed = loc.Typed[j];
  std::string_view dos = DosFormOf(typed);
  if (!dos.empty()) {
    if (ListedEntry* e = FindDosEntry(l, dos)) return e;
    // An ASCII 8.3 name that no DOS name equals is no host name either:
    // such a host name keeps it, or another that equals it after UpperStr
    // does. This spares a look at every host name for each new file made.
    if (dos.size() == typed.size() && IsAscii(dos)) return nullptr;
  }
  return FindHostNamed(l, typed);
}

NameFault PathNameFault(std::string_view dos) {
  if (HasWildcard(dos)) return NameFault::Wildcard;
  // The path as written, its drive put in front when it has none: the
  // current directory is not counted, as a deep one still takes short names.
  bool drive = dos.size() >= 2 && dos[1] == ':';
  return dos.size() + (drive ? 0 : 2) > kMostPathChars ? NameFault::TooLong : NameFault::None;
}

NameFault NewNameFault(const DosLocation& loc, size_t j) {
  if (HasWildcard(loc.AsTyped[j])) return NameFault::Wildcard;
  return HostMayHoldName(NewHostName(loc, j)) ? NameFault::None : NameFault::HostRefuses;
}

std::string NewHostName(const DosLocation& loc, size_t j) {
  std::string out;
  std::string_view dos = DosFormOf(loc.Typed[j]);
  // A valid 8.3 name is found under its DOS name again; any other is found
  // by its host name, so it is made whole, never cut.
  AppendUtf8OfCp866(out, dos.empty() ? std::string_view(loc.AsTyped[j]) : LowerStr(dos).View());
  return out;
}

std::vector<std::string> DosNamesBelow(const std::string& root, const std::string& host) {
  std::vector<std::string> names;
  if (HoldLength(root, host) < 0) return names;
  std::string dir = root;
  size_t i = root == "/" ? 1 : root.size();
  while (i < host.size()) {
    while (i < host.size() && host[i] == '/') i++;
    size_t j = host.find('/', i);
    if (j == std::string::npos) j = host.size();
    std::string_view comp(host.data() + i, j - i);
    i = j;
    if (comp.empty()) continue;
    std::string name;
    int16_t status = 0;
    if (Listing* l = AcquireListing(dir, status)) {
      for (const ListedEntry& e : l->Entries)
        if (HostNameOf(*l, e) == comp) {
          name.assign(DosNameOf(e));
          break;
        }
      ReleaseListing(l);
    }
    // A missing entry is shown as typing it would name it: a file the run
    // makes gets its whole name as typed, never an alias.
    if (name.empty()) {
      std::string cp;
      if (AppendCp866OfUtf8(cp, comp, '?') == 0)
        name = UpperStr(cp).Str();
      else
        name = LoneDosName(comp).Str();
    }
    names.push_back(name);
    dir = JoinHost(dir, comp);
  }
  return names;
}

void ForgetAllDirectories() {
  ForgetAllListings();
  g_resolved.clear();
}

void UseHostFiles(const HostFiles* files) {
  // Cached listings hold handles of the host they were read from: they go
  // back to it before another takes over.
  ForgetAllDirectories();
  SetFilesUnder(files);
}

int16_t ResolveDosPath(std::string_view dos, std::string& host) {
  DosLocation loc;
  if (ParseDosLocation(dos, loc) != 0) return DosInvalidDrive;
  if (loc.Typed.empty()) {
    int16_t status = 0;
    Listing* l = AcquireDosDirectory(loc, 0, host, status);
    ReleaseListing(l);
    return l ? DosOk : status == DosTooManyOpenFiles ? DosTooManyOpenFiles : DosPathNotFound;
  }
  std::string parent;
  int16_t status = 0;
  Listing* l = AcquireDosDirectory(loc, loc.Typed.size() - 1, parent, status);
  if (!l) return DirectoryCode(status);
  ListedEntry* e = FindLocationEntry(*l, loc, loc.Typed.size() - 1);
  if (e) host = JoinHost(parent, HostNameOf(*l, *e));
  ReleaseListing(l);
  return e ? DosOk : DosFileNotFound;
}

int16_t ResolveForCreate(std::string_view dos, std::string& host) {
  DosLocation loc;
  if (ParseDosLocation(dos, loc) != 0) return DosInvalidDrive;
  if (PathNameFault(dos) != NameFault::None) return DosNameRefused;
  if (loc.Typed.empty()) return ResolveDosPath(dos, host);
  size_t last = loc.Typed.size() - 1;
  std::string parent;
  int16_t status = 0;
  Listing* l = AcquireDosDirectory(loc, last, parent, status);
  if (!l) return DirectoryCode(status);
  ListedEntry* e = FindLocationEntry(*l, loc, last);
  if (e) host = JoinHost(parent, HostNameOf(*l, *e));
  ReleaseListing(l);
  if (e) return DosOk;
  if (NewNameFault(loc, last) != NameFault::None) return DosNameRefused;
  host = JoinHost(parent, NewHostName(loc, last));
  return DosOk;
}

void ForgetDirectory(const std::string& hostDir) {
  if (!hostDir.empty() && hostDir[0] == '/') ForgetListing(NormalHostPath(hostDir));
  g_resolved.clear();
}

std::string DosPathOfHost(const std::string& host) {
  if (host.empty() || host[0] != '/') return "";
  std::string h = NormalHostPath(host);
  int best = -1, drive = 0;
  const std::string* root = nullptr;
  for (int d = 1; d <= 26; d++) {
    MappedDriveState* m = MappedDrive(d);
    if (!m) continue;
    for (const std::string* r : {&m->Host, &m->RealHost}) {
      int len = HoldLength(*r, h);
      if (len > best) {
        best = len;
        drive = d;
        root = r;
      }
    }
  }
  if (!drive) return "";
  std::string out(1, char('A' + drive - 1));
  out += ":\\";
  std::vector<std::string> names = DosNamesBelow(*root, h);
  for (size_t i = 0; i < names.size(); i++) {
    if (i) out += '\\';
    out += names[i];
  }
  return out;
}

int16_t DosPathOfHostText(std::string_view hostCp866, std::string& dos) {
  std::string host;
  AppendUtf8OfCp866(host, hostCp866);
  dos = DosPathOfHost(host);
  if (dos.empty()) return DosInvalidDrive;
  std::string found;
  if (ResolveDosPath(dos, found) == 0) return 0;
  return DosFileNotFound;
}

namespace {

// The DOS code of a folder the run would make entries in: 0 when it may.
int16_t CreateCode(const std::string& hostDir) {
  HostStatus s = Files().MayCreateIn(hostDir);
  return s == HostStatus::Ok ? int16_t(DosOk) : DosCodeOf(s, DosAccessDenied);
}

// What a save meets at the existing entry host: 0 when it can be written.
int16_t WriteCodeOfEntry(const std::string& host) {
  HostEntryInfo info;
  HostStatus s = Files().InfoOf(host, FollowLinks::Yes, info);
  // A link that leads nowhere is made where it leads by the save's open.
  if (s == HostStatus::NotFound) return DosOk;
  if (s != HostStatus::Ok) return DosCodeOf(s, DosAccessDenied);
  if (info.Kind == HostKind::Folder) return DosAccessDenied;
  // A FIFO or a device is written as a stream; opened here, a FIFO would
  // wait for its reader.
  if (info.Kind != HostKind::File) return DosOk;
  HostHandle file = NoHostHandle;
  // Opened for appending and closed at once: that changes nothing.
  s = Files().OpenFile(host, HostOpenMode::AppendExisting, file);
  if (s != HostStatus::Ok) return DosCodeOf(s, DosWriteFault);
  Files().Close(file);
  return DosOk;
}

// The code of a folder on the way that could not be opened.
int16_t OnTheWayCode(int16_t status) {
  return status == DosTooManyOpenFiles ? int16_t(DosTooManyOpenFiles) : int16_t(DosPathNotFound);
}

}  // namespace

int16_t CheckOutputPath(std::string_view dos, NameFault& fault) {
  fault = NameFault::None;
  if (dos.empty()) return DosOk;  // standard output
  DosLocation loc;
  if (ParseDosLocation(dos, loc) != 0) return DosInvalidDrive;
  fault = PathNameFault(dos);
  if (fault != NameFault::None) return DosNameRefused;
  if (loc.Typed.empty()) return DosAccessDenied;  // a root is a folder
  // Down the folders that exist, each opened from the one before it, as
  // the save's resolution goes.
  std::string host = MappedDrive(loc.Drive)->Host;
  int16_t status = 0;
  Listing* l = AcquireListing(host, status);
  if (!l) return OnTheWayCode(status);
  size_t last = loc.Typed.size() - 1;
  size_t j = 0;
  for (; j < last; j++) {
    ListedEntry* e = FindLocationEntry(*l, loc, j);
    if (!e) break;
    if (!EntryIsDirectory(*l, *e)) {
      ReleaseListing(l);
      return DosPathNotFound;
    }
    std::string next = JoinHost(host, HostNameOf(*l, *e));
    Listing* child = AcquireChildListing(*l, *e, next, status);
    ReleaseListing(l);
    if (!child) return OnTheWayCode(status);
    l = child;
    host = std::move(next);
  }
  ListedEntry* e = j == last ? FindLocationEntry(*l, loc, last) : nullptr;
  std::string target = e ? JoinHost(host, HostNameOf(*l, *e)) : std::string();
  ReleaseListing(l);
  if (e) return WriteCodeOfEntry(target);
  // The folders from j on and the file are made: each name must be one
  // that can be made, and the nearest folder that exists must take them.
  for (size_t k = j; k <= last; k++) {
    fault = NewNameFault(loc, k);
    if (fault != NameFault::None) return DosNameRefused;
  }
  return CreateCode(host);
}

int16_t IdentifyDosPath(std::string_view dos, DosEntryIdentity& id) {
  id = DosEntryIdentity();
  std::string host;
  int16_t r = ResolveDosPath(dos, host);
  if (r != 0) return r;
  HostEntryInfo info;
  HostStatus s = Files().IdentityOf(host, info);
  if (s != HostStatus::Ok) return DosCodeOf(s, DosFileNotFound);
  id.Kind = info.Kind == HostKind::Folder ? DosEntryKind::Folder
            : info.Kind == HostKind::File ? DosEntryKind::File
                                          : DosEntryKind::Other;
  id.Device = info.Device;
  id.Node = info.Node;
  return DosOk;
}

int16_t ShortFormOfPath(std::string_view dos, std::string& out) {
  out.assign(dos);
  if (dos.find(' ') == std::string_view::npos) return DosOk;
  std::string shortForm;
  size_t i = 0;
  if (dos.size() >= 2 && dos[1] == ':') {
    shortForm.assign(dos.substr(0, 2));
    i = 2;
  }
  while (i < dos.size()) {
    size_t j = i;
    while (j < dos.size() && !IsSeparator(dos[j])) j++;
    std::string_view comp = dos.substr(i, j - i);
    if (comp.find(' ') == std::string_view::npos) {
      shortForm.append(comp);
    } else {
      // The entry this component names is the last of the path up to it.
      DosLocation loc;
      if (ParseDosLocation(dos.substr(0, j), loc) != 0) return DosInvalidDrive;
      std::string parent;
      int16_t status = 0;
      Listing* l = AcquireDosDirectory(loc, loc.Typed.size() - 1, parent, status);
      if (!l) return DirectoryCode(status);
      ListedEntry* e = FindLocationEntry(*l, loc, loc.Typed.size() - 1);
      if (e) shortForm.append(DosNameOf(*e));
      ReleaseListing(l);
      if (!e) return j == dos.size() ? int16_t(DosFileNotFound) : int16_t(DosPathNotFound);
    }
    if (j < dos.size()) shortForm += dos[j];
    i = j + 1;
  }
  out = std::move(shortForm);
  return DosOk;
}
