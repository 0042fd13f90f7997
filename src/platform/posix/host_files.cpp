// The file system of the DOS view on Linux: POSIX calls, errno told as
// host statuses in one table. A handle is the descriptor itself.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/host.h"

namespace {

// Failed means that no case fits: Read, ReadAt and Write replace it with ReadFailed or
// WriteFailed, so a case added here changes what they return too.
HostStatus StatusOf(int err) {
  switch (err) {
    case 0: return HostStatus::Ok;
    case ENOENT: return HostStatus::NotFound;
    case ENOTDIR: return HostStatus::PathNotFound;
    case EMFILE:
    case ENFILE: return HostStatus::NoHandles;
    case EACCES:
    case EPERM:
    case EROFS: return HostStatus::Denied;
    case EISDIR: return HostStatus::IsFolder;
    case ELOOP: return HostStatus::IsLink;
    case ENOSPC:
    case EDQUOT: return HostStatus::DiskFull;
    case EFBIG: return HostStatus::TooLarge;
    case EPIPE: return HostStatus::ClosedPipe;
    case EINTR: return HostStatus::Interrupted;
    case ENOMEM: return HostStatus::NoMemory;
    case ENOLCK:
    case EOPNOTSUPP: return HostStatus::NoLocks;
    default: return HostStatus::Failed;
  }
}

// Call this straight after the failed call, before another one can overwrite errno.
HostStatus LastStatus() { return StatusOf(errno); }

HostKind KindOfMode(mode_t m) {
  if (S_ISDIR(m)) return HostKind::Folder;
  if (S_ISREG(m)) return HostKind::File;
  return HostKind::Other;
}

// Some file systems leave the type as DT_UNKNOWN, so Unknown must be settled by asking for the
// entry's info. A symbolic link is Other here, whatever it points to.
HostKind KindOfDirent(unsigned char t) {
  switch (t) {
    case DT_DIR: return HostKind::Folder;
    case DT_REG: return HostKind::File;
    case DT_UNKNOWN: return HostKind::Unknown;
    default: return HostKind::Other;
  }
}

// OwnerMayWrite is the owner's mode bit alone, not whether this process may write. Node is unique
// only within its Device, so compare both.
void Fill(const struct stat& st, HostEntryInfo& info) {
  info.Kind = KindOfMode(st.st_mode);
  info.Size = int64_t(st.st_size);
  info.ModifiedSec = int64_t(st.st_mtim.tv_sec);
  info.ModifiedNsec = int64_t(st.st_mtim.tv_nsec);
  info.ChangedSec = int64_t(st.st_ctim.tv_sec);
  info.ChangedNsec = int64_t(st.st_ctim.tv_nsec);
  info.OwnerMayWrite = (st.st_mode & S_IWUSR) != 0;
  info.Device = uint64_t(st.st_dev);
  info.Node = uint64_t(st.st_ino);
}

// Fills info for the open descriptor fd; closes it when that fails.
HostStatus Opened(int fd, HostHandle& handle, HostEntryInfo& info, HostStatus onFailure) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    // The status is the caller's choice because close may have changed errno by now.
    return onFailure;
  }
  Fill(st, info);
  handle = fd;
  return HostStatus::Ok;
}

HostStatus OpenFolder(const std::string& path, HostHandle& folder, HostEntryInfo& info) {
  folder = NoHostHandle;
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return LastStatus();
  return Opened(fd, folder, info, HostStatus::Failed);
}

HostStatus OpenSubfolder(HostHandle parent, std::string_view name, FollowLinks follow, HostHandle& folder,
                         HostEntryInfo& info) {
  folder = NoHostHandle;
  // openat needs a terminated name, which a string_view does not promise.
  std::string n(name);
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow == FollowLinks::Yes ? 0 : O_NOFOLLOW);
  int fd = openat(parent, n.c_str(), flags);
  if (fd < 0) return LastStatus();
  // Open but not to be told: it cannot be shown to be the entry listed.
  return Opened(fd, folder, info, HostStatus::NotSame);
}

