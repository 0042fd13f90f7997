#include "driver/main_driver.h"

#include "driver/compare_mode.h"
#include "driver/params.h"
#include "driver/scan_mode.h"
#include "driver/startup.h"
#include "errors/outcome.h"
#include "lists/paths.h"
#include "platform/start/cmdline.h"
#include "platform/runtime/console.h"
#include "platform/runtime/dos_codes.h"
#include "platform/paths/dos_path.h"
#include "platform/paths/drive_map.h"
#include "platform/runtime/heap.h"
#include "platform/runtime/runtime.h"
#include "platform/start/start.h"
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
  for (std::string_view name : {"/?", "/COMP", "/ALL", "/L", "/LONG", "/DEBUG", "/PATH", "/HASH"})
    if (w == name) return true;
  return w.View().substr(0, 6) == "/SKIP=" || w.View().substr(0, 6) == "/GONE=";
}

// The words that ask for the usage as most programs spell it.
bool AsksForHelp() {
  for (std::string_view name : {"-h", "-?", "--help"})
    if (HasSwitch(name)) return true;
  return false;
}

// How to write the Linux path host (code page 866) so that it names what the
// user meant: relative to the working directory, or in its DOS form (dos,
// as DosPathOfHostText gave it with status).
Str255 HowToWrite(std::string_view host, int16_t status, const std::string& dos) {
  if (status != DosInvalidDrive)
    return "write the path relative to the working directory, or as " + Str255(dos);
  return "write the path relative to the working directory; " + Str255(host) + " is on no drive of DISKLIST_DRIVES=" +
         Str255(DriveMapText());
}

// A word read as a switch that is most likely a Linux path (one the shell
// made of ~/lists/x.txt, say): the run would ignore it and take another
// word for the list, so nothing is done. Returns true when some word was refused.
bool RefuseLinuxPaths() {
  bool refused = false;
  for (int16_t n = 1;; n++) {
    Str255 word = SwitchWord(n);
    if (word.Empty()) break;
    Str255 upper = UpperStr(word);
    std::string_view value;
    bool known = IsProgramSwitch(word);
    if (known && (upper.View().substr(0, 6) == "/SKIP=" || upper.View().substr(0, 6) == "/GONE=")) {
      value = word.View().substr(6);
      if (value.empty() || value[0] != '/') continue;
      std::string dos;
      int16_t status = DosPathOfHostText(value, dos);
      ReportFailure("Refused " + word + ": a file name that begins with / is a Linux path; " +
                        HowToWrite(value, status, dos),
                    OutcomeNothingDone);
      refused = true;
      continue;
    }
    if (known) continue;
    std::string dos;
    int16_t status = DosPathOfHostText(word.View(), dos);
    bool linuxPath = word.View().find('/', 1) != std::string_view::npos || status == DosOk;
    if (!linuxPath) continue;
    ReportFailure("Refused " + word + ": a word that begins with / is a switch; " + HowToWrite(word.View(), status, dos),
                  OutcomeNothingDone);
    refused = true;
  }
  return refused;
}

// Words the run ignores, each with a line: a switch this program does not
// know, and a word that begins with - as other programs' switches do.
void ReportIgnoredWords() {
  for (int16_t n = 1;; n++) {
    Str255 word = SwitchWord(n);
    if (word.Empty()) break;
    if (!IsProgramSwitch(word)) ReportNotice("Ignored " + word.Str() + ": not a switch of this program");
  }
  for (int i = 1; i <= ParamCount(); i++) {
    Str255 word = ParamStr(i);
    if (word.Empty() || word.At(1) != '-') continue;
    ReportNotice("Ignored " + word.Str() + ": this program's switches begin with /; /? lists them");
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
  if (HasSwitch("/?") || ParamCount() == 0 || AsksForHelp()) {
    WriteUsage();
  } else if (!RefuseLinuxPaths()) {
    ReportIgnoredWords();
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
