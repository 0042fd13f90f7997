// Text and untyped files with the DOS run-time's rules. The buffers come
// from the caller or from a small static pool, so that files can still be
// written (the error log) after the heap ran out.
#include "platform/files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dos_path.h"
#include "platform/runtime.h"
#include "platform/runtime_parts.h"

int16_t InOutRes = 0;
uint8_t FileMode = 2;

namespace {

constexpr char kCtrlZ = 0x1A;

// Big enough that writing a million lines costs few system calls.
constexpr uint32_t kPoolBufSize = 64 * 1024;
constexpr int kPoolSlots = 8;
alignas(64) char g_pool[kPoolSlots][kPoolBufSize];
bool g_poolUsed[kPoolSlots];

// Text files open for writing on standard output, written out by Halt.
constexpr int kStdOutSlots = 8;
DosFile* g_stdOut[kStdOutSlots];

int16_t IoCode(int err, int16_t other) {
  switch (err) {
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return 5;
    case ENOSPC:
    case EDQUOT: return 101;
    default: return other;
  }
}

void SetError(int16_t code) {
  if (InOutRes == 0) InOutRes = code;
}

// A drive that is not mapped is a path that cannot be found, as DOS's open says.
int16_t PathCode(int16_t resolved) { return resolved == 15 ? 3 : resolved; }

void TakeBuffer(DosFile& f) {
  if (!f.Text || (f.Buf && f.BufSize > 0)) return;
  for (int i = 0; i < kPoolSlots; i++) {
    if (!g_poolUsed[i]) {
      g_poolUsed[i] = true;
      f.Buf = g_pool[i];
      f.BufSize = kPoolBufSize;
      f.OwnBuf = true;
      f.PoolSlot = int8_t(i);
      return;
    }
  }
  // More text files open than the pool holds: rare enough for the heap.
  void* p = malloc(kPoolBufSize);
  if (!p) {
    ReleaseHeapReserve();
    RunError(203, CodeOffset(__builtin_return_address(0)));
  }
  f.Buf = static_cast<char*>(p);
  f.BufSize = kPoolBufSize;
  f.OwnBuf = true;
  f.PoolSlot = -1;
}

void GiveBackBuffer(DosFile& f) {
  if (!f.OwnBuf) return;
  if (f.PoolSlot >= 0)
    g_poolUsed[f.PoolSlot] = false;
  else
    free(f.Buf);
  f.Buf = nullptr;
  f.BufSize = 0;
  f.OwnBuf = false;
  f.PoolSlot = -1;
}

void RememberStdOut(DosFile& f) {
  for (DosFile*& slot : g_stdOut) {
    if (!slot) {
      slot = &f;
      return;
    }
  }
}

void ForgetStdOut(DosFile& f) {
  for (DosFile*& slot : g_stdOut)
    if (slot == &f) slot = nullptr;
}

// Appends in progress to regular files, by descriptor: what each file held
// before, so that a block that cannot be finished (a failed write, a halt
// in its middle) is taken back whole. Kept here rather than in the DosFile,
// so that a file variable left without its close cannot leave a dangling
// record for the halt.
struct PendingAppend {
  int Fd = -1;
  int64_t CutLength = 0;  // the length after the Ctrl-Z cut
  uint8_t TailLen = 0;
  char Tail[128];         // what the Ctrl-Z cut took off
};
constexpr int kAppendSlots = 8;
PendingAppend g_appends[kAppendSlots];

PendingAppend* PendingOf(int fd) {
  if (fd < 0) return nullptr;
  for (PendingAppend& p : g_appends)
    if (p.Fd == fd) return &p;
  return nullptr;
}

// The block is whole: nothing to take back any more.
void ForgetAppend(int fd) {
  if (PendingAppend* p = PendingOf(fd)) p->Fd = -1;
}

// Cuts the file back to what it held before the append: its length after
// the Ctrl-Z cut, then the cut tail again.
void RollBack(int fd) {
  PendingAppend* p = PendingOf(fd);
  if (!p) return;
  if (ftruncate(fd, p->CutLength) == 0 && p->TailLen > 0) {
    // The descriptor appends, so the tail lands at the cut; half a tail is none.
    if (write(fd, p->Tail, p->TailLen) != ssize_t(p->TailLen) && ftruncate(fd, p->CutLength) != 0) {
    }
  }
  p->Fd = -1;
}

// Marks f open on descriptor fd with its buffer ready.
void Opened(DosFile& f, int fd, uint8_t state, bool stdStream) {
  f.Handle = fd;
  f.State = state;
  f.StdStream = stdStream;
  f.AtEof = false;
  f.BufPos = 0;
  f.BufEnd = 0;
  f.WriteFailed = false;
  TakeBuffer(f);
  if (f.Text && state == FileOutput && fd == 1) RememberStdOut(f);
}

// Writes out what an output buffer holds. BufEnd counts the bytes already
// gone, so a Halt from a safe point in here goes on where this stopped.
void WriteOut(DosFile& f) {
  while (f.BufEnd < f.BufPos) {
    ssize_t n = write(f.Handle, f.Buf + f.BufEnd, f.BufPos - f.BufEnd);
    if (n > 0) {
      f.BufEnd += uint32_t(n);
    } else if (n < 0 && errno == EINTR) {
      PollSignals();
    } else {
      // A reader that closed standard output early (`| head`) took what it
      // wanted: the rest is dropped, which is no failure of the run.
      if (!(n < 0 && errno == EPIPE && f.StdStream)) {
        SetError(n < 0 ? IoCode(errno, 101) : 101);
        f.WriteFailed = true;
      }
      break;
    }
  }
  f.BufPos = 0;
  f.BufEnd = 0;
}

// Reads the next block; false at the end of the file or on an error.
bool Fill(DosFile& f) {
  // A line may span any number of buffers (a device, a FIFO that never ends
  // it): each refill is a safe point, or a termination would wait forever.
  PollSignals();
  f.BufPos = 0;
  f.BufEnd = 0;
  if (f.AtEof) return false;
  for (;;) {
    ssize_t n = read(f.Handle, f.Buf, f.BufSize);
    if (n > 0) {
      f.BufEnd = uint32_t(n);
      return true;
    }
    if (n == 0) {
      f.AtEof = true;
      return false;
    }
    if (errno == EINTR) {
      PollSignals();
      continue;
    }
    SetError(IoCode(errno, 100));
    return false;
  }
}

bool ReadyForInput(DosFile& f) {
  if (f.State == FileClosed) {
    SetError(103);
    return false;
  }
  if (f.Text && f.State != FileInput) {
    SetError(104);
    return false;
  }
  return true;
}

bool ReadyForOutput(DosFile& f) {
  if (f.State == FileClosed) {
    SetError(103);
    return false;
  }
  if (f.Text && f.State != FileOutput) {
    SetError(105);
    return false;
  }
  return true;
}

void Put(DosFile& f, const char* s, size_t n) {
  while (n > 0) {
    if (f.BufPos == f.BufSize) {
      WriteOut(f);
      if (InOutRes != 0) return;
    }
    size_t room = f.BufSize - f.BufPos;
    size_t k = n < room ? n : room;
    memcpy(f.Buf + f.BufPos, s, k);
    f.BufPos += uint32_t(k);
    s += k;
    n -= k;
  }
}

// Opens the host file of f's DOS name; -1 with InOutRes set on failure.
int OpenHost(DosFile& f, int flags, int16_t readOrWrite) {
  std::string host;
  int16_t r = ResolveDosPath(f.Name.View(), host);
  if (r != 0) {
    SetError(PathCode(r));
    return -1;
  }
  // An open may block (a FIFO waiting for its writer): a signal that breaks
  // it is a safe point, so Ctrl-C and termination are not held up by it.
  int fd;
  while ((fd = open(host.c_str(), flags | O_CLOEXEC)) < 0 && errno == EINTR) PollSignals();
  if (fd < 0) {
    SetError(IoCode(errno, readOrWrite));
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    SetError(5);
    return -1;
  }
  return fd;
}

std::string ParentOf(const std::string& host) {
  size_t slash = host.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : host.substr(0, slash);
}

// Creates f's file, or opens an existing one with the extra flags (O_TRUNC
// cuts it to length 0); -1 with InOutRes set on failure.
int CreateHost(DosFile& f, int access, int extra) {
  std::string host;
  int16_t r = ResolveDosPath(f.Name.View(), host);
  bool existed = r == 0;
  if (r == 2) r = ResolveForCreate(f.Name.View(), host);
  if (r != 0) {
    SetError(PathCode(r));
    return -1;
  }
  int fd;
  while ((fd = open(host.c_str(), access | extra | O_CREAT | O_CLOEXEC, 0666)) < 0 && errno == EINTR)
    PollSignals();
  if (fd < 0) {
    SetError(IoCode(errno, 101));
    return -1;
  }
  if (!existed) ForgetDirectory(ParentOf(host));
  return fd;
}

// Closes f without looking at InOutRes (reopening an open file, Halt).
void CloseNow(DosFile& f) {
  if (f.State == FileClosed) return;
  if (f.Text && f.State == FileOutput) WriteOut(f);
  // The block is whole once its last byte is out; otherwise it goes.
  if (f.WriteFailed)
    RollBack(f.Handle);
  else
    ForgetAppend(f.Handle);
  if (f.Text && f.State == FileOutput && f.Handle == 1) ForgetStdOut(f);
  if (!f.StdStream && f.Handle >= 0 && close(f.Handle) != 0 && errno != EINTR)
    SetError(f.State == FileInput ? 100 : 101);
  f.State = FileClosed;
  f.Handle = -1;
  f.StdStream = false;
  f.BufPos = 0;
  f.BufEnd = 0;
  GiveBackBuffer(f);
}

// Common start of the opens: a safe point, nothing while an error is pending.
bool BeginOpen(DosFile& f) {
  PollSignals();
  if (InOutRes != 0) return false;
  CloseNow(f);
  return InOutRes == 0;
}

// Waits for the lock on the whole file; false with InOutRes set when the
// file cannot be locked.
bool LockWhole(int fd) {
  // A lock held by another run may be held long: every wake-up is a safe point.
  while (flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) {
      PollSignals();
      continue;
    }
    // A file system without locks still gets the append at its real end.
    if (errno == ENOLCK || errno == EOPNOTSUPP) return true;
    SetError(IoCode(errno, 101));
    return false;
  }
  return true;
}

