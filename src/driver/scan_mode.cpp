#include "driver/scan_mode.h"

#include <cstdint>

#include "driver/output_checks.h"
#include "driver/params.h"
#include "driver/present_drives.h"
#include "errors/outcome.h"
#include "lists/item_list.h"
#include "lists/open_files.h"
#include "lists/text_files.h"
#include "platform/runtime/dos_codes.h"
#include "platform/paths/dos_path.h"
#include "scan/file_list.h"
#include "text/console_write.h"
#include "text/short_str.h"
#include "text/strings.h"

namespace {

constexpr TextFileFlags AppendLines = 0;  // append, creating the file and its folders when needed

// The driver's variables of scan mode: the list file as typed (a new one is
// made under that name, letter case kept) and as the console names it.
Str79 FileName;
Str79 FileNameShown;
// Held uncut: a path too long to walk is left out by the walker, where a
// cut to 67 characters would scan another folder under this path's name.
Str255 ScanPathText;
Str12 Mask;
LineStore ScanList;
int16_t PathIndex;
uint16_t PathCount;
bool AllDrives;
int32_t TotalFiles;
int32_t TotalDirs;
int16_t StepStatus;

int16_t PositionalCount() {
  int16_t n = 0;
  while (!PositionalParam(int16_t(n + 1)).Empty()) n++;
  return n;
}

// Returns path or drive number index; "" when there is none.
Str255 NthScanPath(int16_t index) {
  if (!AllDrives) return PositionalParam(index);
  char letter = PresentDriveLetter(uint8_t(index));
  if (letter == '\0') return Str255();  // the drive went away during the run
  Str255 path;
  path.Append(letter);
  path.Append(':');
  return path;
}

// The list file as the user named it; with /All alone the lists go to standard output.
Str255 ListName() { return FileName.Empty() ? Str255("standard output") : Str255(FileNameShown.View()); }

// The line that says what a Ctrl-Break stop during the current path loses.
Str255 StopNoteFor(const Str255& path) {
  Str255 note = "Stopped by Ctrl-Break: " + path + " was not saved to " + ListName();
  int32_t after = int32_t(PathCount) - PathIndex;
  if (after == 1) note.Append(", nor the path after it");
  if (after > 1) note = note + ", nor the " + NumToStr(after, 1) + " paths after it";
  return note;
}

// A path named to scan that is a file: the walk would find no folder there.
bool NamesAFile(const Str255& path) {
  DosEntryIdentity id;
  return IdentifyDosPath(path.View(), id) == 0 && id.Kind == DosEntryKind::File;
}

// The path as its directory lines show it: a component that holds a space
// ("My Documents", one word of the shell's) by its DOS name, since a space
// would split a line's first word.
Str255 ListedFormOf(const Str255& path) {
  if (path.View().find(' ') == std::string_view::npos) return path;
  std::string out;
  return ShortFormOfPath(path.View(), out) == 0 ? Str255(out) : path;
}

}  // namespace

void RunScanMode() {
  // The list is only ever read in order, by the save.
  ScanList.Packing = LinePacking::Packed;
  LongNames = HasSwitch("/L") || HasSwitch("/Long");
  HashFiles = HasSwitch("/Hash");
  Mask = "*.*";
  AllDrives = HasSwitch("/All");
  int16_t positional = PositionalCount();
  PathCount = AllDrives ? PresentDriveCount() : uint16_t(positional > 0 ? positional - 1 : 0);
  Str255 typedName = PositionalParamAsTyped(positional);
  if (!AllDrives && PathCount == 0) {
    ReportFailure("Nothing scanned: name the paths to scan, then the list file (disklist PATH... LISTFILE)",
                  OutcomeNothingDone);
  } else if (!typedName.Empty() && !OutputCanBeWritten(typedName)) {
    // Every path would be walked only for its save to fail.
    return;
  }
  FileName = typedName;
  FileNameShown = UpperStr(typedName);

  PathIndex = 1;
  ScanPathText = NthScanPath(PathIndex);
  TotalFiles = 0;
  TotalDirs = 0;
  while (!ScanPathText.Empty() && PathIndex <= int32_t(PathCount)) {
    ScanPathText = ListedFormOf(ScanPathText);
    ConsoleWriteLn("Scanning path: " + ScanPathText + " ...");
    SetStopNote(StopNoteFor(ScanPathText));
    if (NamesAFile(ScanPathText)) {
      FreeLines(ScanList);
      ReportFailure("Left out " + ScanPathText + ": a file, not a folder; name its folder to list it",
                    OutcomeLeftOut);
    } else {
      ScanPath(ScanPathText, Mask, ListFiles::Yes, OmitDirLines::No, ScanList);
    }
    TotalFiles += FileCount;
    FileCount = 0;
    TotalDirs += DirCount;
    DirCount = 0;
    ConsoleWriteLn("");
    AppendLine(ScanList, "");
    // A failed save is named; the next path still gets its list.
    StepStatus = SaveLineStore(FileName, ScanList, "", AppendLines);
    // A wait for the list (a FIFO with no reader, another run's lock) that
    // a Ctrl-Break ended stops the run, as a press during the scan does.
    if (StepStatus == -DosStoppedByBreak) HaltForBreak();
    if (StepStatus != 0) ReportNotWritten(ListName(), StepStatus);
    FreeLines(ScanList);
    PathIndex++;
    ScanPathText = NthScanPath(PathIndex);
  }
  // Everything asked for is saved: a stop now leaves nothing undone.
  SetStopNote("");
  ConsoleWriteLn("TOTAL:");
  ConsoleWriteLn("Files: " + NumToStr(TotalFiles, 6) + " Dirs: " + NumToStr(TotalDirs, 4));
}