// The kernel's directory records, as getdents64 fills them.
struct KernelDirent {
  uint64_t Node;
  int64_t Next;
  unsigned short Length;
  unsigned char Type;
  // The name runs on past the struct to its terminating zero. It starts at offset 19 while sizeof
  // is padded to 24, so records are stepped by Length, never by sizeof.
  char Name[1];
};

// Hands take each name in the kernel's order; on a failure midway, the names already given are not
// taken back. The rewind lets one handle be read again, but it moves the descriptor's shared
// position, so two threads must not read the same handle at once.
HostStatus ReadFolder(HostHandle folder, HostNameSink take, void* context) {
  // Read straight from the descriptor: a stream would need a copy of it
  // (dup, fdopendir, closedir), four more calls for every folder.
  if (lseek(folder, 0, SEEK_SET) < 0) return LastStatus();
  // On the stack: as thread-local storage it would be zeroed in every
  // worker thread from its start, and on the heap it could fail.
  constexpr size_t kBufferBytes = 32 * 1024;
  alignas(8) char buffer[kBufferBytes];
  for (;;) {
    long got = syscall(SYS_getdents64, folder, buffer, kBufferBytes);
    if (got == 0) return HostStatus::Ok;
    if (got < 0) {
      // An interrupted call delivered no records, so repeating it neither skips nor doubles a
      // name.
      if (errno == EINTR) continue;
      return HostStatus::ReadFailed;
    }
    for (long at = 0; at < got;) {
      const KernelDirent* de = reinterpret_cast<const KernelDirent*>(buffer + at);
      // Step on before the test below, or its continue would meet the same record forever.
      at += de->Length;
      const char* n = de->Name;
      if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
      // The view points into buffer, which the next call overwrites: take must copy what it wants
      // to keep.
      take(context, std::string_view(n), KindOfDirent(de->Type));
    }
  }
}

