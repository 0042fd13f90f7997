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
  line = PadRight(line, 12, Overlong::Keep);
  line.Append('\t');
  line.Append(NumToStr(double(entry.Size), 9).View());
  line.Append('\t');
  line.Append(DateTimeText(entry.Time, "-", ":").View());
  line = LowerStr(line);
  FileCount++;
  progress.Append(NumToStr(FileCount, 6).View());
  ConsoleWrite(progress);
  return line;
}
