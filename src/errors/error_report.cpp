#include "errors/error_report.h"

#include "errors/break_guard.h"
#include "errors/exit_chain.h"
#include "errors/messages.h"
#include "lists/paths.h"
#include "platform/runtime/console.h"
#include "platform/runtime/dos_codes.h"
#include "platform/io/files.h"
#include "platform/runtime/heap.h"
#include "platform/runtime/runtime.h"
#include "platform/io/screen.h"
#include "platform/runtime/vectors.h"
#include "text/console_write.h"
#include "text/current_date.h"
#include "text/dates.h"
#include "text/short_str.h"
#include "text/strings.h"

uint16_t ErrorBreakCount = 0;
uint16_t ErrorBreakLimit = 9;
bool ClearErrorAddress = true;
bool ShowExitReport = true;
bool LogErrors = true;
int16_t ExtendedError = 0;

namespace {

constexpr bool TextFile = true;  // DosAssign's mode for the log, a text file

IntHandler SavedDivideVec = nullptr;
IntHandler SavedOverflowVec = nullptr;
IntHandler SavedBreakVec = nullptr;

// The log is usually written after the heap ran dry, so its file buffer
// must not come from the heap.
char LogBuffer[512];

const char kWhereErrorDone[] = "reported by ErrorDone from module Error";
// "ОШИБКА "
const char kErrorWord[] = "\x8E\x98\x88\x81\x8A\x80 ";
// "\" по адресу "
const char kAtAddress[] = "\" \xAF\xAE \xA0\xA4\xE0\xA5\xE1\xE3 ";
// "Программа прервана по <Ctrl-Break> !"
const char kBreakReport[] =
    "\x8F\xE0\xAE\xA3\xE0\xA0\xAC\xAC\xA0 \xAF\xE0\xA5\xE0\xA2\xA0\xAD\xA0 \xAF\xAE <Ctrl-Break> !";
// "Программа завершена нормально. Код завершения : "
const char kNormalReport[] =
    "\x8F\xE0\xAE\xA3\xE0\xA0\xAC\xAC\xA0 \xA7\xA0\xA2\xA5\xE0\xE8\xA5\xAD\xA0 "
    "\xAD\xAE\xE0\xAC\xA0\xAB\xEC\xAD\xAE. \x8A\xAE\xA4 \xA7\xA0\xA2\xA5\xE0\xE8\xA5\xAD\xA8\xEF : ";
// "Пожалуйста, сообщите об ошибке автору программы!"
const char kAppeal[] =
    "\x8F\xAE\xA6\xA0\xAB\xE3\xA9\xE1\xE2\xA0, \xE1\xAE\xAE\xA1\xE9\xA8\xE2\xA5 \xAE\xA1 "
    "\xAE\xE8\xA8\xA1\xAA\xA5 \xA0\xA2\xE2\xAE\xE0\xE3 \xAF\xE0\xAE\xA3\xE0\xA0\xAC\xAC\xEB!";
const char kPrompt[] = "ERROR! Press <Enter> to exit...";

bool IsZero(ErrorAddr a) { return a.Segment == 0 && a.Offset == 0; }

Str255 ExtendedErrorLine() {
  return "Extended ERROR code # " + NumToStr(ExtendedError, 3) + " : \"" + ErrorText(ExtendedError) + "\"";
}

// A failed write must not stop the lines after it: a pending error would.
void WriteLogLine(DosFile& f, std::string_view line) {
  DosWriteLine(f, line);
  IoResult();
}

}  // namespace

void ErrorStart() {
  SavedDivideVec = GetIntVec(0);
  SavedOverflowVec = GetIntVec(4);
  SavedBreakVec = GetIntVec(0x1B);
  SetIntVec(0, DivideHook);
  SetIntVec(4, OverflowHook);
  SetIntVec(0x1B, ErrorBreakHook);
  InsertExitProc(ErrorDone, 1);
}

void Beep(uint16_t hz, uint16_t ms) {
  Sound(hz);
  Delay(ms);
  NoSound();
}

