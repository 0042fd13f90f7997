// The open-file table: files opened through OpenFile are remembered by
// handle, so that CloseFile needs only the file variable.
#pragma once

#include <cstdint>
#include <string_view>

#include "lists/item_list.h"
#include "platform/io/files.h"
#include "text/short_str.h"

using TextFileFlags = uint32_t;

enum : TextFileFlags {
  TfUpper = 0x1,
  TfLower = 0x2,
  Tf1251To866 = 0x4,
  Tf866To1251 = 0x8,
  TfTrimRight = 0x10,
  TfTrimLeft = 0x20,
  TfDropEmpty = 0x40,
  TfCutComment = 0x80,
  TfRead = 0x400,
  TfAppend = 0x800,
  TfCreate = 0x1000,
  TfMakePath = 0x2000,
  TfText = 0x4000,
  TfNoDeferred = 0x10000,
};

struct OpenFileRecord {
  uint16_t Handle;
  TextFileFlags OpenFlags;
  Str79 OpenName;
  void* IoBuffer;
  uint16_t IoBufferSize;
};

// Every file open through OpenFile; created at module start, never released.
extern ItemList* OpenFileTable;

// Creates the open-file table.
void OpenFilesStart();
// Opens f as flags say (read, append or create, text or untyped, its path
// made first); an append creates the file only when it is missing.
// Returns 0, or the I/O error code with nothing recorded.
int16_t OpenFile(DosFile& f, uint16_t size, std::string_view name, TextFileFlags flags);
// Returns a pending I/O error (leaving f open), else closes f if recorded
// and returns 0; the close's own result stays pending.
int16_t CloseFile(DosFile& f);
