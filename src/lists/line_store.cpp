#include "lists/line_store.h"

#include <cstring>

#include "platform/heap.h"

// A line never spans two blocks: one that does not fit starts the next.
void AppendLine(LineStore& s, std::string_view t) {
  size_t len = t.size() > 255 ? 255 : t.size();
  if (s.Blocks.empty() || s.Blocks.back().Used + 1 + len > LineBlockBytes)
    s.Blocks.push_back(LineBlock{static_cast<uint8_t*>(GetMem(LineBlockBytes)), 0});
  LineBlock& b = s.Blocks.back();
  uint8_t* at = b.Data + b.Used;
  at[0] = uint8_t(len);
  if (len) std::memcpy(at + 1, t.data(), len);
  b.Used += 1 + len;
  s.Count++;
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
