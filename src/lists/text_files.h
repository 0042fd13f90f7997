// Loading text files into item lists and appending lists to text files,
// with the per-line options of TextFileFlags and the deferred-buffer registry.
#pragma once

#include <cstdint>
#include <string_view>

#include "lists/item_list.h"
#include "lists/line_store.h"
#include "lists/open_files.h"
#include "text/short_str.h"

struct DeferredBuffer {
  Str255 FileName;  // upper case
  ItemList* Lines;
  Str255 Prefix;
  TextFileFlags Flags;
  bool Changed;
};

// Lists held in memory under a file name; empty in this program.
extern ItemList* DeferredBuffers;
// When true, SaveDeferredBuffers writes its progress line and " Ok!".
extern bool BufferSaveMessages;

// Creates the registry and registers SaveDeferredBuffers in the exit chain.
void TextFilesStart();
// Loads the lines of file name into a new list in v. Returns 0, 3 (empty
// name), 203 (under 5,120 bytes free, before or during the read: the list
// then holds only the lines read) or minus an I/O error code (of the open,
// of a read that failed part of the way, or of the close; -255 when a
// Ctrl-Break press ended a wait for the file).
int16_t LoadTextFile(std::string_view name, ItemList*& v, TextFileFlags flags);
// Returns LoadTextFile of name with flags, the lines kept after those of lines instead of in a list.
int16_t LoadTextLines(std::string_view name, LineStore& lines, TextFileFlags flags);
// Writes the lines of l, each with prefix, to file name (appending unless
// 0x1000); an append is written whole or not at all, and with no line to
// write only a missing file is made. Returns 0, 204 (no list), 203 (under
// 5,120 bytes free) or minus an I/O error code (of the writes or the close).
int16_t SaveTextFile(std::string_view name, ItemList* l, std::string_view prefix, TextFileFlags flags);
// Like SaveTextFile for the lines of a line store.
int16_t SaveLineStore(std::string_view name, const LineStore& s, std::string_view prefix, TextFileFlags flags);
// Lines made as they are saved, each the pieces Next gives joined: Next
// returns false after the last line, else true with the line's pieces (at
// most 4) in parts and their number in n.
struct PieceLines {
  bool (*Next)(void* state, std::string_view* parts, size_t& n);
  void* State;
};
// Like SaveLineStore with no prefix and no option that changes a line, for
// the lines of make (each cut to 255 bytes; the pieces of a line must stay
// valid while the next is made), taken once and in order: no store holds
// them between their making and the file.
int16_t SavePieceLines(std::string_view name, PieceLines make, TextFileFlags flags);
// Returns the newest record for name (upper-cased), or nullptr.
DeferredBuffer* FindDeferredBuffer(std::string_view name);
// The exit procedure: writes changed buffers to their files and releases the registry.
void SaveDeferredBuffers();
