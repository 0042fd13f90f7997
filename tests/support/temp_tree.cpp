#include "support/temp_tree.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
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
  // A fresh name until one is free: create_directory fails on an existing one,
  // so two tests never share a folder.
  static std::random_device seed;
  std::mt19937_64 draw(seed());
  for (int attempt = 0; attempt < 100; attempt++) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%06llx", static_cast<unsigned long long>(draw() & 0xFFFFFF));
    std::string name = base + "/disklist-test-" + suffix;
    std::error_code ec;
    if (fs::create_directory(name, ec)) {
      fs::permissions(name, fs::perms::owner_all, fs::perm_options::replace, ec);
      Path = name;
      return;
    }
  }
  // Nothing sensible can follow: a test would write beside the folder it meant.
  std::fprintf(stderr, "cannot make a folder under %s\n", base.c_str());
  std::abort();
}

TempTree::~TempTree() {
  MakeWritable(Path);
  std::error_code ec;
  fs::remove_all(Path, ec);
  if (ec) std::fprintf(stderr, "cannot remove %s: %s\n", Path.c_str(), ec.message().c_str());
}
