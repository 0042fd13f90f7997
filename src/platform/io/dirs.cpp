/*
 * Reports, changes and makes directories by DOS rules. Changing and making both parse the path
 * into a DosLocation, then acquire a folder's listing to prove that the folder is there, and
 * release it before acting. A change alters only the drive state kept by this program, while
 * making a folder goes to the host through Files(). Both leave their outcome in InOutRes.
 */
#include "platform/io/dirs.h"

#include <string>

#include "platform/listing/dir_listing.h"
#include "platform/runtime/dos_codes.h"
#include "platform/paths/dos_path.h"
#include "platform/paths/drive_map.h"
#include "platform/io/files.h"
#include "platform/runtime/host_errors.h"
#include "platform/paths/path_resolve.h"
#include "platform/runtime/runtime.h"
#include "text/strings.h"

namespace {

// A folder that cannot be made for a missing parent is a path not found;
// one that exists, or any other refusal, is access denied.
int16_t DosCodeOfMakeFolder(HostStatus s) {
  return s == HostStatus::NotFound ? int16_t(DosPathNotFound) : DosCodeOf(s, DosAccessDenied);
}


bool IsDriveAlone(std::string_view p) { return p.size() == 2 && p[1] == ':'; }

}  // namespace

Str67 GetCurDir() {
  PollSignals();
  int d = CurrentDrive();
  // With no current drive (d is 0) the letter falls back to C, 'A' + 3 - 1, and the result is the
  // bare root "C:\".
  std::string out(1, char('A' + (d ? d : 3) - 1));
  out += ":\\";
  if (d) {
    const std::vector<std::string>& parts = DriveCurrentDir(d);
    for (size_t i = 0; i < parts.size(); i++) {
      if (i) out += '\\';
      out += parts[i];
    }
  }
  return Str67(out);
}

void DosChDir(std::string_view path) {
  PollSignals();
  // An empty path leaves InOutRes as it was.
  if (path.empty()) return;
  if (IsDriveAlone(path)) {
    uint8_t c = UpCaseChar(uint8_t(path[0]));
    int d = c >= 'A' && c <= 'Z' ? c - 'A' + 1 : 0;
    if (!MappedDrive(d)) {
      InOutRes = DosInvalidDrive;
      return;
    }
    SetCurrentDrive(d);
    InOutRes = DosOk;
    return;
  }
  DosLocation loc;
  if (ParseDosLocation(path, loc) != 0) {
    InOutRes = DosInvalidDrive;
    return;
  }
  std::string host;
  int16_t status = 0;
  Listing* l = AcquireDosDirectory(loc, loc.Typed.size(), host, status);
  if (!l) {
    InOutRes = DirectoryCode(status);
    return;
  }
  ReleaseListing(l);
  // Reached only once the folder has been found, so a failed change keeps the old drive and
  // directory.
  if (path.size() >= 2 && path[1] == ':') SetCurrentDrive(loc.Drive);
  // The DOS names of the folder reached, not the long names that may have
  // been typed: every name handed out is 8.3.
  MappedDriveState* d = MappedDrive(loc.Drive);
  // Cur is emptied so that no parts of the former directory stay beside the new host path.
  d->Cur.clear();
  d->PendingHost = host;
  InOutRes = DosOk;
}

void DosMkDir(std::string_view path) {
  PollSignals();
  DosLocation loc;
  if (path.empty()) {
    InOutRes = DosPathNotFound;
    return;
  }
  if (ParseDosLocation(path, loc) != 0) {
    InOutRes = DosInvalidDrive;
    return;
  }
  if (loc.Typed.empty()) {
    InOutRes = DosAccessDenied;  // a root always exists
    return;
  }
  if (PathNameFault(path) != NameFault::None) {
    InOutRes = DosNameRefused;
    return;
  }
  // For C:\X\Y last is 1, so only X is resolved, as the parent, and Y is looked up in its listing.
  size_t last = loc.Typed.size() - 1;
  std::string parent;
  int16_t status = 0;
  Listing* l = AcquireDosDirectory(loc, last, parent, status);
  if (!l) {
    InOutRes = DirectoryCode(status);
    return;
  }
  bool exists = FindLocationEntry(*l, loc, last) != nullptr;
  ReleaseListing(l);
  if (exists) {
    InOutRes = DosAccessDenied;
    return;
  }
  if (NewNameFault(loc, last) != NameFault::None) {
    InOutRes = DosNameRefused;
    return;
  }
  std::string host = JoinHost(parent, NewHostName(loc, last));
  HostStatus made = Files().MakeFolder(host);
  // Done even when MakeFolder failed, before the outcome is turned into a DOS code.
  ForgetDirectory(parent);
  InOutRes = DosCodeOfMakeFolder(made);
}
