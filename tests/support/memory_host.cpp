/*
 * Simulates a host's file system in memory, behind the same table of functions a real host would
 * offer, with settings that make calls fail on demand. Paths maps each full path to a node number
 * and Nodes holds the entries, so one entry can stand under several paths and outlive its name
 * while a handle is open on it. The MemoryHost functions build and change the tree. The table's
 * lambdas take the lock, run the matching Mem function on g_host and then call the test's hook.
 * MemoryHostFiles must choose the host before the table is used.
 */
#include "support/memory_host.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

namespace {

// The table's functions have no argument for the host: the one chosen last.
MemoryHost* g_host = nullptr;

// One lock for every host: recursive, so that a hook may call the functions that take it.
std::recursive_mutex g_lock;
using HostGuard = std::lock_guard<std::recursive_mutex>;

// Links followed in one path before the host gives up, as a kernel's ELOOP.
constexpr int kMaxLinks = 40;
// What a folder's own size reads as on a common Linux file system.
constexpr int64_t kFolderSize = 4096;

// The root is the one folder whose path already ends in a slash: "/" and "a" give "/a", "/a" and
// "b" give "/a/b".
std::string Join(const std::string& dir, const std::string& name) { return dir == "/" ? "/" + name : dir + "/" + name; }

// The root counts as its own parent, so ".." at the top stays at "/". "/a" gives "/" and "/a/b"
// gives "/a".
std::string ParentOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// Empty pieces are dropped, so "/a//b/" gives "a" and "b". "." and ".." come out as they are;
// Resolve gives them their meaning. A deque, because Resolve takes names off the front and puts a
// link's target there.
std::deque<std::string> Components(const std::string& path) {
  std::deque<std::string> out;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    if (j > i) out.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// Returns path with repeated and trailing slashes dropped.
std::string Normal(const std::string& path) {
  // Each name gets a slash before it, so "a/b" becomes "/a/b" too, and an empty path becomes the
  // root. "." and ".." are not worked out here.
  std::string out;
  for (const std::string& c : Components(path)) out += "/" + c;
  return out.empty() ? "/" : out;
}

// Looks up the exact key: path must already be in normal form, and no link is followed. Null when
// nothing stands there.
MemoryEntry* EntryAt(MemoryHost& h, const std::string& path) {
  auto it = h.Paths.find(path);
  return it == h.Paths.end() ? nullptr : &h.Nodes[it->second];
}

// The time is the host's own clock, which nothing in this code moves on: two changes get the same
// stamp unless the test sets NowSec or NowNsec between them.
void Stamp(MemoryHost& h, MemoryEntry& e) {
  e.ModifiedSec = e.ChangedSec = h.NowSec;
  e.ModifiedNsec = e.ChangedNsec = h.NowNsec;
}

// Does nothing once the root is there, so it may be called at any time. Resolve relies on it, as
// it reads the entry of "/" without a null check.
void EnsureRoot(MemoryHost& h) {
  if (h.Paths.count("/")) return;
  uint64_t node = h.NextNode++;
  MemoryEntry& root = h.Nodes[node];
  root.Kind = MemoryKind::Folder;
  root.Size = kFolderSize;
  root.Node = node;
  Stamp(h, root);
  h.Paths["/"] = node;
}

// Makes the folders above path, then a fresh entry of kind at path in place of any there.
MemoryEntry& PutEntry(MemoryHost& h, const std::string& path, MemoryKind kind) {
  EnsureRoot(h);
  std::string dir = "/";
  std::deque<std::string> parts = Components(path);
  // The root is not made afresh: whatever kind was asked for, the existing root comes back.
  if (parts.empty()) return *EntryAt(h, "/");
  for (size_t i = 0; i + 1 < parts.size(); i++) {
    dir = Join(dir, parts[i]);
    // Links are not followed here. A link, file or other entry that stands where a folder is
    // needed is replaced by a new folder.
    MemoryEntry* e = EntryAt(h, dir);
    if (e && e->Kind == MemoryKind::Folder) continue;
    // This calls PutEntry again, one level deep at most, because the loop has already made each
    // folder above dir.
    MemoryHostAddFolder(h, dir);
  }
  std::string full = Join(dir, parts.back());
  MemoryHostRemove(h, full);
  // A replaced entry gets a new node number. Handles opened on the old one keep the old number and
  // go on seeing the old entry, as its record stays in Nodes.
  uint64_t node = h.NextNode++;
  MemoryEntry& e = h.Nodes[node];
  e.Kind = kind;
  e.Node = node;
  if (kind == MemoryKind::Folder) e.Size = kFolderSize;
  Stamp(h, e);
  h.Paths[full] = node;
  if (full != "/") Stamp(h, *EntryAt(h, ParentOf(full)));
  return e;
}

// Finds where path leads, through links (the last one only when follow is
// Yes). key is the path reached: for NotFound, where the missing entry would be.
HostStatus Resolve(MemoryHost& h, const std::string& path, FollowLinks follow, std::string& key) {
  // Walks the path name by name: cur is the folder reached so far, already free of links, and rest
  // holds the names still to come.
  EnsureRoot(h);
  // A relative path has no starting folder on this host. key is left as it was.
  if (path.empty() || path[0] != '/') return HostStatus::NotFound;
  std::deque<std::string> rest = Components(path);
  std::string cur = "/";
  int links = 0;
  while (!rest.empty()) {
    std::string comp = rest.front();
    rest.pop_front();
    if (comp == ".") continue;
    // Checks the folder being searched and not the entry found in it. A denied folder can thus
    // still be resolved as the last name, and its info read; OpenFolderAt is what refuses to open
    // it.
    if (EntryAt(h, cur)->Denied) return HostStatus::Denied;
    // cur has its links resolved, so ".." leads to the parent of a link's target and not to the
    // folder that holds the link.
    if (comp == "..") {
      cur = ParentOf(cur);
      continue;
    }
    std::string next = Join(cur, comp);
    bool last = rest.empty();
    MemoryEntry* e = EntryAt(h, next);
    // Only a missing last name gives NotFound, with key the place where it could be made.
    // MemOpenFile and MemMakeFolder create there, so a missing folder further up must give the
    // other status.
    if (!e) {
      key = next;
      return last ? HostStatus::NotFound : HostStatus::PathNotFound;
    }
    if (e->Kind == MemoryKind::Link && (!last || follow == FollowLinks::Yes)) {
      // Counts links over the whole path, so a link that leads to itself ends with Failed at the
      // 41st step and does not loop for ever.
      if (++links > kMaxLinks) return HostStatus::Failed;
      std::deque<std::string> target = Components(e->Target);
      // The target's names go before the rest of the path. For "/a/l/x" with l leading to "../b",
      // cur stays "/a", rest becomes "..", "b", "x", and the result is "/b/x". An absolute target
      // starts again from the root.
      rest.insert(rest.begin(), target.begin(), target.end());
      if (!e->Target.empty() && e->Target[0] == '/') cur = "/";
      continue;
    }
    // A file with more names after it cannot be searched, so "/a.txt/b" is a path that does not
    // exist.
    if (!last && e->Kind != MemoryKind::Folder) return HostStatus::PathNotFound;
    cur = next;
  }
  key = cur;
  return HostStatus::Ok;
}

// Links and other entries both read as HostKind::Other. A link gets here only when it was not
// followed.
void Fill(const MemoryEntry& e, HostEntryInfo& info) {
  info.Kind = e.Kind == MemoryKind::Folder ? HostKind::Folder
              : e.Kind == MemoryKind::File ? HostKind::File
                                           : HostKind::Other;
  // A link's size is the length of its target, as lstat reports it on Linux.
  info.Size = e.Kind == MemoryKind::Link ? int64_t(e.Target.size()) : e.Kind == MemoryKind::Other ? 0 : e.Size;
  info.ModifiedSec = e.ModifiedSec;
  info.ModifiedNsec = e.ModifiedNsec;
  info.ChangedSec = e.ChangedSec;
  info.ChangedNsec = e.ChangedNsec;
  info.OwnerMayWrite = e.OwnerMayWrite;
  info.Hidden = e.Hidden;
  info.System = e.System;
  info.Device = e.Device;
  info.Node = e.Node;
}

// Closed handles keep their slot in Handles, so its size would count too many.
int OpenCount(const MemoryHost& h) {
  int n = 0;
  for (const MemoryHandle& m : h.Handles) n += m.Open;
  return n;
}

HostStatus NewHandle(MemoryHost& h, uint64_t node, const std::string& path, HostOpenMode mode, HostHandle& handle) {
  // A negative MaxOpenHandles means no limit; 0 refuses the first open.
  if (h.MaxOpenHandles >= 0 && OpenCount(h) >= h.MaxOpenHandles) return HostStatus::NoHandles;
  // The lowest free slot is taken again, as with POSIX descriptors, so the number of a closed
  // handle can soon stand for another file.
  size_t slot = 0;
  while (slot < h.Handles.size() && h.Handles[slot].Open) slot++;
  if (slot == h.Handles.size()) h.Handles.emplace_back();
  h.Handles[slot] = MemoryHandle{true, node, path, mode, 0};
  handle = HostHandle(slot) + MemoryFirstHandle;
  return HostStatus::Ok;
}

// Turns a handle back into its slot in the chosen host. Null without a host, for a number out of
// range and for a closed handle; the callers turn that into Failed.
MemoryHandle* HandleOf(HostHandle handle) {
  if (!g_host || handle < MemoryFirstHandle) return nullptr;
  size_t slot = size_t(handle - MemoryFirstHandle);
  if (slot >= g_host->Handles.size() || !g_host->Handles[slot].Open) return nullptr;
  return &g_host->Handles[slot];
}

// The folder of an open folder handle while it still stands where it was opened.
MemoryHandle* CurrentFolder(HostHandle handle, HostStatus& status) {
  // status is set ahead of each check, so it already holds the right answer when the function
  // returns null: Failed for a handle that is no open folder, NotFound for a folder that is gone.
  MemoryHandle* m = HandleOf(handle);
  status = HostStatus::Failed;
  if (!m || g_host->Nodes[m->Node].Kind != MemoryKind::Folder) return nullptr;
  auto it = g_host->Paths.find(m->Path);
  status = HostStatus::NotFound;
  // The node must match as well as the path: a new folder made under the old name is not the one
  // that was opened. MemoryHostRename updates Path, so a renamed folder still passes.
  if (it == g_host->Paths.end() || it->second != m->Node) return nullptr;
  status = HostStatus::Ok;
  return m;
}

// key must be the path of an existing entry with its links resolved, as there is no null check.
// info is filled only when a handle was given out.
HostStatus OpenFolderAt(const std::string& key, HostHandle& folder, HostEntryInfo& info) {
  MemoryEntry* e = EntryAt(*g_host, key);
  if (e->Kind != MemoryKind::Folder) return HostStatus::PathNotFound;
  if (e->Denied) return HostStatus::Denied;
  HostStatus s = NewHandle(*g_host, e->Node, key, HostOpenMode::Read, folder);
  if (s == HostStatus::Ok) Fill(*e, info);
  return s;
}

HostStatus MemOpenFolder(const std::string& path, HostHandle& folder, HostEntryInfo& info) {
  std::string key;
  HostStatus s = Resolve(*g_host, path, FollowLinks::Yes, key);
  if (s != HostStatus::Ok) return s;
  return OpenFolderAt(key, folder, info);
}

HostStatus MemOpenSubfolder(HostHandle parent, std::string_view name, FollowLinks follow, HostHandle& folder,
                            HostEntryInfo& info) {
  HostStatus s;
  MemoryHandle* p = CurrentFolder(parent, s);
  if (!p) return s;
  std::string key = Join(p->Path, std::string(name));
  // name is looked up as one literal name in the parent, so "." and ".." have no special meaning
  // here.
  MemoryEntry* e = EntryAt(*g_host, key);
  if (!e) return HostStatus::NotFound;
  if (e->Kind == MemoryKind::Link) {
    if (follow == FollowLinks::No) return HostStatus::IsLink;
    // The full path is resolved from the root, so that a relative target counts from the folder
    // that holds the link.
    s = Resolve(*g_host, key, FollowLinks::Yes, key);
    if (s != HostStatus::Ok) return s;
  }
  return OpenFolderAt(key, folder, info);
}

HostStatus MemReadFolder(HostHandle folder, HostNameSink take, void* context) {
  HostStatus s;
  MemoryHandle* m = CurrentFolder(folder, s);
  if (s == HostStatus::NotFound) return HostStatus::Ok;  // removed since it was opened: no names left
  if (!m) return s;
  std::string prefix = m->Path == "/" ? "/" : m->Path + "/";
  // The names are gathered before take is called, so that the sink runs over a copy and not over a
  // live iterator of Paths.
  std::vector<std::pair<uint64_t, std::string>> found;  // in the order they were made
  // Paths is sorted, so what starts with the prefix lies together. For "/a/" the entry "/a/b" is
  // taken, while "/a/b/c" is passed over for its further slash.
  for (auto it = g_host->Paths.lower_bound(prefix); it != g_host->Paths.end(); ++it) {
    if (it->first.compare(0, prefix.size(), prefix) != 0) break;
    if (it->first.find('/', prefix.size()) != std::string::npos) continue;
    found.emplace_back(it->second, it->first.substr(prefix.size()));
  }
  // Node numbers grow as entries are made, which gives the order. A renamed entry keeps its number
  // and so its place.
  std::sort(found.begin(), found.end());
  const MemoryEntry& dir = g_host->Nodes[m->Node];
  for (size_t i = 0; i < found.size(); i++) {
    // With NamesBeforeFailure at 2, a folder of three names hands out two and then fails; a folder
    // of two is read to its end. A negative value means no failure.
    if (dir.NamesBeforeFailure >= 0 && i >= size_t(dir.NamesBeforeFailure)) return HostStatus::ReadFailed;
    MemoryKind k = g_host->Nodes[found[i].first].Kind;
    take(context, found[i].second,
         g_host->NamesWithoutKinds ? HostKind::Unknown
         : k == MemoryKind::Folder ? HostKind::Folder
         : k == MemoryKind::File   ? HostKind::File
                                   : HostKind::Other);
  }
  if (dir.NamesBeforeFailure >= 0 && found.size() > size_t(dir.NamesBeforeFailure)) return HostStatus::ReadFailed;
  return HostStatus::Ok;
}

HostStatus MemInfoOf(const std::string& path, FollowLinks follow, HostEntryInfo& info) {
  std::string key;
  HostStatus s = Resolve(*g_host, path, follow, key);
  if (s == HostStatus::Ok) Fill(*EntryAt(*g_host, key), info);
  return s;
}

// The path is resolved afresh from the root, so a folder that became Denied after it was opened
// refuses here in spite of the open handle.
HostStatus MemInfoAt(HostHandle folder, std::string_view name, FollowLinks follow, HostEntryInfo& info) {
  HostStatus s;
  MemoryHandle* m = CurrentFolder(folder, s);
  if (!m) return s;
  return MemInfoOf(Join(m->Path, std::string(name)), follow, info);
}

// Goes by the node and not by the path, so the info of a removed or replaced entry can still be
// read through its handle. The standard streams have no entry and read as Other.
HostStatus MemInfoOfHandle(HostHandle handle, HostEntryInfo& info) {
  if (handle == HostStandardInput || handle == HostStandardOutput) {
    info = HostEntryInfo();
    info.Kind = HostKind::Other;
    return HostStatus::Ok;
  }
  MemoryHandle* m = HandleOf(handle);
  if (!m) return HostStatus::Failed;
  Fill(g_host->Nodes[m->Node], info);
  return HostStatus::Ok;
}

// What each open mode allows and does.
using M = HostOpenMode;
bool Writes(M m) { return m != M::Read; }
bool Reads(M m) { return m != M::Write && m != M::WriteCreate && m != M::WriteTruncate; }
// Append makes a missing file, AppendExisting does not.
bool Creates(M m) {
  return m == M::WriteCreate || m == M::WriteTruncate || m == M::ReadWriteTruncate || m == M::Append;
}
bool Truncates(M m) { return m == M::WriteTruncate || m == M::ReadWriteTruncate; }
bool Appends(M m) { return m == M::Append || m == M::AppendExisting; }

// Keeps a file's bytes whole before a write into a sized file.
void Materialize(MemoryEntry& e) {
  // A sized file may hold fewer bytes than its Size, the rest reading as zeros. They must become
  // real before a write copies into Contents.
  if (int64_t(e.Contents.size()) < e.Size) e.Contents.resize(size_t(e.Size), '\0');
}

// Returns how far the file may grow to reach end: end itself, or less
// with the status of the limit that holds it back.
int64_t AllowedEnd(const MemoryEntry& e, int64_t end, HostStatus& limit) {
  // With Size 100, 50 bytes free and end 200, the disk allows 150 and limit is DiskFull. A
  // FileSizeLimit of 120 then cuts that to 120 and limit becomes TooLarge: the tighter limit names
  // the status. Negative settings mean no limit.
  limit = HostStatus::Ok;
  int64_t allowed = end;
  MemoryHost& h = *g_host;
  if (h.FreeBytes >= 0 && end - e.Size > h.FreeBytes) {
    allowed = e.Size + h.FreeBytes;
    limit = HostStatus::DiskFull;
  }
  if (h.FileSizeLimit >= 0 && allowed > h.FileSizeLimit) {
    allowed = h.FileSizeLimit;
    limit = HostStatus::TooLarge;
  }
  return allowed;
}

void Resize(MemoryEntry& e, int64_t size) {
  MemoryHost& h = *g_host;
  // Must come before Size changes. Growing takes from the free bytes and shrinking gives them
  // back. The callers ask AllowedEnd before they grow a file, so the count does not fall below 0.
  if (h.FreeBytes >= 0) h.FreeBytes -= size - e.Size;
  Materialize(e);
  e.Contents.resize(size_t(size), '\0');
  e.Size = size;
}

HostStatus MemOpenFile(const std::string& path, HostOpenMode mode, HostHandle& file) {
  MemoryHost& h = *g_host;
  std::string key;
  HostStatus s = Resolve(h, path, FollowLinks::Yes, key);
  // Resolve followed the links, so opening a link whose target is missing makes the target, at
  // key.
  if (s == HostStatus::NotFound && Creates(mode)) {
    MemoryEntry* dir = EntryAt(h, ParentOf(key));
    if (!dir->OwnerMayWrite) return HostStatus::Denied;
    // NewHandle checks this too, but only after the file would have been made: a refused open must
    // not leave an empty file behind.
    if (h.MaxOpenHandles >= 0 && OpenCount(h) >= h.MaxOpenHandles) return HostStatus::NoHandles;
    PutEntry(h, key, MemoryKind::File);
    s = HostStatus::Ok;
  }
  if (s != HostStatus::Ok) return s;
  MemoryEntry& e = *EntryAt(h, key);
  if (e.Kind == MemoryKind::Folder) return HostStatus::IsFolder;
  if (Writes(mode) && !e.OwnerMayWrite) return HostStatus::Denied;
  s = NewHandle(h, e.Node, key, mode, file);
  // Emptied only once the handle is granted, so an open refused for want of handles keeps the
  // contents. A file that is already empty keeps its times.
  if (s == HostStatus::Ok && Truncates(mode) && e.Size > 0) {
    Resize(e, 0);
    Stamp(h, e);
  }
  return s;
}

HostStatus ReadFrom(MemoryHandle& m, int64_t offset, void* buffer, size_t size, size_t& got) {
  got = 0;
  const MemoryEntry& e = g_host->Nodes[m.Node];
  if (e.Kind == MemoryKind::Folder) return HostStatus::IsFolder;
  if (!Reads(m.Mode)) return HostStatus::Failed;
  if (e.ReadFails) return HostStatus::ReadFailed;
  // End of file is Ok with got 0. An entry of kind Other reads the same way, as if empty.
  if (e.Kind != MemoryKind::File || offset >= e.Size) return HostStatus::Ok;
  // A read near the end comes back short: offset 8 in a file of 10 bytes gives 2, however many
  // were asked for.
  got = size_t(std::min<int64_t>(int64_t(size), e.Size - offset));
  char* out = static_cast<char*>(buffer);
  for (size_t i = 0; i < got; i++) {
    size_t at = size_t(offset) + i;
    out[i] = at < e.Contents.size() ? e.Contents[at] : '\0';
  }
  return HostStatus::Ok;
}

HostStatus MemRead(HostHandle file, void* buffer, size_t size, size_t& got) {
  got = 0;
  if (file == HostStandardInput) {
    MemoryHost& h = *g_host;
    got = std::min(size, h.StandardInput.size() - h.StandardInputRead);
    std::memcpy(buffer, h.StandardInput.data() + h.StandardInputRead, got);
    h.StandardInputRead += got;
    return HostStatus::Ok;
  }
  MemoryHandle* m = HandleOf(file);
  if (!m) return HostStatus::Failed;
  HostStatus s = ReadFrom(*m, m->Position, buffer, size, got);
  // A failed read leaves got at 0, so the position stays where it was.
  m->Position += int64_t(got);
  return s;
}

// Leaves the handle's Position alone, as pread does.
HostStatus MemReadAt(HostHandle file, int64_t offset, void* buffer, size_t size, size_t& got) {
  got = 0;
  MemoryHandle* m = HandleOf(file);
  if (!m || offset < 0) return HostStatus::Failed;
  return ReadFrom(*m, offset, buffer, size, got);
}

HostStatus MemWrite(HostHandle file, const void* buffer, size_t size, size_t& put) {
  put = 0;
  MemoryHost& h = *g_host;
  if (file == HostStandardOutput) {
    h.StandardOutput.append(static_cast<const char*>(buffer), size);
    put = size;
    return HostStatus::Ok;
  }
  MemoryHandle* m = HandleOf(file);
  if (!m || !Writes(m->Mode)) return HostStatus::Failed;
  MemoryEntry& e = h.Nodes[m->Node];
  if (e.Kind != MemoryKind::File) return HostStatus::WriteFailed;
  // Set again at each write, so an appending handle writes at the end wherever a seek has put it.
  if (Appends(m->Mode)) m->Position = e.Size;
  HostStatus limit;
  // Limits hold back growth only; bytes already in the file can be overwritten on a full disk.
  // With Size 100, nothing free and 20 bytes to write at 90, end is 100 and put is 10. The next
  // write, at 100, gets DiskFull.
  int64_t end = std::max(e.Size, AllowedEnd(e, m->Position + int64_t(size), limit));
  if (size > 0 && end <= m->Position) return limit;  // not one byte fits: the limit says why
  put = size_t(std::min<int64_t>(int64_t(size), end - m->Position));
  if (m->Position + int64_t(put) > e.Size) Resize(e, m->Position + int64_t(put));
  Materialize(e);
  std::memcpy(&e.Contents[size_t(m->Position)], buffer, put);
  m->Position += int64_t(put);
  Stamp(h, e);
  return HostStatus::Ok;
}

// offset counts from the start of the file and may lie past its end. The size does not change
// until a write, which fills the gap with zeros.
HostStatus MemSeek(HostHandle file, int64_t offset, int64_t& position) {
  MemoryHandle* m = HandleOf(file);
  if (!m || offset < 0) return HostStatus::Failed;
  position = m->Position = offset;
  return HostStatus::Ok;
}

HostStatus MemTell(HostHandle file, int64_t& position) {
  MemoryHandle* m = HandleOf(file);
  if (!m) return HostStatus::Failed;
  position = m->Position;
  return HostStatus::Ok;
}

HostStatus MemTruncate(HostHandle file, int64_t length) {
  MemoryHandle* m = HandleOf(file);
  if (!m || !Writes(m->Mode) || length < 0) return HostStatus::Failed;
  MemoryEntry& e = g_host->Nodes[m->Node];
  if (e.Kind != MemoryKind::File) return HostStatus::Failed;
  HostStatus limit;
  // Growing is all or nothing here, where MemWrite would put as much as fits.
  if (length > e.Size && AllowedEnd(e, length, limit) < length) return limit;
  Resize(e, length);
  Stamp(*g_host, e);
  return HostStatus::Ok;
}

// Nothing is recorded, so locks on this host do not conflict, not even two on the same file.
HostStatus MemLockWhole(HostHandle file, HostLock) { return HandleOf(file) ? HostStatus::Ok : HostStatus::Failed; }

HostStatus MemClose(HostHandle handle) {
  if (handle == HostStandardInput || handle == HostStandardOutput) return HostStatus::Ok;
  MemoryHandle* m = HandleOf(handle);
  if (!m) return HostStatus::Failed;
  // The slot is only marked free: taking it out would shift the numbers of the handles after it.
  m->Open = false;
  return HostStatus::Ok;
}

HostStatus MemMakeFolder(const std::string& path) {
  MemoryHost& h = *g_host;
  std::string key;
  // The last link is not followed, so a link at that name counts as existing even when its target
  // is missing, as with mkdir.
  HostStatus s = Resolve(h, path, FollowLinks::No, key);
  if (s == HostStatus::Ok) return HostStatus::Denied;  // it exists: as mkdir's EEXIST reads to DOS
  if (s != HostStatus::NotFound) return s;
  if (!EntryAt(h, ParentOf(key))->OwnerMayWrite) return HostStatus::Denied;
  // Only exactly 0 refuses, as a negative value means no limit. The folder itself takes nothing
  // from FreeBytes.
  if (h.FreeBytes == 0) return HostStatus::DiskFull;
  PutEntry(h, key, MemoryKind::Folder);
  return HostStatus::Ok;
}

// Answers from the folder's flags without making anything. A path to something other than a folder
// gives PathNotFound.
HostStatus MemMayCreateIn(const std::string& path) {
  MemoryHost& h = *g_host;
  std::string key;
  HostStatus s = Resolve(h, path, FollowLinks::Yes, key);
  if (s != HostStatus::Ok) return s;
  const MemoryEntry& e = *EntryAt(h, key);
  if (e.Kind != MemoryKind::Folder) return HostStatus::PathNotFound;
  return e.Denied || !e.OwnerMayWrite ? HostStatus::Denied : HostStatus::Ok;
}

// Links are followed, so a folder reached by its own path, by a link or by a bound path shows the
// same Device and Node.
HostStatus MemIdentityOf(const std::string& path, HostEntryInfo& info) {
  return MemInfoOf(path, FollowLinks::Yes, info);
}

void MemNow(int64_t& sec, int64_t& nsec) {
  sec = g_host->NowSec;
  nsec = g_host->NowNsec;
}

// The path an open handle's folder stands at, and name in it.
std::string HandlePath(HostHandle handle, std::string_view name = {}) {
  MemoryHandle* m = HandleOf(handle);
  if (!m) return std::string();
  return name.empty() ? m->Path : Join(m->Path, std::string(name));
}

// Runs after the call's result is fixed and with the lock still held, for failed calls too: what
// the hook changes is seen from the next call on. A hook that uses the table itself sets off the
// hook again.
void After(MemoryCall call, const std::string& path) {
  if (g_host->AfterCall) g_host->AfterCall(*g_host, call, path);
}

// The lambdas capture nothing and read g_host when called, so one table serves whichever host is
// chosen. Each takes the lock first, as the Mem functions do not lock.
HostFiles MakeTable() {
  HostFiles t;
  t.OpenFolder = [](const std::string& path, HostHandle& folder, HostEntryInfo& info) {
    HostGuard lock(g_lock);
    HostStatus s = MemOpenFolder(path, folder, info);
    After(MemoryCall::OpenFolder, path);
    return s;
  };
  t.OpenSubfolder = [](HostHandle parent, std::string_view name, FollowLinks follow, HostHandle& folder,
                       HostEntryInfo& info) {
    HostGuard lock(g_lock);
    std::string path = HandlePath(parent, name);
    HostStatus s = MemOpenSubfolder(parent, name, follow, folder, info);
    // Reported under the same MemoryCall as OpenFolder, so a hook sees both ways of opening a
    // folder alike. path is empty when the parent handle is not open.
    After(MemoryCall::OpenFolder, path);
    return s;
  };
  t.ReadFolder = [](HostHandle folder, HostNameSink take, void* context) {
    HostGuard lock(g_lock);
    std::string path = HandlePath(folder);
    HostStatus s = MemReadFolder(folder, take, context);
    After(MemoryCall::ReadFolder, path);
    return s;
  };
  t.InfoAt = [](HostHandle folder, std::string_view name, FollowLinks follow, HostEntryInfo& info) {
    HostGuard lock(g_lock);
    std::string path = HandlePath(folder, name);
    HostStatus s = MemInfoAt(folder, name, follow, info);
    After(MemoryCall::Info, path);
    return s;
  };
  t.InfoOf = [](const std::string& path, FollowLinks follow, HostEntryInfo& info) {
    HostGuard lock(g_lock);
    HostStatus s = MemInfoOf(path, follow, info);
    After(MemoryCall::Info, path);
    return s;
  };
  t.InfoOfHandle = [](HostHandle handle, HostEntryInfo& info) {
    HostGuard lock(g_lock);
    HostStatus s = MemInfoOfHandle(handle, info);
    After(MemoryCall::Other, "");
    return s;
  };
  t.OpenFile = [](const std::string& path, HostOpenMode mode, HostHandle& file) {
    HostGuard lock(g_lock);
    HostStatus s = MemOpenFile(path, mode, file);
    After(MemoryCall::Other, path);
    return s;
  };
  t.Read = [](HostHandle file, void* buffer, size_t size, size_t& got) {
    HostGuard lock(g_lock);
    HostStatus s = MemRead(file, buffer, size, got);
    After(MemoryCall::Other, "");
    return s;
  };
  t.ReadAt = [](HostHandle file, int64_t offset, void* buffer, size_t size, size_t& got) {
    HostGuard lock(g_lock);
    HostStatus s = MemReadAt(file, offset, buffer, size, got);
    After(MemoryCall::Other, "");
    return s;
  };
  t.Write = [](HostHandle file, const void* buffer, size_t size, size_t& put) {
    HostGuard lock(g_lock);
    HostStatus s = MemWrite(file, buffer, size, put);
    After(MemoryCall::Other, "");
    return s;
  };
  t.Seek = [](HostHandle file, int64_t offset, int64_t& position) {
    HostGuard lock(g_lock);
    HostStatus s = MemSeek(file, offset, position);
    After(MemoryCall::Other, "");
    return s;
  };
  t.Tell = [](HostHandle file, int64_t& position) {
    HostGuard lock(g_lock);
    HostStatus s = MemTell(file, position);
    After(MemoryCall::Other, "");
    return s;
  };
  t.Truncate = [](HostHandle file, int64_t length) {
    HostGuard lock(g_lock);
    HostStatus s = MemTruncate(file, length);
    After(MemoryCall::Other, "");
    return s;
  };
  t.LockWhole = [](HostHandle file, HostLock kind) {
    HostGuard lock(g_lock);
    HostStatus s = MemLockWhole(file, kind);
    After(MemoryCall::Other, "");
    return s;
  };
  t.Close = [](HostHandle handle) {
    HostGuard lock(g_lock);
    HostStatus s = MemClose(handle);
    After(MemoryCall::Other, "");
    return s;
  };
  t.MakeFolder = [](const std::string& path) {
    HostGuard lock(g_lock);
    HostStatus s = MemMakeFolder(path);
    After(MemoryCall::Other, path);
    return s;
  };
  t.MayCreateIn = [](const std::string& path) {
    HostGuard lock(g_lock);
    HostStatus s = MemMayCreateIn(path);
    After(MemoryCall::Other, path);
    return s;
  };
  t.IdentityOf = [](const std::string& path, HostEntryInfo& info) {
    HostGuard lock(g_lock);
    HostStatus s = MemIdentityOf(path, info);
    After(MemoryCall::Info, path);
    return s;
  };
  // The one call without a hook.
  t.Now = [](int64_t& sec, int64_t& nsec) {
    HostGuard lock(g_lock);
    MemNow(sec, nsec);
  };
  return t;
}

const HostFiles kMemoryFiles = MakeTable();

}  // namespace

MemoryEntry& MemoryHostAddFolder(MemoryHost& host, const std::string& path) {
  // PutEntry calls this function while its caller holds the lock, which is one more reason for the
  // lock to be recursive.
  HostGuard lock(g_lock);
  EnsureRoot(host);
  MemoryEntry* e = EntryAt(host, Normal(path));
  // An existing folder comes back as it is, with its flags, times and node.
  // MemoryHostReplaceFolder is the one that makes it new.
  if (e && e->Kind == MemoryKind::Folder) return *e;
  return PutEntry(host, path, MemoryKind::Folder);
}

// Replaces what stands at path by a new node, so a handle open on the old file still reads the old
// contents. FreeBytes and FileSizeLimit are not applied to files added this way.
MemoryEntry& MemoryHostAddFile(MemoryHost& host, const std::string& path, const std::string& contents) {
  HostGuard lock(g_lock);
  MemoryEntry& e = PutEntry(host, path, MemoryKind::File);
  e.Contents = contents;
  e.Size = int64_t(contents.size());
  return e;
}

// Only the size is stored, so a file of many gigabytes costs no memory while it is only read. The
// first write into it makes all its bytes real.
MemoryEntry& MemoryHostAddSizedFile(MemoryHost& host, const std::string& path, int64_t size) {
  HostGuard lock(g_lock);
  MemoryEntry& e = PutEntry(host, path, MemoryKind::File);
  e.Size = size;
  return e;
}

MemoryEntry& MemoryHostAddLink(MemoryHost& host, const std::string& path, const std::string& target) {
  HostGuard lock(g_lock);
  MemoryEntry& e = PutEntry(host, path, MemoryKind::Link);
  // Kept as given and not checked: the target may be missing or made later, since Resolve looks it
  // up anew each time.
  e.Target = target;
  return e;
}

// Such an entry can be opened, but it reads as empty and a write to it gives WriteFailed.
MemoryEntry& MemoryHostAddOther(MemoryHost& host, const std::string& path) {
  HostGuard lock(g_lock);
  return PutEntry(host, path, MemoryKind::Other);
}

// Links are not followed: the path of a link gives the link itself. Null when nothing is there.
MemoryEntry* MemoryHostFind(MemoryHost& host, const std::string& path) {
  HostGuard lock(g_lock);
  return EntryAt(host, Normal(path));
}

bool MemoryHostRemove(MemoryHost& host, const std::string& where) {
  HostGuard lock(g_lock);
  std::string path = Normal(where);
  auto it = host.Paths.find(path);
  // The root cannot be removed, since Resolve starts from it.
  if (it == host.Paths.end() || path == "/") return false;
  std::string prefix = path + "/";
  it = host.Paths.erase(it);
  while (it != host.Paths.end() && it->first.compare(0, prefix.size(), prefix) == 0) it = host.Paths.erase(it);
  // Only names are taken out of Paths. The entry's record stays in Nodes, so open handles on it
  // keep working.
  if (MemoryEntry* parent = EntryAt(host, ParentOf(path))) Stamp(host, *parent);
  return true;
}

// The new folder has a new node, so handles opened on the former one get NotFound from
// CurrentFolder although the path exists again.
MemoryEntry& MemoryHostReplaceFolder(MemoryHost& host, const std::string& path) {
  HostGuard lock(g_lock);
  MemoryHostRemove(host, path);
  return PutEntry(host, path, MemoryKind::Folder);
}

// Gives full paths at every depth, without the folder itself, in the byte order of Paths: "/a.txt"
// comes before "/a/b", as "." sorts before "/".
std::vector<std::string> MemoryHostTree(const MemoryHost& host, const std::string& path) {
  HostGuard lock(g_lock);
  std::vector<std::string> out;
  std::string dir = Normal(path);
  std::string prefix = dir == "/" ? "/" : dir + "/";
  for (auto it = host.Paths.lower_bound(prefix); it != host.Paths.end(); ++it) {
    if (it->first.compare(0, prefix.size(), prefix) != 0) break;
    if (it->first != "/") out.push_back(it->first);
  }
  return out;
}

int MemoryHostOpenCount(const MemoryHost& host) {
  HostGuard lock(g_lock);
  return OpenCount(host);
}

namespace {

// Returns the part of path below from ("" for from itself), or false when path is not from or below it.
bool Below(const std::string& path, const std::string& from, std::string& rest) {
  if (path.compare(0, from.size(), from) != 0) return false;
  // Equal beginnings are not enough: "/ab" starts with "/a" but is not below it. "/a/b/c" from
  // "/a" gives "/b/c", ready to be put after another path.
  if (path.size() != from.size() && path[from.size()] != '/') return false;
  rest = path.substr(from.size());
  return true;
}

// The entries at from and below it, by their paths under from.
std::vector<std::pair<std::string, uint64_t>> Subtree(const MemoryHost& h, const std::string& from) {
  std::vector<std::pair<std::string, uint64_t>> out;
  std::string rest;
  for (auto it = h.Paths.lower_bound(from); it != h.Paths.end(); ++it) {
    if (!Below(it->first, from, rest)) {
      // Past the last path that begins with from, no more can follow in sorted order. A sibling
      // must not end the search: "/a.txt" sorts between "/a" and "/a/b".
      if (it->first.compare(0, from.size(), from) != 0) break;
      continue;  // a sibling whose name goes on past from's ("ab" after "a")
    }
    out.emplace_back(rest, it->second);
  }
  return out;
}

}  // namespace

bool MemoryHostRename(MemoryHost& host, const std::string& fromPath, const std::string& toPath) {
  HostGuard lock(g_lock);
  std::string from = Normal(fromPath), to = Normal(toPath);
  // An existing target is refused and not replaced, unlike rename on Linux. The folder that is to
  // hold the new name must already exist.
  if (from == "/" || !host.Paths.count(from) || host.Paths.count(to)) return false;
  // Copied out first, because the loops below change Paths. The node numbers go along, so the
  // entries themselves are not touched.
  std::vector<std::pair<std::string, uint64_t>> moved = Subtree(host, from);
  for (const auto& m : moved) host.Paths.erase(from + m.first);
  for (const auto& m : moved) host.Paths[to + m.first] = m.second;
  // An open folder or file goes where its entry went, as a kernel's descriptor does.
  std::string rest;
  // Without this, CurrentFolder would look for the folder at its old path and report it gone.
  for (MemoryHandle& m : host.Handles)
    if (m.Open && Below(m.Path, from, rest)) m.Path = to + rest;
  MemoryEntry& e = *EntryAt(host, to);
  // Only the changed time moves: a rename leaves the entry's contents, and so its modified time,
  // alone. Both parents have a name more or less and get a full stamp.
  e.ChangedSec = host.NowSec;
  e.ChangedNsec = host.NowNsec;
  Stamp(host, *EntryAt(host, ParentOf(from)));
  Stamp(host, *EntryAt(host, ParentOf(to)));
  return true;
}

// Runs several edits as one step for other threads, whose calls wait for the lock. change may
// itself use the MemoryHost functions, as the lock is recursive.
void MemoryHostChange(MemoryHost& host, const std::function<void(MemoryHost&)>& change) {
  HostGuard lock(g_lock);
  change(host);
}

// Shows a folder at a second path, much as a bind mount does. The entries are shared by node, so
// new contents of a file are seen through both paths. The names are copied once: a file added
// later under one path does not appear under the other.
bool MemoryHostBind(MemoryHost& host, const std::string& fromPath, const std::string& toPath) {
  HostGuard lock(g_lock);
  std::string from = Normal(fromPath), to = Normal(toPath);
  MemoryEntry* e = EntryAt(host, from);
  if (!e || e->Kind != MemoryKind::Folder || from == to) return false;
  MemoryHostRemove(host, to);
  for (const auto& m : Subtree(host, from)) host.Paths[to + m.first] = m.second;
  return true;
}

// The returned table is the same for every host; only g_host changes, so the latest call decides
// for all users of the table. host is kept by pointer and must live as long as the table is used
// with it.
const HostFiles& MemoryHostFiles(MemoryHost& host) {
  HostGuard lock(g_lock);
  g_host = &host;
  EnsureRoot(host);
  return kMemoryFiles;
}
