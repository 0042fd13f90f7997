// The least a single-threaded lister of a tree must do: getdents64 on each
// folder, fstatat of every entry, one line per folder and per other entry
// (path or name, size, modification time) written in large blocks. The scan
// bench times it beside the scan as the yardstick of one thread.
//
//   walk_ref ROOT > lines      (one line per entry the scan lists)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct LinuxDirent64 {
  unsigned long long Ino;
  long long Off;
  unsigned short RecLen;
  unsigned char Type;
  char Name[1];
};

constexpr size_t OutBlock = 1 << 20;
std::vector<char> Out;

void Flush() {
  if (!Out.empty() && write(1, Out.data(), Out.size()) < 0) _exit(1);
  Out.clear();
}

void Put(const char* s, size_t n) {
  Out.insert(Out.end(), s, s + n);
  if (Out.size() >= OutBlock) Flush();
}

void PutEntry(const char* name, size_t n, const struct stat& st) {
  char tail[48];
  int t = std::snprintf(tail, sizeof tail, "\t%lld\t%lld\r\n", (long long)st.st_size, (long long)st.st_mtime);
  Put(name, n);
  Put(tail, size_t(t));
}

// Lists folder fd (whose path is path, ending in '/'); lists its subfolders after its files, as the scan does.
void Walk(int fd, std::string& path) {
  Put(path.data(), path.size());
  Put("\r\n", 2);
  std::vector<std::string> subs;
  alignas(8) char buf[1 << 16];
  for (;;) {
    long n = syscall(SYS_getdents64, fd, buf, sizeof buf);
    if (n <= 0) break;
    for (long off = 0; off < n;) {
      auto* d = reinterpret_cast<LinuxDirent64*>(buf + off);
      off += d->RecLen;
      const char* name = d->Name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      struct stat st;
      if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode))
        subs.emplace_back(name);
      else
        PutEntry(name, std::strlen(name), st);
    }
  }
  for (const std::string& s : subs) {
    int sub = openat(fd, s.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (sub < 0) continue;
    size_t keep = path.size();
    path += s;
    path += '/';
    Walk(sub, path);
    path.resize(keep);
    close(sub);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: walk_ref ROOT\n");
    return 2;
  }
  int fd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  Out.reserve(OutBlock + 4096);
  std::string path = argv[1];
  if (path.empty() || path.back() != '/') path += '/';
  Walk(fd, path);
  close(fd);
  Flush();
  return 0;
}
