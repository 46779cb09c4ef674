// The viewing control's rules without windows: the page address decides
// the login and gives the host, file names of snapshots and local
// recordings (a hostile device name cannot leave the record folder), the
// settings file's bytes, and the panes' rectangles of each split.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "control/tamo_logic.h"

namespace {

TEST(TamoPageAddress, FileSchemeInLowerCaseOnlyIsALocalPage) {
  EXPECT_EQ(Tamo_IsLocalPage("file:///c:/tamo/index.html"), 1);
  EXPECT_EQ(Tamo_IsLocalPage("FILE:///c:/tamo/index.html"), 0);
  EXPECT_EQ(Tamo_IsLocalPage("http://192.168.0.151/"), 0);
  EXPECT_EQ(Tamo_IsLocalPage("file://"), 0);
  EXPECT_EQ(Tamo_IsLocalPage(""), 0);
}

TEST(TamoPageAddress, HostIsTakenAsTheWebLoginTakesIt) {
  struct Case {
    const char *url, *host;
  };
  const Case cases[] = {
      {"http://192.168.0.151/index.htm", "192.168.0.151"},
      {"http://192.168.0.151:8080/index.htm", "192.168.0.151"},
      {"http://10.0.0.2/a:b/index.htm", "10.0.0.2"},          // the ':' cut ends in the path, '/' leaves the host
      {"http://10.0.0.2:81/a:b/index.htm", "10.0.0.2:81"},   // the port stays: the cut was in the path
      {"https://10.0.0.2/index.htm", "https"},                // another scheme keeps its name
      {"", ""},
      {"http://dvr.example", "dvr.example"},
  };
  for (const Case &c : cases) EXPECT_EQ(Tamo_HostFromUrl(c.url), c.host) << c.url;
}

TEST(TamoPageAddress, ADottedHostResolvesToItselfAndAnEmptyOneToNothing) {
  EXPECT_EQ(Tamo_ResolveHost("127.0.0.1"), "127.0.0.1");
  EXPECT_EQ(Tamo_ResolveHost(""), "");
}

TEST(TamoFileNames, SnapshotAndRecordingNamesFollowTheirPatterns) {
  const TamoTime t = {2024, 3, 5, 7, 8, 9};
  EXPECT_EQ(Tamo_SnapshotName("c:/", 4, t), "c:/4_2024_03_05_070809.bmp");
  EXPECT_EQ(Tamo_SnapshotName("c:\\snap\\", 12, t), "c:\\snap/12_2024_03_05_070809.bmp");
  EXPECT_EQ(Tamo_RecordName("c:/", "DVR", 32, 3, t), "c:/\\DVR_3_20240305_070809.h264");
}

TEST(TamoFileNames, AHostileDeviceNameCannotLeaveTheRecordFolder) {
  const TamoTime t = {2024, 3, 5, 7, 8, 9};
  struct Case {
    const char *name, *safe;
  };
  const Case cases[] = {
      {"..\\..\\windows\\x", "______windows_x"}, {"../../etc/passwd", "______etc_passwd"},
      {"c:evil", "c_evil"},                      {"NUL", "_NUL"},
      {"com7", "_com7"},                         {"CON", "_CON"},
      {"a b\tc\r\n", "a_b_c__"},                 {"Front-Door_2", "Front-Door_2"},
      {"", ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Tamo_SafeDeviceName(c.name, 32), c.safe) << c.name;
    const std::string file = Tamo_RecordName("c:/rec", c.name, 32, 1, t);
    EXPECT_EQ(file.find(".."), std::string::npos) << file;
    EXPECT_EQ(file.rfind('\\'), std::string("c:/rec").size()) << file;
    EXPECT_EQ(file.find(':', 2), std::string::npos) << file;
  }
  // The name field is 32 bytes and may have no terminator.
  char full[32];
  std::memset(full, 'A', sizeof full);
  EXPECT_EQ(Tamo_SafeDeviceName(full, sizeof full), std::string(32, 'A'));
  // A double-byte character keeps its bytes unless one is a separator.
  EXPECT_EQ(Tamo_SafeDeviceName("\xB4\xF3\x5C", 32), "\xB4\xF3_");
}

TEST(TamoSettingsFile, DefaultsEncodeToTheFilesBytes) {
  TamoSettings s;
  Tamo_DefaultSettings(&s);
  uint8_t bytes[TAMO_SETTINGS_SIZE];
  Tamo_EncodeSettings(s, bytes);
  const uint8_t info[9] = {0, 0, 0, 0, 0, 4, 6, 1, 0};
  EXPECT_EQ(std::memcmp(bytes, info, sizeof info), 0);
  for (size_t i = 9; i < 40; i++) EXPECT_EQ(bytes[i], 0) << i;
  EXPECT_STREQ(reinterpret_cast<const char *>(bytes + 40), "c:/");
  EXPECT_STREQ(reinterpret_cast<const char *>(bytes + 300), "c:/");
  for (size_t i = 560; i < TAMO_SETTINGS_SIZE; i++) ASSERT_EQ(bytes[i], 0) << i;
}

TEST(TamoSettingsFile, OverlayOffWritesZerosAndTheDateFormat) {
  uint8_t info[TAMO_IMAGE_INFO_SIZE];
  Tamo_FillImageInfo(info, 2, 0);
  const uint8_t want[9] = {0, 0, 0, 0, 2, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(info, want, sizeof want), 0);
}

TEST(TamoSettingsFile, ShortFilesGiveDefaultsLongOnesTheirFirstBytesEmptyFoldersStay) {
  TamoSettings s;
  Tamo_DefaultSettings(&s);
  std::strcpy(s.recordFolder, "d:/rec");
  std::strcpy(s.snapshotFolder, "d:/snap/");
  uint8_t bytes[3000] = {};
  Tamo_EncodeSettings(s, bytes);
  bytes[7] = 0;  // overlay off in the file
  TamoSettings got;
  std::memset(&got, 0, sizeof got);
  EXPECT_EQ(Tamo_DecodeSettings(bytes, sizeof bytes, &got), 1);  // 3000 bytes: the first 2608
  EXPECT_EQ(got.imageInfo[7], 0);
  EXPECT_STREQ(got.recordFolder, "d:/rec");
  EXPECT_STREQ(got.snapshotFolder, "d:/snap/");
  EXPECT_EQ(Tamo_DecodeSettings(bytes, TAMO_SETTINGS_SIZE - 1, &got), 0);
  EXPECT_STREQ(got.recordFolder, "c:/");
  EXPECT_EQ(got.imageInfo[7], 1);
  // An empty snapshot text leaves the folder as it was (empty after construction).
  std::memset(bytes + TAMO_SETTINGS_SNAPSHOT_AT, 0, TAMO_FOLDER_SIZE);
  TamoSettings fresh;
  std::memset(&fresh, 0, sizeof fresh);
  EXPECT_EQ(Tamo_DecodeSettings(bytes, TAMO_SETTINGS_SIZE, &fresh), 1);
  EXPECT_STREQ(fresh.snapshotFolder, "");
  // A folder that fills its slot is cut to 259 characters.
  std::memset(bytes + TAMO_SETTINGS_RECORD_AT, 'x', TAMO_FOLDER_SIZE);
  EXPECT_EQ(Tamo_DecodeSettings(bytes, TAMO_SETTINGS_SIZE, &fresh), 1);
  EXPECT_EQ(std::strlen(fresh.recordFolder), TAMO_FOLDER_SIZE - 1);
}

TEST(TamoGrid, PaneRectanglesOfEachSplit) {
  // 400 x 300 with four panes: cells 200 x 150; the last column and row 4 narrower.
  TamoRect r = Tamo_PaneRect(4, 400, 300, 1);
  EXPECT_EQ(r.left, 202);
  EXPECT_EQ(r.top, 1);
  EXPECT_EQ(r.right - r.left + 1, 196);
  EXPECT_EQ(r.bottom - r.top + 1, 150);
  r = Tamo_PaneRect(4, 400, 300, 3);
  EXPECT_EQ(r.left, 202);
  EXPECT_EQ(r.top, 152);
  EXPECT_EQ(r.bottom - r.top + 1, 146);
  r = Tamo_PaneRect(1, 400, 300, 0);
  EXPECT_EQ(r.left, 1);
  EXPECT_EQ(r.right, 396);
  EXPECT_EQ(r.bottom, 296);
  EXPECT_EQ(Tamo_GridSide(6), 0);
  EXPECT_EQ(Tamo_PaneRect(9, 400, 300, 9).right, 0);
}

TEST(TamoMask, RunsOfNonWhitePixelsRowByRow) {
  // Row 0: ..XX.X  row 1: X.....  row 2: .....X  row 3: all white
  const char *rows[] = {"..XX.X", "X.....", ".....X", "......"};
  const auto runs = Tamo_MaskRuns(6, 4, [&](int x, int y) { return rows[y][x] == '.'; });
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0].x0, 2);
  EXPECT_EQ(runs[0].x1, 4);
  EXPECT_EQ(runs[1].x0, 5);
  EXPECT_EQ(runs[1].x1, 6);  // a run reaching the row's last pixel
  EXPECT_EQ(runs[2].y, 1);
  EXPECT_EQ(runs[3].x0, 5);  // a run that starts on the last pixel covers it
  EXPECT_EQ(runs[3].x1, 6);
}

}  // namespace
