#include "driver/main_driver.h"

#include "driver/compare_mode.h"
#include "driver/params.h"
#include "driver/scan_mode.h"
#include "driver/startup.h"
#include "errors/outcome.h"
#include "lists/paths.h"
#include "platform/cmdline.h"
#include "platform/console.h"
#include "platform/dos_path.h"
#include "platform/drive_map.h"
#include "platform/heap.h"
#include "platform/runtime.h"
#include "text/console_write.h"
#include "text/strings.h"

namespace {

void WriteBanner() {
  ConsoleWriteLn("Disk contents reading and comparing program");
  ConsoleWriteLn("Version v.1.1, 1998-2026");
  ConsoleWriteLn("");
}

void WriteUsage() {
  // The program's own file name, even when its whole path is too long to keep.
  Str255 program = ParamStr(0);
  size_t sep = program.View().find_last_of("\\:");
  std::string_view file = sep == std::string_view::npos ? program.View() : program.View().substr(sep + 1);
  Str8 prog = NamePart(file);
  Str12 skipName = NameExtPart(ChangeExt(file, ".skp"));
  ConsoleWriteLn("Run: " + prog + " ([C: D: ...] or [/All] FileName) or ([/Comp] and [/Skip=?????])");
  ConsoleWriteLn("Parameters:");
  ConsoleWriteLn("2) /Comp - comparing 2 lists: /Comp list1 list2 sameFN diffFN laterFN largFN");
  ConsoleWriteLn("  1. Newer list");
  ConsoleWriteLn("  2. Older list");
  ConsoleWriteLn("Will be created: ");
  ConsoleWriteLn("  3. Same files list");
  ConsoleWriteLn("  4. Diff files list");
  ConsoleWriteLn("  5. Later files list");
  ConsoleWriteLn("  6. Larger files list");
  ConsoleWriteLn("  /Skip=filename - don't compare files in \"filename\" (default=" + skipName + ")");
  ConsoleWriteLn("2. /All - create list for all drives");
}

// Names a problem that costs nothing by itself (what it leads to is named
// where it happens), whole even when longer than one text holds: a long
// working directory or host path.
void ReportNotice(std::string_view line) {
  constexpr size_t kTextChars = 255;             // what one console text holds
  constexpr size_t kLineChars = kTextChars - 2;  // with its CR LF
  if (line.size() <= kLineChars) {
    ReportFailure(line, OutcomeDone);
    return;
  }
  ConsoleEndLine();
  for (size_t at = 0; at < line.size(); at += kTextChars) ConsoleWrite(line.substr(at, kTextChars));
  ConsoleWriteLn("");
}

bool IsProgramSwitch(const Str255& word) {
  Str255 w = UpperStr(word);
  for (std::string_view name : {"/?", "/COMP", "/ALL", "/L", "/LONG", "/DEBUG", "/PATH"})
    if (w == name) return true;
  return w.View().substr(0, 6) == "/SKIP=" || w.View().substr(0, 6) == "/GONE=";
}

// A word beginning with '/' is a switch; one this program does not know is
// most likely a Linux path, so the line shows how to write it.
void ReportUnknownSwitches() {
  for (int16_t n = 1;; n++) {
    Str255 word = SwitchWord(n);
    if (word.Empty()) return;
    if (IsProgramSwitch(word)) continue;
    std::string dos;
    std::string line = "Ignored " + word.Str() + ": not a switch of this program";
    if (DosPathOfHostText(word.View(), dos) == 0) line += "; to name that path, write " + dos;
    ReportNotice(line);
  }
}

bool HasDriveLetter(const Str255& path) { return path.Length() >= 2 && path.At(2) == ':'; }

// Outside every drive a path without a drive letter names nothing: say so
// once, when the command line holds such a path.
void ReportNoCurrentDrive() {
  std::string cwd = WorkingDirOutsideDrives();
  if (cwd.empty()) return;
  bool relative = false;
  for (int16_t n = 1; !relative; n++) {
    Str255 p = PositionalParam(n);
    if (p.Empty()) break;
    relative = !HasDriveLetter(p);
  }
  for (std::string_view named : {"/Skip=", "/Gone="}) {
    Str255 file = SwitchValue(named);
    if (!file.Empty() && !HasDriveLetter(file)) relative = true;
  }
  if (!relative) return;
  ReportNotice("The working directory " + cwd + " is on no drive of DISKLIST_DRIVES=" + DriveMapText() +
               ": a path without a drive letter names nothing");
}

}  // namespace

void DebugMemoryReport() {
  if (!HasSwitch("/Debug")) return;
  ConsoleWriteLn("MemAvail=" + NumToStr(double(MemAvail()), 1) + "  MaxAvail=" +
                 NumToStr(double(MaxAvail()), 1));
}

void RunMainDriver() {
  WriteBanner();
  if (HasSwitch("/?") || ParamCount() == 0) {
    WriteUsage();
  } else {
    ReportUnknownSwitches();
    ReportNoCurrentDrive();
    DebugMemoryReport();
    if (HasSwitch("/Comp"))
      RunCompareMode();
    else
      RunScanMode();
  }
  Halt(OutcomeExitCode());
}

int DisklistMain(int argc, char** argv) {
  if (RuntimeStart(argc, argv) != 0) {
    ConsoleFlush();
    return 1;
  }
  StartModules();
  RunMainDriver();
}
