/*
 * Reports, changes and creates directories by DOS path. Both changing and creating parse the path
 * into a drive and parts, acquire the listing of a directory to prove it can be reached, and
 * release it on every way out. Results go straight into InOutRes, replacing an error still pending
 * there.
 */
#include "platform/dirs.h"

#include <errno.h>
#include <sys/stat.h>

#include <string>

#include "platform/dir_listing.h"
#include "platform/dos_path.h"
#include "platform/drive_map.h"
#include "platform/files.h"
#include "platform/path_resolve.h"
#include "platform/runtime.h"
#include "text/strings.h"

namespace {

// ENOENT gives 3 here, not 2 as in IoCode of files.cpp, because for mkdir it is the parent that is
// missing.
int16_t DosCodeOfMkdirErrno(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case ENOSPC:
    case EDQUOT:
      return 101;
    default:  // EEXIST, EACCES, EPERM, EROFS and the rest: access denied
      return 5;
  }
}

bool IsDriveAlone(std::string_view p) { return p.size() == 2 && p[1] == ':'; }

}  // namespace

Str67 GetCurDir() {
  PollSignals();
  int d = CurrentDrive();
  // Drive 4 gives 'D'; with no current drive (0) the letter falls back to 'C' and the result is
  // the bare root.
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
  // An empty path changes nothing, not even InOutRes.
  if (path.empty()) return;
  if (IsDriveAlone(path)) {
    uint8_t c = UpCaseChar(uint8_t(path[0]));
    int d = c >= 'A' && c <= 'Z' ? c - 'A' + 1 : 0;
    if (!MappedDrive(d)) {
      InOutRes = 15;
      return;
    }
    SetCurrentDrive(d);
    InOutRes = 0;
    return;
  }
  DosLocation loc;
  if (ParseDosLocation(path, loc) != 0) {
    InOutRes = 15;
    return;
  }
  std::string host;
  int16_t status = 0;
  Listing* l = AcquireDosDirectory(loc, loc.Parts.size(), host, status);
  if (!l) {
    InOutRes = status == 15 || status == 4 ? status : 3;
    return;
  }
  ReleaseListing(l);
  // Switched only once the directory was reached, so a failed change keeps the current drive.
  if (path.size() >= 2 && path[1] == ':') SetCurrentDrive(loc.Drive);
  // The DOS names of the folder reached, not the long names that may have
  // been typed: every name handed out is 8.3.
  MappedDriveState* d = MappedDrive(loc.Drive);
  d->Cur.clear();
  d->PendingHost = host;
  InOutRes = 0;
}

void DosMkDir(std::string_view path) {
  PollSignals();
  DosLocation loc;
  if (path.empty()) {
    InOutRes = 3;
    return;
  }
  if (ParseDosLocation(path, loc) != 0) {
    InOutRes = 15;
    return;
  }
  if (loc.Parts.empty()) {
    InOutRes = 5;  // a root always exists
    return;
  }
  std::string parent;
  int16_t status = 0;
  // One part fewer than the path has: for C:\A\B this acquires C:\A.
  Listing* l = AcquireDosDirectory(loc, loc.Parts.size() - 1, parent, status);
  if (!l) {
    InOutRes = status == 15 || status == 4 ? status : 3;
    return;
  }
  bool exists = FindLocationEntry(*l, loc, loc.Parts.size() - 1) != nullptr;
  ReleaseListing(l);
  if (exists) {
    InOutRes = 5;
    return;
  }
  if (!IsCreatableName(loc.Typed.back())) {
    InOutRes = 3;
    return;
  }
  std::string host = JoinHost(parent, HostNameOfDos(loc.Parts.back()));
  int rc = mkdir(host.c_str(), 0777);
  // Saved at once, since ForgetDirectory may overwrite errno.
  int err = errno;
  ForgetDirectory(parent);
  InOutRes = rc == 0 ? 0 : DosCodeOfMkdirErrno(err);
}
