// The host under the DOS view: the few services the DOS rules of
// src/platform/ need from an operating system, in plain types. Every
// function says how it went in a HostStatus, which the DOS layer turns into
// DOS codes in one table (DosCodeOf). The file-system part is a table of
// functions, so that tests can put a host in memory under the DOS view;
// the rest is one set of free functions per host.
//
// Implemented by src/platform/posix/ (Linux) and, later, src/platform/win32/.
// Nothing here names a host type: a handle is a small number that only the
// host that gave it understands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The DOS end-of-text mark, Ctrl-Z: text files and console input end at it.
constexpr char kCtrlZ = 0x1A;

// ---------------------------------------------------------------------------
// Statuses

enum class HostStatus : uint8_t {
  Ok,
  NotFound,      // the last component does not exist
  PathNotFound,  // a folder on the way is missing or is no folder
  NoHandles,     // the process or the system has no handle left
  Denied,        // no permission, a read-only file system
  IsFolder,      // a folder where a file was wanted
  IsLink,        // a symbolic link where a folder was wanted without following links
  NotSame,       // the entry is no longer the one that was listed (identity changed)
  DiskFull,      // no space left, a quota reached
  TooLarge,      // the file size limit reached
  ClosedPipe,    // the reader of a pipe went away
  Interrupted,   // a signal broke the call: a safe point, then call again
  NoMemory,      // the host could not get memory for the call
  NoLocks,       // the file system cannot lock (an append still goes to the real end)
  ReadFailed,    // any other failed read
  WriteFailed,   // any other failed write
  Failed,        // anything else
};

// A handle from this host: a folder or a file. Never a DOS handle.
using HostHandle = int32_t;
inline constexpr HostHandle NoHostHandle = -1;

// ---------------------------------------------------------------------------
// The file system

enum class HostKind : uint8_t { Unknown, Folder, File, Other };  // Other: link, device, FIFO, socket

// What the DOS view needs of an entry or a folder.
struct HostEntryInfo {
  HostKind Kind = HostKind::Unknown;
  int64_t Size = 0;           // the entry's own size (a link's, not its target's)
  int64_t ModifiedSec = 0;    // seconds since 1970, UTC
  int64_t ModifiedNsec = 0;
  int64_t ChangedSec = 0;     // status change time, for the listing cache
  int64_t ChangedNsec = 0;
  bool OwnerMayWrite = true;  // the read-only attribute is its absence
  bool Hidden = false;        // Windows' hidden attribute (never on Linux: a dot name is hidden there)
  bool System = false;        // Windows' system attribute (never on Linux)
  uint64_t Device = 0;        // Device and Node: the identity of the entry
  uint64_t Node = 0;
};

// Takes one name read from a folder: host bytes (UTF-8 on Linux, no copy
// kept by the host) and its kind, Unknown when the host does not say.
using HostNameSink = void (*)(void* context, std::string_view name, HostKind kind);

enum class FollowLinks : bool { No = false, Yes = true };

enum class HostOpenMode : uint8_t {
  Read,            // an existing file, for reading
  ReadWrite,       // an existing file, for reading and writing
  WriteCreate,     // for writing, created when missing, its content kept
  WriteTruncate,   // for writing, created when missing, cut to length 0
  Append,          // for writing at the real end of the file whatever others write, created when missing;
                   // ReadAt reads it too (an append looks at the file's last bytes)
  Write,           // an existing file, for writing only
  ReadWriteTruncate,  // for reading and writing, created when missing, cut to length 0
  AppendExisting,  // like Append, for an existing file only
};

enum class HostLock : bool { Shared = false, Exclusive = true };

