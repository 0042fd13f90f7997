#include "lists/text_arena.h"

#include <cstddef>
#include <cstring>

#include "platform/heap.h"

struct TextBlock {
  TextBlock* Before;
  uint8_t Bytes[1];
};

namespace {

// A megabyte a block: the heap's header and the unused tail are a rounding error.
constexpr uint32_t BlockBytes = 1u << 20;
constexpr size_t MaxText = 255;

}  // namespace

uint8_t* KeepText(TextArena& a, std::string_view t) {
  size_t len = t.size() < MaxText ? t.size() : MaxText;
  if (!a.Last || a.Used + len + 1 > BlockBytes) {
    auto* b = static_cast<TextBlock*>(GetMem(offsetof(TextBlock, Bytes) + BlockBytes));
    b->Before = a.Last;
    a.Last = b;
    a.Used = 0;
  }
  uint8_t* text = a.Last->Bytes + a.Used;
  text[0] = uint8_t(len);
  if (len) std::memcpy(text + 1, t.data(), len);
  a.Used += uint32_t(len + 1);
  return text;
}

void FreeArena(TextArena& a) {
  while (a.Last) {
    TextBlock* b = a.Last;
    a.Last = b->Before;
    FreeMem(b, offsetof(TextBlock, Bytes) + BlockBytes);
  }
  a.Used = 0;
}
