/*
 * Joins host paths purely as text, never consulting the disk.
 */
#include "platform/names/host_path.h"

std::string JoinHost(const std::string& dir, std::string_view name) {
  std::string p = dir;
  // An empty dir counts as the root: "" and "a" give "/a".
  if (p.empty() || p.back() != '/') p += '/';
  p.append(name);
  return p;
}
