#include "platform/dir_listing.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/dos_names.h"
#include "platform/runtime.h"
#include "platform/runtime_parts.h"
#include "platform/dir_search.h"

namespace {

// Listings nobody searches are kept for a few reuses only; those of open
// searches (the walk's ancestors) stay while the search runs.
constexpr size_t kIdleKept = 8;
// File systems stamp changes with coarse times (a clock tick, or two seconds
// on FAT): a directory changed this shortly before it was read may change
// again without its times moving, so its listing cannot prove itself fresh.
constexpr int64_t kRacyNsec = 2000000000;

std::unordered_map<std::string, Listing*> g_cache;
uint64_t g_useClock = 0;
size_t g_held = 0;  // listings with a reference out
// The listing and mask of the latest search start: a directory search right
// after a file search of the same listing (the walker's passes 2 and 3)
// reuses its stat results; any other search sees the entries anew.
Listing* g_lastRound = nullptr;
bool g_lastWantedDirs = false;

// A walk holds a listing per level of depth, so only a few keep their
// folder open: the least recently used gives its descriptor up.
constexpr size_t kFdsKept = 4;
std::vector<Listing*> g_withFd;
uint64_t g_fdClock = 0;

void CloseFd(Listing* l) {
  if (l->Fd < 0) return;
  close(l->Fd);
  l->Fd = -1;
  for (size_t i = 0; i < g_withFd.size(); i++)
    if (g_withFd[i] == l) {
      g_withFd[i] = g_withFd.back();
      g_withFd.pop_back();
      break;
    }
}

void NoteFd(Listing* l, int fd) {
  l->Fd = fd;
  l->FdUse = ++g_fdClock;
  g_withFd.push_back(l);
  while (g_withFd.size() > kFdsKept) {
    Listing* oldest = nullptr;
    for (Listing* o : g_withFd)
      if (o != l && (!oldest || o->FdUse < oldest->FdUse)) oldest = o;
    CloseFd(oldest);
  }
}

// Closes every listing's descriptor but keep's when the process ran out of them.
bool CloseOtherFds(const Listing* keep) {
  bool closed = false;
  for (size_t i = g_withFd.size(); i-- > 0;) {
    if (i < g_withFd.size() && g_withFd[i] != keep) {
      CloseFd(g_withFd[i]);
      closed = true;
    }
  }
  return closed;
}

bool OutOfDescriptors() { return errno == EMFILE || errno == ENFILE; }

// The folder's descriptor, reopened by its path when it was given up; -1
// when the folder cannot be opened or is no longer the one read.
int ListingFd(Listing& l) {
  if (l.Fd >= 0) {
    l.FdUse = ++g_fdClock;
    return l.Fd;
  }
  if (!l.Readable || l.Lost) return -1;
  int fd = open(l.Host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && OutOfDescriptors() && CloseOtherFds(&l)) fd = open(l.Host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (!OutOfDescriptors()) l.Lost = true;
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || uint64_t(st.st_dev) != l.Dev || uint64_t(st.st_ino) != l.Ino) {
    close(fd);
    l.Lost = true;
    return -1;
  }
  NoteFd(&l, fd);
  return fd;
}

uint8_t KindOfDirent(unsigned char t) {
  switch (t) {
    case DT_DIR: return KindDir;
    case DT_REG: return KindFile;
    case DT_UNKNOWN: return KindUnknown;
    default: return KindOther;
  }
}

uint8_t KindOfMode(mode_t m) {
  if (S_ISDIR(m)) return KindDir;
  if (S_ISREG(m)) return KindFile;
  return KindOther;
}

uint8_t TypeBits(uint8_t kind) {
  return kind == KindDir ? AttrDirectory : kind == KindFile ? AttrArchive : AttrSystem;
}

void Destroy(Listing* l) {
  if (g_lastRound == l) g_lastRound = nullptr;
  CloseFd(l);
  delete l;
}

void Uncache(Listing* l) {
  if (!l->Cached) return;
  g_cache.erase(l->Host);
  l->Cached = false;
  if (l->Refs == 0) Destroy(l);
}

void TrimIdle() {
  size_t idle = 0;
  for (auto& kv : g_cache)
    if (kv.second->Refs == 0) idle++;
  while (idle > kIdleKept) {
    Listing* oldest = nullptr;
    for (auto& kv : g_cache)
      if (kv.second->Refs == 0 && (!oldest || kv.second->LastUse < oldest->LastUse)) oldest = kv.second;
    Uncache(oldest);
    idle--;
  }
}

bool SameIdentity(const Listing& l, const struct stat& st) {
  return l.Dev == uint64_t(st.st_dev) && l.Ino == uint64_t(st.st_ino) && l.MtimeSec == st.st_mtim.tv_sec &&
         l.MtimeNsec == st.st_mtim.tv_nsec && l.CtimeSec == st.st_ctim.tv_sec && l.CtimeNsec == st.st_ctim.tv_nsec;
}

void SetIdentity(Listing& l, const struct stat& st) {
  l.Dev = uint64_t(st.st_dev);
  l.Ino = uint64_t(st.st_ino);
  l.MtimeSec = st.st_mtim.tv_sec;
  l.MtimeNsec = st.st_mtim.tv_nsec;
  l.CtimeSec = st.st_ctim.tv_sec;
  l.CtimeNsec = st.st_ctim.tv_nsec;
  l.SelfTime = PackHostTime(st.st_mtim.tv_sec);
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  auto nsec = [](const struct timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; };
  int64_t changed = std::max(nsec(st.st_mtim), nsec(st.st_ctim));
  l.Racy = nsec(now) - changed < kRacyNsec;
}

struct RawEntry {
  uint32_t Off;
  uint16_t Len;
  uint8_t Kind;
};

// Reads l's entries through a copy of its descriptor; false when no
// descriptor is left for the copy (the listing would look empty).
bool ReadEntries(Listing& l) {
  int copy = dup(l.Fd);
  if (copy < 0 && OutOfDescriptors() && CloseOtherFds(&l)) copy = dup(l.Fd);
  if (copy < 0) return false;
  DIR* d = fdopendir(copy);
  if (!d) {
    int err = errno;
    close(copy);
    // The stream's buffer is an allocation like any other: without memory
    // the folder would silently drop out of the list.
    if (err == ENOMEM) {
      ReleaseHeapReserve();
      RunError(203, CodeOffset(__builtin_return_address(0)));
    }
    return false;
  }
  std::vector<RawEntry> raw;
  for (;;) {
    errno = 0;
    struct dirent* de = readdir(d);
    if (!de) {
      // What was read stays listed; the folder is named as not read whole.
      if (errno != 0) l.ReadError = 100;
      break;
    }
    const char* n = de->d_name;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    size_t len = std::strlen(n);
    raw.push_back({uint32_t(l.HostNames.size()), uint16_t(len), KindOfDirent(de->d_type)});
    l.HostNames.append(n, len);
  }
  closedir(d);

  const std::string& blob = l.HostNames;
  auto view = [&](const RawEntry& r) { return std::string_view(blob.data() + r.Off, r.Len); };
  std::sort(raw.begin(), raw.end(), [&](const RawEntry& a, const RawEntry& b) { return view(a) < view(b); });
  std::vector<std::string_view> names;
  names.reserve(raw.size());
  for (const RawEntry& r : raw) names.push_back(view(r));
  std::vector<Str12> dos;
  AssignDosNames(names, dos);

  l.Entries.resize(raw.size());
  for (size_t i = 0; i < raw.size(); i++) {
    ListedEntry& e = l.Entries[i];
    std::memset(&e, 0, sizeof e);
    e.HostOff = raw[i].Off;
    e.HostLen = raw[i].Len;
    e.DosLen = dos[i].Len;
    std::memcpy(e.Dos, dos[i].Data, dos[i].Len);
    e.Kind = raw[i].Kind;
  }
  std::sort(l.Entries.begin(), l.Entries.end(), [](const ListedEntry& a, const ListedEntry& b) {
    return std::string_view(a.Dos, a.DosLen) < std::string_view(b.Dos, b.DosLen);
  });
  return true;
}

// Opens hostDir as a directory, once more after closing other descriptors
// when none are left.
int OpenDirectory(const std::string& hostDir) {
  int fd = open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && OutOfDescriptors() && CloseOtherFds(nullptr))
    fd = open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd;
}

