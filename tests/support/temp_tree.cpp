#include "support/temp_tree.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Gives the owner every right on each folder below path, so that a test that
// took them away does not leave its tree behind. Links are not followed.
void MakeWritable(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(path, ec))) return;
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) MakeWritable(it->path());
}

}  // namespace

TempTree::TempTree(const std::string& base) {
  std::string name = base + "/disklist-test-XXXXXX";
  if (!mkdtemp(&name[0])) {
    // Nothing sensible can follow: a test would write beside the folder it meant.
    std::perror(("cannot make a folder under " + base).c_str());
    std::abort();
  }
  Path = name;
}

TempTree::~TempTree() {
  MakeWritable(Path);
  std::error_code ec;
  fs::remove_all(Path, ec);
  if (ec) std::fprintf(stderr, "cannot remove %s: %s\n", Path.c_str(), ec.message().c_str());
}
