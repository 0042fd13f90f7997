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
// blocks, and so is the gone list; the skip list is an item list.
LineStore NewerLines;
LineStore OlderLines;
ItemList* SkipList;
CompareResults Results;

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

// Appends the gone list to its file, each line made by next from the marks
// of the comparison as it is written; returns the lines written. After a
// Ctrl-Break stop the console has said why there is none; a comparison that
// failed otherwise (900) is named as not written.
template <class Walk>
int32_t SaveGoneList(int16_t compareStatus, Walk& walk, bool (*next)(Walk&, std::string_view*, size_t&)) {
  if (compareStatus != BreakStop) {
    int16_t status = compareStatus;
    struct Source {
      Walk* At;
      bool (*Next)(Walk&, std::string_view*, size_t&);
    } source{&walk, next};
    PieceLines lines{[](void* w, std::string_view* parts, size_t& n) {
                       Source& s = *static_cast<Source*>(w);
                       return s.Next(*s.At, parts, n);
                     },
                     &source};
    if (status == 0) status = SavePieceLines(GoneFileName, lines, AppendLines);
    if (status != 0) ReportNotWritten(GoneFileName, status);
    // The count is of the lines found, as the results' are, written or not.
    std::string_view parts[4];
    size_t n = 0;
    if (compareStatus == 0)
      while (next(walk, parts, n)) {
      }
  }
  return walk.Lines;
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

  // With /Path each file is compared with the one that had its place.
  bool byPlace = HasSwitch("/Path");
  OlderIndex goneMarks;
  PlacePlan places;
  places.Gone = goneAsked ? WithGoneMarks : WithoutGoneMarks;
  int32_t newerCount = NewerLines.Count;
  if (byPlace)
    StepStatus = CompareLineSetsByPlace(NewerLines, OlderLines, SkipList, Results, places);
  else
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
  // The newer list has served; the index stays for the gone list.
  if (goneAsked) FreeLines(NewerLines);
  DebugMemoryReport();

  const LineStore* results[] = {&Results.Same, &Results.Diff, &Results.Later, &Results.Larger};
  for (int16_t k = 3; k <= 6; k++) {
    FileName = PositionalParam(k);
    StepStatus = SaveLineStore(FileName, *results[k - 3], "", AppendLines);
    if (StepStatus != 0) ReportNotWritten(FileName, StepStatus);
  }
  int32_t goneCount = 0;
  if (goneAsked && byPlace) {
    PlaceGoneWalk walk{};
    walk.Plan = &places;
    goneCount = SaveGoneList(compareStatus, walk, NextPlaceGoneEntry);
  } else if (goneAsked) {
    GoneWalk walk{&goneMarks};
    goneCount = SaveGoneList(compareStatus, walk, NextGoneEntry);
  }
  int32_t moved = places.Moved;
  goneMarks = OlderIndex();
  places = PlacePlan();
  Str255 counts = "Lines appended: same " + NumToStr(Results.Same.Count, 1) + ", diff " +
                  NumToStr(Results.Diff.Count, 1) + ", later " + NumToStr(Results.Later.Count, 1) + ", larger " +
                  NumToStr(Results.Larger.Count, 1);
  if (byPlace) counts.Append(", moved " + NumToStr(moved, 1));
  if (goneAsked) counts.Append(", gone " + NumToStr(goneCount, 1));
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
