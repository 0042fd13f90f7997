// Runs the built disklist on fixture trees in temporary folders and
// captures its standard output, console (standard error) and exit code.
// With DISKLIST_WINE_EXE naming a Windows build's disklist.exe, the same
// tests run that under wine instead (through run_under_wine.sh), and what
// wine cannot show skips with SKIP_UNDER_WINE.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/temp_tree.h"

struct RunOptions {
  std::vector<std::string> Args;
  // DISKLIST_DRIVES; unset when empty. TZ is always UTC.
  std::string Drives;
  std::vector<std::pair<std::string, std::string>> ExtraEnv;
  std::string Cwd;        // working directory; the caller's when empty
  std::string Stdin;      // fed to standard input, then closed
  std::string Exe;        // the program to run; ProgramFile() when empty (a .exe runs under wine)
  // Send Signal (Repeat times, 20 ms apart) once the console shows SignalAfter.
  int Signal = 0;
  int Repeat = 1;
  std::string SignalAfter;
  long AddressSpaceLimit = 0;  // bytes, as prlimit --as; 0 for none
  // Further resource limits (RLIMIT_FSIZE, RLIMIT_NOFILE...) with their values.
  std::vector<std::pair<int, long>> Limits;
  // Start from an empty environment (then DISKLIST_DRIVES, TZ, ExtraEnv).
  bool EmptyEnvironment = false;
  // Run as uid and gid 65534 when started as root, so that permissions count.
  bool OrdinaryUser = false;
  // Called again and again while the program runs (a busy loop, for
  // catching it in the act), with its process id, until it returns false.
  std::function<bool(pid_t)> Watch;
  int TimeoutSeconds = 120;
};

struct RunResult {
  int ExitCode = -1;   // -1 when killed by a signal
  int TermSignal = 0;
  std::string Out;
  std::string Err;
};

// Runs the program as the options say.
RunResult RunDisklist(const RunOptions& options);

// Returns DISKLIST_WINE_EXE (the disklist.exe the tests run under wine), or "" for the Linux build.
std::string WineExe();
// Returns the program file the tests run: the built disklist or the disklist.exe.
std::string ProgramFile();
// Returns the program's file name for a copy of it: "disklist" or "disklist.exe".
std::string ProgramName();

// Returns the words that start the program in a shell command (the launcher and disklist.exe under wine).
std::string ProgramCommand();
// Returns a host path as the program names it: as it is, or under wine in its Z:\... form.
std::string HostPathShown(const std::string& path);

// Skips the test when it runs disklist.exe under wine, saying why.
#define SKIP_UNDER_WINE(why)                                              \
  do {                                                                    \
    if (!WineExe().empty()) GTEST_SKIP() << "under wine: " << (why);      \
  } while (0)

// Writes content to path, creating the folders on the way.
void WriteFile(const std::string& path, std::string_view content);
// Returns the bytes of path, or "" when it cannot be read.
std::string ReadFile(const std::string& path);
// Returns true when path exists.
bool Exists(const std::string& path);
// Creates the folder path and its parents.
void MakeDirs(const std::string& path);
// Sets the modification time of path (seconds since 1970, UTC).
void SetMTime(const std::string& path, long seconds);
// Returns the UTF-8 text converted to code page 866 (Cyrillic letters and ASCII).
std::string ToCp866(std::string_view utf8);
// Returns code page 866 bytes as UTF-8.
std::string FromCp866(std::string_view cp866);
// The console text of the banner, as the program writes it (UTF-8, CR LF).
std::string BannerText();
// Returns the console's last line of a normal end with exit code code, the empty line before it included.
std::string NormalEnd(int code);
// Returns the console text with every line rewritten after lone CRs reduced
// to what a screen shows of it ("\r" and its final picture), so that a
// console is compared whatever the moments its progress was passed on.
std::string Screen(std::string_view console);
