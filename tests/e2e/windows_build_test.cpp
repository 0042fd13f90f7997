// The Windows build against the Linux one: disklist.exe, run under wine,
// lists the same tree byte for byte as build/disklist does. Runs when
// DISKLIST_WINE_EXE names the .exe, skips otherwise.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "harness.h"

namespace {

// Long names, Cyrillic ones, names that collide on one DOS name (in letter
// case only, which Linux keeps apart, and a long name whose alias another
// file has), characters code page 866 lacks, a dot name, and folders of
// the same kinds with files in them, down past MAX_PATH.
void BuildTree(const std::string& tree) {
  const long march7 = 889279530;  // 07-03-1998 14:05:30 UTC
  std::vector<std::string> files = {
      "readme.txt",
      "Report.txt",
      "REPORT.TXT",
      "report.txt",
      "Long File Name.html",
      "Long File Name.htm",
      "loe9f5~1.htm",  // the alias of Long File Name.html, which then takes ~2
      "a name of well over a hundred characters, so that nothing of it fits eight dot three in any way at all.txt",
      "Отчёт за 2025 год.docx",
      "файл.txt",
      "ФАЙЛ.TXT",
      "naïve café.txt",
      "emoji 😀.png",
      ".profile",
      "Папка с длинным именем/Вложенный файл.txt",
      "Папка с длинным именем/x.dat",
      "Folder/one.txt",
      "FOLDER/two.txt",
      "folder/three.txt",
  };
  // Folders of long names whose host path is longer than Windows' MAX_PATH.
  std::string deep;
  for (int level = 0; level < 5; level++) deep += "level " + std::to_string(level) + std::string(60, 'd') + "/";
  files.push_back(deep + "end.txt");
  for (size_t i = 0; i < files.size(); i++) {
    std::string path = tree + "/" + files[i];
    WriteFile(path, std::string(i + 1, 'x'));
    SetMTime(path, march7 + long(i) * 86400);
  }
}

TEST(WindowsBuild, ListsATreeByteIdenticallyToTheLinuxBuild) {
  if (WineExe().empty()) GTEST_SKIP() << "DISKLIST_WINE_EXE names no disklist.exe to compare with";
  TempTree dir;
  BuildTree(dir / "tree");
  struct Row {
    const char* Name;
    std::vector<std::string> Args;
  } rows[] = {
      {"8.3 names", {"C:", "D:\\LIST.TXT"}},
      {"long names", {"/L", "C:", "D:\\LIST.TXT"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    std::string lists[2];
    for (int windows = 0; windows < 2; windows++) {
      std::string out = dir / (windows ? "out-windows" : "out-linux");
      MakeDirs(out);
      RunOptions o;
      o.Exe = windows ? WineExe() : std::string(DISKLIST_EXE);
      o.Args = row.Args;
      o.Drives = "C=" + (dir / "tree") + ";D=" + out;
      o.Cwd = dir.Path;
      RunResult r = RunDisklist(o);
      EXPECT_EQ(r.ExitCode, 0) << (windows ? "disklist.exe: " : "disklist: ") << r.Err;
      lists[windows] = ReadFile(out + "/list.txt");
      std::remove((out + "/list.txt").c_str());
    }
    // The tree gives what the comparison is about: colliding and Cyrillic names.
    EXPECT_NE(lists[0].find("~2"), std::string::npos) << lists[0];
    EXPECT_NE(lists[0].find(ToCp866("файл.txt")), std::string::npos) << lists[0];
    EXPECT_TRUE(lists[1] == lists[0]) << "Linux:\n" << lists[0] << "\nWindows:\n" << lists[1];
  }
}

}  // namespace