void DivideHook() {
  // Returning would run the faulting division again, forever; end the way
  // the run-time's own handler would.
  RunError(RunDivideByZero, FaultOffset);
}

void OverflowHook() {}

void ErrorBreakHook() {
  ErrorBreakCount++;
  Beep(360, 90);
  if (ErrorBreakCount < ErrorBreakLimit) return;
  AcknowledgeBreakAndHalt();
}

void WriteErrorLog(int16_t code, std::string_view message, std::string_view where, ErrorAddr address) {
  Str80 msg(message);
  Str80 wh(where);
  IoResult();
  Str79 program = ProgramPath();
  if (program.Empty()) return;
  Str79 name = ChangeExt(program, ".err");

  DosFile f;
  DosAssign(f, name, TextFile);
  DosSetTextBuf(f, LogBuffer, sizeof LogBuffer);
  DosAppend(f);
  int16_t appendResult = IoResult();
  // Only a missing log is created: creating over one that merely cannot be
  // appended to would wipe every earlier entry.
  if (appendResult == DosFileNotFound) {
    DosAssign(f, name, TextFile);
    DosSetTextBuf(f, LogBuffer, sizeof LogBuffer);
    DosAppendCreating(f);
    if (IoResult() != 0) return;
  } else if (appendResult != 0) {
    return;
  }

  Str255 line = DateTimeText(CurrentDateTime(), "-", ":");
  if (code != 0) line = line + ", ERROR # " + NumToStr(code, 3);
  if (code > 0)
    line = line + " : \"" + ErrorText(code) + "\"";
  else
    line = line + " : \"" + msg + "\"";
  if (!IsZero(address)) line = line + " at " + HexWord(address.Segment) + ":" + HexWord(address.Offset);
  WriteLogLine(f, line);
  if (ExtendedError != 0) WriteLogLine(f, ExtendedErrorLine());
  WriteLogLine(f, "WHERE: " + wh);
  WriteLogLine(f, "FreeMem = " + NumToStr(double(MemAvail()), 1) + "  MaxMemBlock = " +
                      NumToStr(double(MaxAvail()), 1));
  Str80 dashes;
  while (dashes.Length() < 80) dashes.Append('-');
  WriteLogLine(f, dashes);
  DosClose(f);
  IoResult();
}

void ErrorDone() {
  bool runtimeError = !IsZero(ErrorAddress);
  Str255 report;
  if (runtimeError) {
    if (LogErrors) WriteErrorLog(ExitCode, "", kWhereErrorDone, ErrorAddress);
    Str90 text = kErrorWord + NumToStr(ExitCode, 1) + ": \"" + ErrorText(ExitCode) + kAtAddress +
                 HexWord(ErrorAddress.Segment) + ":" + HexWord(ErrorAddress.Offset) + " !";
    if (ExtendedError != 0) text = text + "\r\n" + ExtendedErrorLine();
    report = text;
  } else if (ExitCode == 255) {
    report = kBreakReport;
  } else {
    report = kNormalReport + NumToStr(ExitCode, 1) + ".";
  }

  if (ShowExitReport) {
    ConsoleWriteLn("");
    if (runtimeError) {
      SetTextMode3();
      ConsoleWriteLn(report);
      SetTextColor(4);
      ConsoleWriteLn(kAppeal);
      SetTextColor(15);
      ConsoleWriteLn(kPrompt);
      SetTextColor(7);
      if (!QuietOutput) KeyboardReadLine();
    } else {
      ConsoleWriteLn(report);
    }
  }

  // Only the low 8 bits reach the parent; 234 says "out of range" instead
  // of an accidental code.
  if (ExitCode > 255) ExitCode = 234;

  SetIntVec(0, SavedDivideVec);
  SetIntVec(4, SavedOverflowVec);
  SetIntVec(0x1B, SavedBreakVec);

  if (ClearErrorAddress) ErrorAddress = ErrorAddr{0, 0};
}
