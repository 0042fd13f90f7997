// The DOS error codes and run-time error numbers the program hands around
// and compares with, by name.
#pragma once

#include <cstdint>

enum DosCode : int16_t {
  DosOk = 0,
  DosFileNotFound = 2,
  DosPathNotFound = 3,
  DosTooManyOpenFiles = 4,
  DosAccessDenied = 5,
  DosInvalidDrive = 15,
  DosNoMoreFiles = 18,
  // A name a file or folder the run makes cannot have (too long, a
  // wildcard, a name the host cannot hold): refused whole, never cut.
  // Windows' ERROR_INVALID_NAME; DOS itself has no such code.
  DosNameRefused = 123,
  DosReadFault = 100,
  DosWriteFault = 101,
  // This program's own: a wait (an open, a lock, a read or a write that
  // blocks) given up at a Ctrl-Break press; the code a break's halt ends with.
  DosStoppedByBreak = 255,
};

enum RunErrorCode : int16_t {
  RunDivideByZero = 200,
  RunStackOverflow = 202,
  RunOutOfMemory = 203,
  RunInvalidPointer = 204,
  RunAccessViolation = 216,
};