HostStatus InfoAt(HostHandle folder, std::string_view name, FollowLinks follow, HostEntryInfo& info) {
  // A folder's names are at most NAME_MAX bytes: the terminated copy fits on
  // the stack, with no allocation for each entry looked at.
  char n[NAME_MAX + 1];
  // A longer name would overrun n. No entry can bear it, so it is NotFound, where the kernel's
  // ENAMETOOLONG would become Failed.
  if (name.size() > NAME_MAX) return HostStatus::NotFound;
  std::memcpy(n, name.data(), name.size());
  n[name.size()] = 0;
  struct stat st;
  if (fstatat(folder, n, &st, follow == FollowLinks::Yes ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
    return LastStatus();
  Fill(st, info);
  return HostStatus::Ok;
}

HostStatus InfoOf(const std::string& path, FollowLinks follow, HostEntryInfo& info) {
  struct stat st;
  // For a link whose target is gone, stat gives NotFound while lstat still describes the link
  // itself.
  int rc = follow == FollowLinks::Yes ? stat(path.c_str(), &st) : lstat(path.c_str(), &st);
  if (rc != 0) return LastStatus();
  Fill(st, info);
  return HostStatus::Ok;
}

HostStatus InfoOfHandle(HostHandle handle, HostEntryInfo& info) {
  struct stat st;
  if (fstat(handle, &st) != 0) return LastStatus();
  Fill(st, info);
  return HostStatus::Ok;
}

// Modes without O_CREAT report a missing file as NotFound. With O_APPEND the kernel moves to the
// end before each write, so Seek affects only where reads start.
int FlagsOf(HostOpenMode mode) {
  switch (mode) {
    case HostOpenMode::Read: return O_RDONLY;
    case HostOpenMode::ReadWrite: return O_RDWR;
    case HostOpenMode::Write: return O_WRONLY;
    case HostOpenMode::WriteCreate: return O_WRONLY | O_CREAT;
    case HostOpenMode::WriteTruncate: return O_WRONLY | O_CREAT | O_TRUNC;
    case HostOpenMode::ReadWriteTruncate: return O_RDWR | O_CREAT | O_TRUNC;
    // Read too: an append looks at the file's last bytes.
    case HostOpenMode::Append: return O_RDWR | O_APPEND | O_CREAT;
    case HostOpenMode::AppendExisting: return O_RDWR | O_APPEND;
  }
  // A value without a case opens read-only, so it can neither create nor change a file.
  return O_RDONLY;
}

HostStatus OpenFile(const std::string& path, HostOpenMode mode, HostHandle& file) {
  file = NoHostHandle;
  int fd = open(path.c_str(), FlagsOf(mode) | O_CLOEXEC, 0666);
  if (fd < 0) return LastStatus();
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    return HostStatus::IsFolder;
  }
  bool appends = mode == HostOpenMode::Append || mode == HostOpenMode::AppendExisting;
  if (appends && S_ISFIFO(st.st_mode)) {
    // Open for reading too, a FIFO has its reader in this very process: the
    // lines would vanish at the close. Write-only, the open waits for a
    // reader (a signal breaks that wait) and a reader gone fails the write.
    close(fd);
    fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return LastStatus();
  }
  file = fd;
  return HostStatus::Ok;
}

// Ok with got 0 for a nonzero size is the end of the file; got may also fall short of size before
// the end, as on a pipe.
HostStatus Read(HostHandle file, void* buffer, size_t size, size_t& got) {
  got = 0;
  ssize_t n = read(file, buffer, size);
  if (n < 0) {
    HostStatus s = LastStatus();
    return s == HostStatus::Failed ? HostStatus::ReadFailed : s;
  }
  got = size_t(n);
  return HostStatus::Ok;
}

HostStatus ReadAt(HostHandle file, int64_t offset, void* buffer, size_t size, size_t& got) {
  got = 0;
  // pread leaves the file position alone, so Read and Tell carry on as if this had not happened.
  ssize_t n = pread(file, buffer, size, off_t(offset));
  if (n < 0) {
    HostStatus s = LastStatus();
    return s == HostStatus::Failed ? HostStatus::ReadFailed : s;
  }
  got = size_t(n);
  return HostStatus::Ok;
}

// Ok does not mean that all was written: the caller must compare put with size and write the rest.
HostStatus Write(HostHandle file, const void* buffer, size_t size, size_t& put) {
  put = 0;
  ssize_t n = write(file, buffer, size);
  if (n < 0) {
    HostStatus s = LastStatus();
    return s == HostStatus::Failed ? HostStatus::WriteFailed : s;
  }
  put = size_t(n);
  return HostStatus::Ok;
}

// A position past the end is accepted; the file grows only once something is written there.
HostStatus Seek(HostHandle file, int64_t offset, int64_t& position) {
  off_t p = lseek(file, off_t(offset), SEEK_SET);
  if (p < 0) return LastStatus();
  position = int64_t(p);
  return HostStatus::Ok;
}

HostStatus Tell(HostHandle file, int64_t& position) {
  off_t p = lseek(file, 0, SEEK_CUR);
  if (p < 0) return LastStatus();
  position = int64_t(p);
  return HostStatus::Ok;
}

// The position stays where it was: after cutting a file from 100 bytes to 10, a write at 100
// leaves a gap of zeros unless Seek comes first.
HostStatus Truncate(HostHandle file, int64_t length) {
  return ftruncate(file, off_t(length)) == 0 ? HostStatus::Ok : LastStatus();
}

HostStatus LockWhole(HostHandle file, HostLock lock) {
  return flock(file, lock == HostLock::Exclusive ? LOCK_EX : LOCK_SH) == 0 ? HostStatus::Ok : LastStatus();
}

// On Linux the descriptor is released even when close reports an error; closing it again could hit
// a file another thread has just opened.
HostStatus Close(HostHandle handle) { return close(handle) == 0 ? HostStatus::Ok : LastStatus(); }

// The parent must exist already. A name already taken gives EEXIST, which has no case in StatusOf
// and so comes back as Failed.
HostStatus MakeFolder(const std::string& path) {
  return mkdir(path.c_str(), 0777) == 0 ? HostStatus::Ok : LastStatus();
}

HostStatus MayCreateIn(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return LastStatus();
  if (!S_ISDIR(st.st_mode)) return HostStatus::PathNotFound;
  // The effective identity, as the creation itself is checked; a read-only
  // mount answers EROFS.
  return faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? HostStatus::Ok : LastStatus();
}

HostStatus IdentityOf(const std::string& path, HostEntryInfo& info) { return InfoOf(path, FollowLinks::Yes, info); }

// Counts from the same epoch as the file times stored by Fill, so the two can be compared.
void Now(int64_t& sec, int64_t& nsec) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  sec = int64_t(now.tv_sec);
  nsec = int64_t(now.tv_nsec);
}

