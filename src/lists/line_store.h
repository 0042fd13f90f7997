// The lines of a scanned path's block, kept compactly until the block is
// saved: a length byte and the bytes of each line, one after another in
// large blocks, instead of a node and a heap block per line. A packed store
// keeps each line against the one before it (bytes the same at the same
// place are not stored again) and is read in order only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

struct LineBlock {
  uint8_t* Data;  // LineBlockBytes from GetMem
  size_t Used;    // bytes its lines take
};

// Plain lines stay where NextLine's views point as long as the store holds
// them; a packed line is made anew in the cursor, good until its next line.
enum class LinePacking : uint8_t { Plain, Packed };

// The longest line a store keeps; longer ones are cut to it.
inline constexpr size_t LineMaxBytes = 255;

struct LineStore {
  std::vector<LineBlock> Blocks;
  int32_t Count = 0;
  LinePacking Packing = LinePacking::Plain;
  uint8_t LastLen = 0;       // packed: the line appended last, for the next
  char Last[LineMaxBytes];
};

// Where NextLine goes on from; a fresh one starts at the first line.
struct LineCursor {
  size_t Block = 0;
  size_t Offset = 0;
  uint8_t Len = 0;           // packed: the line read last
  char Text[LineMaxBytes];
};

inline constexpr size_t LineBlockBytes = 64 * 1024;

// Appends t (cut to 255 bytes); ends with run-time error 203 when no block can be had.
void AppendLine(LineStore& s, std::string_view t);
// Appends the n parts joined (cut to 255 bytes as a whole); ends with run-time error 203 when no block can be had.
void AppendJoined(LineStore& s, const std::string_view* parts, size_t n);
// Returns true with the next line of s in line, false after the last (a
// packed store's line lives in at until the next call).
bool NextLine(const LineStore& s, LineCursor& at, std::string_view& line);
// Releases every line of s and leaves it empty, its packing kept.
void FreeLines(LineStore& s);
// Releases blocks from to before of s early (their lines must not be read again); never fails. FreeLines
// still ends the store.
void FreeLineBlocks(LineStore& s, size_t from, size_t before);
