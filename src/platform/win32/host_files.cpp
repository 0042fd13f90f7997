// The file system under the DOS view on Win32: wide-character calls on
// long (\\?\ prefixed) paths throughout, so that long names, names of any
// characters and paths past MAX_PATH all work. A host handle is a slot of
// this file's table; a folder's slot keeps its path (folders are listed by
// path) and a handle open on it (its identity, and what keeps it in place).
#include <vector>

#include "platform/win32/win32_common.h"

namespace {

// 0 and 1 are the standard streams; 2 stays unused, as on Linux.
constexpr HostHandle kFirstHandle = 3;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// One call moves at most this much, so a count always fits a DWORD.
constexpr size_t kMostPerCall = size_t(1) << 30;
// A lock held by another run is tried again this often, and every wait
// is broken by a Ctrl-C.
constexpr DWORD kLockRetryMs = 50;
// Locks lie on a byte far past any real data: only other runs of this
// program take them, so that readers of the file are never stopped, as
// with flock on Linux (a Windows lock on the data itself would make every
// other reader fail).
constexpr DWORD kLockOffsetLow = 0xFFFFFFFEu;
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFFu;
// The OVERLAPPED offset that writes at the end of the file, whatever others
// wrote meanwhile (the same as a handle opened with FILE_APPEND_DATA alone,
// which could not be cut back).
constexpr DWORD kAtEndOfFile = 0xFFFFFFFFu;

struct Slot {
  bool InUse = false;
  bool Folder = false;
  bool Locked = false;
  HANDLE Handle = INVALID_HANDLE_VALUE;
  HostOpenMode Mode = HostOpenMode::Read;
  std::wstring Path;  // a folder's
};

// The read-ahead may reach the table from several threads.
SRWLOCK g_lock = SRWLOCK_INIT;
std::vector<Slot> g_slots;

struct Held {
  HANDLE Handle = INVALID_HANDLE_VALUE;
  HostOpenMode Mode = HostOpenMode::Read;
  bool Folder = false;
};

HostStatus NewSlot(HANDLE h, bool folder, HostOpenMode mode, std::wstring path, HostHandle& handle) {
  AcquireSRWLockExclusive(&g_lock);
  size_t i = 0;
  while (i < g_slots.size() && g_slots[i].InUse) i++;
  if (i == g_slots.size()) g_slots.emplace_back();
  Slot& s = g_slots[i];
  s.InUse = true;
  s.Folder = folder;
  s.Locked = false;
  s.Handle = h;
  s.Mode = mode;
  s.Path = std::move(path);
  ReleaseSRWLockExclusive(&g_lock);
  handle = HostHandle(i) + kFirstHandle;
  return HostStatus::Ok;
}

Slot* SlotOf(HostHandle handle) {
  if (handle < kFirstHandle) return nullptr;
  size_t i = size_t(handle - kFirstHandle);
  return i < g_slots.size() && g_slots[i].InUse ? &g_slots[i] : nullptr;
}

// What the handle stands for; false when it is none of this host's.
bool Hold(HostHandle handle, Held& held) {
  if (handle == HostStandardInput || handle == HostStandardOutput) {
    held.Handle = GetStdHandle(handle == HostStandardInput ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE);
    held.Mode = handle == HostStandardInput ? HostOpenMode::Read : HostOpenMode::WriteCreate;
    held.Folder = false;
    return held.Handle != nullptr && held.Handle != INVALID_HANDLE_VALUE;
  }
  AcquireSRWLockShared(&g_lock);
  Slot* s = SlotOf(handle);
  if (s) {
    held.Handle = s->Handle;
    held.Mode = s->Mode;
    held.Folder = s->Folder;
  }
  ReleaseSRWLockShared(&g_lock);
  return s != nullptr;
}

bool FolderPath(HostHandle handle, std::wstring& path) {
  AcquireSRWLockShared(&g_lock);
  Slot* s = SlotOf(handle);
  bool ok = s && s->Folder;
  if (ok) path = s->Path;
  ReleaseSRWLockShared(&g_lock);
  return ok;
}

int64_t Ticks(const FILETIME& t) { return int64_t(uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime); }
int64_t Ticks(const LARGE_INTEGER& t) { return int64_t(t.QuadPart); }

// Symbolic links, junctions and mount points: the reparse points that lead
// elsewhere, and any whose tag is not told (wine shows a Unix link so). The
// others (cloud placeholders, deduplicated files) are what they hold, and a
// walk goes into a cloud-synced folder as into any other.
bool LeadsElsewhere(DWORD attributes, DWORD tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && (tag == 0 || IsReparseTagNameSurrogate(tag));
}

HostKind KindOf(DWORD attributes, DWORD tag) {
  if (LeadsElsewhere(attributes, tag)) return HostKind::Other;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return HostKind::Folder;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return HostKind::Other;
  return HostKind::File;
}

void FillTimes(int64_t modified, int64_t changed, HostEntryInfo& info) {
  // FAT keeps no change time: the modification stands in for it.
  if (changed == 0) changed = modified;
  UnixTimeOf(modified, info.ModifiedSec, info.ModifiedNsec);
  UnixTimeOf(changed, info.ChangedSec, info.ChangedNsec);
}

// The attributes DOS shares with Windows: read-only, hidden, system.
void FillAttributes(DWORD attributes, HostEntryInfo& info) {
  info.OwnerMayWrite = (attributes & FILE_ATTRIBUTE_READONLY) == 0;
  info.Hidden = (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
  info.System = (attributes & FILE_ATTRIBUTE_SYSTEM) != 0;
}

// Fills info from a handle open on the entry (or, followed, on what it leads to).
HostStatus InfoOfOpen(HANDLE h, HostEntryInfo& info) {
  info = HostEntryInfo();
  if (GetFileType(h) != FILE_TYPE_DISK) {
    // A console, a pipe, a device.
    info.Kind = HostKind::Other;
    return HostStatus::Ok;
  }
  BY_HANDLE_FILE_INFORMATION bi;
  if (!GetFileInformationByHandle(h, &bi)) return LastStatus(HostStatus::Failed);
  DWORD tag = 0;
  if (bi.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    FILE_ATTRIBUTE_TAG_INFO t;
    if (GetFileInformationByHandleEx(h, FileAttributeTagInfo, &t, sizeof t)) tag = t.ReparseTag;
  }
  int64_t changed = 0;
  FILE_BASIC_INFO basic;
  if (GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) changed = Ticks(basic.ChangeTime);
  info.Kind = KindOf(bi.dwFileAttributes, tag);
  info.Size = info.Kind == HostKind::Folder ? 0 : int64_t(uint64_t(bi.nFileSizeHigh) << 32 | bi.nFileSizeLow);
  FillTimes(Ticks(bi.ftLastWriteTime), changed, info);
  FillAttributes(bi.dwFileAttributes, info);
  info.Device = bi.dwVolumeSerialNumber;
  info.Node = uint64_t(bi.nFileIndexHigh) << 32 | bi.nFileIndexLow;
  return HostStatus::Ok;
}

// Fills info from what a folder listing says of an entry (no identity there).
void InfoOfFound(const WIN32_FIND_DATAW& d, HostEntryInfo& info) {
  info = HostEntryInfo();
  info.Kind = KindOf(d.dwFileAttributes, d.dwReserved0);
  info.Size = info.Kind == HostKind::Folder ? 0 : int64_t(uint64_t(d.nFileSizeHigh) << 32 | d.nFileSizeLow);
  FillTimes(Ticks(d.ftLastWriteTime), 0, info);
  FillAttributes(d.dwFileAttributes, info);
}

DWORD OpenFlags(FollowLinks follow) {
  return FILE_FLAG_BACKUP_SEMANTICS | (follow == FollowLinks::No ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
}

// Finds the entry at path as its folder lists it; false when it is not there.
bool FindEntry(const std::wstring& path, WIN32_FIND_DATAW& d) {
  HANDLE find = FindFirstFileExW(path.c_str(), FindExInfoBasic, &d, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  return true;
}

HostStatus InfoOfPath(const std::wstring& path, FollowLinks follow, HostEntryInfo& info) {
  // A plain file is told by its attributes alone, without a handle opened
  // (under wine some fifty times faster): a scan looks at every file, and
  // only folders need an identity and a change time.
  WIN32_FILE_ATTRIBUTE_DATA a;
  const DWORD notPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
  if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &a) && !(a.dwFileAttributes & notPlain)) {
    info = HostEntryInfo();
    info.Kind = HostKind::File;
    info.Size = int64_t(uint64_t(a.nFileSizeHigh) << 32 | a.nFileSizeLow);
    FillTimes(Ticks(a.ftLastWriteTime), 0, info);
    FillAttributes(a.dwFileAttributes, info);
    return HostStatus::Ok;
  }
  // A link not followed is told by its folder's listing: opened as a reparse
  // point, wine would still give what it leads to.
  WIN32_FIND_DATAW d;
  if (follow == FollowLinks::No && FindEntry(path, d) && LeadsElsewhere(d.dwFileAttributes, d.dwReserved0)) {
    InfoOfFound(d, info);
    return HostStatus::Ok;
  }
  HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, OpenFlags(follow),
                         nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    HostStatus s = InfoOfOpen(h, info);
    CloseHandle(h);
    return s;
  }
  DWORD error = GetLastError();
  if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) return StatusOfError(error, HostStatus::Failed);
  // An entry that cannot be opened even for its attributes (a page file, a
  // file locked by the system) is still listed: its folder tells what it is.
  if (!FindEntry(path, d)) return StatusOfError(error, HostStatus::Failed);
  if (follow == FollowLinks::Yes && LeadsElsewhere(d.dwFileAttributes, d.dwReserved0))
    return StatusOfError(error, HostStatus::Failed);
  InfoOfFound(d, info);
  return HostStatus::Ok;
}

