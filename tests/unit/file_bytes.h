// Whole-file reads and writes for tests that check exact bytes on disk.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

// Returns the bytes of path, or "" when it cannot be read.
inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes bytes to path, replacing what it held.
inline void Spit(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}
