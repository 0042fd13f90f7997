// The clock, the console, standard input, memory and the end of the process on Win32.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/win32/win32_common.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

// Returns the words of a Windows command line after the program's name, as HostArguments splits them.
std::vector<std::string> SplitCommandLine(std::wstring_view line);

namespace {

constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kEpochDifference = 116444736000000000;
// FILETIME holds no time before 1601.
constexpr int64_t kEarliestSecond = -kEpochDifference / kTicksPerSecond;
constexpr int64_t kLatestSecond = (INT64_MAX - kEpochDifference) / kTicksPerSecond;
// What the host says when it cannot tell the room: 2 GiB, as on Linux.
constexpr int64_t kRoomUnknown = INT32_MAX;
// A heap block carries a 16-byte header and is rounded to 16 bytes (the
// 64-bit Windows heap).
constexpr size_t kHeapHeader = 16;
constexpr size_t kHeapGranule = 16;
constexpr wchar_t kEscape = 0x1B;
// The widest run of UTF-16 written in one call.
constexpr size_t kConsoleChunk = 4096;

// ---------------------------------------------------------------------------
// The console on a screen: UTF-8 to UTF-16, and the few ANSI sequences the
// program writes (reset, colour, clear, home) as console calls, which work
// on every Windows console, old or new.

enum class EscapeState : uint8_t { Text, Escape, Sequence };

struct ScreenConsole {
  bool Checked = false;
  bool Screen = false;
  HANDLE Out = INVALID_HANDLE_VALUE;
  WORD Original = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;  // the colours at start
  std::string Carry;  // the start of a UTF-8 sequence cut by the end of a write
  EscapeState State = EscapeState::Text;
  std::string Params;  // of the sequence being read
};
ScreenConsole g_console;

void CheckConsole() {
  if (g_console.Checked) return;
  g_console.Checked = true;
  g_console.Out = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode;
  g_console.Screen = g_console.Out != nullptr && g_console.Out != INVALID_HANDLE_VALUE &&
                     GetConsoleMode(g_console.Out, &mode) != 0;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (g_console.Screen && GetConsoleScreenBufferInfo(g_console.Out, &info)) g_console.Original = info.wAttributes;
}

void WriteWide(const std::wstring& text) {
  for (size_t at = 0; at < text.size();) {
    DWORD n = DWORD(text.size() - at < kConsoleChunk ? text.size() - at : kConsoleChunk);
    DWORD wrote = 0;
    // A console that cannot be written loses the text, as a screen would.
    if (!WriteConsoleW(g_console.Out, text.data() + at, n, &wrote, nullptr) || wrote == 0) return;
    at += wrote;
  }
}

// The length of the UTF-8 sequence b starts, 1 for a byte that starts none.
size_t SequenceLength(unsigned char b) {
  return (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
}

enum class CutSequence : bool { Write = false, Keep = true };

// Writes text out; with Keep, a UTF-8 sequence cut by the end of the write
// waits for the rest in the next one.
void WriteText(std::string& text, CutSequence cut) {
  size_t end = text.size();
  size_t start = end;
  // A cut sequence begins at most three bytes from the end.
  for (size_t back = 1; cut == CutSequence::Keep && back <= 3 && back <= end; back++) {
    unsigned char b = static_cast<unsigned char>(text[end - back]);
    if ((b & 0xC0) == 0x80) continue;
    if (b >= 0xC0 && SequenceLength(b) > back) start = end - back;
    break;
  }
  WriteWide(WideOf(std::string_view(text.data(), start)));
  g_console.Carry = text.substr(start);
  text.clear();
}

WORD AnsiToConsole(int ansi) {
  // ANSI counts red, green, blue from bit 0; the console blue, green, red.
  return WORD(((ansi & 1) ? FOREGROUND_RED : 0) | ((ansi & 2) ? FOREGROUND_GREEN : 0) |
              ((ansi & 4) ? FOREGROUND_BLUE : 0));
}

void SetColours(const std::string& params) {
  WORD background = g_console.Original & WORD(0xF0);
  WORD attr = g_console.Original;
  bool bright = false;
  size_t i = 0;
  while (i <= params.size()) {
    size_t j = params.find(';', i);
    if (j == std::string::npos) j = params.size();
    int n = std::atoi(params.substr(i, j - i).c_str());
    if (n == 0) {
      attr = g_console.Original;
      bright = false;
    } else if (n == 1) {
      bright = true;
    } else if (n >= 30 && n <= 37) {
      attr = WORD(background | AnsiToConsole(n - 30));
    }
    i = j + 1;
  }
  if (bright) attr |= FOREGROUND_INTENSITY;
  SetConsoleTextAttribute(g_console.Out, attr);
}

void ClearScreen() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(g_console.Out, &info)) return;
  DWORD cells = DWORD(info.dwSize.X) * DWORD(info.dwSize.Y);
  COORD origin = {0, 0};
  DWORD done;
  FillConsoleOutputCharacterW(g_console.Out, L' ', cells, origin, &done);
  FillConsoleOutputAttribute(g_console.Out, info.wAttributes, cells, origin, &done);
}