// Opens the folder at the long path, links followed or not; a link not
// followed gives IsLink, anything but a folder PathNotFound.
HostStatus OpenFolderAt(std::wstring path, FollowLinks follow, HostHandle& folder, HostEntryInfo& info) {
  WIN32_FIND_DATAW d;
  if (follow == FollowLinks::No && FindEntry(path, d) && LeadsElsewhere(d.dwFileAttributes, d.dwReserved0))
    return HostStatus::IsLink;
  HANDLE h = CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                         OpenFlags(follow), nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastStatus(HostStatus::Failed);
  HostStatus s = InfoOfOpen(h, info);
  if (s == HostStatus::Ok && info.Kind != HostKind::Folder) {
    BY_HANDLE_FILE_INFORMATION bi;
    bool link = follow == FollowLinks::No && GetFileInformationByHandle(h, &bi) &&
                (bi.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    s = link ? HostStatus::IsLink : HostStatus::PathNotFound;
  }
  if (s != HostStatus::Ok) {
    CloseHandle(h);
    return s;
  }
  return NewSlot(h, true, HostOpenMode::Read, std::move(path), folder);
}

HostStatus WinOpenFolder(const std::string& path, HostHandle& folder, HostEntryInfo& info) {
  std::wstring wide = LongPath(path);
  if (wide.empty()) return HostStatus::PathNotFound;
  return OpenFolderAt(std::move(wide), FollowLinks::Yes, folder, info);
}

HostStatus WinOpenSubfolder(HostHandle parent, std::string_view name, FollowLinks follow, HostHandle& folder,
                            HostEntryInfo& info) {
  std::wstring path;
  if (!FolderPath(parent, path)) return HostStatus::Failed;
  return OpenFolderAt(JoinWide(path, name), follow, folder, info);
}

HostStatus WinReadFolder(HostHandle folder, HostNameSink take, void* context) {
  std::wstring path;
  if (!FolderPath(folder, path)) return HostStatus::Failed;
  std::wstring pattern = JoinWide(path, "*");
  WIN32_FIND_DATAW d;
  HANDLE find =
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &d, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // An empty folder has no name at all; one removed since it was opened none left.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES || error == ERROR_PATH_NOT_FOUND)
      return HostStatus::Ok;
    return StatusOfError(error, HostStatus::ReadFailed);
  }
  HostStatus status = HostStatus::Ok;
  std::string name;  // one buffer for every name, its room kept
  for (;;) {
    const wchar_t* n = d.cFileName;
    bool dots = n[0] == L'.' && (n[1] == 0 || (n[1] == L'.' && n[2] == 0));
    if (!dots) {
      name.clear();
      AppendUtf8Of(name, n);
      take(context, name, KindOf(d.dwFileAttributes, d.dwReserved0));
    }
    if (!FindNextFileW(find, &d)) {
      // What was read stays; the caller names the folder as not read whole.
      if (GetLastError() != ERROR_NO_MORE_FILES) status = HostStatus::ReadFailed;
      break;
    }
  }
  FindClose(find);
  return status;
}

