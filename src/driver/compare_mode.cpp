#include "driver/compare_mode.h"

#include <cstdint>

#include "compare/compare_engine.h"
#include "compare/older_index.h"
#include "driver/main_driver.h"
#include "driver/params.h"
#include "errors/outcome.h"
#include "lists/item_list.h"
#include "lists/paths.h"
#include "lists/text_files.h"
#include "platform/dos_codes.h"
#include "text/console_write.h"
#include "text/short_str.h"
#include "text/strings.h"

namespace {

constexpr TextFileFlags LoadEveryLine = TfRead;     // read each line unchanged, empty ones too
constexpr TextFileFlags AppendLines = 0;            // append, creating the file when needed
constexpr int16_t BreakStop = -1;                   // CompareLists stopped by Ctrl-Break
constexpr int16_t FileNotFound = -DosFileNotFound;  // a load's status for a missing file

// The driver's variables of compare mode.
Str79 FileName;
Str79 SkipFileName;
Str79 GoneFileName;
int16_t StepStatus;
// The two input lists and the four results are lines side by side in large
// blocks; the skip list is an item list; the gone list's lines are made from
// the marks of the older index as they are saved.
LineStore NewerLines;
LineStore OlderLines;
ItemList* SkipList;
CompareResults Results;
int32_t GoneCount;  // lines of the gone list

// Names a list that could not be read whole (status as LoadTextFile returns it).
void ReportCannotRead(std::string_view what, std::string_view name, int16_t status) {
  int16_t code = status < 0 ? int16_t(-status) : status;
  ReportFailure("Cannot read " + Str255(what) + " " + Str255(name) + ": " + ErrorReason(code), OutcomeLeftOut);
}

// Loads list what from positional parameter n into lines, naming a failure.
void LoadList(int16_t n, std::string_view what, LineStore& lines) {
  FileName = PositionalParam(n);
  StepStatus = LoadTextLines(FileName, lines, LoadEveryLine);
  if (StepStatus != 0) ReportCannotRead(what, FileName, StepStatus);
}

// The walk that makes the gone list's lines as the list is saved.
struct GoneWalk {
  const OlderIndex* Marks;
  GoneCursor At;
};

// Returns the folder and the name of the next gone entry of the walk at state as its line's pieces.
bool NextGoneLine(void* state, std::string_view* parts, size_t& n) {
  GoneWalk* walk = static_cast<GoneWalk*>(state);
  n = 2;
  return NextGoneEntry(*walk->Marks, walk->At, parts[0], parts[1]);
}

// Appends the gone list of a comparison that saw every newer line to its
// file, its lines made from the marks as they are written. After a Ctrl-Break
// stop the console has said why there is none; a comparison that failed
// otherwise (900) is named as not written.
void SaveGoneList(int16_t compareStatus, const OlderIndex& marks) {
  if (compareStatus == BreakStop) return;
  int16_t status = compareStatus;
  if (status == 0) {
    GoneWalk walk{&marks, {}};
    status = SaveMadeLines(GoneFileName, LineMaker{NextGoneLine, &walk}, GoneCount, AppendLines);
  }
  if (status != 0) ReportNotWritten(GoneFileName, status);
}

}  // namespace

void RunCompareMode() {
  FileName = PositionalParam(6);
  if (FileName.Empty()) {
    ReportFailure("Need 6 file-parameters!!!", OutcomeNothingDone);
    return;
  }
  GoneFileName = SwitchValue("/Gone=");
  bool goneAsked = !GoneFileName.Empty();
  if (!goneAsked && HasSwitch("/Gone=")) {
    ReportFailure("Need a file name after /Gone=", OutcomeNothingDone);
    return;
  }
  SkipFileName = SwitchValue("/Skip=");
  bool skipNamed = !SkipFileName.Empty();
  if (!skipNamed) {
    // Outside every drive the program has no path, and so no default skip file.
    Str79 program = ProgramPath();
    if (!program.Empty()) SkipFileName = ChangeExt(program, ".skp");
  }
  StepStatus = LoadTextFile(SkipFileName, SkipList, LoadEveryLine);
  // The default skip file beside the program may well be absent.
  bool skipAbsent = !skipNamed && (SkipFileName.Empty() || StepStatus == FileNotFound);
  if (StepStatus != 0 && !skipAbsent) ReportCannotRead("skip list", SkipFileName, StepStatus);
  LoadList(1, "newer list", NewerLines);
  LoadList(2, "older list", OlderLines);
  DebugMemoryReport();

  OlderIndex goneMarks;
  int32_t newerCount = NewerLines.Count;
  StepStatus = CompareLineSets(NewerLines, OlderLines, SkipList, Results, goneAsked ? &goneMarks : nullptr);
  ConsoleWriteLn("");
  if (StepStatus == BreakStop) {
    ConsoleWriteLn("Stopped by Ctrl-Break: the results are partial, " + NumToStr(NewerLinesCompared, 1) + " of " +
                   NumToStr(newerCount, 1) + " newer lines compared");
    // Gone is an answer about every newer line.
    if (goneAsked) ConsoleWriteLn("No gone list: a compare stopped by Ctrl-Break cannot tell what is gone");
  } else if (StepStatus != 0) {
    // A list broken in memory ends the comparison early: what it found is
    // still saved, but the results are not whole.
    ReportFailure("Compare stopped early: " + ErrorReason(StepStatus) + "; the results are partial, " +
                      NumToStr(NewerLinesCompared, 1) + " of " + NumToStr(newerCount, 1) +
                      " newer lines compared",
                  OutcomeNotWritten);
  }
  int16_t compareStatus = StepStatus;
  GoneCount = 0;
  if (goneAsked && compareStatus == 0) {
    // The newer list has served; the gone list needs only the marks and the older list.
    FreeLines(NewerLines);
    GoneCount = CountGoneEntries(goneMarks);
  }
  DebugMemoryReport();

  const LineStore* results[] = {&Results.Same, &Results.Diff, &Results.Later, &Results.Larger};
  for (int16_t k = 3; k <= 6; k++) {
    FileName = PositionalParam(k);
    StepStatus = SaveLineStore(FileName, *results[k - 3], "", AppendLines);
    if (StepStatus != 0) ReportNotWritten(FileName, StepStatus);
  }
  if (goneAsked) SaveGoneList(compareStatus, goneMarks);
  goneMarks = OlderIndex();
  Str255 counts = "Lines appended: same " + NumToStr(Results.Same.Count, 1) + ", diff " +
                  NumToStr(Results.Diff.Count, 1) + ", later " + NumToStr(Results.Later.Count, 1) + ", larger " +
                  NumToStr(Results.Larger.Count, 1);
  if (goneAsked) counts.Append(", gone " + NumToStr(GoneCount, 1));
  ConsoleWriteLn(counts);

  FreeList(SkipList);
  FreeLines(NewerLines);
  FreeLines(OlderLines);
  DebugMemoryReport();
  FreeLines(Results.Diff);
  FreeLines(Results.Same);
  FreeLines(Results.Later);
  FreeLines(Results.Larger);
  DebugMemoryReport();
}
