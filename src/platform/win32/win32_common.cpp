#include "platform/win32/win32_common.h"

#include <atomic>
#include <vector>

namespace {

constexpr wchar_t kReplacement = 0xFFFD;
// FILETIME counts 100 ns from 1601; Unix time counts seconds from 1970.
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kEpochDifference = 116444736000000000;
// Console input is read a line at a time, as the console edits it.
constexpr DWORD kConsoleChunk = 4096;
// Not in every SDK's headers.
constexpr DWORD kDiskQuotaExceeded = 1295;

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }
bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

bool IsHighSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void PutUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// Decodes the sequence at s[i]; advances i; false (i past one byte) when it is no UTF-8.
bool DecodeOne(std::string_view s, size_t& i, uint32_t& cp) {
  unsigned char b = static_cast<unsigned char>(s[i]);
  size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    i++;
    return false;
  }
  cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (size_t k = 1; k < len; k++) {
    unsigned char c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) {
      i++;
      return false;
    }
    cp = cp << 6 | (c & 0x3F);
  }
  static const uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[len] || cp > 0x10FFFF) {
    i++;
    return false;
  }
  i += len;
  return true;
}

// What the console gave beyond the bytes asked for so far.
std::string g_consolePending;
size_t g_consoleTaken = 0;
bool g_consoleEnded = false;

// The thread that waits in a read of standard input, while it waits.
std::atomic<HANDLE> g_waitingReader{nullptr};

HANDLE ThisThread() {
  HANDLE h = nullptr;
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &h, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  return h;
}

// Notes the reading thread for CancelInputWait while it lives.
struct WaitNote {
  WaitNote() {
    static HANDLE reader = ThisThread();
    g_waitingReader.store(reader);
  }
  ~WaitNote() { g_waitingReader.store(nullptr); }
};

HANDLE MakeWake() { return CreateEventW(nullptr, FALSE, FALSE, nullptr); }

}  // namespace

std::wstring WideOf(std::string_view s) {
  std::wstring out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    uint32_t cp = 0;
    if (!DecodeOne(s, i, cp)) {
      out += kReplacement;
    } else if (cp < 0x10000) {
      out += wchar_t(cp);
    } else {
      cp -= 0x10000;
      out += wchar_t(0xD800 + (cp >> 10));
      out += wchar_t(0xDC00 + (cp & 0x3FF));
    }
  }
  return out;
}

std::string Utf8Of(std::wstring_view w) {
  std::string out;
  out.reserve(w.size());
  AppendUtf8Of(out, w);
  return out;
}

void AppendUtf8Of(std::string& out, std::wstring_view w) {
  for (size_t i = 0; i < w.size(); i++) {
    uint32_t c = uint16_t(w[i]);
    if (IsHighSurrogate(c) && i + 1 < w.size() && IsLowSurrogate(uint16_t(w[i + 1]))) {
      uint32_t low = uint16_t(w[++i]);
      PutUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
    } else {
      PutUtf8(out, c);
    }
  }
}