void RunSequence(char final, const std::string& params) {
  COORD origin = {0, 0};
  switch (final) {
    case 'm': SetColours(params); break;
    case 'J': ClearScreen(); break;
    case 'H': SetConsoleCursorPosition(g_console.Out, origin); break;
    default: break;  // none the program writes
  }
}

void ScreenWrite(const char* bytes, size_t size) {
  std::string text = g_console.Carry;
  g_console.Carry.clear();
  for (size_t i = 0; i < size; i++) {
    char c = bytes[i];
    switch (g_console.State) {
      case EscapeState::Text:
        if (c == char(kEscape)) {
          WriteText(text, CutSequence::Write);
          g_console.State = EscapeState::Escape;
        } else {
          text += c;
        }
        break;
      case EscapeState::Escape:
        g_console.Params.clear();
        g_console.State = c == '[' ? EscapeState::Sequence : EscapeState::Text;
        break;
      case EscapeState::Sequence:
        if ((c >= '0' && c <= '9') || c == ';') {
          g_console.Params += c;
        } else {
          RunSequence(c, g_console.Params);
          g_console.State = EscapeState::Text;
        }
        break;
    }
  }
  WriteText(text, CutSequence::Keep);
}

}  // namespace

// ---------------------------------------------------------------------------
// Clock

bool HostLocalTime(int64_t sec, HostDateTime& local) {
  if (sec < kEarliestSecond || sec > kLatestSecond) return false;
  uint64_t ticks = uint64_t(sec * kTicksPerSecond + kEpochDifference);
  FILETIME ft;
  ft.dwLowDateTime = DWORD(ticks);
  ft.dwHighDateTime = DWORD(ticks >> 32);
  SYSTEMTIME utc, there;
  if (!FileTimeToSystemTime(&ft, &utc)) return false;
  // The zone's rule applied to that date (summer time then or not), not
  // today's offset as FileTimeToLocalFileTime would take: a file keeps its
  // listed time across the change of season, as on Linux. (The ...Ex call
  // with the zone's rules of past years is missing from wine 8.)
  static TIME_ZONE_INFORMATION zone;
  static bool zoneRead = GetTimeZoneInformation(&zone) != TIME_ZONE_ID_INVALID;
  if (!SystemTimeToTzSpecificLocalTime(zoneRead ? &zone : nullptr, &utc, &there)) return false;
  local.Year = there.wYear;
  local.Month = there.wMonth;
  local.Day = there.wDay;
  local.Hour = there.wHour;
  local.Minute = there.wMinute;
  local.Second = there.wSecond > 59 ? 59 : there.wSecond;
  return true;
}

int64_t HostSecondsNow() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  int64_t sec, nsec;
  UnixTimeOf(int64_t(uint64_t(now.dwHighDateTime) << 32 | now.dwLowDateTime), sec, nsec);
  return sec;
}

int64_t HostCoarseMilliseconds() { return int64_t(GetTickCount64()); }

HostStatus HostSleep(int64_t ms, int64_t& left) {
  left = 0;
  if (ms <= 0) return HostStatus::Ok;
  int64_t start = HostCoarseMilliseconds();
  DWORD wait = ms >= int64_t(INFINITE) ? INFINITE - 1 : DWORD(ms);
  if (WaitForSingleObject(InterruptWake(), wait) != WAIT_OBJECT_0) return HostStatus::Ok;
  int64_t slept = HostCoarseMilliseconds() - start;
  left = slept < ms ? ms - slept : 0;
  return HostStatus::Interrupted;
}

// ---------------------------------------------------------------------------
// Console and keyboard

HostStatus HostConsoleWrite(const char* bytes, size_t size, size_t& put) {
  CheckConsole();
  put = 0;
  if (g_console.Screen) {
    ScreenWrite(bytes, size);
    put = size;
    return HostStatus::Ok;
  }
  // Redirected: the very bytes, as on Linux; never through the C runtime's
  // text mode, which would double every CR.
  if (g_console.Out == nullptr || g_console.Out == INVALID_HANDLE_VALUE) {
    put = size;
    return HostStatus::Ok;
  }
  DWORD n = 0;
  DWORD want = size > MAXDWORD ? MAXDWORD : DWORD(size);
  if (!WriteFile(g_console.Out, bytes, want, &n, nullptr)) return LastStatus(HostStatus::WriteFailed);
  put = n;
  return HostStatus::Ok;
}

bool HostConsoleIsTerminal() {
  CheckConsole();
  return g_console.Screen;
}