// Begins an append on the regular file fd: notes what it holds, cuts it at
// the first Ctrl-Z among its last 128 bytes (keeping what was cut), and tells
// whether its content then ends without a line end. False with InOutRes set.
bool BeginAppend(int fd, bool& needsLineEnd) {
  needsLineEnd = false;
  PendingAppend* p = nullptr;
  for (PendingAppend& slot : g_appends)
    if (slot.Fd < 0 && !p) p = &slot;
  struct stat st;
  if (!p) {
    SetError(4);  // more appends at once than this program ever makes
    return false;
  }
  if (fstat(fd, &st) != 0) {
    SetError(IoCode(errno, 101));
    return false;
  }
  off_t size = st.st_size;
  off_t start = size > 128 ? size - 128 : 0;
  char tail[128];
  ssize_t n = size > 0 ? pread(fd, tail, size_t(size - start), start) : 0;
  if (n < 0) {
    SetError(IoCode(errno, 100));
    return false;
  }
  off_t cut = start + n;
  if (const void* z = memchr(tail, kCtrlZ, size_t(n))) cut = start + (static_cast<const char*>(z) - tail);
  p->CutLength = int64_t(cut);
  p->TailLen = uint8_t(size - cut);
  memcpy(p->Tail, tail + (cut - start), p->TailLen);
  if (cut < size && ftruncate(fd, cut) != 0) {
    SetError(IoCode(errno, 101));
    return false;
  }
  p->Fd = fd;
  // A line ends at a CR or an LF; a file cut by a kill in the middle of a
  // line must not have the next block's first line glued to it.
  if (cut > 0) {
    char last = 0;
    if (pread(fd, &last, 1, cut - 1) != 1) {
      SetError(IoCode(errno, 100));
      RollBack(fd);
      return false;
    }
    needsLineEnd = last != '\r' && last != '\n';
  }
  return true;
}

