#include "lists/text_files.h"

#include <cstring>

#include "platform/compiler.h"
#include "platform/host.h"

#if DISKLIST_HAS_SSE2
#include <emmintrin.h>
#define DISKLIST_SCAN_BY_16 1
#endif

#include "errors/exit_chain.h"
#include "lists/paths.h"
#include "platform/runtime/console.h"
#include "platform/runtime/dos_codes.h"
#include "platform/io/files.h"
#include "platform/runtime/heap.h"
#include "text/strings.h"

ItemList* DeferredBuffers = nullptr;
bool BufferSaveMessages = false;

namespace {

// Below this much free heap a load or save does not start, and a load stops
// reading once the largest block is no bigger.
constexpr int64_t HeapReserve = 5120;
constexpr uint16_t LoadBufferSize = 10240;
// A load into a line store takes whole lines straight out of the file's
// buffer, so the larger the buffer the fewer the reads.
constexpr uint16_t StoreLoadBufferSize = 63 * 1024;

// "Сохраняю буфера текстовых файлов..."
constexpr char SavingBuffersText[] =
    "\x91\xAE\xE5\xE0\xA0\xAD\xEF\xEE \xA1\xE3\xE4\xA5\xE0\xA0 \xE2\xA5\xAA\xE1\xE2\xAE\xA2\xEB\xE5 "
    "\xE4\xA0\xA9\xAB\xAE\xA2...";
// "Ошибка #"
constexpr char ErrorNumberText[] = "\x8E\xE8\xA8\xA1\xAA\xA0 #";
// " при сохранении "
constexpr char WhileSavingText[] = " \xAF\xE0\xA8 \xE1\xAE\xE5\xE0\xA0\xAD\xA5\xAD\xA8\xA8 ";
// "файла "
constexpr char OfFileText[] = "\xE4\xA0\xA9\xAB\xA0 ";

void CaseAndTrim(Str255& s, TextFileFlags f) {
  if (FlagSet(f, TfUpper)) s = UpperStr(s);
  if (FlagSet(f, TfLower)) s = LowerStr(s);
  if (FlagSet(f, TfTrimRight)) s = TrimRight(s);
  if (FlagSet(f, TfTrimLeft)) s = TrimLeft(s);
}

// Code page conversion, comment cut and the empty-line test; returns false
// when the line is dropped.
bool ConvertAndFilter(Str255& s, TextFileFlags f) {
  if (FlagSet(f, Tf866To1251)) s = ConvertStr(s, Cp866To1251);
  if (FlagSet(f, Tf1251To866)) s = ConvertStr(s, Cp1251To866);
  if (FlagSet(f, TfCutComment)) {
    size_t semicolon = s.View().find(';');
    if (semicolon != std::string_view::npos) s.Len = uint8_t(semicolon);
    if (s.Empty()) return false;
  }
  if (FlagSet(f, TfDropEmpty) && s.Empty()) return false;
  return true;
}

// The result of a load or save: the close's status, else the error it left.
int16_t CloseStatus(DosFile& f) {
  int16_t status = CloseFile(f);
  if (status != 0) return int16_t(-status);
  return int16_t(-IoResult());
}

// The line a save writes for text, or false when the options drop it.
bool SavedLine(std::string_view text, std::string_view prefix, TextFileFlags flags, Str255& line) {
  line = text;
  CaseAndTrim(line, flags);
  line = prefix + line;
  return ConvertAndFilter(line, flags);
}

// The options that change a line on its way to the file.
constexpr TextFileFlags LineChanges =
    TfUpper | TfLower | Tf1251To866 | Tf866To1251 | TfTrimRight | TfTrimLeft | TfDropEmpty | TfCutComment;

// Returns true when every line is written as it is held.
bool LinesAsHeld(std::string_view prefix, TextFileFlags flags) {
  return prefix.empty() && (flags & LineChanges) == 0;
}

// The lines of an item list, one by one, for a save.
struct ItemLines {
  ItemList* L;
  int32_t Next = 1;
  bool Take(std::string_view& text) {
    if (Next > L->Count) return false;
    text = ItemText(static_cast<const uint8_t*>(GetItem(L, Next++)));
    return true;
  }
};

// The lines of a line store, one by one, for a save.
struct StoreLines {
  const LineStore* S;
  LineCursor At;
  bool Take(std::string_view& text) { return NextLine(*S, At, text); }
};

// The lines of a PieceLines, one by one, with the next one made ahead (so
// that whether any is left is known without taking it): joined in a line of
// their own for the common path, or put piece by piece into the file's buffer.
struct MadeLines {
  PieceLines Make;
  std::string_view Ahead[4];
  size_t AheadCount = 0;
  bool Left = false;
  Str255 Line;
  explicit MadeLines(PieceLines make) : Make(make) { MakeNext(); }
  void MakeNext() {
    AheadCount = 0;
    Left = Make.Next(Make.State, Ahead, AheadCount);
    if (AheadCount > 4) AheadCount = 4;
  }
  bool TakePieces(std::string_view* parts, size_t& n) {
    if (!Left) return false;
    n = AheadCount;
    for (size_t k = 0; k < n; k++) parts[k] = Ahead[k];
    MakeNext();
    return true;
  }
  bool Take(std::string_view& text) {
    std::string_view parts[4];
    size_t n = 0;
    if (!TakePieces(parts, n)) return false;
    Line.Len = 0;
    for (size_t k = 0; k < n; k++) Line.Append(parts[k]);
    text = Line.View();
    return true;
  }
};

template <typename Lines>
bool AnyLineToSave(Lines lines, std::string_view prefix, TextFileFlags flags);
// Made lines are taken once: the one made ahead tells.
bool AnyLineToSave(const MadeLines& lines, std::string_view, TextFileFlags) { return lines.Left; }

template <typename Lines>
bool AnyLineToSave(Lines lines, std::string_view prefix, TextFileFlags flags) {
  std::string_view text;
  if (LinesAsHeld(prefix, flags)) return lines.Take(text);
  Str255 line;
  while (lines.Take(text))
    if (SavedLine(text, prefix, flags, line)) return true;
  return false;
}

// An append with nothing to write makes a missing file (and its folders),
// and leaves an existing one as it is, Ctrl-Z tail and all.
int16_t MakeMissingFile(std::string_view name) {
  if (name.empty()) return 0;  // standard output: nothing to write
  int16_t made = MakePathOf(name);
  if (made == DosAccessDenied || made == DosNameRefused) return int16_t(-made);
  return int16_t(-DosCreateIfMissing(name));
}

}  // namespace

