// /Hash end to end: each regular file's fifth word is sha256sum's, the rest
// of the list is the list without /Hash, files that cannot be hashed are
// named, and the compare tells content changed under a kept size and time.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace {

// sha256sum's digest of path.
std::string Sha256Sum(const std::string& path) {
  // The single quotes keep a path with spaces one word for the shell, as the fixture's long folder
  // names need; a path holding a single quote itself would end the quoting early.
  std::string cmd = "sha256sum '" + path + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "";
  char buf[128] = {};
  // One byte of buf stays free, so at most 127 bytes are read; the digest is the first 64 of them,
  // and the cut below drops the file name after it. When the command prints nothing, the result is
  // "".
  size_t n = fread(buf, 1, sizeof buf - 1, p);
  pclose(p);
  return std::string(buf, n).substr(0, 64);
}

// Splits at LF and drops one CR before it. Blank lines stay as empty strings, and a final line end
// adds no extra line, so joining the result with CR LF gives back a CR LF text exactly; the first
// test relies on that.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(l);
  }
  return out;
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> w;
  std::string cur;
  for (char c : line) {
    if (c == '\t' || c == ' ') {
      if (!cur.empty()) w.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) w.push_back(cur);
  return w;
}

// The line without its tab and fifth word, when it has one.
std::string WithoutHash(const std::string& line) {
  // Only a last field of exactly 64 characters is taken for a hash. Without one, the last tab
  // stands before the date and time, "01-01-2020 00:00:00", which is 19 characters, and the line
  // comes back whole.
  size_t tab = line.rfind('\t');
  if (tab != std::string::npos && line.size() - tab - 1 == 64) return line.substr(0, tab);
  return line;
}

// The same n and seed give the same bytes in every run, since the standard fixes the sequence of
// mt19937.
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 g(seed);
  std::string s(n, '\0');
  for (char& c : s) c = char(g());
  return s;
}

struct HashScan {
  RunResult Run;
  std::string List;
};

// Scans dir/tree as C: and saves the list on D:, which is dir/out, so the list never shows up in
// the tree it describes. With threads 0, DISKLIST_THREADS is not added to the environment.
HashScan ScanTree(const TempTree& dir, std::vector<std::string> extra, int threads = 0,
                  bool ordinaryUser = false) {
  std::string out = dir / "out";
  MakeDirs(out);
  // A save appends to a list that exists, so without this a second scan in the same dir would
  // return two blocks.
  std::remove((out + "/list.txt").c_str());
  RunOptions o;
  o.Drives = "C=" + (dir / "tree") + ";D=" + out;
  o.Args = {"C:"};
  for (auto& e : extra) o.Args.push_back(e);
  o.Args.push_back("D:\\LIST.TXT");
  if (threads) o.ExtraEnv = {{"DISKLIST_THREADS", std::to_string(threads)}};
  o.OrdinaryUser = ordinaryUser;
  HashScan s;
  s.Run = RunDisklist(o);
  s.List = ReadFile(out + "/list.txt");
  return s;
}

// A tree of every kind of entry: empty, tiny, 1 MiB, many small files in
// folders, a long name for /L; a link and a FIFO where the host has them.
void MixedTree(const TempTree& dir) {
  std::string t = dir / "tree";
  WriteFile(t + "/empty.dat", "");
  WriteFile(t + "/abc.txt", "abc");
  WriteFile(t + "/big/one_mib.bin", RandomBytes(1 << 20, 1));
  // Sizes run from 0 bytes (f0) to 8991 (f243, 243 * 37); from f244 on they wrap, 9028 giving 28.
  for (int i = 0; i < 300; i++)
    WriteFile(t + "/many/f" + std::to_string(i) + ".txt", RandomBytes(size_t(i * 37 % 9000), unsigned(i)));
  WriteFile(t + "/A folder with a long name/Deeper folder name/file with a long name.txt", "long");
  // The link leads to a file with content, so following it would yield a hash; the FIFO has no
  // writer, so a plain blocking open for reading would wait on it.
  if (WineExe().empty()) {
    symlink("abc.txt", (t + "/link.txt").c_str());
    mkfifo((t + "/pipe").c_str(), 0644);
  }
}