// File systems that hold no files of a disk, by their statfs magic.
struct PseudoKind {
  unsigned long Magic;
  const char* Name;
};
constexpr PseudoKind kPseudoKinds[] = {
    {0x9fa0, "proc"},           {0x62656572, "sysfs"},      {0x1cd1, "devpts"},
    {0x27e0eb, "cgroup"},       {0x63677270, "cgroup2"},    {0x74726163, "tracefs"},
    {0x64626720, "debugfs"},    {0x73636673, "securityfs"}, {0x6165676c, "pstore"},
    {0xcafe4a11, "bpf"},        {0x62656570, "configfs"},   {0x65735543, "fusectl"},
    {0x19800202, "mqueue"},     {0x958458f6, "hugetlbfs"},  {0x42494e4d, "binfmt_misc"},
    {0x0187, "autofs"},         {0xde5e81e4, "efivarfs"},   {0x6e736673, "nsfs"},
    {0x67596969, "rpc_pipefs"},
};
// devtmpfs tells the magic of tmpfs or ramfs, which hold files: only the
// mount table tells it apart.
constexpr unsigned long kTmpfsMagic = 0x01021994, kRamfsMagic = 0x858458f6;

// Returns true when the mount table names device dev's file system devtmpfs.
bool IsDevtmpfs(dev_t dev) {
  int fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string table;
  char chunk[4096];
  for (;;) {
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    table.append(chunk, size_t(got));
  }
  close(fd);
  // A line: id, parent id, major:minor, root, mount point, options, ... " - " type ...
  std::string device = std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
  for (size_t at = 0; at < table.size();) {
    size_t end = table.find('\n', at);
    if (end == std::string::npos) end = table.size();
    std::string_view line(table.data() + at, end - at);
    at = end + 1;
    size_t a = line.find(' ');
    size_t b = a == std::string_view::npos ? a : line.find(' ', a + 1);
    size_t c = b == std::string_view::npos ? b : line.find(' ', b + 1);
    if (c == std::string_view::npos || line.substr(b + 1, c - b - 1) != device) continue;
    size_t dash = line.find(" - ");
    if (dash != std::string_view::npos && line.substr(dash + 3, 9) == "devtmpfs ") return true;
  }
  return false;
}

HostStatus FileSystemOf(HostHandle folder, const char*& pseudo) {
  pseudo = nullptr;
  struct statfs fs;
  if (fstatfs(folder, &fs) != 0) return LastStatus();
  unsigned long magic = (unsigned long)(fs.f_type) & 0xffffffffUL;
  for (const PseudoKind& k : kPseudoKinds)
    if (k.Magic == magic) {
      pseudo = k.Name;
      return HostStatus::Ok;
    }
  struct stat st;
  if ((magic == kTmpfsMagic || magic == kRamfsMagic) && fstat(folder, &st) == 0 && IsDevtmpfs(st.st_dev))
    pseudo = "devtmpfs";
  return HostStatus::Ok;
}

const HostFiles kNative = {
    OpenFolder, OpenSubfolder, ReadFolder, InfoAt,   InfoOf, InfoOfHandle, OpenFile, Read,      ReadAt,
    Write,      Seek,          Tell,       Truncate, LockWhole, Close,     MakeFolder, MayCreateIn, IdentityOf, Now, FileSystemOf,
};

}  // namespace

const HostFiles& NativeHostFiles() { return kNative; }

bool HostMayHoldName(std::string_view name) {
  return !name.empty() && name.find('\0') == std::string_view::npos && name != "." && name != "..";
}