void TextFilesStart() {
  CreateList(DeferredBuffers);
  AddExitProc(SaveDeferredBuffers);
}

namespace {

// Returns the first CR, LF or Ctrl-Z in [p, e), or e.
const char* LineEndIn(const char* p, const char* e) {
#ifdef DISKLIST_SCAN_BY_16
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), eof = _mm_set1_epi8(kCtrlZ);
  for (; e - p >= 16; p += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)), _mm_cmpeq_epi8(v, eof));
    if (int bits = _mm_movemask_epi8(hit)) return p + CountTrailingZeros32(unsigned(bits));
  }
  for (; p < e; p++)
    if (*p == '\r' || *p == '\n' || *p == kCtrlZ) return p;
  return e;
#else
  // memchr for each end byte: far faster than one byte loop for all three.
  const char* q = static_cast<const char*>(memchr(p, '\r', size_t(e - p)));
  if (!q) q = e;
  if (const char* n = static_cast<const char*>(memchr(p, '\n', size_t(q - p)))) q = n;
  if (const char* z = static_cast<const char*>(memchr(p, kCtrlZ, size_t(q - p)))) q = z;
  return q;
#endif
}

// Appends to lines the lines of f up to its end or a Ctrl-Z, as DosReadLine
// reads them (a line ends at CR, LF or Ctrl-Z, at most 255 bytes kept, a CR
// then swallows one LF), but taken straight out of the file's buffer: a
// refill is the one safe point and memory check. Returns false when memory
// ran short (the lines read before kept).
bool LoadBufferedLines(DosFile& f, LineStore& lines) {
  Str255 pending;  // the start of a line that runs past the buffer
  bool inLine = false;
  bool swallowLf = false;  // the last line ended with a CR at the buffer's end
  while (!DosEof(f)) {  // refills the buffer when it is used up
    if (MaxAvail() <= HeapReserve) return false;
    const char* p = f.Buf + f.BufPos;
    const char* e = f.Buf + f.BufEnd;
    if (swallowLf) {
      swallowLf = false;
      if (*p == '\n') p++;
    }
    while (p < e) {
      if (!inLine && *p == kCtrlZ) {  // stays unread: it ends the file
        f.BufPos = uint32_t(p - f.Buf);
        return true;
      }
      const char* q = LineEndIn(p, e);
      std::string_view part(p, size_t(q - p));
      if (q == e) {  // the line goes on in the next buffer
        pending.Append(part);
        inLine = true;
        p = e;
        break;
      }
      if (inLine) {
        pending.Append(part);
        AppendLine(lines, pending);
        pending.Len = 0;
        inLine = false;
      } else {
        AppendLine(lines, part);
      }
      if (*q == kCtrlZ) {
        p = q;
        continue;
      }
      p = q + 1;
      if (*q == '\r') {
        if (p == e)
          swallowLf = true;
        else if (*p == '\n')
          p++;
      }
    }
    f.BufPos = uint32_t(p - f.Buf);
  }
  if (inLine) AppendLine(lines, pending);  // the last line has no end
  return true;
}