HostStatus HostReadInputByte(char& byte, bool& got) {
  size_t n = 0;
  HostStatus s = ReadStandardInput(&byte, 1, n);
  got = n == 1;
  return s;
}

// ---------------------------------------------------------------------------
// Memory

int HostProcessorCount() {
  DWORD n = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return n > 0 ? int(n) : 1;
}

// Windows sets no per-process limit of handles worth telling.
int64_t HostHandleLimit() { return INT64_MAX; }

// Windows grows its handle table without making threads wait.
void HostReserveHandles(int64_t) {}

namespace {

constexpr SIZE_T kThreadStack = 256 * 1024;

struct ThreadStart {
  void (*Run)(void*);
  void* Arg;
};

DWORD WINAPI RunThread(LPVOID p) {
  ThreadStart start = *static_cast<ThreadStart*>(p);
  delete static_cast<ThreadStart*>(p);
  start.Run(start.Arg);
  return 0;
}

}  // namespace

HostStatus HostStartThread(void (*run)(void*), void* arg, HostThread& thread) {
  auto* start = new (std::nothrow) ThreadStart{run, arg};
  if (!start) return HostStatus::NoMemory;
  HANDLE h = CreateThread(nullptr, kThreadStack, RunThread, start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!h) {
    delete start;
    return HostStatus::Failed;
  }
  thread = HostThread(h);
  return HostStatus::Ok;
}

void HostJoinThread(HostThread thread) {
  HANDLE h = reinterpret_cast<HANDLE>(thread);
  WaitForSingleObject(h, INFINITE);
  CloseHandle(h);
}

// Console events reach a thread of their own, never a worker.
void HostBlockThreadSignals() {}

int64_t HostMemoryRoom() {
  MEMORYSTATUSEX m;
  m.dwLength = sizeof m;
  if (!GlobalMemoryStatusEx(&m)) return kRoomUnknown;
  // Free memory, the commit charge left (what an allocation really needs
  // on Windows) and the address space left: the smallest holds.
  uint64_t room = m.ullAvailPhys;
  if (m.ullAvailPageFile < room) room = m.ullAvailPageFile;
  if (m.ullAvailVirtual < room) room = m.ullAvailVirtual;
  return room > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(room);
}

size_t HostBlockFootprint(void* block, size_t n) {
  if (!block) return 0;
  size_t asked = n > 0 ? n : 1;
  return (asked + kHeapGranule - 1) / kHeapGranule * kHeapGranule + kHeapHeader;
}

// ---------------------------------------------------------------------------
// The end of the process

uintptr_t HostCodeBase() { return reinterpret_cast<uintptr_t>(&__ImageBase); }

void HostExit(int code) {
  // As _exit on Linux: no exit handlers of the C runtime, no static
  // destructors (the module tables live until the end by design).
  UINT status = UINT(code) & 0xFF;
  TerminateProcess(GetCurrentProcess(), status);
  ExitProcess(status);
}

// ---------------------------------------------------------------------------
// The command line

std::vector<std::string> SplitCommandLine(std::wstring_view line) {
  std::vector<std::string> words;
  size_t i = 0;
  // The program's name ends at its closing quote or the first blank; no escapes in it.
  if (i < line.size() && line[i] == L'"') {
    i = line.find(L'"', 1);
    i = i == std::wstring_view::npos ? line.size() : i + 1;
  }
  while (i < line.size() && line[i] != L' ' && line[i] != L'\t') i++;
  for (;;) {
    while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) i++;
    if (i >= line.size()) break;
    std::wstring word;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != L' ' && line[i] != L'\t'))) {
      size_t slashes = 0;
      while (i < line.size() && line[i] == L'\\') {
        slashes++;
        i++;
      }
      if (i < line.size() && line[i] == L'"') {
        // 2n backslashes and a quote: n backslashes, the quote opens or closes;
        // 2n+1: n backslashes and the quote itself.
        word.append(slashes / 2, L'\\');
        if (slashes % 2 == 1) {
          word += L'"';
        } else if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
          word += L'"';  // "" inside quotes is one quote
          i++;
        } else {
          quoted = !quoted;
        }
        i++;
      } else {
        word.append(slashes, L'\\');
        if (i < line.size() && (quoted || (line[i] != L' ' && line[i] != L'\t'))) word += line[i++];
      }
    }
    words.push_back(Utf8Of(word));
  }
  return words;
}

std::vector<std::string> HostArguments(int argc, char** argv) {
  // The process's own argv is in the ANSI code page: its words are read
  // again from the command line, in UTF-16. Any other (a test's) is UTF-8.
  bool own = argc == __argc && __argv != nullptr;
  for (int i = 0; own && i < argc; i++) own = std::strcmp(argv[i], __argv[i]) == 0;
  if (own) return SplitCommandLine(GetCommandLineW());
  std::vector<std::string> args;
  for (int i = 1; i < argc; i++) args.emplace_back(argv[i]);
  return args;
}
