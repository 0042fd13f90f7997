// Walks a tree of 200,000 files in 10,000 folders through the DOS view's
// directory search (the walker's three passes per folder) and compares the
// time with find -printf '%p %s %T@\n', which reads the same facts.
//   walk_bench [TREE]   (default /tmp/disklist-walk-bench, built when missing)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/paths/drive_map.h"
#include "scan/walker.h"

namespace {

constexpr int kTop = 100, kSub = 100, kFiles = 20;

long g_entries = 0;
int64_t g_bytes = 0;

void Count(const Str79&, const FindRecord& r) {
  g_entries++;
  g_bytes += r.Size;
}

void BuildTree(const std::string& root) {
  mkdir(root.c_str(), 0777);
  char path[512];
  for (int t = 0; t < kTop; t++) {
    std::snprintf(path, sizeof path, "%s/top%03d", root.c_str(), t);
    mkdir(path, 0777);
    for (int s = 0; s < kSub; s++) {
      std::snprintf(path, sizeof path, "%s/top%03d/Sub folder %03d", root.c_str(), t, s);
      mkdir(path, 0777);
      for (int f = 0; f < kFiles; f++) {
        // Half 8.3 names, half long names that need an alias.
        if (f % 2)
          std::snprintf(path, sizeof path, "%s/top%03d/Sub folder %03d/file%02d.txt", root.c_str(), t, s, f);
        else
          std::snprintf(path, sizeof path, "%s/top%03d/Sub folder %03d/A long file name %02d.html", root.c_str(),
                        t, s, f);
        int fd = open(path, O_CREAT | O_WRONLY, 0644);
        if (fd >= 0) {
          if (write(fd, path, size_t(f)) < 0) std::perror("write");
          close(fd);
        }
      }
    }
  }
}

double Seconds(std::chrono::steady_clock::time_point a) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

double TimeFind(const std::string& root) {
  std::string cmd = "find '" + root + "' -printf '%p %s %T@\\n' > /dev/null";
  auto t = std::chrono::steady_clock::now();
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "find failed\n");
  return Seconds(t);
}

double TimeWalk(const std::string& root) {
  std::string error;
  // A fresh drive map drops everything the layer kept from the last walk.
  if (DriveMapStart(("C=" + root).c_str(), error) != 0) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
  g_entries = 0;
  g_bytes = 0;
  auto t = std::chrono::steady_clock::now();
  WalkTree("C:\\", "*.*", ListFiles::Yes, OmitDirLines::No, Count);
  return Seconds(t);
}

}  // namespace

int main(int argc, char** argv) {
  std::string root = argc > 1 ? argv[1] : "/tmp/disklist-walk-bench";
  struct stat st;
  if (stat(root.c_str(), &st) != 0) {
    std::printf("building %s ...\n", root.c_str());
    BuildTree(root);
  }
  TimeFind(root);  // warm the host's caches
  double find = 1e9, walk = 1e9;
  for (int i = 0; i < 3; i++) {
    double f = TimeFind(root);
    double w = TimeWalk(root);
    if (f < find) find = f;
    if (w < walk) walk = w;
  }
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  std::printf("entries handed over: %ld (%lld bytes in files)\n", g_entries, (long long)g_bytes);
  std::printf("find -printf:        %.3f s\n", find);
  std::printf("DOS view walk:       %.3f s\n", walk);
  std::printf("ratio walk/find:     %.2f (target at most 2)\n", walk / find);
  std::printf("peak resident:       %ld KiB (%.1f bytes per entry)\n", ru.ru_maxrss,
              ru.ru_maxrss * 1024.0 / double(g_entries ? g_entries : 1));
  return 0;
}
