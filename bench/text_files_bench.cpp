// Loads a file list of a million lines into an item list and appends it to
// a new file, timed beside cp of the same file (what a user would do to copy
// it). Prints both times, their ratio, the time per line and the memory the
// loaded list takes per line.
//
//   text_files_bench [lines]
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "lists/item_list.h"
#include "lists/open_files.h"
#include "lists/paths.h"
#include "lists/text_files.h"
#include "platform/paths/drive_map.h"
#include "platform/io/files.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

long PeakRssKb() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  long lines = argc > 1 ? atol(argv[1]) : 1000000;
  char dir[] = "/tmp/text_files_bench_XXXXXX";
  if (!mkdtemp(dir)) return 1;
  std::string root = dir;

  {
    std::ofstream out(root + "/in.txt", std::ios::binary);
    for (long i = 0; i < lines; ++i) {
      if (i % 20 == 0)
        out << "C:\\D" << i % 997 << "\\S" << i << "\\\r\n";
      else
        out << "f" << std::hex << i * 2654435761u % 1000003 << std::dec
            << ".dat                 123456  12-03-2021 10:11:12\r\n";
    }
  }

  std::string err;
  if (DriveMapStart(("C=" + root).c_str(), err) != 0) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }
  OpenFilesStart();
  ChangeDir("C:\\");
  IoResult();

  auto t0 = std::chrono::steady_clock::now();
  std::string cmd = "cp '" + root + "/in.txt' '" + root + "/cp.txt'";
  if (system(cmd.c_str()) != 0) return 1;
  double cpTime = Seconds(t0);

  long rssBefore = PeakRssKb();
  ItemList* l = nullptr;
  t0 = std::chrono::steady_clock::now();
  int16_t loadStatus = LoadTextFile("C:\\IN.TXT", l, TfRead);
  double loadTime = Seconds(t0);
  long rssAfter = PeakRssKb();

  t0 = std::chrono::steady_clock::now();
  int16_t saveStatus = SaveTextFile("C:\\OUT\\OUT.TXT", l, "", 0);
  double saveTime = Seconds(t0);

  long count = l ? l->Count : 0;
  FreeList(l);
  bool same = std::filesystem::file_size(root + "/in.txt") == std::filesystem::file_size(root + "/out/out.txt");
  std::filesystem::remove_all(root);

  std::printf("lines              %ld (loaded %ld, status %d/%d, output %s)\n", lines, count, loadStatus, saveStatus,
              same ? "same size" : "DIFFERENT SIZE");
  std::printf("cp                 %.3f s\n", cpTime);
  std::printf("load               %.3f s  (%.0f ns a line)\n", loadTime, loadTime * 1e9 / double(lines));
  std::printf("save               %.3f s  (%.0f ns a line)\n", saveTime, saveTime * 1e9 / double(lines));
  std::printf("load+save / cp     %.1f\n", cpTime > 0 ? (loadTime + saveTime) / cpTime : 0.0);
  std::printf("list memory        %.1f bytes a line (peak RSS growth)\n", double(rssAfter - rssBefore) * 1024.0 / double(lines));
  return count == lines && same ? 0 : 1;
}