struct HostFiles {
  // Opens the folder at path (absolute), following links. Fills info.
  HostStatus (*OpenFolder)(const std::string& path, HostHandle& folder, HostEntryInfo& info);
  // Opens the entry name of an open folder as a folder, never through a link
  // when follow is No (a link gives IsLink). Fills info.
  HostStatus (*OpenSubfolder)(HostHandle parent, std::string_view name, FollowLinks follow, HostHandle& folder,
                              HostEntryInfo& info);
  // Hands every name of an open folder but "." and ".." to take, in the
  // host's order; ReadFailed comes after the names read before the failure.
  HostStatus (*ReadFolder)(HostHandle folder, HostNameSink take, void* context);
  // Fills info for the entry name of an open folder.
  HostStatus (*InfoAt)(HostHandle folder, std::string_view name, FollowLinks follow, HostEntryInfo& info);
  // Fills info for an absolute path.
  HostStatus (*InfoOf)(const std::string& path, FollowLinks follow, HostEntryInfo& info);
  // Fills info for an open folder or file.
  HostStatus (*InfoOfHandle)(HostHandle handle, HostEntryInfo& info);
  // Opens a file (absolute path, links followed); a folder gives IsFolder.
  HostStatus (*OpenFile)(const std::string& path, HostOpenMode mode, HostHandle& file);
  // Reads up to size bytes; got 0 with Ok is the end of the file.
  HostStatus (*Read)(HostHandle file, void* buffer, size_t size, size_t& got);
  // Reads up to size bytes from offset, leaving the position alone.
  HostStatus (*ReadAt)(HostHandle file, int64_t offset, void* buffer, size_t size, size_t& got);
  // Writes up to size bytes; put tells how many went.
  HostStatus (*Write)(HostHandle file, const void* buffer, size_t size, size_t& put);
  // Moves to offset from the start; position gets where it is.
  HostStatus (*Seek)(HostHandle file, int64_t offset, int64_t& position);
  // Returns the position without moving.
  HostStatus (*Tell)(HostHandle file, int64_t& position);
  // Cuts or extends the file to length.
  HostStatus (*Truncate)(HostHandle file, int64_t length);
  // Waits for a lock on the whole file, held until it is closed: Shared
  // beside other shared ones (a load), Exclusive alone (an append).
  // Interrupted when a signal broke the wait; NoLocks where the file system has none.
  HostStatus (*LockWhole)(HostHandle file, HostLock lock);
  // Closes a folder or a file.
  HostStatus (*Close)(HostHandle handle);
  // Creates the folder at path (absolute) with the usual mode less the umask.
  HostStatus (*MakeFolder)(const std::string& path);
  // Tells, creating nothing, whether this process may make entries in the
  // folder at path (absolute, links followed): Ok, Denied, or why it is no folder.
  HostStatus (*MayCreateIn)(const std::string& path);
  // Fills info for an absolute path, links followed, its Device and Node
  // always told (InfoOf may leave them 0 for a plain file); never opens a
  // FIFO or a device for reading or writing, so it never blocks.
  HostStatus (*IdentityOf)(const std::string& path, HostEntryInfo& info);
  // Returns the host's time now (seconds and nanoseconds since 1970, UTC).
  void (*Now)(int64_t& sec, int64_t& nsec);
  // Sets pseudo to the name of the open folder's file system when that holds
  // no files of a disk ("proc", "sysfs"), else to nullptr; Failed (pseudo
  // nullptr) when the host cannot tell. A table without it has none such.
  HostStatus (*FileSystemOf)(HostHandle folder, const char*& pseudo) = nullptr;
};

// Returns the file system under the DOS view: the host's own unless a test chose another.
const HostFiles& Files();
// Puts files under Files() (nullptr: the host's own) and nothing more;
// UseHostFiles (paths/dos_path.h) drops the cached listings first. Never fails.
void SetFilesUnder(const HostFiles* files);
// Returns this host's own file system.
const HostFiles& NativeHostFiles();

// Standard input and output as files of the file system above (never closed by it).
inline constexpr HostHandle HostStandardInput = 0;
inline constexpr HostHandle HostStandardOutput = 1;

// ---------------------------------------------------------------------------
// Paths and drives

// Returns the working directory (absolute), or "" when it cannot be told.
std::string HostWorkingDirectory();
// Returns path (absolute) through every link, or "" when it does not resolve.
std::string HostRealPath(const std::string& path);
// Returns the running executable's absolute path, or "" when it cannot be told.
std::string HostExecutablePath();
// Returns the arguments of main (argv[1] on) as UTF-8: argv itself on Linux;
// on Windows, for the process's own argv, the command line Windows passed.
std::vector<std::string> HostArguments(int argc, char** argv);
// Returns 1 when the folder at path lies on a removable medium, 0 when on a
// fixed one, -1 when the host cannot tell.
int HostRemovable(const std::string& path);
// Returns the value of an environment variable, or nullptr when unset.
const char* HostEnvironment(const char* name);
// Returns a folder a user named (DISKLIST_DRIVES) as this host's paths are
// written, or "" when it is not absolute: itself on Linux; on Windows
// "C:\data" is "/C:/data", the slash form all its host paths take (a path
// in that form stays).
std::string HostPathOfTyped(std::string_view typed);
// Returns a host path as a user writes it: itself on Linux, "/C:/data" as "C:\data" on Windows.
std::string HostPathForUser(const std::string& path);
// Returns how a user of this host maps drive D to a folder and scans it, as
// a hint shows it: DISKLIST_DRIVES='C=/;D=/host/folder' disklist D: LIST.TXT
// on Linux, a `set` command on Windows.
std::string HostDriveMapExample();
// Returns true when the host can hold name (UTF-8) as the name of a new
// entry: on Linux any name but "" and one with NUL; on Windows none with
// <>:"/\|?*, a control character, a trailing dot or space, nor a device
// name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$, CONOUT$, with or
// without an extension).
bool HostMayHoldName(std::string_view name);
// Returns the drive map without DISKLIST_DRIVES: "C=/" on Linux, every
// present drive letter as itself on Windows ("" when there is none).
std::string HostDefaultDriveMap();

