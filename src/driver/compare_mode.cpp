#include "driver/compare_mode.h"

#include <cstdint>

#include "compare/compare_engine.h"
#include "driver/main_driver.h"
#include "driver/params.h"
#include "lists/item_list.h"
#include "lists/paths.h"
#include "lists/text_files.h"
#include "text/short_str.h"
#include "text/strings.h"

namespace {

constexpr TextFileFlags LoadEveryLine = 1024;  // read each line unchanged, empty ones too
constexpr TextFileFlags AppendLines = 0;       // append, creating the file when needed

// The driver's variables of compare mode.
Str79 FileName;
Str79 SkipFileName;
Str79 GoneFileName;
int16_t StepStatus;
ItemList* NewerList;
ItemList* OlderList;
ItemList* SkipList;
ItemList* SameList;
ItemList* DiffList;
ItemList* LaterList;
ItemList* LargerList;
ItemList* GoneList;

}  // namespace

void RunCompareMode() {
  FileName = PositionalParam(6);
  if (FileName.Empty()) {
    ConsoleWriteLn("Need 6 file-parameters!!!");
    return;
  }
  GoneFileName = SwitchValue("/Gone=");
  bool goneAsked = !GoneFileName.Empty();
  if (!goneAsked && HasSwitch("/Gone=")) {
    ConsoleWriteLn("/Gone= needs a file name");
    return;
  }
  SkipFileName = SwitchValue("/Skip=");
  if (SkipFileName.Empty()) {
    // Outside every drive the program has no path, and so no default skip file.
    Str79 program = ProgramPath();
    if (!program.Empty()) SkipFileName = ChangeExt(program, ".skp");
  }
  StepStatus = LoadTextFile(SkipFileName, SkipList, LoadEveryLine);
  FileName = PositionalParam(1);
  StepStatus = LoadTextFile(FileName, NewerList, LoadEveryLine);
  FileName = PositionalParam(2);
  StepStatus = LoadTextFile(FileName, OlderList, LoadEveryLine);
  DebugMemoryReport();

  StepStatus = CompareLists(NewerList, OlderList, SkipList, SameList, DiffList, LaterList, LargerList,
                            goneAsked ? &GoneList : nullptr);
  ConsoleWriteLn("");
  DebugMemoryReport();

  ItemList* results[] = {SameList, DiffList, LaterList, LargerList};
  for (int16_t k = 3; k <= 6; k++) {
    FileName = PositionalParam(k);
    StepStatus = SaveTextFile(FileName, results[k - 3], "", AppendLines);
  }
  if (goneAsked) StepStatus = SaveTextFile(GoneFileName, GoneList, "", AppendLines);

  FreeList(SkipList);
  FreeList(NewerList);
  FreeList(OlderList);
  DebugMemoryReport();
  FreeList(DiffList);
  FreeList(SameList);
  FreeList(LaterList);
  FreeList(LargerList);
  if (goneAsked) FreeList(GoneList);
  DebugMemoryReport();
}
