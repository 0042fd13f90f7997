// Text and untyped files with the DOS run-time's rules: a pending I/O error
// that reading clears, CR LF lines, Ctrl-Z, an empty name for the standard
// streams, and the access mode of untyped opens.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/short_str.h"

// The pending input/output error; 0 when none. While it is not 0, reads and
// writes do nothing and DosEof answers true. Every wait of the services
// below (an open, a lock, a read or a write that blocks) ends at a
// Ctrl-Break press with 255 (DosStoppedByBreak).
extern int16_t InOutRes;
// Returns InOutRes and clears it.
int16_t IoResult();

// Access mode of untyped opens: 0 read-only, 2 read-write (the default).
extern uint8_t FileMode;

enum : uint8_t { FileClosed = 0, FileInput = 1, FileOutput = 2, FileInOut = 3 };

struct DosFile {
  int32_t Handle = -1;     // DOS handle while open: 0 or 1 for the standard streams, 5 and up for files
  uint8_t State = FileClosed;
  bool Text = true;
  uint16_t RecSize = 128;  // untyped files
  Str79 Name;
  char* Buf = nullptr;     // text buffer: the caller's (DosSetTextBuf) or the layer's
  uint32_t BufSize = 0;
  uint32_t BufPos = 0;
  uint32_t BufEnd = 0;
  bool OwnBuf = false;
  bool AtEof = false;
  bool StdStream = false;  // standard input or output: flushed, never closed
  int8_t PoolSlot = -1;    // the layer's buffer in use, when OwnBuf
  bool WriteFailed = false;  // a write failed since the open: an append is taken back
};
// A file open for writing on standard output is written out at program end,
// so such a DosFile must stay where it is until it is closed.

// Binds f to a DOS name ("" is standard input or output) as a text or untyped file.
void DosAssign(DosFile& f, std::string_view name, bool text);
// Makes buf (size bytes) the buffer of text file f; call before opening.
void DosSetTextBuf(DosFile& f, void* buf, uint16_t size);
// Opens an existing file: a text file for reading, a regular one under a
// shared lock until closed (waited for, so that an append in progress is
// read whole or not at all), an untyped one with FileMode.
void DosReset(DosFile& f, uint16_t recSize);
// Creates f, or cuts an existing file to length 0, and opens it for writing.
void DosRewrite(DosFile& f, uint16_t recSize);
// Opens text file f for appending, cut at a Ctrl-Z in its last 128 bytes.
// A regular file is locked for this run until closed (the lock is waited
// for), written at its real end, and gets a CR LF first when its content
// does not end a line; a block not finished by the close (a failed write, a
// halt) is taken back, leaving the file as it was. Fails with InOutRes set.
void DosAppend(DosFile& f);
// Like DosAppend, creating the file when missing; never cuts an existing one.
void DosAppendCreating(DosFile& f);
// Creates name as an empty file unless it exists. Returns 0, or the I/O
// error code (5 for a directory).
int16_t DosCreateIfMissing(std::string_view name);
// Reads a line: up to CR, LF or Ctrl-Z, at most 255 kept, then past an LF or a CR and one LF.
Str255 DosReadLine(DosFile& f);
// Writes s and CR LF.
void DosWriteLine(DosFile& f, std::string_view s);
// Returns true at end of file, and while an error is pending.
bool DosEof(DosFile& f);
// Writes out the buffer and closes f; an append whose block could not be
// written whole is taken back first.
void DosClose(DosFile& f);

// What the file layer does for the run-time's end.
// Writes out the buffers of every text file open on standard output.
void FlushStandardOutputFiles();
// Takes back every append still in progress (a halt came in the middle),
// leaving each file as it was before.
void RollBackUnfinishedAppends();