HostStatus WinInfoAt(HostHandle folder, std::string_view name, FollowLinks follow, HostEntryInfo& info) {
  std::wstring path;
  if (!FolderPath(folder, path)) return HostStatus::Failed;
  return InfoOfPath(JoinWide(path, name), follow, info);
}

HostStatus WinInfoOf(const std::string& path, FollowLinks follow, HostEntryInfo& info) {
  std::wstring wide = LongPath(path);
  if (wide.empty()) return HostStatus::PathNotFound;
  return InfoOfPath(wide, follow, info);
}

HostStatus WinInfoOfHandle(HostHandle handle, HostEntryInfo& info) {
  Held held;
  if (!Hold(handle, held)) return HostStatus::Failed;
  return InfoOfOpen(held.Handle, info);
}

bool IsFolderPath(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

HostStatus WinOpenFile(const std::string& path, HostOpenMode mode, HostHandle& file) {
  std::wstring wide = LongPath(path);
  if (wide.empty()) return HostStatus::PathNotFound;
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  switch (mode) {
    case HostOpenMode::Read: flags |= FILE_FLAG_SEQUENTIAL_SCAN; break;
    case HostOpenMode::ReadWrite: access = GENERIC_READ | GENERIC_WRITE; break;
    case HostOpenMode::Write: access = GENERIC_WRITE; break;
    // Opened and then cut, not CREATE_ALWAYS: the file keeps its identity and
    // attributes (a hidden file would refuse CREATE_ALWAYS), as O_TRUNC does.
    case HostOpenMode::WriteCreate:
    case HostOpenMode::WriteTruncate:
      access = GENERIC_WRITE;
      disposition = OPEN_ALWAYS;
      break;
    case HostOpenMode::ReadWriteTruncate:
    case HostOpenMode::Append:
      access = GENERIC_READ | GENERIC_WRITE;
      disposition = OPEN_ALWAYS;
      break;
    case HostOpenMode::AppendExisting: access = GENERIC_READ | GENERIC_WRITE; break;
  }
  HANDLE h = CreateFileW(wide.c_str(), access, kShareAll, nullptr, disposition, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED && IsFolderPath(wide)) return HostStatus::IsFolder;
    return StatusOfError(error, HostStatus::Failed);
  }
  if (mode == HostOpenMode::WriteTruncate || mode == HostOpenMode::ReadWriteTruncate) {
    FILE_END_OF_FILE_INFO end = {};
    if (!SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end)) {
      HostStatus s = LastStatus(HostStatus::WriteFailed);
      CloseHandle(h);
      return s;
    }
  }
  return NewSlot(h, false, mode, std::wstring(), file);
}

