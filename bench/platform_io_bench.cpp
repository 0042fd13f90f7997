// The DOS view's hot paths beside plain C stdio: a million console progress
// updates, a million lines written and read back (with the free-memory test
// that every loaded line makes), and the system calls each costs.
//   build-x/platform_io_bench            (writes under /tmp)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "platform/runtime/console.h"
#include "platform/paths/drive_map.h"
#include "platform/io/files.h"
#include "platform/runtime/heap.h"

namespace {

constexpr int kLines = 1000000;
const char kLine[] = "c:\\programs\\some folder\\readme.txt        12345 01-02-2003 04:05:06";

double Now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Write system calls made by this process so far (/proc/self/io).
long WriteCalls() {
  FILE* f = fopen("/proc/self/io", "r");
  long n = -1;
  char line[128];
  while (f && fgets(line, sizeof line, f))
    if (sscanf(line, "syscw: %ld", &n) == 1) break;
  if (f) fclose(f);
  return n;
}

void Row(const char* what, double ours, double theirs, long calls) {
  printf("%-36s %9.1f ms  stdio %9.1f ms  ratio %5.2f  write calls %ld\n", what, ours, theirs,
         theirs > 0 ? ours / theirs : 0.0, calls);
}

}  // namespace

int main() {
  char dir[] = "/tmp/platform_io_XXXXXX";
  if (!mkdtemp(dir)) return 1;
  std::string error;
  if (DriveMapStart((std::string("C=") + dir).c_str(), error) != 0) {
    fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // The console goes to /dev/null so that the terminal's speed is not measured.
  int saved = dup(2);
  FILE* null = fopen("/dev/null", "w");
  dup2(fileno(null), 2);

  char text[32];
  long calls = WriteCalls();
  double t = Now();
  for (int i = 0; i < kLines; i++) {
    int n = snprintf(text, sizeof text, "%d files\r", i);
    ConsoleOut(std::string_view(text, size_t(n)));
  }
  ConsoleFlush();
  double ours = Now() - t;
  long ourCalls = WriteCalls() - calls;
  t = Now();
  setvbuf(stderr, nullptr, _IONBF, 0);
  for (int i = 0; i < kLines; i++) fprintf(stderr, "%d files\r", i);
  double theirs = Now() - t;
  dup2(saved, 2);
  Row("console: progress updates", ours, theirs, ourCalls);

  std::string host = std::string(dir) + "/big.txt";
  calls = WriteCalls();
  t = Now();
  DosFile f;
  DosAssign(f, "C:\\BIG.TXT", true);
  DosRewrite(f, 0);
  for (int i = 0; i < kLines; i++) DosWriteLine(f, kLine);
  DosClose(f);
  ours = Now() - t;
  ourCalls = WriteCalls() - calls;
  t = Now();
  FILE* out = fopen((host + ".stdio").c_str(), "wb");
  for (int i = 0; i < kLines; i++) fprintf(out, "%s\r\n", kLine);
  fclose(out);
  theirs = Now() - t;
  Row("file: write lines", ours, theirs, ourCalls);

  static char buf[10240];
  t = Now();
  DosAssign(f, "C:\\BIG.TXT", true);
  DosSetTextBuf(f, buf, sizeof buf);
  DosReset(f, 0);
  long lines = 0;
  while (!DosEof(f)) {
    if (MaxAvail() <= 5120) break;
    DosReadLine(f);
    lines++;
  }
  DosClose(f);
  ours = Now() - t;
  t = Now();
  FILE* in = fopen(host.c_str(), "rb");
  char* line = nullptr;
  size_t cap = 0;
  long theirLines = 0;
  while (getline(&line, &cap, in) > 0) theirLines++;
  free(line);
  fclose(in);
  theirs = Now() - t;
  Row("file: read lines + MaxAvail", ours, theirs, 0);
  if (lines != kLines || theirLines != kLines) printf("line counts differ: %ld %ld\n", lines, theirLines);
  IoResult();

  unlink(host.c_str());
  unlink((host + ".stdio").c_str());
  rmdir(dir);
  return 0;
}
