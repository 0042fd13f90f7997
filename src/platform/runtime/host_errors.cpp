/*
 * Folds host statuses into fewer DOS codes: a denied file and a folder both give 5, and a full
 * disk gives 101 whatever otherwise holds.
 */
#include "platform/runtime/host_errors.h"

#include "platform/runtime/dos_codes.h"

int16_t DosCodeOf(HostStatus s, int16_t otherwise) {
  switch (s) {
    case HostStatus::Ok: return DosOk;
    case HostStatus::NotFound: return DosFileNotFound;
    case HostStatus::PathNotFound: return DosPathNotFound;
    case HostStatus::NoHandles: return DosTooManyOpenFiles;
    case HostStatus::Denied:
    case HostStatus::IsFolder: return DosAccessDenied;
    case HostStatus::DiskFull: return DosWriteFault;
    default: return otherwise;
  }
}