std::wstring LongPath(const std::string& path) {
  std::wstring w = WideOf(path);
  // Already in the long form: taken as it stands, as Windows itself does.
  if (w.size() >= 4 && w[0] == L'\\' && w[1] == L'\\' && (w[2] == L'?' || w[2] == L'.') && w[3] == L'\\') return w;
  std::wstring root;
  size_t rest = 0;
  // The slash forms: "/C:/x" is "C:/x", "/UNC/server/share" is "//server/share".
  if (w.size() >= 3 && IsSeparator(w[0]) && w[2] == L':' && IsDriveLetter(w[1])) w.erase(0, 1);
  if (w.compare(0, 5, L"/UNC/") == 0) w.replace(0, 5, L"//");
  if (w.size() >= 2 && w[1] == L':' && IsDriveLetter(w[0])) {
    // "C:" alone is the root; "C:name" (relative to a drive's own folder) is not absolute.
    if (w.size() > 2 && !IsSeparator(w[2])) return std::wstring();
    root = L"\\\\?\\";
    root += w[0];
    root += L":\\";
    rest = 2;
  } else if (w.size() >= 2 && IsSeparator(w[0]) && IsSeparator(w[1])) {
    // \\server\share: both names belong to the root.
    size_t server = 2, serverEnd = w.find_first_of(L"\\/", server);
    if (serverEnd == std::wstring::npos || serverEnd == server) return std::wstring();
    size_t share = serverEnd + 1, shareEnd = w.find_first_of(L"\\/", share);
    if (shareEnd == std::wstring::npos) shareEnd = w.size();
    if (shareEnd == share) return std::wstring();
    root = L"\\\\?\\UNC\\" + w.substr(server, serverEnd - server) + L"\\" + w.substr(share, shareEnd - share) + L"\\";
    rest = shareEnd;
  } else {
    return std::wstring();
  }
  std::vector<std::wstring> parts;
  size_t i = rest;
  while (i < w.size()) {
    while (i < w.size() && IsSeparator(w[i])) i++;
    size_t j = i;
    while (j < w.size() && !IsSeparator(w[j])) j++;
    std::wstring part = w.substr(i, j - i);
    i = j;
    if (part.empty() || part == L".") continue;
    if (part == L"..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::wstring out = root;
  for (size_t k = 0; k < parts.size(); k++) {
    if (k > 0) out += L'\\';
    out += parts[k];
  }
  return out;
}

std::string SlashPath(std::wstring_view path) {
  std::wstring w(path);
  if (w.compare(0, 8, L"\\\\?\\UNC\\") == 0)
    w = L"/UNC/" + w.substr(8);
  else if (w.compare(0, 4, L"\\\\?\\") == 0)
    w.erase(0, 4);
  else if (w.size() >= 2 && IsSeparator(w[0]) && IsSeparator(w[1]))
    w = L"/UNC/" + w.substr(2);
  if (w.size() >= 2 && w[1] == L':' && IsDriveLetter(w[0])) {
    if (w.size() > 2 && !IsSeparator(w[2])) return std::string();
    wchar_t letter = w[0] >= L'a' ? wchar_t(w[0] - L'a' + L'A') : w[0];
    w = std::wstring(L"/") + letter + L":" + (w.size() > 2 ? w.substr(2) : L"/");
  } else if (w.compare(0, 5, L"/UNC/") != 0) {
    return std::string();
  }
  for (wchar_t& c : w)
    if (c == L'\\') c = L'/';
  return Utf8Of(w);
}

std::wstring JoinWide(const std::wstring& path, std::string_view name) {
  std::wstring out = path;
  if (out.empty() || out.back() != L'\\') out += L'\\';
  out += WideOf(name);
  return out;
}

HostStatus StatusOfError(DWORD error, HostStatus otherwise) {
  switch (error) {
    case ERROR_SUCCESS: return HostStatus::Ok;
    case ERROR_FILE_NOT_FOUND: return HostStatus::NotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_DIRECTORY:  // a file where a folder was wanted on the way
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_NOT_READY:  // a drive without its medium
      return HostStatus::PathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES: return HostStatus::NoHandles;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_ALREADY_EXISTS:  // as mkdir's EEXIST reads to DOS
    case ERROR_FILE_EXISTS:
    case ERROR_DELETE_PENDING:
      return HostStatus::Denied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case kDiskQuotaExceeded:
      return HostStatus::DiskFull;
    case ERROR_FILE_TOO_LARGE: return HostStatus::TooLarge;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:  // the pipe is being closed
    case ERROR_PIPE_NOT_CONNECTED:  // its reader is gone (what wine says for EPIPE)
      return HostStatus::ClosedPipe;
    case ERROR_OPERATION_ABORTED: return HostStatus::Interrupted;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES:
      return HostStatus::NoMemory;
    default: return otherwise;
  }
}

HostStatus LastStatus(HostStatus otherwise) { return StatusOfError(GetLastError(), otherwise); }

void UnixTimeOf(int64_t fileTime, int64_t& sec, int64_t& nsec) {
  int64_t ticks = fileTime - kEpochDifference;
  sec = ticks / kTicksPerSecond;
  int64_t rest = ticks % kTicksPerSecond;
  if (rest < 0) {
    rest += kTicksPerSecond;
    sec--;
  }
  nsec = rest * 100;
}

HANDLE InterruptWake() {
  static HANDLE wake = MakeWake();
  return wake;
}

void CancelInputWait() {
  if (HANDLE reader = g_waitingReader.load()) CancelSynchronousIo(reader);
}

HostStatus ReadStandardInput(void* buffer, size_t size, size_t& got) {
  got = 0;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (in == nullptr || in == INVALID_HANDLE_VALUE) return HostStatus::Ok;  // no input at all: its end
  DWORD mode;
  if (!GetConsoleMode(in, &mode)) {
    DWORD n = 0;
    DWORD want = size > MAXDWORD ? MAXDWORD : DWORD(size);
    WaitNote waiting;
    if (ReadFile(in, buffer, want, &n, nullptr)) {
      got = n;
      return HostStatus::Ok;
    }
    DWORD error = GetLastError();
    // The writer of a pipe went away: that is the end of the input.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return HostStatus::Ok;
    return StatusOfError(error, HostStatus::ReadFailed);
  }
  // A console: read as UTF-16 and handed on as UTF-8, as a Linux terminal gives it.
  if (g_consoleTaken == g_consolePending.size() && !g_consoleEnded) {
    wchar_t chunk[kConsoleChunk];
    DWORD n = 0;
    WaitNote waiting;
    if (!ReadConsoleW(in, chunk, kConsoleChunk, &n, nullptr))
      return StatusOfError(GetLastError(), HostStatus::ReadFailed);
    // Ctrl-C breaks the read off with nothing read: a safe point, then read again.
    if (n == 0) return HostStatus::Interrupted;
    g_consolePending = Utf8Of(std::wstring_view(chunk, n));
    g_consoleTaken = 0;
    // Ctrl-Z at the start of a line is the console's end of input.
    if (!g_consolePending.empty() && g_consolePending[0] == kCtrlZ) {
      g_consoleEnded = true;
      g_consolePending.clear();
    }
  }
  size_t left = g_consolePending.size() - g_consoleTaken;
  got = left < size ? left : size;
  g_consolePending.copy(static_cast<char*>(buffer), got, g_consoleTaken);
  g_consoleTaken += got;
  return HostStatus::Ok;
}