// Opens f's file for appending (created when missing if create), locked and
// set up as DosAppend says.
void OpenForAppend(DosFile& f, bool create) {
  int fd = create ? CreateHost(f, O_RDWR, O_APPEND) : OpenHost(f, O_RDWR | O_APPEND, 101);
  if (fd < 0) return;
  struct stat st;
  bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  bool needsLineEnd = false;
  if (regular && (!LockWhole(fd) || !BeginAppend(fd, needsLineEnd))) {
    close(fd);
    return;
  }
  Opened(f, fd, FileOutput, false);
  if (needsLineEnd) Put(f, "\r\n", 2);
}

}  // namespace

void RollBackUnfinishedAppends() {
  for (PendingAppend& p : g_appends)
    if (p.Fd >= 0) RollBack(p.Fd);
}

void FlushStandardOutputFiles() {
  for (DosFile* f : g_stdOut)
    if (f && f->State == FileOutput) WriteOut(*f);
}

int16_t IoResult() {
  int16_t r = InOutRes;
  InOutRes = 0;
  return r;
}

void DosAssign(DosFile& f, std::string_view name, bool text) {
  // As DOS's Assign: the record is set up afresh, whatever it held before,
  // so a record that was never opened may hold anything.
  f.Handle = -1;
  f.State = FileClosed;
  f.Text = text;
  f.RecSize = 128;
  f.Name = name;
  f.Buf = nullptr;
  f.BufSize = 0;
  f.BufPos = 0;
  f.BufEnd = 0;
  f.OwnBuf = false;
  f.AtEof = false;
  f.StdStream = false;
  f.PoolSlot = -1;
  f.WriteFailed = false;
}

void DosSetTextBuf(DosFile& f, void* buf, uint16_t size) {
  GiveBackBuffer(f);
  f.Buf = static_cast<char*>(buf);
  f.BufSize = size;
  f.BufPos = 0;
  f.BufEnd = 0;
  f.OwnBuf = false;
}