// Reads the listing of the folder open on fd (st its stat); closes fd and
// returns nullptr with status 4 when no descriptor is left for the read.
Listing* ReadOpened(const std::string& hostDir, int fd, const struct stat& st, int16_t& status) {
  Listing* l = new Listing;
  l->Host = hostDir;
  l->Readable = true;
  SetIdentity(*l, st);
  NoteFd(l, fd);
  if (ReadEntries(*l)) return l;
  Destroy(l);
  status = 4;
  return nullptr;
}

// A listing with no entries: a folder that cannot be read, or one that is
// not the folder it should be (refused, read as nothing).
Listing* EmptyListing(const std::string& hostDir, int16_t readError) {
  Listing* l = new Listing;
  l->Host = hostDir;
  l->ReadError = readError;
  return l;
}

Listing* ReadListing(const std::string& hostDir, int16_t& status) {
  struct stat st;
  int fd = OpenDirectory(hostDir);
  if (fd >= 0) {
    if (fstat(fd, &st) != 0) {
      close(fd);
      status = 3;
      return nullptr;
    }
    return ReadOpened(hostDir, fd, st, status);
  }
  int err = errno;
  if (err == EMFILE || err == ENFILE) {
    status = 4;
    return nullptr;
  }
  // A directory that exists but cannot be read has no entries.
  if (stat(hostDir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    Listing* l = EmptyListing(hostDir, err == EACCES || err == EPERM ? 5 : 100);
    SetIdentity(*l, st);
    return l;
  }
  status = 3;
  return nullptr;
}

// Reads the folder of parent's entry e through the parent's descriptor: a
// link only when e is one, and only the very folder e listed.
Listing* ReadChildListing(Listing& parent, ListedEntry& e, const std::string& childHost, int16_t& status) {
  bool viaLink = e.Kind != KindDir;
  std::string name(HostNameOf(parent, e));
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (viaLink ? 0 : O_NOFOLLOW);
  int pfd = ListingFd(parent);
  if (pfd < 0) {
    status = parent.Lost || !parent.Readable ? 3 : 4;
    return nullptr;
  }
  int fd = openat(pfd, name.c_str(), flags);
  if (fd < 0 && OutOfDescriptors() && CloseOtherFds(&parent)) fd = openat(pfd, name.c_str(), flags);
  struct stat st;
  int16_t refused = 5;  // a link or another folder in its place
  if (fd < 0) {
    int err = errno;
    if (err != ELOOP) refused = 100;
    if (err == EMFILE || err == ENFILE) {
      status = 4;
      return nullptr;
    }
    if (err == ENOENT || err == ENOTDIR) {
      status = 3;
      return nullptr;
    }
    bool unreadable = (err == EACCES || err == EPERM) &&
                      fstatat(pfd, name.c_str(), &st, viaLink ? 0 : AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    if (unreadable) {
      Listing* l = EmptyListing(childHost, 5);
      SetIdentity(*l, st);
      return l;
    }
  } else if (fstat(fd, &st) == 0) {
    if (viaLink || e.StatRound == 0 || e.Gone || (uint64_t(st.st_dev) == e.Dev && uint64_t(st.st_ino) == e.Ino))
      return ReadOpened(childHost, fd, st, status);
    close(fd);
  } else {
    close(fd);
  }
  // A link, or another folder, put where the listed folder was: what it
  // leads to is not listed under the folder's name.
  Listing* l = EmptyListing(childHost, refused);
  l->Dev = e.Dev;
  l->Ino = e.Ino;
  l->SelfTime = e.Time;
  l->MtimeSec = -1;
  l->Racy = true;
  return l;
}

// Takes a reference on l, newly read for hostDir, and caches it.
Listing* TakeNew(Listing* l, const std::string& hostDir) {
  l->Cached = true;
  l->Refs = 1;
  g_held++;
  l->LastUse = ++g_useClock;
  g_cache[hostDir] = l;
  return l;
}

Listing* Take(Listing* l) {
  if (l->Refs++ == 0) g_held++;
  l->LastUse = ++g_useClock;
  return l;
}

}  // namespace

uint32_t PackHostTime(int64_t sec) {
  time_t t = time_t(sec);
  struct tm tm;
  if (!localtime_r(&t, &tm)) return sec < 0 ? 0x00210000u : 0xFF9FBF7Du;
  int year = tm.tm_year + 1900;
  if (year < 1980) return 0x00210000u;                        // 01-01-1980 00:00:00
  if (year > 2107) return 0xFF9FBF7Du;                        // 31-12-2107 23:59:58
  return uint32_t(year - 1980) << 25 | uint32_t(tm.tm_mon + 1) << 21 | uint32_t(tm.tm_mday) << 16 |
         uint32_t(tm.tm_hour) << 11 | uint32_t(tm.tm_min) << 5 | uint32_t(tm.tm_sec / 2);
}

Listing* AcquireListing(const std::string& hostDir, int16_t& status) {
  status = 0;
  auto it = g_cache.find(hostDir);
  if (it != g_cache.end()) {
    Listing* l = it->second;
    // A running search holds its snapshot: every pass sees that one reading.
    if (l->Refs > 0) return Take(l);
    struct stat st;
    if (stat(hostDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      Uncache(l);
      status = 3;
      return nullptr;
    }
    // A racy listing is read again, so a file made since is seen.
    if (SameIdentity(*l, st) && !l->Racy) return Take(l);
    Uncache(l);
  }
  Listing* l = ReadListing(hostDir, status);
  if (!l) return nullptr;
  return TakeNew(l, hostDir);
}

Listing* AcquireChildListing(Listing& parent, ListedEntry& e, const std::string& childHost, int16_t& status) {
  status = 0;
  auto it = g_cache.find(childHost);
  if (it != g_cache.end()) {
    Listing* l = it->second;
    if (l->Refs > 0) return Take(l);
    struct stat st;
    std::string name(HostNameOf(parent, e));
    int pfd = ListingFd(parent);
    int follow = e.Kind == KindDir ? AT_SYMLINK_NOFOLLOW : 0;
    if (pfd >= 0 && fstatat(pfd, name.c_str(), &st, follow) == 0 && S_ISDIR(st.st_mode) && SameIdentity(*l, st) &&
        !l->Racy)
      return Take(l);
    Uncache(l);
  }
  Listing* l = ReadChildListing(parent, e, childHost, status);
  if (!l) return nullptr;
  return TakeNew(l, childHost);
}

bool ListingHeld(const std::string& hostDir) {
  auto it = g_cache.find(hostDir);
  return it != g_cache.end() && it->second->Refs > 0;
}

void ReleaseListing(Listing* l) {
  if (!l) return;
  l->Refs--;
  if (l->Refs > 0) return;
  g_held--;
  if (!l->Cached) {
    Destroy(l);
    return;
  }
  TrimIdle();
}

bool AnyListingHeld() { return g_held > 0; }

void StartSearchRound(Listing* l, uint16_t mask) {
  bool wantsDirs = (mask & AttrDirectory) != 0;
  if (g_lastRound != l || g_lastWantedDirs || !wantsDirs) l->Round++;
  g_lastRound = l;
  g_lastWantedDirs = wantsDirs;
}

ListedEntry* FindDosEntry(Listing& l, std::string_view dos) {
  auto it = std::lower_bound(l.Entries.begin(), l.Entries.end(), dos, [](const ListedEntry& e, std::string_view d) {
    return std::string_view(e.Dos, e.DosLen) < d;
  });
  if (it == l.Entries.end() || std::string_view(it->Dos, it->DosLen) != dos) return nullptr;
  return &*it;
}

std::string_view HostNameOf(const Listing& l, const ListedEntry& e) {
  return std::string_view(l.HostNames.data() + e.HostOff, e.HostLen);
}

uint8_t FilterBits(Listing& l, ListedEntry& e) {
  if (e.Kind == KindUnknown) FillEntryStat(l, e);
  uint8_t bits = TypeBits(e.Kind) & (AttrDirectory | AttrSystem);
  if (e.HostLen > 0 && l.HostNames[e.HostOff] == '.') bits |= AttrHidden;
  return bits;
}

bool FillEntryStat(Listing& l, ListedEntry& e) {
  if (e.StatRound == l.Round) return !e.Gone;
  e.StatRound = l.Round;
  std::string name(HostNameOf(l, e));
  struct stat st;
  int fd = ListingFd(l);
  if (fd < 0 || fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    e.Gone = true;
    return false;
  }
  e.Gone = false;
  e.Kind = KindOfMode(st.st_mode);
  uint8_t attr = TypeBits(e.Kind);
  if (name[0] == '.') attr |= AttrHidden;
  if ((st.st_mode & S_IWUSR) == 0) attr |= AttrReadOnly;
  e.Attr = attr;
  e.Size = int64_t(st.st_size);
  e.Time = PackHostTime(st.st_mtim.tv_sec);
  e.Dev = uint64_t(st.st_dev);
  e.Ino = uint64_t(st.st_ino);
  return true;
}

bool EntryIsDirectory(Listing& l, ListedEntry& e) {
  if (e.Kind == KindUnknown) FillEntryStat(l, e);
  if (e.Kind == KindDir) return true;
  int fd = e.Kind == KindFile ? -1 : ListingFd(l);
  if (fd < 0) return false;
  std::string name(HostNameOf(l, e));
  struct stat st;
  return fstatat(fd, name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
}

void ForgetListing(const std::string& hostDir) {
  auto it = g_cache.find(hostDir);
  if (it != g_cache.end()) Uncache(it->second);
}

void ForgetAllListings() {
  while (!g_cache.empty()) Uncache(g_cache.begin()->second);
  g_lastRound = nullptr;
}
