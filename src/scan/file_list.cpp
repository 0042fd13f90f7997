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
  if (BreakPressed()) StopRun(StopNote, OutcomeDone);
}

namespace {

// Appends u right-aligned in width columns, as NumToStr writes a whole number.
template <int N>
void AppendRight(ShortStr<N>& s, uint64_t u, int width) {
  char digits[20];
  int n = 0;
  do {
    digits[sizeof digits - 1 - n++] = char('0' + u % 10);
    u /= 10;
  } while (u);
  for (int pad = n; pad < width; pad++) s.Append(' ');
  s.Append(std::string_view(digits + sizeof digits - n, size_t(n)));
}

// Appends size as NumToStr(double(size), 9) writes it.
void AppendSize(Str255& line, int64_t size) {
  constexpr int kWidth = 9;
  constexpr int64_t kExact = int64_t(1) << 53;  // beyond it the double's own digits
  if (size < 0 || size >= kExact) {
    line.Append(NumToStr(double(size), kWidth).View());
    return;
  }
  AppendRight(line, uint64_t(size), kWidth);
}

// The progress count as NumToStr(count, width) writes it; counts never go below zero.
void AppendCount(Str40& progress, int32_t count, int width) {
  if (count < 0) {
    progress.Append(NumToStr(count, width).View());
    return;
  }
  AppendRight(progress, uint64_t(count), width);
}

// The date and time of the entry before: the files of a folder often share
// one, and a scan of millions makes the same text over and over.
bool g_haveLastTime = false;
PackedDateTime g_lastTime = 0;
Str40 g_lastTimeText;

}  // namespace

Str255 MakeListLine(const Str79& dir, const FindRecord& entry) {
  // The carriage return and the progress go out in one write: the same
  // bytes, at half the cost on a path of millions of entries.
  Str40 progress = "\rFiles: ";
  if (entry.Attr & AttrDirectory) {
    Str255 line = UpperStr(dir);
    DirCount++;
    AppendCount(progress, FileCount, 6);
    progress.Append(" Dirs: ");
    AppendCount(progress, DirCount, 4);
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
  // The date brings digits and separators only, which no case changes.
  LowerInPlace(line.Data, line.Len);
  line.Append('\t');
  if (!g_haveLastTime || entry.Time != g_lastTime) {
    g_haveLastTime = true;
    g_lastTime = entry.Time;
    g_lastTimeText = DateTimeText(entry.Time, "-", ":");
  }
  line.Append(g_lastTimeText.View());
  FileCount++;
  AppendCount(progress, FileCount, 6);
  ConsoleWrite(progress);
  return line;
}
