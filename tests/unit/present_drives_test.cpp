// The present drives, counted over the drive map.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "driver/present_drives.h"
#include "platform/paths/drive_map.h"
#include "support/temp_tree.h"

namespace {

using Folder = TempTree;

// Returns void because ASSERT needs it; a failed ASSERT ends Map and not the calling test.
void Map(const std::string& value) {
  std::string error;
  ASSERT_EQ(DriveMapStart(value.c_str(), error), 0) << error;
}

TEST(PresentDrives, PresentDrivesInLetterOrder) {
  // The map string lists D first and gives a in lower case, so the order A, C, D can't come from
  // the order of mapping.
  Folder a, c, d;
  // E is mapped to a folder that does not exist: absent, like unmapped letters.
  Map("D=" + d.Path + ";a=" + a.Path + ";C=" + c.Path + ";E=" + d.Path + "/missing");
  EXPECT_EQ(PresentDriveCount(), 3);
  CharSet set = PresentDrives();
  for (uint8_t letter = 'A'; letter <= 'Z'; letter++)
    EXPECT_EQ(set.Has(letter), letter == 'A' || letter == 'C' || letter == 'D') << letter;
  // n counts from 1 over the present drives: with A, C and D there, 2 gives C. Zero and numbers
  // past the count give '\0'.
  struct Row {
    uint8_t n;
    char want;
  } rows[] = {{1, 'A'}, {2, 'C'}, {3, 'D'}, {4, '\0'}, {0, '\0'}, {255, '\0'}};
  for (const Row& row : rows) EXPECT_EQ(PresentDriveLetter(row.n), row.want) << "n=" << int(row.n);
}

TEST(PresentDrives, NoDrivePresent) {
  Folder c;
  Map("C=" + c.Path + "/missing");
  EXPECT_EQ(PresentDriveCount(), 0);
  EXPECT_EQ(PresentDriveLetter(1), '\0');
}

TEST(PresentDrives, AskedAnewOnEveryCall) {
  Folder c;
  // Z is mapped before its folder exists, so the later counts follow the disk with no new mapping.
  std::string z = c.Path + "/z";
  Map("C=" + c.Path + ";Z=" + z);
  EXPECT_EQ(PresentDriveCount(), 1);
  ASSERT_EQ(mkdir(z.c_str(), 0777), 0);
  EXPECT_EQ(PresentDriveCount(), 2);
  EXPECT_EQ(PresentDriveLetter(2), 'Z');
  rmdir(z.c_str());
  EXPECT_EQ(PresentDriveLetter(2), '\0');
}

}  // namespace
