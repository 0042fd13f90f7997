#include "driver/compare_mode.h"

#include <cstdint>

#include "compare/compare_engine.h"
#include "compare/line_fields.h"
#include "compare/older_index.h"
#include "driver/main_driver.h"
#include "driver/output_checks.h"
#include "driver/params.h"
#include "errors/outcome.h"
#include "lists/item_list.h"
#include "lists/paths.h"
#include "lists/text_files.h"
#include "platform/runtime/dos_codes.h"
#include "platform/runtime/runtime.h"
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

// A wait that a Ctrl-Break press ended (status as a load or save returns
// it) stops the run there, the stop note saying what is left undone.
void StopIfBroken(int16_t status) {
  if (status == -DosStoppedByBreak) HaltForBreak();
}

// Names a list that could not be read whole (status as LoadTextFile returns it).
void ReportCannotRead(std::string_view what, std::string_view name, int16_t status) {
  if (status == -DosStoppedByBreak)
    SetStopNote("Stopped by Ctrl-Break: the " + Str255(what) + " " + Str255(name) +
                " was not read; nothing compared, no result written");
  StopIfBroken(status);
  int16_t code = status < 0 ? int16_t(-status) : status;
  ReportFailure("Cannot read " + Str255(what) + " " + Str255(name) + ": " + ErrorReason(code), OutcomeLeftOut);
}

// Returns true when lines hold a line with a word but none of a file list
// (a text file named by mistake): its names would all count as new or gone.
bool HoldsNoListLine(const LineStore& lines) {
  LineCursor at;
  std::string_view line;
  bool anyWord = false;
  while (NextLine(lines, at, line)) {
    if (IsFileListLine(line)) return false;
    anyWord = anyWord || !SplitListLine(line).Word[0].empty();
  }
  return anyWord;
}

// Loads list what from positional parameter n into lines, naming a failure;
// a list that is no file is not read at all (it was named before the run).
void LoadList(int16_t n, std::string_view what, LineStore& lines, bool readable) {
  FileName = PositionalParam(n);
  if (!readable) return;
  StepStatus = LoadTextLines(FileName, lines, LoadEveryLine);
  if (StepStatus != 0) ReportCannotRead(what, FileName, StepStatus);
  if (HoldsNoListLine(lines)) {
    Str255 line = FileName;
    line.Append(" holds no line of a file list");
    ReportFailure(line.View(), OutcomeLeftOut);
  }
}

// The count of a result list on the counts line: its lines when they were
// appended, else that they were not (lines below 0: not even counted).
Str255 AppendedCount(std::string_view list, int32_t lines, bool saved) {
  Str255 text = list;
  if (saved) return text + " " + NumToStr(lines, 1);
  text.Append(" not written");
  if (lines >= 0) text = text + " (" + NumToStr(lines, 1) + (lines == 1 ? " line)" : " lines)");
  return text;
}

