// What the Win32 host's files share: names between UTF-8 and UTF-16, long
// paths, Win32 errors as host statuses, file times, and the wake-up that
// lets a Ctrl-C break a blocking wait.
#pragma once

// Windows 7 and later: every call used here exists there.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host.h"

// Returns s as UTF-16. A lone surrogate encoded in s (names on Windows may
// hold one, and Utf8Of keeps it) comes back as itself; any other byte that
// is no UTF-8 becomes U+FFFD.
std::wstring WideOf(std::string_view s);
// Returns w as UTF-8; a lone surrogate becomes its own three bytes (as
// WTF-8 does), so every name read can be opened again.
std::string Utf8Of(std::wstring_view w);
// Appends w as Utf8Of gives it to out. Never fails.
void AppendUtf8Of(std::string& out, std::wstring_view w);
// Returns path (absolute: "C:\...", "\\server\share\..." or their slash
// forms "/C:/...", "/UNC/server/share/...") as a \\?\ path with "." and ".." resolved and repeated separators
// dropped, a root with its backslash; "" when path is not absolute.
std::wstring LongPath(const std::string& path);
// Returns a Windows path ("C:\x", "\\?\C:\x", "\\server\share\x") in the
// slash form of the DOS layer's host paths, which LongPath takes back:
// "/C:/x" (the letter upper-cased), "/UNC/server/share/x"; "" for any other.
std::string SlashPath(std::wstring_view path);
// Returns path and name joined by one backslash.
std::wstring JoinWide(const std::wstring& path, std::string_view name);
// Returns the status a Win32 error code stands for; otherwise for the codes
// that name no case of their own.
HostStatus StatusOfError(DWORD error, HostStatus otherwise);
// Returns the status of GetLastError(), as StatusOfError does.
HostStatus LastStatus(HostStatus otherwise);
// Fills sec and nsec (since 1970, UTC) from a FILETIME count (100 ns since 1601).
void UnixTimeOf(int64_t fileTime, int64_t& sec, int64_t& nsec);
// Returns the event each Ctrl-C or Ctrl-Break sets (auto-reset, so one wait
// takes one press): blocking waits wake on it and report Interrupted.
HANDLE InterruptWake();
// Breaks off a read of standard input that waits, so that a Ctrl-C gets to
// a safe point (the read gives Interrupted); nothing when none waits.
void CancelInputWait();
// Reads up to size bytes of standard input: UTF-8 from a console, the bytes
// themselves from a file or pipe; got 0 with Ok at the end of input.
HostStatus ReadStandardInput(void* buffer, size_t size, size_t& got);
