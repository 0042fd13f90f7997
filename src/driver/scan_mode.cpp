#include "driver/scan_mode.h"

#include "driver/drives.h"
#include "driver/params.h"
#include "lists/item_list.h"
#include "lists/text_files.h"
#include "scan/file_list.h"
#include "text/strings.h"

namespace {

int16_t PositionalCount() {
  int16_t n = 0;
  while (!PositionalParam(int16_t(n + 1)).Empty()) n++;
  return n;
}

// The drive or path number index; "" when there is none. Kept uncut, so that
// a path too long to walk is left out rather than cut to another folder.
Str255 NthScanPath(bool allDrives, int16_t index) {
  if (!allDrives) return PositionalParam(index);
  char letter = PresentDriveLetter(uint8_t(index));
  if (letter == '\0') return Str255();  // the drive went away during the run
  Str255 path;
  path.Append(letter);
  path.Append(':');
  return path;
}

}  // namespace

void RunScanMode() {
  LongNames = HasSwitch("/L") || HasSwitch("/Long");
  Str12 mask = "*.*";
  bool allDrives = HasSwitch("/All");
  uint16_t pathCount = allDrives ? PresentDriveCount() : uint16_t(PositionalCount() > 0 ? PositionalCount() - 1 : 0);
  Str79 fileName = LastPositionalParam();

  int16_t pathIndex = 1;
  Str255 scanPath = NthScanPath(allDrives, pathIndex);
  int32_t totalFiles = 0;
  int32_t totalDirs = 0;
  ItemList* scanList = nullptr;
  int16_t status = 0;
  while (!scanPath.Empty() && pathIndex <= int32_t(pathCount)) {
    ConsoleWriteLn("Scanning path: " + scanPath + " ...");
    ScanPath(scanPath, mask, true, false, scanList);
    totalFiles += FileCount;
    FileCount = 0;
    totalDirs += DirCount;
    DirCount = 0;
    ConsoleWriteLn("");
    AppendString(scanList, "");
    // A failed save is not acted on: the next path still gets its list.
    status = SaveTextFile(fileName, scanList, "", 0);
    (void)status;
    FreeList(scanList);
    pathIndex++;
    scanPath = NthScanPath(allDrives, pathIndex);
  }
  ConsoleWriteLn("TOTAL:");
  ConsoleWriteLn("Files: " + NumToStr(totalFiles, 6) + " Dirs: " + NumToStr(totalDirs, 4));
}
