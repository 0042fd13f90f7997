// Paths and drives on Win32. A path comes back in the slash form the DOS
// layer's host paths take ("/C:/Users/ann", see SlashPath), so that its
// rules (prefixes, joins, the root) hold on both hosts unchanged.
#include <map>
#include <vector>

#include "platform/win32/win32_common.h"

#include <winioctl.h>

namespace {

// A path of Windows's that long, or longer, is read again into a bigger buffer.
constexpr DWORD kFirstBuffer = MAX_PATH + 1;

// Calls get(buffer, size) until the buffer holds the whole answer; "" on failure.
template <typename Get>
std::wstring GrowingRead(Get get) {
  std::vector<wchar_t> buf(kFirstBuffer);
  for (;;) {
    DWORD n = get(buf.data(), DWORD(buf.size()));
    if (n == 0) return std::wstring();
    if (n < buf.size()) return std::wstring(buf.data(), n);
    buf.resize(size_t(n) + 1 > buf.size() * 2 ? size_t(n) + 1 : buf.size() * 2);
  }
}

SRWLOCK g_environmentLock = SRWLOCK_INIT;
// Values as first read: the process never changes its own environment, and
// a pointer handed out stays good until the end.
std::map<std::string, std::string> g_environment;
std::map<std::string, bool> g_unset;

// The root of a long path: "\\?\C:\" or "\\?\UNC\server\share\".
std::wstring RootOf(const std::wstring& longPath) {
  size_t start = longPath.compare(0, 8, L"\\\\?\\UNC\\") == 0 ? 8 : 4;
  size_t end = longPath.find(L'\\', start);
  if (start == 8 && end != std::wstring::npos) end = longPath.find(L'\\', end + 1);
  if (end == std::wstring::npos) return longPath + L"\\";
  return longPath.substr(0, end + 1);
}

}  // namespace

std::string HostWorkingDirectory() {
  return SlashPath(GrowingRead([](wchar_t* b, DWORD n) { return GetCurrentDirectoryW(n, b); }));
}

std::string HostRealPath(const std::string& path) {
  std::wstring wide = LongPath(path);
  if (wide.empty()) return std::string();
  HANDLE h = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::string();
  std::wstring real = GrowingRead([h](wchar_t* b, DWORD n) {
    return GetFinalPathNameByHandleW(h, b, n, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  });
  CloseHandle(h);
  return real.empty() ? std::string() : SlashPath(real);
}

std::string HostExecutablePath() {
  std::vector<wchar_t> buf(kFirstBuffer);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
    if (n == 0) return std::string();
    // A name cut to the buffer fills it whole.
    if (n < buf.size()) return SlashPath(std::wstring(buf.data(), n));
    buf.resize(buf.size() * 2);
  }
}

int HostRemovable(const std::string& path) {
  std::wstring wide = LongPath(path);
  if (wide.empty()) return -1;
  // The volume the folder lies on, also when mounted in a folder of another.
  std::wstring root = GrowingRead([&wide](wchar_t* b, DWORD n) {
    return GetVolumePathNameW(wide.c_str(), b, n) ? DWORD(wcslen(b)) : DWORD(0);
  });
  if (root.empty()) root = RootOf(wide);
  switch (GetDriveTypeW(root.c_str())) {
    case DRIVE_REMOVABLE:
    case DRIVE_CDROM:
      return 1;
    case DRIVE_FIXED:
    case DRIVE_REMOTE:
    case DRIVE_RAMDISK:
      return 0;
    default:
      return -1;
  }
}

int HostRotational(const std::string& path) {
  std::wstring wide = LongPath(path);
  if (wide.empty()) return -1;
  std::wstring root = GrowingRead([&wide](wchar_t* b, DWORD n) {
    return GetVolumePathNameW(wide.c_str(), b, n) ? DWORD(wcslen(b)) : DWORD(0);
  });
  if (root.empty()) return -1;
  wchar_t volume[MAX_PATH];
  if (!GetVolumeNameForVolumeMountPointW(root.c_str(), volume, MAX_PATH)) return -1;
  // The volume's device is its name without the final backslash.
  std::wstring device(volume);
  if (!device.empty() && device.back() == L'\\') device.pop_back();
  HANDLE h = CreateFileW(device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return -1;
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = StorageDeviceSeekPenaltyProperty;
  query.QueryType = PropertyStandardQuery;
  DEVICE_SEEK_PENALTY_DESCRIPTOR penalty{};
  DWORD got = 0;
  BOOL ok = DeviceIoControl(h, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &penalty, sizeof penalty, &got,
                            nullptr);
  CloseHandle(h);
  if (!ok || got < sizeof penalty) return -1;
  return penalty.IncursSeekPenalty ? 1 : 0;
}

const char* HostEnvironment(const char* name) {
  std::string key(name);
  AcquireSRWLockExclusive(&g_environmentLock);
  const char* found = nullptr;
  auto it = g_environment.find(key);
  if (it != g_environment.end()) {
    found = it->second.c_str();
  } else if (!g_unset.count(key)) {
    std::wstring wideName = WideOf(key);
    SetLastError(ERROR_SUCCESS);
    std::wstring value = GrowingRead(
        [&wideName](wchar_t* b, DWORD n) { return GetEnvironmentVariableW(wideName.c_str(), b, n); });
    // An empty value is set all the same; only ERROR_ENVVAR_NOT_FOUND means unset.
    if (value.empty() && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
      g_unset[key] = true;
    } else {
      found = g_environment.emplace(key, Utf8Of(value)).first->second.c_str();
    }
  }
  ReleaseSRWLockExclusive(&g_environmentLock);
  return found;
}

std::string HostPathOfTyped(std::string_view typed) {
  // A path in the slash form already (a test's host in memory uses no other) stays.
  if (typed.size() >= 1 && typed[0] == '/' && (typed.size() == 1 || typed[1] != '/')) return std::string(typed);
  return SlashPath(WideOf(typed));
}

std::string HostPathForUser(const std::string& path) {
  std::string user = path;
  if (user.compare(0, 5, "/UNC/") == 0)
    user.replace(0, 5, "//");
  else if (user.size() >= 3 && user[0] == '/' && user[2] == ':')
    user.erase(0, 1);
  for (char& c : user)
    if (c == '/') c = '\\';
  return user;
}

std::string HostDriveMapExample() {
  return "set DISKLIST_DRIVES=C=C:\\;D=C:\\host\\folder, then disklist D: LIST.TXT";
}

std::string HostDefaultDriveMap() {
  // Every present drive letter is itself: C is C:\.
  DWORD drives = GetLogicalDrives();
  std::string map;
  for (int i = 0; i < 26; i++) {
    if (!(drives & (DWORD(1) << i))) continue;
    if (!map.empty()) map += ';';
    map += char('A' + i);
    map += '=';
    map += char('A' + i);
    map += ":\\";
  }
  return map;
}
