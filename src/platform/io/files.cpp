// Text and untyped files with the DOS run-time's rules. The buffers come
// from the caller or from a small static pool, so that files can still be
// written (the error log) after the heap ran out.
#include "platform/io/files.h"
#include "platform/compiler.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/runtime/dos_codes.h"
#include "platform/paths/dos_path.h"
#include "platform/runtime/heap.h"
#include "platform/host.h"
#include "platform/runtime/host_errors.h"
#include "platform/paths/path_resolve.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/signals.h"

int16_t InOutRes = 0;
uint8_t FileMode = 2;

namespace {

// Big enough that writing a million lines costs few system calls.
constexpr uint32_t kPoolBufSize = 64 * 1024;
constexpr int kPoolSlots = 8;
alignas(64) char g_pool[kPoolSlots][kPoolBufSize];
bool g_poolUsed[kPoolSlots];

// Text files open for writing on standard output, written out by Halt.
constexpr int kStdOutSlots = 8;
DosFile* g_stdOut[kStdOutSlots];

// The run-time's own I/O error numbers.
constexpr int16_t kFileNotOpen = 103;
constexpr int16_t kNotOpenForInput = 104;
constexpr int16_t kNotOpenForOutput = 105;

// DOS handles: the standard streams keep theirs, the files opened get the
// lowest free from 5 up, as DOS gives them after its five predefined ones.
constexpr int32_t kStandardInput = 0;
constexpr int32_t kStandardOutput = 1;
constexpr int32_t kFirstFileHandle = 5;
constexpr int kFileHandles = 4096;
HostHandle g_hostOf[kFileHandles];
bool g_handleUsed[kFileHandles];

// Returns a DOS handle for host, or -1 when the table is full.
int32_t NewDosHandle(HostHandle host) {
  for (int i = 0; i < kFileHandles; i++) {
    if (!g_handleUsed[i]) {
      g_handleUsed[i] = true;
      g_hostOf[i] = host;
      return kFirstFileHandle + i;
    }
  }
  return -1;
}

HostHandle HostOf(int32_t dos) {
  if (dos == kStandardInput) return HostStandardInput;
  if (dos == kStandardOutput) return HostStandardOutput;
  int i = dos - kFirstFileHandle;
  return i >= 0 && i < kFileHandles && g_handleUsed[i] ? g_hostOf[i] : NoHostHandle;
}

void FreeDosHandle(int32_t dos) {
  int i = dos - kFirstFileHandle;
  if (i >= 0 && i < kFileHandles) g_handleUsed[i] = false;
}

void SetError(int16_t code) {
  if (InOutRes == 0) InOutRes = code;
}

// A drive that is not mapped is a path that cannot be found, as DOS's open says.
int16_t PathCode(int16_t resolved) { return resolved == DosInvalidDrive ? int16_t(DosPathNotFound) : resolved; }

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
  if (!p) OutOfMemoryHalt(CodeOffset(DISKLIST_RETURN_ADDRESS()));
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

// Appends in progress to regular files, by host handle: what each file held
// before, so that a block that cannot be finished (a failed write, a halt
// in its middle) is taken back whole. Kept here rather than in the DosFile,
// so that a file variable left without its close cannot leave a dangling
// record for the halt.
struct PendingAppend {
  HostHandle File = NoHostHandle;
  int64_t CutLength = 0;  // the length after the Ctrl-Z cut
  uint8_t TailLen = 0;
  char Tail[128];         // what the Ctrl-Z cut took off
};
constexpr int kAppendSlots = 8;
PendingAppend g_appends[kAppendSlots];

PendingAppend* PendingOf(HostHandle file) {
  if (file == NoHostHandle) return nullptr;
  for (PendingAppend& p : g_appends)
    if (p.File == file) return &p;
  return nullptr;
}

// The block is whole: nothing to take back any more.
void ForgetAppend(HostHandle file) {
  if (PendingAppend* p = PendingOf(file)) p->File = NoHostHandle;
}

// Cuts the file back to what it held before the append: its length after
// the Ctrl-Z cut, then the cut tail again.
void RollBack(HostHandle file) {
  PendingAppend* p = PendingOf(file);
  if (!p) return;
  const HostFiles& host = Files();
  if (host.Truncate(file, p->CutLength) == HostStatus::Ok && p->TailLen > 0) {
    // The file appends, so the tail lands at the cut; half a tail is none.
    size_t put = 0;
    if (host.Write(file, p->Tail, p->TailLen, put) != HostStatus::Ok || put != p->TailLen)
      host.Truncate(file, p->CutLength);
  }
  p->File = NoHostHandle;
}

// Marks f open on DOS handle dos with its buffer ready.
void Opened(DosFile& f, int32_t dos, uint8_t state, bool stdStream) {
  f.Handle = dos;
  f.State = state;
  f.StdStream = stdStream;
  f.AtEof = false;
  f.BufPos = 0;
  f.BufEnd = 0;
  f.WriteFailed = false;
  TakeBuffer(f);
  if (f.Text && state == FileOutput && dos == kStandardOutput) RememberStdOut(f);
}

// A signal broke a wait: a safe point. True, with InOutRes set, when a
// Ctrl-Break press was handed on since presses (the count as the wait
// began): the wait is given up, so that one Ctrl-C ends a run held by a
// FIFO, a lock or a read that blocks, as it ends a scan.
bool PressEndsWait(uint32_t presses) {
  PollSignals();
  if (PressesDelivered() == presses) return false;
  SetError(DosStoppedByBreak);
  return true;
}

// Writes out what an output buffer holds. BufEnd counts the bytes already
// gone, so a Halt from a safe point in here goes on where this stopped.
void WriteOut(DosFile& f) {
  HostHandle file = HostOf(f.Handle);
  uint32_t presses = PressesDelivered();
  while (f.BufEnd < f.BufPos) {
    size_t put = 0;
    HostStatus s = Files().Write(file, f.Buf + f.BufEnd, f.BufPos - f.BufEnd, put);
    if (s == HostStatus::Ok && put > 0) {
      f.BufEnd += uint32_t(put);
    } else if (s == HostStatus::Interrupted) {
      // A block given up part of the way is taken back at the close.
      if (PressEndsWait(presses)) {
        f.WriteFailed = true;
        break;
      }
    } else {
      // A reader that closed standard output early (`| head`) took what it
      // wanted: the rest is dropped, which is no failure of the run.
      if (!(s == HostStatus::ClosedPipe && f.StdStream)) {
        SetError(s == HostStatus::Ok ? int16_t(DosWriteFault) : DosCodeOf(s, DosWriteFault));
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
  HostHandle file = HostOf(f.Handle);
  uint32_t presses = PressesDelivered();
  for (;;) {
    size_t got = 0;
    HostStatus s = Files().Read(file, f.Buf, f.BufSize, got);
    if (s == HostStatus::Ok && got > 0) {
      f.BufEnd = uint32_t(got);
      return true;
    }
    if (s == HostStatus::Ok) {
      f.AtEof = true;
      return false;
    }
    if (s == HostStatus::Interrupted) {
      if (PressEndsWait(presses)) return false;
      continue;
    }
    SetError(DosCodeOf(s, DosReadFault));
    return false;
  }
}

bool ReadyForInput(DosFile& f) {
  if (f.State == FileClosed) {
    SetError(kFileNotOpen);
    return false;
  }
  if (f.Text && f.State != FileInput) {
    SetError(kNotOpenForInput);
    return false;
  }
  return true;
}

bool ReadyForOutput(DosFile& f) {
  if (f.State == FileClosed) {
    SetError(kFileNotOpen);
    return false;
  }
  if (f.Text && f.State != FileOutput) {
    SetError(kNotOpenForOutput);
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

// Opens host (links followed) in mode; a signal that breaks the open (a
// FIFO waiting for its other end) is a safe point, so Ctrl-C and
// termination are not held up by it (Interrupted after a press).
HostStatus OpenWaiting(const std::string& host, HostOpenMode mode, HostHandle& file) {
  uint32_t presses = PressesDelivered();
  HostStatus s;
  while ((s = Files().OpenFile(host, mode, file)) == HostStatus::Interrupted)
    if (PressEndsWait(presses)) break;
  return s;
}

// Gives the open host file a DOS handle; -1 with InOutRes set (and the file
// closed) when the table is full.
int32_t HandleFor(HostHandle file) {
  int32_t dos = NewDosHandle(file);
  if (dos < 0) {
    Files().Close(file);
    SetError(DosTooManyOpenFiles);
  }
  return dos;
}

// Opens the existing host file of f's DOS name; -1 with InOutRes set on failure.
int32_t OpenHost(DosFile& f, HostOpenMode mode, int16_t readOrWrite) {
  std::string host;
  int16_t r = ResolveDosPath(f.Name.View(), host);
  if (r != 0) {
    SetError(PathCode(r));
    return -1;
  }
  HostHandle file = NoHostHandle;
  HostStatus s = OpenWaiting(host, mode, file);
  if (s != HostStatus::Ok) {
    SetError(DosCodeOf(s, readOrWrite));
    return -1;
  }
  return HandleFor(file);
}

std::string ParentOf(const std::string& host) {
  size_t slash = host.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : host.substr(0, slash);
}

// Creates f's file, or opens an existing one, in mode (one that creates);
// -1 with InOutRes set on failure.
int32_t CreateHost(DosFile& f, HostOpenMode mode) {
  std::string host;
  int16_t r = ResolveDosPath(f.Name.View(), host);
  bool existed = r == DosOk;
  // Again for an existing file: a name the pre-run check refuses is
  // refused here too, whether it exists or not.
  if (r == DosOk || r == DosFileNotFound) r = ResolveForCreate(f.Name.View(), host);
  if (r != DosOk) {
    SetError(PathCode(r));
    return -1;
  }
  HostHandle file = NoHostHandle;
  HostStatus s = OpenWaiting(host, mode, file);
  if (s != HostStatus::Ok) {
    SetError(DosCodeOf(s, DosWriteFault));
    return -1;
  }
  if (!existed) ForgetDirectory(ParentOf(host));
  return HandleFor(file);
}

// Closes f without looking at InOutRes (reopening an open file, Halt).
void CloseNow(DosFile& f) {
  if (f.State == FileClosed) return;
  if (f.Text && f.State == FileOutput) WriteOut(f);
  HostHandle file = HostOf(f.Handle);
  // The block is whole once its last byte is out; otherwise it goes.
  if (f.WriteFailed)
    RollBack(file);
  else
    ForgetAppend(file);
  if (f.Text && f.State == FileOutput && f.Handle == kStandardOutput) ForgetStdOut(f);
  if (!f.StdStream && file != NoHostHandle) {
    HostStatus s = Files().Close(file);
    FreeDosHandle(f.Handle);
    if (s != HostStatus::Ok && s != HostStatus::Interrupted)
      SetError(f.State == FileInput ? DosReadFault : DosWriteFault);
  }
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

// Returns true when the open file is a regular one: only those are locked
// and appended to as blocks (a FIFO or a device has no content to keep).
bool IsRegular(HostHandle file) {
  HostEntryInfo info;
  return Files().InfoOfHandle(file, info) == HostStatus::Ok && info.Kind == HostKind::File;
}

// Closes the file just opened on DOS handle dos, which could not be set up.
void GiveUpOpen(int32_t dos) {
  Files().Close(HostOf(dos));
  FreeDosHandle(dos);
}

// Waits for the lock on the whole file; false with InOutRes set when the
// file cannot be locked.
bool LockWhole(HostHandle file, HostLock lock) {
  // A lock held by another run may be held long: every wake-up is a safe point.
  uint32_t presses = PressesDelivered();
  HostStatus s;
  while ((s = Files().LockWhole(file, lock)) == HostStatus::Interrupted)
    if (PressEndsWait(presses)) return false;
  // A file system without locks still gets the append at its real end.
  if (s == HostStatus::Ok || s == HostStatus::NoLocks) return true;
  SetError(DosCodeOf(s, lock == HostLock::Exclusive ? DosWriteFault : DosReadFault));
  return false;
}

// Begins an append on the regular file: notes what it holds, cuts it at the
// first Ctrl-Z among its last 128 bytes (keeping what was cut), and tells
// whether its content then ends without a line end. False with InOutRes set.
bool BeginAppend(HostHandle file, bool& needsLineEnd) {
  needsLineEnd = false;
  PendingAppend* p = nullptr;
  for (PendingAppend& slot : g_appends)
    if (slot.File == NoHostHandle && !p) p = &slot;
  if (!p) {
    SetError(DosTooManyOpenFiles);  // more appends at once than this program ever makes
    return false;
  }
  const HostFiles& host = Files();
  HostEntryInfo info;
  HostStatus known = host.InfoOfHandle(file, info);
  if (known != HostStatus::Ok) {
    SetError(DosCodeOf(known, DosWriteFault));
    return false;
  }
  int64_t size = info.Size;
  int64_t start = size > 128 ? size - 128 : 0;
  char tail[128];
  size_t n = 0;
  if (size > 0) {
    HostStatus s = host.ReadAt(file, start, tail, size_t(size - start), n);
    if (s != HostStatus::Ok) {
      SetError(DosCodeOf(s, DosReadFault));
      return false;
    }
  }
  int64_t cut = start + int64_t(n);
  if (const void* z = memchr(tail, kCtrlZ, n)) cut = start + (static_cast<const char*>(z) - tail);
  p->CutLength = cut;
  p->TailLen = uint8_t(size - cut);
  memcpy(p->Tail, tail + (cut - start), p->TailLen);
  if (cut < size) {
    HostStatus s = host.Truncate(file, cut);
    if (s != HostStatus::Ok) {
      SetError(DosCodeOf(s, DosWriteFault));
      return false;
    }
  }
  p->File = file;
  // A line ends at a CR or an LF; a file cut by a kill in the middle of a
  // line must not have the next block's first line glued to it.
  if (cut > 0) {
    char last = 0;
    size_t got = 0;
    HostStatus s = host.ReadAt(file, cut - 1, &last, 1, got);
    if (s != HostStatus::Ok || got != 1) {
      SetError(s == HostStatus::Ok ? int16_t(DosReadFault) : DosCodeOf(s, DosReadFault));
      RollBack(file);
      return false;
    }
    needsLineEnd = last != '\r' && last != '\n';
  }
  return true;
}

// Opens f's file for appending (created when missing if create), locked and
// set up as DosAppend says.
void OpenForAppend(DosFile& f, bool create) {
  // An existing file is refused under a name the pre-run check refuses too.
  if (PathNameFault(f.Name.View()) != NameFault::None) {
    SetError(DosNameRefused);
    return;
  }
  int32_t dos = create ? CreateHost(f, HostOpenMode::Append) : OpenHost(f, HostOpenMode::AppendExisting, DosWriteFault);
  if (dos < 0) return;
  HostHandle file = HostOf(dos);
  bool needsLineEnd = false;
  if (IsRegular(file) && (!LockWhole(file, HostLock::Exclusive) || !BeginAppend(file, needsLineEnd))) {
    GiveUpOpen(dos);
    return;
  }
  Opened(f, dos, FileOutput, false);
  if (needsLineEnd) Put(f, "\r\n", 2);
}

}  // namespace

namespace {

// The run-time's end, in the room below, reaches these through its slots.
[[maybe_unused]] const bool g_endStepsSet =
    (FileEnd = {&RollBackUnfinishedAppends, &FlushStandardOutputFiles}, true);

}  // namespace

void RollBackUnfinishedAppends() {
  for (PendingAppend& p : g_appends)
    if (p.File != NoHostHandle) RollBack(p.File);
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
  HostOpenMode mode = HostOpenMode::Read;
  uint8_t state = FileInput;
  if (!f.Text) {
    switch (FileMode & 3) {
      case 0: mode = HostOpenMode::Read; break;
      case 1: mode = HostOpenMode::Write; state = FileOutput; break;
      default: mode = HostOpenMode::ReadWrite; state = FileInOut; break;
    }
  }
  if (f.Name.Empty()) {
    Opened(f, kStandardInput, state == FileInOut ? uint8_t(FileInput) : state, true);
    return;
  }
  int32_t dos = OpenHost(f, mode, DosReadFault);
  if (dos < 0) return;
  // A text file read is a list: a run appending to it holds its lock for
  // the whole block, so the shared lock waits until the block is whole.
  if (f.Text && IsRegular(HostOf(dos)) && !LockWhole(HostOf(dos), HostLock::Shared)) {
    GiveUpOpen(dos);
    return;
  }
  Opened(f, dos, state, false);
}

void DosRewrite(DosFile& f, uint16_t recSize) {
  if (!BeginOpen(f)) return;
  if (!f.Text) f.RecSize = recSize ? recSize : 128;
  uint8_t state = f.Text ? FileOutput : FileInOut;
  if (f.Name.Empty()) {
    Opened(f, kStandardOutput, FileOutput, true);
    return;
  }
  int32_t dos = CreateHost(f, f.Text ? HostOpenMode::WriteTruncate : HostOpenMode::ReadWriteTruncate);
  if (dos >= 0) Opened(f, dos, state, false);
}

void DosAppend(DosFile& f) {
  if (!BeginOpen(f)) return;
  f.Text = true;
  if (f.Name.Empty()) {
    Opened(f, kStandardOutput, FileOutput, true);
    return;
  }
  OpenForAppend(f, false);
}

void DosAppendCreating(DosFile& f) {
  if (!BeginOpen(f)) return;
  f.Text = true;
  if (f.Name.Empty()) {
    Opened(f, kStandardOutput, FileOutput, true);
    return;
  }
  OpenForAppend(f, true);
}

int16_t DosCreateIfMissing(std::string_view name) {
  PollSignals();
  DosFile f;
  DosAssign(f, name, true);
  std::string host;
  if (ResolveForCreate(name, host) == DosNameRefused) return DosNameRefused;
  int16_t r = ResolveDosPath(name, host);
  if (r == 0) {
    HostEntryInfo info;
    bool folder = Files().InfoOf(host, FollowLinks::Yes, info) == HostStatus::Ok && info.Kind == HostKind::Folder;
    return folder ? int16_t(DosAccessDenied) : int16_t(DosOk);
  }
  int16_t kept = IoResult();
  int32_t dos = CreateHost(f, HostOpenMode::WriteCreate);
  int16_t code = IoResult();
  InOutRes = kept;
  if (dos >= 0) {
    Files().Close(HostOf(dos));
    FreeDosHandle(dos);
  }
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
    SetError(kFileNotOpen);
    return true;
  }
  if (!f.Text) {
    HostHandle file = HostOf(f.Handle);
    int64_t pos = 0;
    HostEntryInfo info;
    if (Files().Tell(file, pos) != HostStatus::Ok || Files().InfoOfHandle(file, info) != HostStatus::Ok) return true;
    return pos >= info.Size;
  }
  if (f.State != FileInput) {
    SetError(kNotOpenForInput);
    return true;
  }
  if (f.BufPos >= f.BufEnd && !Fill(f)) return true;
  return f.Buf[f.BufPos] == kCtrlZ;
}

void DosClose(DosFile& f) {
  if (InOutRes != 0) return;
  if (f.State == FileClosed) {
    SetError(kFileNotOpen);
    return;
  }
  CloseNow(f);
}