// ---------------------------------------------------------------------------
// Clock

struct HostDateTime {
  uint16_t Year, Month, Day, Hour, Minute, Second;  // Second 0-59 (a leap second shows as 59)
};
// Fills the local date and time of sec (seconds since 1970, UTC); false when the host cannot.
bool HostLocalTime(int64_t sec, HostDateTime& local);
// Returns seconds since 1970, UTC.
int64_t HostSecondsNow();
// Returns a cheap monotonic clock in milliseconds (coarse: a tick may lag 10 ms).
int64_t HostCoarseMilliseconds();
// Sleeps ms milliseconds; Interrupted with left set when a signal broke the sleep.
HostStatus HostSleep(int64_t ms, int64_t& left);

// ---------------------------------------------------------------------------
// Console and keyboard

// Writes to the console (standard error); put tells how many bytes went.
HostStatus HostConsoleWrite(const char* bytes, size_t size, size_t& put);
// Returns true when the console is a terminal.
bool HostConsoleIsTerminal();
// Reads one byte of standard input; got false at its end.
HostStatus HostReadInputByte(char& byte, bool& got);

// ---------------------------------------------------------------------------
// Memory

// Returns the bytes the process may still take: the smaller of the system's
// available memory and the room under the process's address-space and data
// limits; a large figure when the host cannot tell.
int64_t HostMemoryRoom();
// Returns what a block of n bytes from malloc really takes, header and rounding included.
size_t HostBlockFootprint(void* block, size_t n);

// ---------------------------------------------------------------------------
// SHA-256, from the host's own implementation (libcrypto on Linux, CNG on Windows)

// A SHA-256 in progress, from HostSha256Begin.
using HostSha256 = uintptr_t;
inline constexpr size_t HostSha256Bytes = 32;
// Starts a SHA-256 in hash; NoMemory or Failed when the host cannot (hash then needs no end).
HostStatus HostSha256Begin(HostSha256& hash);
// Adds size bytes to hash; Failed when the host refuses (hash still needs its end).
HostStatus HostSha256Add(HostSha256 hash, const void* bytes, size_t size);
// Puts the digest of what was added into digest and frees hash; Failed
// when the host cannot finish (hash is freed all the same).
HostStatus HostSha256End(HostSha256 hash, uint8_t (&digest)[HostSha256Bytes]);

// ---------------------------------------------------------------------------
// Threads

// Returns the number of processors this process may run on (at least 1).
int HostProcessorCount();
// Returns 1 when the folder at path lies on a rotational disk, 0 when not,
// -1 when the host cannot tell.
int HostRotational(const std::string& path);
// Returns how many handles the process may hold open at once, or a large
// figure when the host sets no limit it can tell.
int64_t HostHandleLimit();
// Makes room for count handles in the process's table while it runs one
// thread, so that threads holding that many later never wait for the table
// to grow. Never fails (a count past the limit makes no room).
void HostReserveHandles(int64_t count);
// A thread started by HostStartThread.
using HostThread = uintptr_t;
// Starts a thread running run(arg) on a small stack of its own (a few
// hundred KiB); Failed or NoMemory when the host cannot start one.
HostStatus HostStartThread(void (*run)(void*), void* arg, HostThread& thread);
// Waits for a thread from HostStartThread to end.
void HostJoinThread(HostThread thread);
// Blocks every signal in the calling thread, so that interrupts,
// terminations and the like reach the main thread only. Never fails.
void HostBlockThreadSignals();

// ---------------------------------------------------------------------------
// Signals, faults and the end of the process

enum class HostFault : uint8_t { DivideError, AccessViolation, StackOverflow };

// What the DOS layer does with what the host reports; the host calls these
// from its handlers. TakeInterrupt and TakeTermination only note the event
// (they run inside a signal handler); TakeFault does not return.
struct HostEventHandlers {
  void (*TakeInterrupt)();    // Ctrl-C, Ctrl-Break
  void (*TakeTermination)();  // SIGTERM, SIGHUP, SIGQUIT; window closed, logoff
  void (*TakeFault)(HostFault fault, uintptr_t pc);  // must not return
};
// Installs the fault handlers (with a stack of their own), before anything else runs; they call TakeFault.
void HostInstallFaultHandlers(const HostEventHandlers& handlers);
// Installs the interrupt and termination handlers (they call TakeInterrupt and
// TakeTermination); closed pipes and the file size limit become failed writes
// instead of ending the process.
void HostInstallSignalHandlers(const HostEventHandlers& handlers);
// Returns the code address that called the caller of a failed allocation
// inside the executable (for the error address of run-time error 203), or 0.
uintptr_t HostAllocationCaller();
// Returns the address the executable is loaded at (error addresses are offsets from it).
uintptr_t HostCodeBase();
// Ends the process with code (its low 8 bits reach the parent).
[[noreturn]] void HostExit(int code);