TEST(Hash, EveryFifthWordIsSha256sumsAndTheRestIsTheListWithoutHash) {
  TempTree dir;
  MixedTree(dir);
  HashScan plain = ScanTree(dir, {});
  ASSERT_EQ(plain.Run.ExitCode, 0) << plain.Run.Err;
  for (const char* longNames : {"", "/L"}) {
    // An empty string has '\0' as its first character, so *longNames is false for the run without
    // /L.
    SCOPED_TRACE(*longNames ? "with /L" : "short names");
    std::vector<std::string> extra = {"/hash"};
    if (*longNames) extra.push_back(longNames);
    HashScan hashed = ScanTree(dir, extra);
    ASSERT_EQ(hashed.Run.ExitCode, 0) << hashed.Run.Err;
    EXPECT_EQ(hashed.Run.Err.find("Ignored"), std::string::npos) << hashed.Run.Err;
    EXPECT_EQ(hashed.Run.Err.find("Not hashed"), std::string::npos) << hashed.Run.Err;
    std::vector<std::string> lines = Lines(hashed.List);
    std::string folder;
    int hashedFiles = 0;
    std::vector<std::string> stripped;
    for (const std::string& line : lines) {
      stripped.push_back(WithoutHash(line));
      EXPECT_LE(line.size(), 255u);
      std::vector<std::string> w = Words(line);
      if (w.empty()) continue;
      // back() has a character to read because Words gives no empty word. A first word ending in a
      // backslash marks a folder line, and the file lines after it belong to that folder until the
      // next one.
      if (w[0].back() == '\\') {
        // C:\A FOLDE~1\ and the like: the folder's host path is looked up by its files.
        folder = w[0];
        continue;
      }
      ASSERT_GE(w.size(), 4u) << line;
      std::string name = w[0].substr(w[0].rfind('\\') == std::string::npos ? 0 : w[0].rfind('\\') + 1);
      bool special = name == "link.txt" || name == "pipe";
      if (special) {
        EXPECT_EQ(w.size(), 4u) << "no word for what is not a regular file: " << line;
        continue;
      }
      ASSERT_EQ(w.size(), 5u) << line;
      EXPECT_EQ(line.substr(line.size() - 65, 1), "\t");
      hashedFiles++;
      // Each file's path from the tree, by the names the fixture gave.
      std::string host;
      // The last branch takes any name not matched before it, so a file added to MixedTree needs a
      // branch of its own here, or its hash is compared with the wrong file's.
      if (name == "abc.txt" || name == "empty.dat")
        host = dir / ("tree/" + name);
      else if (name == "one_mib.bin")
        host = dir / "tree/big/one_mib.bin";
      else if (folder.find("MANY") != std::string::npos)
        host = dir / ("tree/many/" + name);
      else
        host = dir / "tree/A folder with a long name/Deeper folder name/file with a long name.txt";
      EXPECT_EQ(w[4], Sha256Sum(host)) << line;
    }
    // The 300 files of many plus empty.dat, abc.txt, one_mib.bin and the long-named file; the link
    // and the FIFO are passed over before the count.
    EXPECT_EQ(hashedFiles, 304);
    // Words 1 to 4 and the directory lines as without /Hash.
    std::string rest;
    for (auto& l : stripped) rest += l + "\r\n";
    if (!*longNames) {
      EXPECT_EQ(rest, plain.List);
    } else {
      HashScan plainLong = ScanTree(dir, {"/L"});
      EXPECT_EQ(rest, plainLong.List);
    }
  }
}

TEST(Hash, TheSameListAtOneAndSixteenThreads) {
  TempTree dir;
  MixedTree(dir);
  // i stays below 5000, so file i holds exactly i bytes: the work per file differs, and hashes may
  // finish in another order than the list needs.
  for (int i = 0; i < 3000; i++)
    WriteFile(dir / ("tree/wide/w" + std::to_string(i) + ".dat"), RandomBytes(size_t(i % 5000), unsigned(i + 7)));
  HashScan one = ScanTree(dir, {"/Hash"}, 1);
  HashScan sixteen = ScanTree(dir, {"/Hash"}, 16);
  ASSERT_EQ(one.Run.ExitCode, 0) << one.Run.Err;
  EXPECT_EQ(sixteen.Run.ExitCode, 0) << sixteen.Run.Err;
  EXPECT_EQ(one.List, sixteen.List);
  // Two lists without any hash would be equal too, so one of them must also hold this digest
  // between a tab and a line end.
  EXPECT_NE(one.List.find("\tba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\r\n"), std::string::npos);
}

