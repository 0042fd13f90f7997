// Lines of text kept side by side in large blocks, in the order they were
// kept: a list of lines that costs the text and a length byte a line, with
// no node and no heap block per line, and whose texts all go at once.
// Shared (size 0) items of an item list may point at its texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

struct TextBlock;

struct TextArena {
  TextBlock* First;
  TextBlock* Last;  // the block being filled
  int32_t Count;    // texts kept
};

// Where a walk over an arena's texts stands.
struct TextCursor {
  const TextBlock* Block;
  uint32_t At;
};

// Returns a copy of t (cut to 255) as a length byte and its bytes, kept after the others until FreeArena; ends
// with error 203 when there is no memory.
uint8_t* KeepText(TextArena& a, std::string_view t);
// Returns KeepText of the n parts joined (cut to 255 as a whole).
uint8_t* KeepJoined(TextArena& a, const std::string_view* parts, size_t n);
// Releases every block of a and leaves it empty.
void FreeArena(TextArena& a);
// Returns a cursor at the first text of a; never fails.
TextCursor FirstText(const TextArena& a);
// Returns the text at c and moves c to the next; c must stand before one of the Count texts.
std::string_view NextText(TextCursor& c);
