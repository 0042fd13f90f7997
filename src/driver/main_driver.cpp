#include "driver/main_driver.h"

#include "driver/compare_mode.h"
#include "driver/params.h"
#include "driver/scan_mode.h"
#include "driver/startup.h"
#include "errors/outcome.h"
#include "lists/paths.h"
#include "platform/cmdline.h"
#include "platform/console.h"
#include "platform/heap.h"
#include "platform/runtime.h"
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
