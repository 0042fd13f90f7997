#include "lists/line_store.h"

#include <cstring>

#include "platform/runtime/heap.h"
#include "platform/compiler.h"

namespace {

// A packed line: runs over its positions, each a byte of two counts (bytes
// the same as the line before at the same place, then bytes of its own; a
// count of 15 or more is 15 with the rest in a byte of its own after it),
// then its own bytes; a byte of two zero counts ends a line whose rest is as
// in the line before (and an empty line after an empty one). A line as long
// as the one before says nothing of its length; another starts with
// kNewLength and its length. Scan lines are aligned (names padded, numbers
// right-aligned), so few bytes differ and most lengths stay.
constexpr size_t kRunEscape = 15;
// A run byte of 15 same bytes and none of its own, then more than 255 in all: never a run.
constexpr uint8_t kNewLength[2] = {0xF0, 0xFF};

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

// Returns the first position from i on, before end, where a and b differ (end when none).
size_t SameUpTo(const char* a, const char* b, size_t i, size_t end) {
  // Eight bytes at a time: most of a scan line is the line before's.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  for (; i + 8 <= end; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) return i + size_t(CountTrailingZeros64(x ^ y) / 8);
  }
#endif
  while (i < end && a[i] == b[i]) i++;
  return i;
}

void AppendPacked(LineStore& s, const char* t, size_t len) {
  uint8_t code[2 * LineMaxBytes + 1];
  size_t n = 0;
  size_t prev = s.LastLen;
  if (len != prev) {
    code[n++] = kNewLength[0];
    code[n++] = kNewLength[1];
    code[n++] = uint8_t(len);
  } else if (len == 0) {
    code[n++] = 0;  // a record is never empty
  }
  size_t both = len < prev ? len : prev;
  for (size_t i = 0; i < len;) {
    size_t same = SameUpTo(t, s.Last, i, both);
    if (same == len && same > i) {
      code[n++] = 0;  // the rest as before
      break;
    }
    size_t own = same;
    while (own < len && !(own < prev && t[own] == s.Last[own])) own++;
    size_t c = same - i, o = own - same;
    code[n++] = uint8_t((c < kRunEscape ? c : kRunEscape) << 4 | (o < kRunEscape ? o : kRunEscape));
    if (c >= kRunEscape) code[n++] = uint8_t(c - kRunEscape);
    if (o >= kRunEscape) code[n++] = uint8_t(o - kRunEscape);
    std::memcpy(code + n, t + same, o);
    n += o;
    i = own;
  }
  std::memcpy(Room(s, n), code, n);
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
  // Bytes the same as the line before are where they were in the cursor.
  size_t len = at.Len;
  if (p[0] == kNewLength[0] && p[1] == kNewLength[1]) {
    len = p[2];
    p += 3;
  } else if (len == 0) {
    p++;
  }
  for (size_t i = 0; i < len;) {
    size_t c = *p >> 4, o = *p & 15;
    if (*p++ == 0) break;  // the rest is in place
    if (c == kRunEscape) c += *p++;
    if (o == kRunEscape) o += *p++;
    i += c;
    std::memcpy(at.Text + i, p, o);
    p += o;
    i += o;
  }
  at.Len = uint8_t(len);
  at.Offset = size_t(p - s.Blocks[at.Block].Data);
  line = std::string_view(at.Text, at.Len);
  return true;
}

void FreeLines(LineStore& s) {
  for (const LineBlock& b : s.Blocks) FreeMem(b.Data, LineBlockBytes);
  s.Blocks.clear();
  s.Count = 0;
  s.LastLen = 0;
}

void FreeLineBlocks(LineStore& s, size_t from, size_t before) {
  for (size_t b = from; b < before && b < s.Blocks.size(); b++) {
    FreeMem(s.Blocks[b].Data, LineBlockBytes);  // FreeLines' FreeMem of nullptr does nothing
    s.Blocks[b].Data = nullptr;
  }
}