HostStatus WinRead(HostHandle file, void* buffer, size_t size, size_t& got) {
  got = 0;
  if (file == HostStandardInput) return ReadStandardInput(buffer, size, got);
  Held held;
  if (!Hold(file, held) || held.Folder) return held.Folder ? HostStatus::IsFolder : HostStatus::Failed;
  DWORD n = 0;
  if (!ReadFile(held.Handle, buffer, DWORD(size < kMostPerCall ? size : kMostPerCall), &n, nullptr)) {
    DWORD error = GetLastError();
    if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return HostStatus::Ok;
    return StatusOfError(error, HostStatus::ReadFailed);
  }
  got = n;
  return HostStatus::Ok;
}

HostStatus WinTell(HostHandle file, int64_t& position) {
  Held held;
  if (!Hold(file, held)) return HostStatus::Failed;
  LARGE_INTEGER zero = {}, at;
  if (!SetFilePointerEx(held.Handle, zero, &at, FILE_CURRENT)) return LastStatus(HostStatus::Failed);
  position = at.QuadPart;
  return HostStatus::Ok;
}

HostStatus WinSeek(HostHandle file, int64_t offset, int64_t& position) {
  Held held;
  if (!Hold(file, held) || offset < 0) return HostStatus::Failed;
  LARGE_INTEGER to, at;
  to.QuadPart = offset;
  if (!SetFilePointerEx(held.Handle, to, &at, FILE_BEGIN)) return LastStatus(HostStatus::Failed);
  position = at.QuadPart;
  return HostStatus::Ok;
}

