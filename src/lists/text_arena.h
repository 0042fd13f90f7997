// Texts of many list lines kept side by side in large blocks: an item list
// whose items are shared (size 0) texts of an arena costs its node and the
// text, with no heap block per line, and its texts go at once.
#pragma once

#include <cstdint>
#include <string_view>

struct TextBlock;

struct TextArena {
  TextBlock* Last;  // the block being filled; each links to the one before
  uint32_t Used;    // bytes taken of the last block
};

// Returns a copy of t (cut to 255) as a length byte and its bytes, kept until FreeArena; ends with error 203 when
// there is no memory.
uint8_t* KeepText(TextArena& a, std::string_view t);
// Releases every block of a and leaves it empty.
void FreeArena(TextArena& a);
