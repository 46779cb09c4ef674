// The playback side's rules without windows: a search result as the list
// shows it, the slider's position, the seek targets of both players and
// the name the download's save dialog offers for a recorder's file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "control/tamo_play_logic.h"
#include "sdk/vemosdk.h"

namespace {

VEMO_FILE_ENTRY Entry(const char *path, const int (&start)[6], const int (&end)[6], int size) {
  VEMO_FILE_ENTRY e;
  memset(&e, 0, sizeof e);
  strncpy(e.Path, path, sizeof e.Path);
  memcpy(reinterpret_cast<uint8_t *>(&e) + offsetof(VEMO_FILE_ENTRY, Start), start, sizeof start);
  memcpy(reinterpret_cast<uint8_t *>(&e) + offsetof(VEMO_FILE_ENTRY, End), end, sizeof end);
  e.SizeMB = size;
  return e;
}

class TamoPlayLogic : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
  }
  void TearDown() override {
    unsetenv("TZ");
    tzset();
  }
};

TEST_F(TamoPlayLogic, ResultRowsShowClockTimesAndSizesWithLessThanOneMiB) {
  struct Case {
    int start[6], end[6], size;
    const char *startText, *endText, *sizeText;
  };
  const Case cases[] = {
      {{2024, 2, 29, 0, 0, 5}, {2024, 2, 29, 0, 59, 59}, 0, "00:00:05", "00:59:59", "<1M"},
      {{2024, 3, 15, 8, 0, 0}, {2024, 3, 15, 9, 0, 0}, 12, "08:00:00", "09:00:00", "12M"},
      {{2024, 3, 15, 23, 7, 9}, {2024, 3, 15, 23, 59, 59}, 1, "23:07:09", "23:59:59", "1M"},
  };
  for (const Case &c : cases) {
    const VEMO_FILE_ENTRY e = Entry("/hdda/x.h264", c.start, c.end, c.size);
    EXPECT_EQ(Tamo_EntryColumn(e, 0), c.startText);
    EXPECT_EQ(Tamo_EntryColumn(e, 1), c.endText);
    EXPECT_EQ(Tamo_EntryColumn(e, 2), c.sizeText);
  }
}

TEST_F(TamoPlayLogic, EntryTimesAreLocalCalendarTimes) {
  const VEMO_FILE_ENTRY e = Entry("/hdda/x.h264", {2024, 3, 15, 8, 0, 0}, {2024, 3, 15, 9, 0, 0}, 1);
  EXPECT_EQ(Tamo_EntryStart(e), 1710460800);  // 08:00 in UTC+8
  EXPECT_EQ(Tamo_EntryEnd(e) - Tamo_EntryStart(e), 3600);
}

TEST_F(TamoPlayLogic, FullWidthPathHasNoTerminatorAndIsCutAtItsWidth) {
  const std::string full(64, 'a');
  const VEMO_FILE_ENTRY e = Entry(full.c_str(), {2024, 1, 1, 0, 0, 0}, {2024, 1, 1, 0, 0, 1}, 1);
  EXPECT_EQ(Tamo_EntryPath(e), full);
}

TEST_F(TamoPlayLogic, PositionIsTheShareOfTheFileAndAFileOfNoLengthNeverDividesByZero) {
  EXPECT_EQ(Tamo_PlayPosition(1000, 1000, 4600, 0), 0u);
  EXPECT_EQ(Tamo_PlayPosition(2800, 1000, 4600, 0), 50u);
  EXPECT_EQ(Tamo_PlayPosition(4600, 1000, 4600, 0), 100u);
  EXPECT_EQ(Tamo_PlayPosition(3000, 1000, 4600, 1), 100u);  // the player says it ended
  EXPECT_EQ(Tamo_PlayPosition(1000, 1000, 1000, 0), 0u);
  EXPECT_EQ(Tamo_PlayPosition(1000, 1000, 1000, 1), 100u);
  EXPECT_GT(Tamo_PlayPosition(999, 1000, 4600, 0), 100u);  // before the start: a value the slider ignores
}

