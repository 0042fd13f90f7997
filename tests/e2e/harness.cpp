/*
 * Runs the program under test as a child process and hands tests what it printed and how it ended,
 * with helpers for files, code page 866 and console text. RunDisklist picks the executable,
 * prepares arguments and environment, forks, feeds standard input, then polls both output pipes
 * until they close or time runs out, and finally reaps the child. WineExe decides between a native
 * and a wine run, and the default program, its name and the form of host paths follow from it. The
 * helpers that write files and folders ignore errors, so a failed preparation shows only in a
 * test's later checks.
 */
#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifndef DISKLIST_EXE
#define DISKLIST_EXE "build/disklist"
#endif
#ifndef DISKLIST_WINE_LAUNCHER
#define DISKLIST_WINE_LAUNCHER "tests/e2e/run_under_wine.sh"
#endif

namespace {

// A pipe may take less than asked, hence the loop. Errors other than EINTR end it silently, so a
// child may exit without reading its input; this needs SIGPIPE ignored in the caller.
void WriteAll(int fd, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    ssize_t n = write(fd, s.data() + off, s.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    off += size_t(n);
  }
}

bool EndsWithExe(const std::string& path) {
  return path.size() > 4 && path.compare(path.size() - 4, 4, ".exe") == 0;
}

// Returns a copy of program that uid 65534 can run: the build may lie under
// a private folder (mode 0700, as many home folders are), which the other
// user cannot enter. Made once under the system's temporary folder, removed
// at exit.
const std::string& ProgramForOtherUsers(const std::string& program) {
  // Holds the one copy per process: later calls get it back whatever program they name.
  static std::string copy;
  if (!copy.empty()) return copy;
  static std::string folder = "/tmp/disklist-exe-" + std::to_string(getpid());
  mkdir(folder.c_str(), 0755);
  chmod(folder.c_str(), 0755);
  copy = folder + "/" + program.substr(program.find_last_of('/') + 1);
  {
    // The inner block closes both streams before the copy is used; Linux refuses to execute a file
    // still open for writing.
    std::ifstream in(program, std::ios::binary);
    std::ofstream out(copy, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
  }
  chmod(copy.c_str(), 0755);
  atexit([] {
    unlink(copy.c_str());
    rmdir(folder.c_str());
  });
  return copy;
}

}  // namespace

std::string WineExe() {
  const char* exe = getenv("DISKLIST_WINE_EXE");
  return exe ? exe : "";
}

std::string ProgramFile() {
  std::string wine = WineExe();
  return wine.empty() ? std::string(DISKLIST_EXE) : wine;
}

std::string ProgramCommand() {
  std::string program = ProgramFile();
  return EndsWithExe(program) ? "'" + std::string(DISKLIST_WINE_LAUNCHER) + "' '" + program + "'" : "'" + program + "'";
}

// Wine shows the host's root as drive Z:, so /tmp/a becomes Z:\tmp\a. Relative paths, and all
// paths in native runs, come back unchanged.
std::string HostPathShown(const std::string& path) {
  if (WineExe().empty() || path.empty() || path[0] != '/') return path;
  std::string shown = "Z:" + path;
  for (char& ch : shown)
    if (ch == '/') ch = '\\';
  return shown;
}

std::string ProgramName() { return WineExe().empty() ? "disklist" : "disklist.exe"; }

// The child's environment: the caller's (unless empty, and without
// DISKLIST_DRIVES), then TZ, the drives and ExtraEnv, a later one of a name winning.
std::vector<std::string> ChildEnvironment(const RunOptions& o) {
  std::vector<std::string> env;
  auto put = [&env](const std::string& key, const std::string& value) {
    // Walks backwards so that an erase does not shift entries still to be visited. The comparison
    // includes the =, so TZ does not remove TZDIR.
    for (size_t i = env.size(); i-- > 0;)
      if (env[i].compare(0, key.size() + 1, key + "=") == 0) env.erase(env.begin() + long(i));
    // An empty drive map leaves the variable unset rather than empty; other names may have an
    // empty value.
    if (key != "DISKLIST_DRIVES" || !value.empty()) env.push_back(key + "=" + value);
  };
  if (!o.EmptyEnvironment) {
    for (char** e = environ; *e; e++) env.push_back(*e);
  } else if (!WineExe().empty()) {
    // Wine itself needs these to find its prefix and server.
    for (const char* key : {"PATH", "HOME", "WINEPREFIX", "WINEDEBUG", "WINESERVER"})
      if (const char* value = getenv(key)) env.push_back(std::string(key) + "=" + value);
  }
  put("DISKLIST_DRIVES", o.Drives);
  put("TZ", "UTC");
  for (auto& kv : o.ExtraEnv) put(kv.first, kv.second);
  return env;
}

RunResult RunDisklist(const RunOptions& o) {
  int outPipe[2], errPipe[2], inPipe[2];
  // Close-on-exec: runs started at once from several threads must not hold
  // each other's pipes open.
  if (pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC) || pipe2(inPipe, O_CLOEXEC))
    throw std::runtime_error("pipe");
  // A Windows program runs under wine: the launcher takes it as its first word.
  std::string program = o.Exe.empty() ? ProgramFile() : o.Exe;
  // Only the default build is copied; any other program a test names must already be within reach
  // of uid 65534.
  if (o.OrdinaryUser && geteuid() == 0 && program == std::string(DISKLIST_EXE)) program = ProgramForOtherUsers(program);
  std::string exe = EndsWithExe(program) ? std::string(DISKLIST_WINE_LAUNCHER) : program;
  // Everything the child needs is made before the fork: a test may run other
  // threads, and a child of a threaded process must not allocate.
  std::vector<std::string> env = ChildEnvironment(o);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(exe.c_str()));
  if (exe != program) argv.push_back(const_cast<char*>(program.c_str()));
  for (auto& a : o.Args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::pair<int, long>> limits = o.Limits;
  if (o.AddressSpaceLimit > 0) limits.push_back({RLIMIT_AS, o.AddressSpaceLimit});
  pid_t pid = fork();
  if (pid == 0) {
    // dup2 clears close-on-exec on the new descriptor, so 0, 1 and 2 survive execve while the
    // pipes' original ends close.
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    // Exit codes 126, 125 and 127 mark a failed chdir, change of user and execve.
    if (!o.Cwd.empty() && chdir(o.Cwd.c_str()) != 0) _exit(126);
    for (auto& limit : limits) {
      struct rlimit rl;
      rl.rlim_cur = rl.rlim_max = rlim_t(limit.second);
      setrlimit(limit.first, &rl);
    }
    // The group goes first: after setuid the process may no longer change it.
    if (o.OrdinaryUser && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(125);
    // Ignored signals stay ignored across execve, and the parent ignores SIGPIPE from its first
    // run on.
    signal(SIGINT, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    execve(exe.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // If the parent kept a write end open, the reads below would never meet end of file.
  close(outPipe[1]);
  close(errPipe[1]);
  close(inPipe[0]);
  signal(SIGPIPE, SIG_IGN);
  WriteAll(inPipe[1], o.Stdin);
  close(inPipe[1]);

  RunResult r;
  bool signalled = o.Signal == 0;
  bool outOpen = true, errOpen = true;
  bool watching = bool(o.Watch);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(o.TimeoutSeconds);
  char buf[65536];
  while (outOpen || errOpen) {
    struct pollfd fds[2];
    int nfds = 0;
    if (outOpen) fds[nfds++] = {outPipe[0], POLLIN, 0};
    if (errOpen) fds[nfds++] = {errPipe[0], POLLIN, 0};
    // While a Watch is active poll does not wait, so Watch is called in quick succession until it
    // returns false. Otherwise a quiet child delays the deadline check by at most about 100 ms.
    int ready = poll(fds, nfds, watching ? 0 : 100);
    if (watching) watching = o.Watch(pid);
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      break;
    }
    if (ready <= 0) continue;
    for (int i = 0; i < nfds; i++) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      bool isOut = fds[i].fd == outPipe[0];
      if (n <= 0) {
        (isOut ? outOpen : errOpen) = false;
        continue;
      }
      (isOut ? r.Out : r.Err).append(buf, size_t(n));
    }
    // Searches all the text so far, since the awaited words may arrive split over two reads. Only
    // standard error is searched.
    if (!signalled && r.Err.find(o.SignalAfter) != std::string::npos) {
      signalled = true;
      for (int i = 0; i < o.Repeat; i++) {
        kill(pid, o.Signal);
        usleep(20000);
      }
    }
  }
  close(outPipe[0]);
  close(errPipe[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) r.ExitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.TermSignal = WTERMSIG(status);
  return r;
}

void MakeDirs(const std::string& path) {
  // For /a/b this makes /a, then /a/b; starting at 1 skips the empty name before the first slash.
  // A folder that exists makes mkdir fail, which is ignored.
  for (size_t i = 1; i <= path.size(); i++) {
    if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0777);
  }
}

void WriteFile(const std::string& path, std::string_view content) {
  size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) MakeDirs(path.substr(0, slash));
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(content.data(), std::streamsize(content.size()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

void SetMTime(const std::string& path, long seconds) {
  struct timeval tv[2];
  tv[0].tv_sec = tv[1].tv_sec = seconds;
  tv[0].tv_usec = tv[1].tv_usec = 0;
  lutimes(path.c_str(), tv);
}

std::string ToCp866(std::string_view s) {
  std::string r;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      r += char(c);
      i++;
      continue;
    }
    unsigned cp = 0;
    // Decodes two-byte sequences only: П is D0 9F, giving 0x41F and so the byte 0x8F. A three-byte
    // character comes out as three question marks, one per byte.
    if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) {
      cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
      i += 2;
    } else {
      i++;
      r += '?';
      continue;
    }
    if (cp >= 0x410 && cp <= 0x42F) r += char(0x80 + (cp - 0x410));
    else if (cp >= 0x430 && cp <= 0x43F) r += char(0xA0 + (cp - 0x430));
    else if (cp >= 0x440 && cp <= 0x44F) r += char(0xE0 + (cp - 0x440));
    else if (cp == 0x401) r += char(0xF0);
    else if (cp == 0x451) r += char(0xF1);
    else r += '?';
  }
  return r;
}

std::string FromCp866(std::string_view s) {
  std::string r;
  for (unsigned char c : s) {
    unsigned cp;
    if (c < 0x80) { r += char(c); continue; }
    if (c <= 0x9F) cp = 0x410 + (c - 0x80);
    else if (c <= 0xAF) cp = 0x430 + (c - 0xA0);
    else if (c >= 0xE0 && c <= 0xEF) cp = 0x440 + (c - 0xE0);
    else if (c == 0xF0) cp = 0x401;
    else if (c == 0xF1) cp = 0x451;
    else { r += '?'; continue; }
    // Every code point chosen above is below 0x800, so two bytes are enough: 0x41F gives D0 9F.
    r += char(0xC0 | (cp >> 6));
    r += char(0x80 | (cp & 0x3F));
  }
  return r;
}

std::string BannerText() {
  return "Disk contents reading and comparing program\r\n"
         "Version v.1.1, 1998-2026\r\n"
         "\r\n";
}

// Reduces console output to what remains after carriage returns overwrite a line; lines never
// overwritten pass unchanged. "10%\r20%\r\n" becomes "\r20%\r\n", the leading CR marking a
// rewritten line. "100\r5\r\n" becomes "\r500\r\n", because a shorter text leaves the old tail
// standing.
std::string Screen(std::string_view console) {
  std::string out, raw;
  std::vector<std::string> cells;  // one UTF-8 character a column
  size_t col = 0;
  bool afterCr = false, rewritten = false;
  auto endLine = [&](bool lineFeed) {
    if (rewritten) {
      out += '\r';
      for (const std::string& c : cells) out += c;
      if (afterCr) out += '\r';
    } else {
      out += raw;
    }
    if (lineFeed) out += '\n';
    raw.clear();
    cells.clear();
    col = 0;
    afterCr = rewritten = false;
  };
  for (size_t i = 0; i < console.size();) {
    unsigned char c = static_cast<unsigned char>(console[i]);
    if (c == '\n') {
      endLine(true);
      i++;
      continue;
    }
    if (c == '\r') {
      raw += '\r';
      col = 0;
      afterCr = true;
      i++;
      continue;
    }
    size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    std::string cell(console.substr(i, len));
    i += len;
    raw += cell;
    // Only a character after a CR counts as a rewrite, so a plain CR LF does not.
    if (afterCr) rewritten = true;
    afterCr = false;
    if (col < cells.size())
      cells[col] = cell;
    else
      cells.push_back(cell);
    col++;
  }
  if (!raw.empty()) endLine(false);
  return out;
}

std::string NormalEnd(int code) {
  return "\r\nПрограмма завершена нормально. Код завершения : " + std::to_string(code) + ".\r\n";
}