TEST(Hash, AnUnreadableFileIsNamedWithoutAWord) {
  SKIP_UNDER_WINE("wine refuses a run as another user (its prefix is not theirs)");
  TempTree dir;
  WriteFile(dir / "tree/open.txt", "abc");
  WriteFile(dir / "tree/secret.txt", "hidden");
  chmod((dir / "tree/secret.txt").c_str(), 0);
  // The scan runs as uid 65534 when the test is started as root, so that user must be able to
  // enter the temporary folder and read the tree.
  for (const char* d : {"", "/tree"}) chmod((dir.Path + d).c_str(), 0777);
  MakeDirs(dir / "out");
  // The list is created by that other user, so out has to exist and be writable before ScanTree,
  // whose own MakeDirs does not open it to others.
  chmod((dir / "out").c_str(), 0777);
  HashScan s = ScanTree(dir, {"/Hash"}, 0, true);
  // Only a run not started as root may skip: started as root, the program runs as 65534, and a
  // zero exit code there must fail the test.
  if (s.Run.ExitCode == 0 && getuid() != 0) GTEST_SKIP() << "this user reads a file of mode 0";
  EXPECT_EQ(s.Run.ExitCode, 2) << s.Run.Err;
  EXPECT_NE(s.Run.Err.find("Not hashed C:\\SECRET.TXT: error 5 \"Отказано в доступе к файлу\""), std::string::npos)
      << s.Run.Err;
  std::vector<std::string> lines = Lines(s.List);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(Words(lines[1]).size(), 5u) << lines[1];
  EXPECT_EQ(Words(lines[2]).size(), 4u) << lines[2];
}