// LoadTextFile's work, the lines going to *v or, with no v, to lines.
int16_t LoadInto(std::string_view name, ItemList** v, LineStore* lines, TextFileFlags flags) {
  if (name.empty()) return DosPathNotFound;
  if (MemAvail() < HeapReserve) return RunOutOfMemory;
  IoResult();
  if (!FlagSet(flags, TfNoDeferred)) {
    if (DeferredBuffer* record = FindDeferredBuffer(name)) {
      if (v) {
        FreeList(*v);
        CopyList(record->Lines, *v);
        return 0;
      }
      ItemList* from = record->Lines;
      ItemNode* node = from && from->Count > 0 ? from->First : nullptr;
      for (int32_t i = 1; node && i <= from->Count; ++i, node = node->Next) AppendLine(*lines, ItemText(node->Data));
      return 0;
    }
  }

  // Lines kept as they are read go straight from the buffer to the store.
  bool straight = lines && (flags & LineChanges) == 0;
  DosFile f;
  int16_t code = OpenFile(f, straight ? StoreLoadBufferSize : LoadBufferSize, name, flags | TfText | TfRead);
  if (code != 0) return int16_t(-code);
  bool shortOfMemory = false;
  if (straight) shortOfMemory = !LoadBufferedLines(f, *lines);
  while (!straight && !DosEof(f)) {
    if (MaxAvail() <= HeapReserve) {
      shortOfMemory = true;
      break;
    }
    if (InOutRes != 0) break;
    Str255 line = DosReadLine(f);
    CaseAndTrim(line, flags);
    if (!ConvertAndFilter(line, flags)) continue;
    if (v)
      AppendString(*v, line);
    else
      AppendLine(*lines, line);
  }
  // A read that failed part of the way leaves the lines read before it, but
  // the list is not the file: the caller must know, as for want of memory.
  int16_t readError = IoResult();
  int16_t status = CloseStatus(f);
  if (status == DosOk && readError != 0) status = int16_t(-readError);
  return status == DosOk && shortOfMemory ? int16_t(RunOutOfMemory) : status;
}

}  // namespace

int16_t LoadTextFile(std::string_view name, ItemList*& v, TextFileFlags flags) {
  CreateList(v);
  return LoadInto(name, &v, nullptr, flags);
}

int16_t LoadTextLines(std::string_view name, LineStore& lines, TextFileFlags flags) {
  return LoadInto(name, nullptr, &lines, flags);
}

namespace {

// Puts text and CR LF straight into the buffer of f, open for output, as
// DosWriteLine puts them, when both fit and no error is pending; returns
// false, having put nothing, otherwise. The refill of the buffer (and its
// safe point) stays with DosWriteLine.
inline bool PutInBuffer(DosFile& f, std::string_view text) {
  if (InOutRes != 0 || f.State != FileOutput || !f.Text || f.BufSize - f.BufPos < text.size() + 2) return false;
  char* at = f.Buf + f.BufPos;
  if (!text.empty()) memcpy(at, text.data(), text.size());
  at[text.size()] = '\r';
  at[text.size() + 1] = '\n';
  f.BufPos += uint32_t(text.size() + 2);
  return true;
}

// Like PutInBuffer for a line of n pieces, cut to 255 bytes as a whole.
inline bool PutPiecesInBuffer(DosFile& f, const std::string_view* parts, size_t n) {
  size_t len = 0;
  for (size_t k = 0; k < n; k++) len += parts[k].size();
  if (len > 255) return false;  // DosWriteLine's path cuts it
  if (InOutRes != 0 || f.State != FileOutput || !f.Text || f.BufSize - f.BufPos < len + 2) return false;
  char* at = f.Buf + f.BufPos;
  for (size_t k = 0; k < n; k++) {
    if (!parts[k].empty()) memcpy(at, parts[k].data(), parts[k].size());
    at += parts[k].size();
  }
  at[0] = '\r';
  at[1] = '\n';
  f.BufPos += uint32_t(len + 2);
  return true;
}

// Writes the lines as they are held: into the buffer with no copy, or
// through DosWriteLine where one does not fit.
template <typename Lines>
void WriteHeld(DosFile& f, Lines& lines) {
  std::string_view text;
  while (InOutRes == 0 && lines.Take(text))
    if (!PutInBuffer(f, text)) DosWriteLine(f, text);
}

// Made lines go into the buffer piece by piece, joined only where they do not fit.
void WriteHeld(DosFile& f, MadeLines& lines) {
  std::string_view parts[4];
  size_t n = 0;
  while (InOutRes == 0 && lines.TakePieces(parts, n)) {
    if (PutPiecesInBuffer(f, parts, n)) continue;
    Str255 line;
    for (size_t k = 0; k < n; k++) line.Append(parts[k]);
    DosWriteLine(f, line);
  }
}

// Writes lines to file name as SaveTextFile does, once the deferred buffers were asked.
template <typename Lines>
int16_t WriteLines(std::string_view name, Lines lines, std::string_view prefix, TextFileFlags flags) {
  if (MemAvail() < HeapReserve) return RunOutOfMemory;
  IoResult();
  bool appending = !FlagSet(flags, TfCreate);
  if (appending) flags |= TfAppend;
  if (appending && !AnyLineToSave(lines, prefix, flags)) return MakeMissingFile(name);

  DosFile f;
  int16_t code = OpenFile(f, 0, name, flags | TfText | TfCreate | TfMakePath);
  if (code != 0) return int16_t(-code);
  std::string_view text;
  if (LinesAsHeld(prefix, flags)) {
    // The lines go out as they are held, with no copy but into the buffer.
    WriteHeld(f, lines);
  } else {
    Str255 line;
    while (InOutRes == 0 && lines.Take(text))
      if (SavedLine(text, prefix, flags, line)) DosWriteLine(f, line);
  }
  // A write that failed part of the way makes the close take the whole
  // block back: the save failed, whatever the close says.
  int16_t failed = IoResult();
  int16_t closed = CloseStatus(f);
  return failed != 0 ? int16_t(-failed) : closed;
}

}  // namespace