// Appends the gone list to its file, each line made by next from the marks
// of the comparison as it is written; returns the lines found, saved
// telling whether they were appended. After a Ctrl-Break stop the console
// has said why there is none; a comparison that failed otherwise (900) is
// named as not written.
template <class Walk>
int32_t SaveGoneList(int16_t compareStatus, Walk& walk, bool (*next)(Walk&, std::string_view*, size_t&),
                     bool& saved) {
  saved = true;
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
    StopIfBroken(status);
    if (status != 0) ReportNotWritten(UpperStr(GoneFileName), status);
    saved = status == 0;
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
  // The older list's index packs addresses with lengths in one word: a
  // process whose addresses need the top byte stops here, by name.
  if (!AddressesLeaveTopByte()) RunError(RunInvalidPointer, 0);
  FileName = PositionalParam(6);
  if (FileName.Empty()) {
    ReportFailure("Need 6 file-parameters!!!", OutcomeNothingDone);
    return;
  }
  Str255 goneTyped = SwitchValueAsTyped("/Gone=");
  bool goneAsked = !goneTyped.Empty();
  if (!goneAsked && HasSwitch("/Gone=")) {
    ReportFailure("Need a file name after /Gone=", OutcomeNothingDone);
    return;
  }
  GoneFileName = goneTyped;
  Str255 skipTyped = SwitchValueAsTyped("/Skip=");
  bool skipNamed = !skipTyped.Empty();
  SkipFileName = UpperStr(skipTyped);
  if (!skipNamed) {
    // Outside every drive the program has no path, and so no default skip file.
    Str79 program = ProgramPath();
    if (!program.Empty()) SkipFileName = ChangeExt(program, ".skp");
  }

  // Before anything is read or written: no result on a list read, every
  // result file writable, every list read a file.
  const RunFile inputs[] = {{PositionalParamAsTyped(1), "the newer list"},
                            {PositionalParamAsTyped(2), "the older list"},
                            {Str255(SkipFileName.View()), "the skip list"}};
  const RunFile outputs[] = {{PositionalParamAsTyped(3), "the same-files list"},
                             {PositionalParamAsTyped(4), "the diff-files list"},
                             {PositionalParamAsTyped(5), "the later-files list"},
                             {PositionalParamAsTyped(6), "the larger-files list"},
                             {goneTyped, "the gone list"}};
  if (!OutputsSpareInputs(inputs, 3, outputs, goneAsked ? 5 : 4)) return;
  for (const RunFile& out : outputs)
    if (!out.Name.Empty() && !OutputCanBeWritten(out.Name)) return;
  bool readable[3];
  for (int i = 0; i < 3; i++) readable[i] = InputIsAFile(inputs[i].Name);

  SetStopNote("Stopped by Ctrl-Break: nothing was compared, no result file was written");
  if (readable[2]) {
    StepStatus = LoadTextFile(SkipFileName, SkipList, LoadEveryLine);
    // The default skip file beside the program may well be absent.
    bool skipAbsent = !skipNamed && (SkipFileName.Empty() || StepStatus == FileNotFound);
    if (StepStatus != 0 && !skipAbsent) ReportCannotRead("skip list", SkipFileName, StepStatus);
  } else {
    CreateList(SkipList);
  }
  LoadList(1, "newer list", NewerLines, readable[0]);
  LoadList(2, "older list", OlderLines, readable[1]);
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
    // The results saved are partial: a script must not take them for whole ones.
    ReportFailure("Stopped by Ctrl-Break: the results are partial, " + NumToStr(NewerLinesCompared, 1) + " of " +
                      NumToStr(newerCount, 1) + " newer lines compared",
                  OutcomeLeftOut);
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
  bool saved[4];
  for (int16_t k = 3; k <= 6; k++) {
    FileName = PositionalParam(k);
    int16_t after = int16_t(6 - k + (goneAsked ? 1 : 0));
    Str255 undone = "Stopped by Ctrl-Break: " + FileName + " was not written";
    if (after > 0)
      undone = undone + ", nor the " + NumToStr(after, 1) + (after == 1 ? " list" : " lists") + " after it";
    SetStopNote(undone);
    StepStatus = SaveLineStore(PositionalParamAsTyped(k), *results[k - 3], "", AppendLines);
    StopIfBroken(StepStatus);
    if (StepStatus != 0) ReportNotWritten(FileName, StepStatus);
    saved[k - 3] = StepStatus == 0;
  }
  if (goneAsked) SetStopNote("Stopped by Ctrl-Break: " + UpperStr(GoneFileName) + " was not written");
  bool goneSaved = true;
  int32_t goneCount = 0;
  if (goneAsked && byPlace) {
    PlaceGoneWalk walk{};
    walk.Plan = &places;
    goneCount = SaveGoneList(compareStatus, walk, NextPlaceGoneEntry, goneSaved);
  } else if (goneAsked) {
    GoneWalk walk{&goneMarks};
    goneCount = SaveGoneList(compareStatus, walk, NextGoneEntry, goneSaved);
  }
  SetStopNote("");
  int32_t moved = places.Moved;
  goneMarks = OlderIndex();
  places = PlacePlan();
  // Only lines that went to their file count as appended.
  Str255 counts = "Lines appended: " + AppendedCount("same", Results.Same.Count, saved[0]) + ", " +
                  AppendedCount("diff", Results.Diff.Count, saved[1]) + ", " +
                  AppendedCount("later", Results.Later.Count, saved[2]) + ", " +
                  AppendedCount("larger", Results.Larger.Count, saved[3]);
  if (byPlace) counts.Append(", moved " + NumToStr(moved, 1));
  if (HashesCompared) counts.Append(", content changed " + NumToStr(ContentChanged, 1));
  // A comparison stopped early never counted the gone lines.
  int32_t goneShown = goneSaved || compareStatus == 0 ? goneCount : -1;
  if (goneAsked) counts = counts + ", " + AppendedCount("gone", goneShown, goneSaved);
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
