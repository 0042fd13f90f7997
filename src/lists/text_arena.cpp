/*
 * Packs texts, each behind its length byte, into a chain of large blocks. Both keep functions
 * reserve space through Room, which fills the last block and links a new one when needed; blocks
 * never move, so returned pointers hold until FreeArena. Cursors walk the same chain in order.
 */
#include "lists/text_arena.h"

#include <cstddef>
#include <cstring>

#include "platform/heap.h"

struct TextBlock {
  TextBlock* Next;
  uint32_t Used;  // bytes taken of Bytes
  uint8_t Bytes[1];
};

namespace {

// A megabyte a block: the heap's header and the unused tail are a rounding error.
constexpr uint32_t BlockBytes = 1u << 20;
constexpr size_t MaxText = 255;
constexpr size_t BlockSize = offsetof(TextBlock, Bytes) + BlockBytes;

// Returns room for a text of len bytes and its length byte after the last text.
uint8_t* Room(TextArena& a, size_t len) {
  // A text never spans two blocks: with 1,048,400 bytes used, a 200-byte text needs 201, passes
  // 1,048,576 and opens a new block.
  if (!a.Last || a.Last->Used + len + 1 > BlockBytes) {
    auto* b = static_cast<TextBlock*>(GetMem(BlockSize));
    b->Next = nullptr;
    b->Used = 0;
    if (a.Last)
      a.Last->Next = b;
    else
      a.First = b;
    a.Last = b;
  }
  uint8_t* text = a.Last->Bytes + a.Last->Used;
  text[0] = uint8_t(len);
  a.Last->Used += uint32_t(len + 1);
  a.Count++;
  return text;
}

}  // namespace

uint8_t* KeepText(TextArena& a, std::string_view t) {
  size_t len = t.size() < MaxText ? t.size() : MaxText;
  uint8_t* text = Room(a, len);
  if (len) std::memcpy(text + 1, t.data(), len);
  return text;
}

uint8_t* KeepJoined(TextArena& a, const std::string_view* parts, size_t n) {
  size_t len = 0;
  for (size_t k = 0; k < n; k++) len += parts[k].size();
  if (len > MaxText) len = MaxText;
  uint8_t* text = Room(a, len);
  size_t at = 0;
  // Parts of 200 and 100 bytes give len 255: the second adds only its first 55.
  for (size_t k = 0; k < n && at < len; k++) {
    size_t take = parts[k].size() < len - at ? parts[k].size() : len - at;
    if (take) std::memcpy(text + 1 + at, parts[k].data(), take);
    at += take;
  }
  return text;
}

void FreeArena(TextArena& a) {
  while (a.First) {
    TextBlock* b = a.First;
    a.First = b->Next;
    FreeMem(b, BlockSize);
  }
  a.Last = nullptr;
  a.Count = 0;
}

TextCursor FirstText(const TextArena& a) { return TextCursor{a.First, 0}; }

std::string_view NextText(TextCursor& c) {
  // Crossing over waits for the next call, so a cursor past the last text still reaches texts kept
  // later.
  if (c.At >= c.Block->Used) c = TextCursor{c.Block->Next, 0};
  const uint8_t* text = c.Block->Bytes + c.At;
  c.At += uint32_t(text[0]) + 1;
  return std::string_view(reinterpret_cast<const char*>(text) + 1, text[0]);
}