int16_t SaveTextFile(std::string_view name, ItemList* l, std::string_view prefix, TextFileFlags flags) {
  if (!l) return RunInvalidPointer;
  if (!FlagSet(flags, TfNoDeferred)) {
    if (DeferredBuffer* record = FindDeferredBuffer(name)) {
      FreeList(record->Lines);
      CopyList(l, record->Lines);
      record->Changed = true;
      return 0;
    }
  }
  return WriteLines(name, ItemLines{l}, prefix, flags);
}

int16_t SaveLineStore(std::string_view name, const LineStore& s, std::string_view prefix, TextFileFlags flags) {
  if (!FlagSet(flags, TfNoDeferred)) {
    if (DeferredBuffer* record = FindDeferredBuffer(name)) {
      FreeList(record->Lines);
      CreateList(record->Lines);
      StoreLines lines{&s, {}};
      std::string_view text;
      while (lines.Take(text)) AppendString(record->Lines, text);
      record->Changed = true;
      return 0;
    }
  }
  return WriteLines(name, StoreLines{&s, {}}, prefix, flags);
}

int16_t SavePieceLines(std::string_view name, PieceLines make, TextFileFlags flags) {
  MadeLines lines(make);
  flags = TextFileFlags(flags & ~LineChanges);
  if (!FlagSet(flags, TfNoDeferred)) {
    if (DeferredBuffer* record = FindDeferredBuffer(name)) {
      FreeList(record->Lines);
      CreateList(record->Lines);
      std::string_view text;
      while (lines.Take(text)) AppendString(record->Lines, text);
      record->Changed = true;
      return 0;
    }
  }
  return WriteLines(name, lines, "", flags);
}

DeferredBuffer* FindDeferredBuffer(std::string_view name) {
  if (!DeferredBuffers) return nullptr;
  Str255 upper = UpperStr(name);
  for (int32_t i = DeferredBuffers->Count; i >= 1; --i) {
    auto* record = static_cast<DeferredBuffer*>(GetItem(DeferredBuffers, i));
    if (record && record->FileName == upper) return record;
  }
  return nullptr;
}

void SaveDeferredBuffers() {
  if (!DeferredBuffers) return;
  int failures = 0;
  if (BufferSaveMessages) {
    ConsoleOut(SavingBuffersText);
    ConsoleFlush();
  }
  for (int32_t i = DeferredBuffers->Count; i >= 1; --i) {
    auto* record = static_cast<DeferredBuffer*>(GetItem(DeferredBuffers, i));
    if (!record) continue;
    if (record->Changed && record->Lines) {
      int16_t status = SaveTextFile(record->FileName, record->Lines, record->Prefix, record->Flags | TfNoDeferred);
      if (status != 0) {
        if (++failures == 1) ConsoleOut("\r\n");
        ConsoleOut(ErrorNumberText);
        ConsoleOut(NumToStr(status, 1));
        ConsoleOut(WhileSavingText);
        ConsoleOut(OfFileText);
        ConsoleOut(record->FileName);
        ConsoleOut("!\r\n");
      }
    }
    if (record->Lines) FreeList(record->Lines);
  }
  FreeList(DeferredBuffers);
  if (failures == 0 && BufferSaveMessages) ConsoleOut(" Ok!\r\n");
}