void DosReset(DosFile& f, uint16_t recSize) {
  if (!BeginOpen(f)) return;
  if (!f.Text) f.RecSize = recSize ? recSize : 128;
  int access = O_RDONLY;
  uint8_t state = FileInput;
  if (!f.Text) {
    switch (FileMode & 3) {
      case 0: access = O_RDONLY; break;
      case 1: access = O_WRONLY; state = FileOutput; break;
      default: access = O_RDWR; state = FileInOut; break;
    }
  }
  if (f.Name.Empty()) {
    Opened(f, 0, state == FileInOut ? uint8_t(FileInput) : state, true);
    return;
  }
  int fd = OpenHost(f, access, 100);
  if (fd >= 0) Opened(f, fd, state, false);
}

void DosRewrite(DosFile& f, uint16_t recSize) {
  if (!BeginOpen(f)) return;
  if (!f.Text) f.RecSize = recSize ? recSize : 128;
  uint8_t state = f.Text ? FileOutput : FileInOut;
  if (f.Name.Empty()) {
    Opened(f, 1, FileOutput, true);
    return;
  }
  int fd = CreateHost(f, f.Text ? O_WRONLY : O_RDWR, O_TRUNC);
  if (fd >= 0) Opened(f, fd, state, false);
}

void DosAppend(DosFile& f) {
  if (!BeginOpen(f)) return;
  f.Text = true;
  if (f.Name.Empty()) {
    Opened(f, 1, FileOutput, true);
    return;
  }
  OpenForAppend(f, false);
}

void DosAppendCreating(DosFile& f) {
  if (!BeginOpen(f)) return;
  f.Text = true;
  if (f.Name.Empty()) {
    Opened(f, 1, FileOutput, true);
    return;
  }
  OpenForAppend(f, true);
}

int16_t DosCreateIfMissing(std::string_view name) {
  PollSignals();
  DosFile f;
  DosAssign(f, name, true);
  std::string host;
  int16_t r = ResolveDosPath(name, host);
  if (r == 0) {
    struct stat st;
    return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 5 : 0;
  }
  int16_t kept = IoResult();
  int fd = CreateHost(f, O_WRONLY, 0);
  int16_t code = IoResult();
  InOutRes = kept;
  if (fd >= 0) close(fd);
  return code;
}

Str255 DosReadLine(DosFile& f) {
  PollSignals();
  Str255 line;
  if (InOutRes != 0 || !ReadyForInput(f)) return line;
  for (;;) {
    if (f.BufPos >= f.BufEnd && !Fill(f)) return line;
    const char* p = f.Buf + f.BufPos;
    const char* e = f.Buf + f.BufEnd;
    // The line ends at the first CR, LF or Ctrl-Z: a file saved by a Linux
    // editor or tool ends its lines with LF alone. memchr scans far faster
    // than a byte loop; each later scan stops where an earlier one found its byte.
    const char* q = static_cast<const char*>(memchr(p, '\r', size_t(e - p)));
    if (!q) q = e;
    if (const char* n = static_cast<const char*>(memchr(p, '\n', size_t(q - p)))) q = n;
    if (const char* z = static_cast<const char*>(memchr(p, kCtrlZ, size_t(q - p)))) q = z;
    line.Append(std::string_view(p, size_t(q - p)));  // past 255 the rest is skipped
    f.BufPos = uint32_t(q - f.Buf);
    if (q == e) continue;
    if (*q == kCtrlZ) return line;  // stays unread: it ends the file
    f.BufPos++;
    if (*q == '\n') return line;
    if (f.BufPos >= f.BufEnd && !Fill(f)) return line;
    if (f.Buf[f.BufPos] == '\n') f.BufPos++;
    return line;
  }
}

void DosWriteLine(DosFile& f, std::string_view s) {
  PollSignals();
  if (InOutRes != 0 || !ReadyForOutput(f)) return;
  Put(f, s.data(), s.size());
  Put(f, "\r\n", 2);
}

bool DosEof(DosFile& f) {
  if (InOutRes != 0) return true;
  if (f.State == FileClosed) {
    SetError(103);
    return true;
  }
  if (!f.Text) {
    struct stat st;
    off_t pos = lseek(f.Handle, 0, SEEK_CUR);
    if (pos < 0 || fstat(f.Handle, &st) != 0) return true;
    return pos >= st.st_size;
  }
  if (f.State != FileInput) {
    SetError(104);
    return true;
  }
  if (f.BufPos >= f.BufEnd && !Fill(f)) return true;
  return f.Buf[f.BufPos] == kCtrlZ;
}

void DosClose(DosFile& f) {
  if (InOutRes != 0) return;
  if (f.State == FileClosed) {
    SetError(103);
    return;
  }
  CloseNow(f);
}
