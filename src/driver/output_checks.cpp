/*
 * Checks typed names against the host's file system before a compare run does its work, and
 * reports what it finds through the outcome calls. RunCompareMode first asks whether an output is
 * also an input, then whether each named output can be written, and a false from either ends the
 * run. It asks last about the inputs, where a false only leaves that list unread.
 */
#include "driver/output_checks.h"

#include "platform/names/dos_names.h"
#include "errors/outcome.h"
#include "platform/runtime/dos_codes.h"
#include "platform/paths/dos_path.h"
#include "text/strings.h"

namespace {

constexpr int16_t kMaxFileName = int16_t(kMostPathChars);

// Device and node decide, so two spellings of one file match; a missing entry matches nothing, not
// even another missing one.
bool SameFile(const DosEntryIdentity& a, const DosEntryIdentity& b) {
  return a.Kind != DosEntryKind::Missing && b.Kind != DosEntryKind::Missing && a.Device == b.Device &&
         a.Node == b.Node;
}

Str255 FaultText(NameFault fault) {
  switch (fault) {
    case NameFault::TooLong: return "the path is over 79 characters, more than a file name may hold";
    case NameFault::Wildcard: return "the name holds * or ?, a pattern that matched no file";
    case NameFault::HostRefuses: return "the name is one this system cannot give a file";
    case NameFault::None: break;
  }
  return "";
}

}  // namespace

bool OutputCanBeWritten(const Str255& typed) {
  NameFault fault = NameFault::None;
  int16_t status = CheckOutputPath(typed.View(), fault);
  if (status == 0) return true;
  Str255 shown = UpperStr(typed);
  // An unmapped drive is a path not found, as the save's open says.
  if (status == DosInvalidDrive) status = DosPathNotFound;
  // Only this status is explained by fault; the others go to ReportNotWritten as codes.
  if (status == DosNameRefused)
    ReportFailure("Not written: " + shown + ": " + FaultText(fault), OutcomeNotWritten);
  else
    ReportNotWritten(shown.View(), status);
  return false;
}

bool OutputsSpareInputs(const RunFile* inputs, size_t inputCount, const RunFile* outputs, size_t outputCount) {
  for (size_t o = 0; o < outputCount; o++) {
    DosEntryIdentity out;
    // An output without a name or identity is passed over here; the caller's later
    // OutputCanBeWritten check reports a named one that cannot be written.
    if (outputs[o].Name.Empty() || IdentifyDosPath(outputs[o].Name.View(), out) != 0) continue;
    for (size_t i = 0; i < inputCount; i++) {
      DosEntryIdentity in;
      if (inputs[i].Name.Empty() || IdentifyDosPath(inputs[i].Name.View(), in) != 0 || !SameFile(in, out)) continue;
      ReportFailure("Refused: " + UpperStr(outputs[o].Name) + " is both " + Str255(inputs[i].Role) + " and " +
                        Str255(outputs[o].Role),
                    OutcomeNothingDone);
      return false;
    }
  }
  return true;
}

bool InputIsAFile(const Str255& typed) {
  // Cut to what a file name holds, the name would be another file's.
  if (typed.Length() > kMaxFileName) {
    ReportFailure("Not read: " + UpperStr(typed) + ": " + FaultText(NameFault::TooLong), OutcomeLeftOut);
    return false;
  }
  DosEntryIdentity id;
  // An empty or unidentified name passes, leaving the load to return its own status, by which the
  // caller accepts an absent default skip list.
  if (typed.Empty() || IdentifyDosPath(typed.View(), id) != 0 || id.Kind == DosEntryKind::File) return true;
  // A device or a FIFO may never end, and a folder holds no lines.
  ReportFailure("Not read: " + UpperStr(typed) + ": not a file", OutcomeLeftOut);
  return false;
}