TEST(Hash, AFileGrowingWhileItIsReadIsNamedWithoutAWord) {
  TempTree dir;
  std::string growing = dir / "tree/growing.log";
  // 8 MiB keep the program reading long enough for the writer, which adds 4096 bytes about every
  // 200 microseconds, to change the file meanwhile.
  WriteFile(growing, RandomBytes(8 << 20, 3));
  WriteFile(dir / "tree/still.txt", "abc");
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    std::ofstream out(growing, std::ios::binary | std::ios::app);
    std::string chunk(4096, 'g');
    while (!stop) {
      out.write(chunk.data(), std::streamsize(chunk.size()));
      out.flush();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  HashScan s = ScanTree(dir, {"/Hash"});
  // The thread must be joined on every way out, as destroying a joinable std::thread ends the
  // process; so no ASSERT, which returns at once, may stand between its start and the join.
  stop = true;
  writer.join();
  EXPECT_EQ(s.Run.ExitCode, 2) << s.Run.Err;
  EXPECT_NE(s.Run.Err.find("Not hashed C:\\GROWING.LOG: changed while read"), std::string::npos) << s.Run.Err;
  std::vector<std::string> lines = Lines(s.List);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(Words(lines[1]).size(), 4u) << lines[1];
  EXPECT_EQ(Words(lines[2]).size(), 5u) << lines[2];
}

struct CompareRun {
  RunResult Run;
  std::string Diff;
  std::string Same;
};

// Both list names are looked up in dir/out, where the lists must already be saved; the four
// results go there as s, d, l and g.
CompareRun Compare(const TempTree& dir, const std::string& newer, const std::string& older,
                   std::vector<std::string> extra = {}) {
  std::string out = dir / "out";
  // Results are appended to, so old ones go first. Otherwise the photo line of the first row in
  // the test below would still be in d for the rows that expect none.
  for (const char* f : {"/s", "/d", "/l", "/g"}) std::remove((out + f).c_str());
  RunOptions o;
  o.Drives = "D=" + out;
  o.Args = {"/Comp", "D:\\" + newer, "D:\\" + older, "D:\\S", "D:\\D", "D:\\L", "D:\\G"};
  for (auto& e : extra) o.Args.push_back(e);
  CompareRun c;
  c.Run = RunDisklist(o);
  c.Diff = ReadFile(out + "/d");
  c.Same = ReadFile(out + "/s");
  return c;
}

std::string CountsLine(const std::string& console) {
  size_t at = console.find("Lines appended:");
  if (at == std::string::npos) return "";
  // The CR is left out. With no CR after the text, the count becomes huge and substr takes all
  // that remains.
  return console.substr(at, console.find('\r', at) - at);
}

TEST(Hash, AnEditUnderAKeptSizeAndTimeIsContentChanged) {
  TempTree dir;
  WriteFile(dir / "tree/photo.jpg", "original bytes");
  WriteFile(dir / "tree/other.txt", "kept");
  SetMTime(dir / "tree/photo.jpg", 1700000000L);
  SetMTime(dir / "tree/other.txt", 1700000000L);
  // ASSERT returns from this lambda only, so after a failed scan the test itself goes on without
  // that list. Each list is copied under a name of its own because the next ScanTree removes
  // list.txt.
  auto save = [&](const std::vector<std::string>& extra, const std::string& as) {
    HashScan s = ScanTree(dir, extra);
    ASSERT_EQ(s.Run.ExitCode, 0) << s.Run.Err;
    WriteFile(dir / ("out/" + as), s.List);
  };
  save({"/Hash"}, "old_h.lst");
  save({}, "old_p.lst");
  WriteFile(dir / "tree/photo.jpg", "damaged bytes!");  // the same 14 bytes
  // Writing the file set a new modification time; putting the old one back leaves the hash as the
  // only difference between the old and new lists.
  SetMTime(dir / "tree/photo.jpg", 1700000000L);
  save({"/Hash"}, "new_h.lst");
  save({}, "new_p.lst");

  struct Row {
    const char* Name;
    const char* Newer;
    const char* Older;
    std::vector<std::string> Extra;
    std::string Counts;
    bool PhotoInDiff;
  };
  // A changed hash counts only when both lists carry hashes: photo.jpg then gives diff 1 and
  // content changed 1. With hashes on one side or none, size and time decide, giving same 2, and
  // the content changed count is not printed at all.
  const Row rows[] = {
      {"both with hashes", "NEW_H.LST", "OLD_H.LST", {}, "same 1, diff 1, later 0, larger 0, content changed 1", true},
      {"both with hashes, /Path", "NEW_H.LST", "OLD_H.LST", {"/Path"},
       "same 1, diff 1, later 0, larger 0, moved 0, content changed 1", true},
      {"neither with hashes", "NEW_P.LST", "OLD_P.LST", {}, "same 2, diff 0, later 0, larger 0", false},
      {"newer with hashes only", "NEW_H.LST", "OLD_P.LST", {}, "same 2, diff 0, later 0, larger 0", false},
      {"older with hashes only", "NEW_P.LST", "OLD_H.LST", {}, "same 2, diff 0, later 0, larger 0", false},
      {"unchanged, with hashes", "OLD_H.LST", "OLD_H.LST", {}, "same 2, diff 0, later 0, larger 0, content changed 0",
       false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    CompareRun c = Compare(dir, r.Newer, r.Older, r.Extra);
    EXPECT_EQ(c.Run.ExitCode, 0) << c.Run.Err;
    EXPECT_EQ(CountsLine(c.Run.Err), "Lines appended: " + r.Counts);
    EXPECT_EQ(c.Diff.find("photo.jpg  <>  ") != std::string::npos, r.PhotoInDiff) << c.Diff;
  }
}

TEST(Hash, ALineWithAHashIsALineOfAFileList) {
  TempTree dir;
  WriteFile(dir / "tree/a.txt", "abc");
  HashScan s = ScanTree(dir, {"/Hash"});
  ASSERT_EQ(s.Run.ExitCode, 0) << s.Run.Err;
  // Only file lines, as a list of one folder's files without its own line would be.
  std::vector<std::string> lines = Lines(s.List);
  WriteFile(dir / "out/files.lst", lines[1] + "\r\n");
  // The list is compared with itself, so its one line must count as same; the content changed
  // count at the end shows that its hash was recognised.
  CompareRun c = Compare(dir, "FILES.LST", "FILES.LST");
  EXPECT_EQ(c.Run.ExitCode, 0) << c.Run.Err;
  EXPECT_EQ(c.Run.Err.find("no line of a file list"), std::string::npos) << c.Run.Err;
  EXPECT_EQ(CountsLine(c.Run.Err), "Lines appended: same 1, diff 0, later 0, larger 0, content changed 0");
}

}  // namespace
