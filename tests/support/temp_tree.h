// A temporary folder tree for tests that need a real disk.
#pragma once

#include <string>
#include <string_view>

// A fresh folder under base (/tmp unless told), removed with everything in it
// at the end of scope, unreadable and read-only folders included.
struct TempTree {
  std::string Path;
  explicit TempTree(const std::string& base = "/tmp");
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;
  // Returns the host path of rel inside the tree.
  std::string operator/(std::string_view rel) const { return Path + "/" + std::string(rel); }
};