TEST_F(TamoPlayLogic, SeekToHalfAnHourFileIsEighteenHundredSecondsIn) {
  EXPECT_EQ(Tamo_SeekRemoteOffset(1710460800, 1710464400, 50), 1800);
  EXPECT_EQ(Tamo_SeekRemoteOffset(1710460800, 1710464400, 0), 0);
  EXPECT_EQ(Tamo_SeekRemoteOffset(1710460800, 1710460833, 33), 10);  // cut, not rounded
  EXPECT_EQ(Tamo_SeekLocalTime(1710460800u, 1710464400u, 50), 1710462600u);
  EXPECT_EQ(Tamo_SeekLocalTime(1710460800u, 1710464400u, 100), 1710464400u);
}

TEST_F(TamoPlayLogic, OfferedDownloadNameIsTheRecordNameMadeSafe) {
  struct Case {
    const char *path, *name;
  };
  const Case cases[] = {
      {"/hdda/20240315_080000_ps.h264", "20240315_080000_ps"},
      {"..\\..\\windows\\system32\\evil.dll", "evil_dll"},
      {"/hdda/../../x:y.h264", "x_y"},
      {"/hdda/con.h264", "_con"},
      {"", ""},
      {"/hdda/", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(Tamo_DownloadName(c.path), c.name) << c.path;
}

// A download that brought frames tells the file it wrote; one whose range
// held no frame says nothing was recorded there, not that it finished.
TEST_F(TamoPlayLogic, ADownloadWithoutAFrameSaysNothingWasRecordedNotFinished) {
  const TamoTexts done = Tamo_DownloadEndText(VEMO_NOERROR, "c:\\tamodl\\clip.h264");
  EXPECT_EQ(done.en, "Download finished: c:\\tamodl\\clip.h264");
  EXPECT_EQ(done.zh, "下载完成: c:\\tamodl\\clip.h264");
  const TamoTexts none = Tamo_DownloadEndText(VEMO_ERR_NOTHING_RECORDED, "c:\\tamodl\\clip.h264");
  EXPECT_EQ(none.en, "Nothing was recorded in that range.");
  EXPECT_EQ(none.zh, "该时间段内没有录像!");
}

// A download the recorder refused for want of a right names the right that
// is missing; any other failure is a failure.
TEST_F(TamoPlayLogic, ARefusedDownloadNamesTheMissingRightOtherFailuresSayFailed) {
  const TamoTexts playback = Tamo_DownloadFailedText(VEMO_ERR_NO_RIGHT);
  EXPECT_EQ(playback.en, "The recorder refused the download: this user has no right to remote playback.");
  EXPECT_EQ(playback.zh, "DVR拒绝了下载: 该用户没有远程回放的权限!");
  const TamoTexts live = Tamo_DownloadFailedText(VEMO_ERR_NO_LIVE_RIGHT);
  EXPECT_EQ(live.en, "The recorder refused the download: this user has no remote live video right to these channels.");
  EXPECT_EQ(live.zh, "DVR拒绝了下载: 该用户没有这些通道的远程视频权限!");
  for (int error : {VEMO_NOERROR, VEMO_ERR_NETWORK, VEMO_ERR_GENERAL}) {
    const TamoTexts failed = Tamo_DownloadFailedText(error);
    EXPECT_EQ(failed.en, "Download failed!") << error;
    EXPECT_EQ(failed.zh, "下载失败!") << error;
  }
}

// A search that did not succeed says why, with the library's error: never
// that no file was found.
TEST_F(TamoPlayLogic, AFailedSearchSaysWhyWithItsError) {
  const struct {
    int error;
    const char *zh, *en;
  } cases[] = {
      {VEMO_ERR_NO_RIGHT, "DVR拒绝了检索: 该用户没有远程回放的权限! (错误 23)",
       "The recorder refused the search: this user has no right to remote playback (error 23)."},
      {VEMO_ERR_NETWORK, "检索失败: DVR没有应答! (错误 7)", "The search failed: the recorder did not answer (error 7)."},
      {VEMO_ERR_GENERAL, "检索失败! (错误 1)", "The search failed (error 1)."},
  };
  for (const auto &k : cases) {
    const TamoTexts t = Tamo_SearchFailedText(k.error);
    EXPECT_EQ(t.zh, k.zh) << k.error;
    EXPECT_EQ(t.en, k.en) << k.error;
  }
}

}  // namespace
