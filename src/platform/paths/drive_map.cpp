
/*
 * Parses the drive map text into a table of 26 letters and answers questions about it.
 * DriveMapStart must run before the others have anything to tell: it fills the table, then picks
 * the current drive from the working directory. The DOS names of that directory are not worked out
 * there but left pending, and the first DriveCurrentDir call for the drive turns them into its
 * current directory. Drive 0 stands for no drive throughout.
 */
#include <algorithm>
#include <vector>

#include "platform/paths/dos_path.h"
#include "platform/runtime/dos_codes.h"
#include "platform/paths/drive_map.h"
#include "platform/host.h"
#include "platform/runtime/runtime.h"
#include "text/code_page.h"

namespace {

MappedDriveState g_drives[27];  // index 1 is A
int g_current = 0;
std::string g_cwdOutside;  // the working directory when no drive holds it

std::string EntryError(std::string_view entry, const char* what) {
  std::string e = "disklist: DISKLIST_DRIVES entry \"";
  e.append(entry);
  e += "\" ";
  e += what;
  return e;
}

}  // namespace

// Splits at slashes and joins again, so "//mnt/./usb/" gives "/mnt/usb" and an empty path gives
// "/". A ".." component is kept as it stands.
std::string NormalHostPath(std::string_view p) {
  std::string out = "/";
  size_t i = 0;
  while (i < p.size()) {
    while (i < p.size() && p[i] == '/') i++;
    size_t j = i;
    while (j < p.size() && p[j] != '/') j++;
    std::string_view comp = p.substr(i, j - i);
    if (!comp.empty() && comp != ".") {
      if (out.size() > 1) out += '/';
      out.append(comp);
    }
    i = j;
  }
  return out;
}

// The length serves as a measure of closeness. "/mnt" holds "/mnt/usb" (4) but not "/mntx", as the
// next character must be a slash. "/" ends in its own slash, so that test would fail for it and it
// is answered first.
int HoldLength(const std::string& root, const std::string& host) {
  if (root.empty()) return -1;
  if (root == "/") return 1;
  if (host.compare(0, root.size(), root) != 0) return -1;
  if (host.size() != root.size() && host[root.size()] != '/') return -1;
  return int(root.size());
}

MappedDriveState* MappedDrive(int drive) {
  if (drive < 1 || drive > 26 || !g_drives[drive].Mapped) return nullptr;
  return &g_drives[drive];
}

int CurrentDrive() { return g_current; }

void SetCurrentDrive(int drive) {
  if (MappedDrive(drive)) g_current = drive;
}

// The index is not checked here: the caller passes a mapped drive.
const std::vector<std::string>& DriveCurrentDir(int drive) {
  MappedDriveState& d = g_drives[drive];
  if (!d.PendingHost.empty()) {
    std::string host;
    // The swap empties PendingHost, so the names are looked up once and later calls return Cur.
    host.swap(d.PendingHost);
    // The working directory may lie below the mapped folder only once links are resolved; RealHost
    // is then the prefix.
    int viaHost = HoldLength(d.Host, host);
    d.Cur = DosNamesBelow(viaHost >= 0 ? d.Host : d.RealHost, host);
  }
  return d.Cur;
}

int DriveMapStart(const char* value, std::string& error) {
  std::string_view v = value ? value : "";
  MappedDriveState parsed[27];
  bool any = false;
  size_t start = 0;
  while (start <= v.size()) {
    size_t end = v.find(';', start);
    if (end == std::string_view::npos) end = v.size();
    std::string_view entry = v.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) continue;
    // The first '=' splits the entry, so a host path may hold more of them, but never a ';'.
    size_t eq = entry.find('=');
    if (eq == std::string_view::npos) {
      error = EntryError(entry, "has no '='");
      return 1;
    }
    std::string_view letter = entry.substr(0, eq);
    std::string_view host = entry.substr(eq + 1);
    char c = letter.size() == 1 ? letter[0] : 0;
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') {
      error = EntryError(entry, "needs one drive letter A-Z before '='");
      return 1;
    }
    int d = c - 'A' + 1;
    if (parsed[d].Mapped) {
      error = EntryError(entry, "maps drive ");
      error += c;
      error += ": a second time";
      return 1;
    }
    std::string hostPath = HostPathOfTyped(host);
    if (hostPath.empty()) {
      error = EntryError(entry, "maps to a relative host path; give an absolute one");
      return 1;
    }
    // Entries gather in a local table, so an error return leaves the map in force untouched.
    parsed[d].Mapped = true;
    parsed[d].Host = NormalHostPath(hostPath);
    any = true;
  }
  // Without a map of its own the host's default holds (C=/ on Linux).
  if (!any) {
    std::string fallback = HostDefaultDriveMap();
    // The comparison ends the recursion should the default itself map nothing.
    if (!fallback.empty() && v != fallback) return DriveMapStart(fallback.c_str(), error);
  }

  ForgetAllDirectories();
  for (int d = 1; d <= 26; d++) {
    // Unmapped letters are copied too, which clears whatever an earlier map left there.
    g_drives[d] = parsed[d];
    if (!g_drives[d].Mapped) continue;
    g_drives[d].RealHost = HostRealPath(g_drives[d].Host);
  }

  // The drive holding the working directory most closely becomes current;
  // the host's own working directory is never changed.
  g_current = 0;
  std::string cwd = HostWorkingDirectory();
  int best = -1;
  for (int d = 1; d <= 26 && !cwd.empty(); d++) {
    if (!g_drives[d].Mapped) continue;
    int len = std::max(HoldLength(g_drives[d].Host, cwd), HoldLength(g_drives[d].RealHost, cwd));
    // With C=/ and D=/mnt/usb, the directory /mnt/usb/docs scores 1 and 8, so D wins. On a tie the
    // earlier letter stays.
    if (len > best) {
      best = len;
      g_current = d;
    }
  }
  // Outside every drive there is no current drive: a path without a drive
  // letter names nothing, so nothing lands in a folder the user did not name.
  g_cwdOutside.clear();
  if (g_current)
    g_drives[g_current].PendingHost = cwd;
  else
    g_cwdOutside = cwd.empty() ? "(unknown)" : cwd;
  return 0;
}

std::string WorkingDirOutsideDrives() {
  std::string cp;
  AppendCp866OfUtf8(cp, g_cwdOutside == "(unknown)" ? g_cwdOutside : HostPathForUser(g_cwdOutside), '?');
  return cp;
}

std::string DriveMapExample() { return HostDriveMapExample(); }

std::string DriveMapText() {
  std::string text;
  for (int d = 1; d <= 26; d++) {
    if (!g_drives[d].Mapped) continue;
    if (!text.empty()) text += ';';
    text += char('A' + d - 1);
    text += '=';
    AppendCp866OfUtf8(text, HostPathForUser(g_drives[d].Host), '?');
  }
  return text;
}

uint16_t RemovableMediaQuery(uint8_t drive) {
  PollSignals();
  MappedDriveState* d = MappedDrive(drive);
  HostEntryInfo info;
  if (!d || Files().InfoOf(d->Host, FollowLinks::Yes, info) != HostStatus::Ok || info.Kind != HostKind::Folder)
    return DosInvalidDrive;
  // An answer of -1, when the host cannot tell, counts as fixed.
  return HostRemovable(d->Host) == 1 ? 0 : 1;
}
