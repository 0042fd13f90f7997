#include "lists/line_store.h"

#include <cstring>

#include "platform/heap.h"

namespace {

// A packed line: the bytes it shares at the start with the line before, those
// it shares at the end, then its own bytes between them.
constexpr size_t kPackedHead = 3;

// Returns where a record of size bytes goes. A record never spans two
// blocks: one that does not fit starts the next.
uint8_t* Room(LineStore& s, size_t size) {
  if (s.Blocks.empty() || s.Blocks.back().Used + size > LineBlockBytes)
    s.Blocks.push_back(LineBlock{static_cast<uint8_t*>(GetMem(LineBlockBytes)), 0});
  LineBlock& b = s.Blocks.back();
  uint8_t* at = b.Data + b.Used;
  b.Used += size;
  s.Count++;
  return at;
}

void AppendPacked(LineStore& s, const char* t, size_t len) {
  size_t prev = s.LastLen;
  size_t most = len < prev ? len : prev;
  size_t head = 0;
  while (head < most && t[head] == s.Last[head]) head++;
  size_t tail = 0;
  while (tail < most - head && t[len - 1 - tail] == s.Last[prev - 1 - tail]) tail++;
  size_t own = len - head - tail;
  uint8_t* at = Room(s, kPackedHead + own);
  at[0] = uint8_t(head);
  at[1] = uint8_t(tail);
  at[2] = uint8_t(own);
  if (own) std::memcpy(at + kPackedHead, t + head, own);
  if (len) std::memcpy(s.Last, t, len);
  s.LastLen = uint8_t(len);
}

}  // namespace

void AppendLine(LineStore& s, std::string_view t) {
  size_t len = t.size() > LineMaxBytes ? LineMaxBytes : t.size();
  if (s.Packing == LinePacking::Packed) {
    AppendPacked(s, t.data(), len);
    return;
  }
  uint8_t* at = Room(s, 1 + len);
  at[0] = uint8_t(len);
  if (len) std::memcpy(at + 1, t.data(), len);
}

void AppendJoined(LineStore& s, const std::string_view* parts, size_t n) {
  size_t len = 0;
  for (size_t k = 0; k < n; k++) len += parts[k].size();
  if (len > LineMaxBytes) len = LineMaxBytes;
  char packed[LineMaxBytes];
  // A plain line is joined where it is kept; a packed one first as a whole.
  uint8_t* at = nullptr;
  char* to = packed;
  if (s.Packing == LinePacking::Plain) {
    at = Room(s, 1 + len);
    at[0] = uint8_t(len);
    to = reinterpret_cast<char*>(at + 1);
  }
  size_t done = 0;
  for (size_t k = 0; k < n && done < len; k++) {
    size_t take = parts[k].size() < len - done ? parts[k].size() : len - done;
    if (take) std::memcpy(to + done, parts[k].data(), take);
    done += take;
  }
  if (s.Packing == LinePacking::Packed) AppendPacked(s, packed, len);
}

bool NextLine(const LineStore& s, LineCursor& at, std::string_view& line) {
  while (at.Block < s.Blocks.size() && at.Offset >= s.Blocks[at.Block].Used) {
    at.Block++;
    at.Offset = 0;
  }
  if (at.Block >= s.Blocks.size()) return false;
  const uint8_t* p = s.Blocks[at.Block].Data + at.Offset;
  if (s.Packing == LinePacking::Plain) {
    line = std::string_view(reinterpret_cast<const char*>(p) + 1, p[0]);
    at.Offset += 1 + size_t(p[0]);
    return true;
  }
  size_t head = p[0], tail = p[1], own = p[2];
  // The shared end moves to its place first: the line's own bytes may cover where it was.
  if (tail) std::memmove(at.Text + head + own, at.Text + at.Len - tail, tail);
  if (own) std::memcpy(at.Text + head, p + kPackedHead, own);
  at.Len = uint8_t(head + own + tail);
  at.Offset += kPackedHead + own;
  line = std::string_view(at.Text, at.Len);
  return true;
}

void FreeLines(LineStore& s) {
  for (const LineBlock& b : s.Blocks) FreeMem(b.Data, LineBlockBytes);
  s.Blocks.clear();
  s.Count = 0;
  s.LastLen = 0;
}
