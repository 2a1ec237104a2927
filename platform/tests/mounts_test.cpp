// Which drive holds a path, by the path's text: the mount table as the
// kernel writes it, and a real drive that does not answer while it is asked.

#include "platform/mounts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/temp_dir.hpp"
#include "testing/test_drive.hpp"

namespace {

using platform::mounts::drive_among;
using platform::mounts::mount_points_of;

// The mount point is the fifth field: the row for host:/s has /sub as its fourth, and the result
// holds /home/pat/Samples. The escapes are octal, so \040 becomes a space, \011 a tab and \134 a
// backslash. The last row has too few fields and adds nothing.
TEST(Mounts, TheTablesMountPointsAreReadWithTheirEscapesUndone) {
  const std::string table =
      "22 1 0:21 / / rw,relatime - ext4 /dev/vda rw\n"
      "35 22 0:31 / /media/pat/My\\040Drive rw,nosuid - exfat /dev/sdb1 rw\n"
      "36 22 0:32 / /mnt/tab\\011and\\134slash rw - fuse.x x rw\n"
      "37 22 0:33 /sub /home/pat/Samples rw shared:1 - nfs host:/s rw\n"
      "not a line\n";
  EXPECT_EQ(mount_points_of(table),
            (std::vector<std::string>{"/", "/media/pat/My Drive", "/mnt/tab\tand\\slash", "/home/pat/Samples"}));
}

TEST(Mounts, APathBelongsToTheLongestMountPointThatHoldsItComponentByComponent) {
  // The list is out of length order on purpose: /home stands before /home/pat/Samples, but "My
  // Drive" before "My", so neither the first nor the last match would pass every case.
  const std::vector<std::string> points = {"/", "/home", "/media/pat/My Drive", "/media/pat/My", "/home/pat/Samples"};
  struct Case {
    const char* path;
    const char* drive;
  };
  for (const Case& c : {Case{"/home/pat/Samples/Kick.wav", "/home/pat/Samples"},
                        Case{"/home/pat/Samples", "/home/pat/Samples"},
                        Case{"/home/pat/SamplesOld/Kick.wav", "/home"},  // a prefix of the text, not of the folders
                        Case{"/media/pat/My Drive/Loops/a.aif", "/media/pat/My Drive"},
                        Case{"/media/pat/My/a.aif", "/media/pat/My"},
                        Case{"/home/pat/Samples/../Music/a.wav", "/home"},  // lexically, as no link is followed
                        Case{"/srv/a.wav", "/"},
                        Case{"/", "/"}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(drive_among(points, c.path), c.drive);
  }
  // With no mount points at all the answer is still the root, not an empty string.
  EXPECT_EQ(drive_among({}, "/home/a.wav"), "/");
}

TEST(Mounts, AHungDriveIsToldWithoutAskingIt) {
  testing_support::TempDir dir;
  dir.write("back/Pack/Kick.wav", "RIFF");
  std::string why;
  auto drive = testing_support::TestDrive::mount(dir / "back", dir / "Share", &why);
  if (!drive) GTEST_SKIP() << why;
  drive->hang_all();
  // Counted after mounting and hanging, so the last check sees only requests caused by the
  // drive_of calls between.
  const auto asked = drive->requests();
  EXPECT_EQ(platform::mounts::drive_of(dir / "Share/Pack/Kick.wav"), (dir / "Share").string());
  // "Sharer" begins with the text "Share" but is another folder, so it belongs to whatever drive
  // holds the temporary folder.
  EXPECT_EQ(platform::mounts::drive_of(dir / "Sharer/Kick.wav"), platform::mounts::drive_of(dir.path()));
  EXPECT_EQ(drive->requests(), asked);
}

}  // namespace