HostStatus WinReadAt(HostHandle file, int64_t offset, void* buffer, size_t size, size_t& got) {
  got = 0;
  Held held;
  if (!Hold(file, held) || offset < 0) return HostStatus::Failed;
  // A read at an offset moves a synchronous handle's position: it is put back.
  int64_t was;
  HostStatus s = WinTell(file, was);
  if (s != HostStatus::Ok) return s;
  OVERLAPPED at = {};
  at.Offset = DWORD(uint64_t(offset));
  at.OffsetHigh = DWORD(uint64_t(offset) >> 32);
  DWORD n = 0;
  if (!ReadFile(held.Handle, buffer, DWORD(size < kMostPerCall ? size : kMostPerCall), &n, &at)) {
    DWORD error = GetLastError();
    if (error != ERROR_HANDLE_EOF) s = StatusOfError(error, HostStatus::ReadFailed);
    n = 0;
  }
  got = n;
  int64_t back;
  if (WinSeek(file, was, back) != HostStatus::Ok && s == HostStatus::Ok) s = HostStatus::ReadFailed;
  return s;
}

HostStatus WinWrite(HostHandle file, const void* buffer, size_t size, size_t& put) {
  put = 0;
  Held held;
  if (!Hold(file, held) || held.Folder || held.Mode == HostOpenMode::Read) return HostStatus::Failed;
  DWORD n = 0;
  DWORD want = DWORD(size < kMostPerCall ? size : kMostPerCall);
  OVERLAPPED atEnd = {};
  atEnd.Offset = kAtEndOfFile;
  atEnd.OffsetHigh = kAtEndOfFile;
  bool appends = held.Mode == HostOpenMode::Append || held.Mode == HostOpenMode::AppendExisting;
  OVERLAPPED* where = appends ? &atEnd : nullptr;
  if (!WriteFile(held.Handle, buffer, want, &n, where)) return LastStatus(HostStatus::WriteFailed);
  put = n;
  return HostStatus::Ok;
}

HostStatus WinTruncate(HostHandle file, int64_t length) {
  Held held;
  if (!Hold(file, held) || held.Folder || held.Mode == HostOpenMode::Read || length < 0) return HostStatus::Failed;
  FILE_END_OF_FILE_INFO end;
  end.EndOfFile.QuadPart = length;
  if (!SetFileInformationByHandle(held.Handle, FileEndOfFileInfo, &end, sizeof end))
    return LastStatus(HostStatus::WriteFailed);
  return HostStatus::Ok;
}

HostStatus WinLockWhole(HostHandle file, HostLock lock) {
  Held held;
  if (!Hold(file, held) || held.Folder) return HostStatus::Failed;
  for (;;) {
    OVERLAPPED at = {};
    at.Offset = kLockOffsetLow;
    at.OffsetHigh = kLockOffsetHigh;
    DWORD how = LOCKFILE_FAIL_IMMEDIATELY | (lock == HostLock::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (LockFileEx(held.Handle, how, 0, 1, 0, &at)) break;
    DWORD error = GetLastError();
    if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) return HostStatus::NoLocks;
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) return StatusOfError(error, HostStatus::WriteFailed);
    if (WaitForSingleObject(InterruptWake(), kLockRetryMs) == WAIT_OBJECT_0) return HostStatus::Interrupted;
  }
  AcquireSRWLockExclusive(&g_lock);
  if (Slot* s = SlotOf(file)) s->Locked = true;
  ReleaseSRWLockExclusive(&g_lock);
  return HostStatus::Ok;
}

HostStatus WinClose(HostHandle handle) {
  if (handle == HostStandardInput || handle == HostStandardOutput) return HostStatus::Ok;
  AcquireSRWLockExclusive(&g_lock);
  Slot* s = SlotOf(handle);
  Slot taken;
  if (s) {
    taken = std::move(*s);
    *s = Slot();
  }
  ReleaseSRWLockExclusive(&g_lock);
  if (!taken.InUse) return HostStatus::Failed;
  // Windows frees a lock some time after the close: given back first, so
  // the next run waiting for it gets it at once.
  if (taken.Locked) {
    OVERLAPPED at = {};
    at.Offset = kLockOffsetLow;
    at.OffsetHigh = kLockOffsetHigh;
    UnlockFileEx(taken.Handle, 0, 1, 0, &at);
  }
  if (!CloseHandle(taken.Handle)) return LastStatus(HostStatus::Failed);
  return HostStatus::Ok;
}

