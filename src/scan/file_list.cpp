#include "scan/file_list.h"

#include "errors/break_guard.h"
#include "errors/outcome.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "scan/walker.h"
#include "text/console_write.h"
#include "text/dates.h"
#include "text/strings.h"

int32_t FileCount = 0;
int32_t DirCount = 0;
bool LongNames = false;
LineStore* CurrentScanList = nullptr;
Str255 StopNote;

void ScanPath(std::string_view path, std::string_view mask, ListFiles listFiles, OmitDirLines omitDirLines,
              LineStore& v) {
  // The path goes to the walker uncut: it leaves out a path too long to
  // walk instead of walking the folder that a cut would name.
  Str12 m = mask;
  FreeLines(v);
  CurrentScanList = &v;
  WalkTree(path, m, listFiles, omitDirLines, ScanEntry);
  CurrentScanList = nullptr;
}

void ScanEntry(const Str79& dir, const FindRecord& entry) {
  Str255 line = MakeListLine(dir, entry);
  if (CurrentScanList) AppendLine(*CurrentScanList, line);
  if (BreakPressed()) {
    ConsoleEndLine();
    ConsoleWriteLn(StopNote);
    Halt(OutcomeExitCode());
  }
}

namespace {

// Appends size as NumToStr(double(size), 9) writes it.
void AppendSize(Str255& line, int64_t size) {
  constexpr int kWidth = 9;
  constexpr int64_t kExact = int64_t(1) << 53;  // beyond it the double's own digits
  if (size < 0 || size >= kExact) {
    line.Append(NumToStr(double(size), kWidth).View());
    return;
  }
  char digits[20];
  int n = 0;
  uint64_t u = uint64_t(size);
  do {
    digits[sizeof digits - 1 - n++] = char('0' + u % 10);
    u /= 10;
  } while (u);
  for (int pad = n; pad < kWidth; pad++) line.Append(' ');
  line.Append(std::string_view(digits + sizeof digits - n, size_t(n)));
}

}  // namespace

Str255 MakeListLine(const Str79& dir, const FindRecord& entry) {
  // The carriage return and the progress go out in one write: the same
  // bytes, at half the cost on a path of millions of entries.
  Str40 progress = "\rFiles: ";
  if (entry.Attr & AttrDirectory) {
    Str255 line = UpperStr(dir);
    DirCount++;
    progress.Append(NumToStr(FileCount, 6).View());
    progress.Append(" Dirs: ");
    progress.Append(NumToStr(DirCount, 4).View());
    ConsoleWrite(progress);
    return line;
  }
  Str255 line;
  if (LongNames) {
    line = dir;
    line.Append(entry.Name.View());
  } else {
    line = entry.Name;
  }
  // Built in place, a line for every entry of millions: the bytes of
  // PadRight (to 12, longer kept), NumToStr (width 9) and LowerStr, without
  // a copy of the whole line for each.
  while (line.Len < 12) line.Append(' ');
  line.Append('\t');
  AppendSize(line, entry.Size);
  line.Append('\t');
  line.Append(DateTimeText(entry.Time, "-", ":").View());
  for (int i = 0; i < line.Len; i++) line.Data[i] = char(LoCaseChar(uint8_t(line.Data[i])));
  FileCount++;
  progress.Append(NumToStr(FileCount, 6).View());
  ConsoleWrite(progress);
  return line;
}
