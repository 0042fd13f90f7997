#include "driver/present_drives.h"

#include "platform/paths/drive_map.h"

CharSet PresentDrives() {
  CharSet drives;
  for (uint8_t d = 1; d <= 26; d++) {
    // Only the answer counts: 1 is also "function not supported", which
    // DOS gives for drives that exist but cannot say what they hold.
    uint16_t answer = RemovableMediaQuery(d);
    if (answer == 0 || answer == 1) drives.Add(uint8_t('A' + d - 1));
  }
  return drives;
}

uint8_t PresentDriveCount() {
  CharSet drives = PresentDrives();
  uint8_t count = 0;
  for (uint8_t c = 'A'; c <= 'Z'; c++)
    if (drives.Has(c)) count++;
  return count;
}

char PresentDriveLetter(uint8_t n) {
  CharSet drives = PresentDrives();
  uint8_t count = 0;
  for (uint8_t c = 'A'; c <= 'Z'; c++) {
    if (drives.Has(c)) count++;
    if (drives.Has(c) && count == n) return char(c);
  }
  return '\0';
}
