#include "lists/line_store.h"

#include <cstring>

#include "platform/heap.h"

namespace {

// Returns where a line of len bytes goes, its length byte set. A line never
// spans two blocks: one that does not fit starts the next.
uint8_t* Room(LineStore& s, size_t len) {
  if (s.Blocks.empty() || s.Blocks.back().Used + 1 + len > LineBlockBytes)
    s.Blocks.push_back(LineBlock{static_cast<uint8_t*>(GetMem(LineBlockBytes)), 0});
  LineBlock& b = s.Blocks.back();
  uint8_t* at = b.Data + b.Used;
  at[0] = uint8_t(len);
  b.Used += 1 + len;
  s.Count++;
  return at;
}

}  // namespace

void AppendLine(LineStore& s, std::string_view t) {
  size_t len = t.size() > 255 ? 255 : t.size();
  uint8_t* at = Room(s, len);
  if (len) std::memcpy(at + 1, t.data(), len);
}

void AppendJoined(LineStore& s, const std::string_view* parts, size_t n) {
  size_t len = 0;
  for (size_t k = 0; k < n; k++) len += parts[k].size();
  if (len > 255) len = 255;
  uint8_t* at = Room(s, len);
  size_t done = 0;
  for (size_t k = 0; k < n && done < len; k++) {
    size_t take = parts[k].size() < len - done ? parts[k].size() : len - done;
    if (take) std::memcpy(at + 1 + done, parts[k].data(), take);
    done += take;
  }
}

bool NextLine(const LineStore& s, LineCursor& at, std::string_view& line) {
  while (at.Block < s.Blocks.size() && at.Offset >= s.Blocks[at.Block].Used) {
    at.Block++;
    at.Offset = 0;
  }
  if (at.Block >= s.Blocks.size()) return false;
  const uint8_t* p = s.Blocks[at.Block].Data + at.Offset;
  line = std::string_view(reinterpret_cast<const char*>(p) + 1, p[0]);
  at.Offset += 1 + size_t(p[0]);
  return true;
}

void FreeLines(LineStore& s) {
  for (const LineBlock& b : s.Blocks) FreeMem(b.Data, LineBlockBytes);
  s.Blocks.clear();
  s.Count = 0;
}

void FreeLineBlocks(LineStore& s, size_t from, size_t before) {
  for (size_t b = from; b < before && b < s.Blocks.size(); b++) {
    FreeMem(s.Blocks[b].Data, LineBlockBytes);  // FreeLines' FreeMem of nullptr does nothing
    s.Blocks[b].Data = nullptr;
  }
}