HostStatus WinMakeFolder(const std::string& path) {
  std::wstring wide = LongPath(path);
  if (wide.empty()) return HostStatus::PathNotFound;
  if (!CreateDirectoryW(wide.c_str(), nullptr)) return LastStatus(HostStatus::WriteFailed);
  return HostStatus::Ok;
}

HostStatus WinMayCreateIn(const std::string& path) {
  std::wstring wide = LongPath(path);
  if (wide.empty()) return HostStatus::PathNotFound;
  DWORD a = GetFileAttributesW(wide.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return LastStatus(HostStatus::Failed);
  if (!(a & FILE_ATTRIBUTE_DIRECTORY)) return HostStatus::PathNotFound;
  // Asking for the rights to add a file and a folder makes Windows check the
  // folder's access list (and a write-protected medium) as a creation
  // would, without creating anything.
  HANDLE h = CreateFileW(wide.c_str(), FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastStatus(HostStatus::Denied);
  CloseHandle(h);
  return HostStatus::Ok;
}

HostStatus WinIdentityOf(const std::string& path, HostEntryInfo& info) {
  std::wstring wide = LongPath(path);
  if (wide.empty()) return HostStatus::PathNotFound;
  // Opened for its attributes only: a pipe or a device is never read or
  // written, and the handle tells the volume serial and the file index.
  HANDLE h = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastStatus(HostStatus::Failed);
  HostStatus s = InfoOfOpen(h, info);
  CloseHandle(h);
  return s;
}

void WinNow(int64_t& sec, int64_t& nsec) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  UnixTimeOf(Ticks(now), sec, nsec);
}

// Windows has no file system of that kind: every folder holds a disk's files.
HostStatus WinFileSystemOf(HostHandle, const char*& pseudo) {
  pseudo = nullptr;
  return HostStatus::Ok;
}

HostFiles MakeTable() {
  HostFiles t;
  t.OpenFolder = WinOpenFolder;
  t.OpenSubfolder = WinOpenSubfolder;
  t.ReadFolder = WinReadFolder;
  t.InfoAt = WinInfoAt;
  t.InfoOf = WinInfoOf;
  t.InfoOfHandle = WinInfoOfHandle;
  t.OpenFile = WinOpenFile;
  t.Read = WinRead;
  t.ReadAt = WinReadAt;
  t.Write = WinWrite;
  t.Seek = WinSeek;
  t.Tell = WinTell;
  t.Truncate = WinTruncate;
  t.LockWhole = WinLockWhole;
  t.Close = WinClose;
  t.MakeFolder = WinMakeFolder;
  t.MayCreateIn = WinMayCreateIn;
  t.IdentityOf = WinIdentityOf;
  t.Now = WinNow;
  t.FileSystemOf = WinFileSystemOf;
  return t;
}

const HostFiles kNativeFiles = MakeTable();

}  // namespace

const HostFiles& NativeHostFiles() { return kNativeFiles; }

namespace {

// Returns true when base (a name up to its first dot) is a device's: such a
// name opens the device in every folder.
bool IsDeviceName(std::string_view base) {
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
  std::string b;
  for (char c : base) b += upper(c);
  // Windows also takes the device for a name whose base ends in spaces.
  while (!b.empty() && b.back() == ' ') b.pop_back();
  if (b == "CON" || b == "PRN" || b == "AUX" || b == "NUL" || b == "CONIN$" || b == "CONOUT$") return true;
  return b.size() == 4 && (b.compare(0, 3, "COM") == 0 || b.compare(0, 3, "LPT") == 0) && b[3] >= '1' && b[3] <= '9';
}

}  // namespace

bool HostMayHoldName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (uint8_t(c) < 0x20 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) return false;
  // Windows drops a trailing dot or space: the file made would have another name.
  if (name.back() == '.' || name.back() == ' ') return false;
  return !IsDeviceName(name.substr(0, name.find('.')));
}
