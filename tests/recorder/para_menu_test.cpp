// Menu working copies and their saving: for every save id the page's copy
// is filled from the configuration, one field of that page is changed, and
// the save rewrites the section's file with the change and adds system-log
// item 45; the same save again leaves the file alone (the display file
// excepted, which every display save writes) and still logs.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "common/log_format.h"
#include "recorder/settings/setup_change.h"
#include "recorder/media/log.h"
#include "recorder/setup/para_menu.h"
#include "recorder/settings/setup_object.h"
#include "tests/recorder/setup_fixture.h"

namespace {

// Takes the setup menu's working copy through its whole round: Init_Para_Menu fills the copy from
// gp_setup_param, the test edits the copy in memory, and Save_Para_Menu carries the edit back,
// writes the section's file and logs the save. SetUp gives each test factory values in every
// section, an open log and a zeroed copy in pso. The table test runs the round for one save id
// after another on the same configuration, so later rows see what earlier rows saved. The other
// test plants values whose page form differs from the stored form and follows them in both
// directions.
class ParaMenu : public SetupStoreTest {
 protected:
  void SetUp() override {
    SetupStoreTest::SetUp();
    // Four outputs cover the highest AlarmOut index the cases edit, which is 3.
    gp_state_thread->state_main.DevInfo.SensorOutNum = 4;
    gp_state_thread->state_main.DevInfo.HddNum = 1;
    DiskState d{};
    d.Status = DS_ENOUGH;
    ASSERT_EQ(State_WriteDisk(0, d), 1);
    ASSERT_EQ(mkdir(Root_Path("/hdda").c_str(), 0755), 0);
    // The folder may already be there, which is fine. errno is read only after mkdir has failed,
    // because || stops at a success.
    ASSERT_EQ(mkdir(Root_Path("/home/param").c_str(), 0755) == 0 || errno == EEXIST, true);
    // Fills the live configuration itself, section by section, so every test starts from the same
    // known values.
    for (int id = 0; id < SETUP_SECTION_COUNT; id++)
      ASSERT_EQ(Setup_BuildFactoryImage(id, Setup_SectionPtr(gp_setup_param, id), kSetupSection[id].size), 1);
    ASSERT_EQ(Log_InitLogfile(), 1);
    pso.reset(static_cast<sp_setup_object *>(std::calloc(1, sizeof(sp_setup_object))));
  }
  // Undoes SetUp in reverse: the log is closed while the base class's surroundings still exist.
  void TearDown() override {
    Log_CloseLogfile();
    SetupStoreTest::TearDown();
  }
  // Counts the configuration-change items at info level by reading the whole system log in
  // batches. The item count is taken once at the start, and a read that returns nothing ends the
  // loop with the number found so far.
  static int ConfigChangeItems() {
    int n = 0;
    const uint32_t count = gp_state_thread->state_log.SysLogCount.load();
    // Item numbers start at 1, and the loop body moves first on by what was really read: 3 items
    // read from 1 make the next read start at 4.
    for (uint32_t first = 1; first <= count;) {
      LogItem buf[LOG_ITEMS_PER_READ];
      const int got = Log_GetItem(LOG_KIND_SYSTEM, first, count, buf);
      // Without this exit a read of 0 items would leave first where it is and the loop would not
      // end.
      if (got <= 0) break;
      for (int i = 0; i < got; i++) n += buf[i].LogType == LOG_CHANGE_CONFIG && buf[i].Level == LOG_LEVEL_INFO;
      first += (uint32_t)got;
    }
    return n;
  }
  bool Exists(int section) const { return access(File(section).c_str(), F_OK) == 0; }

  // The copy comes from calloc, so it has to go back through free; the default deleter of
  // unique_ptr would use delete.
  struct Free {
    void operator()(sp_setup_object *p) const { std::free(p); }
  };
  std::unique_ptr<sp_setup_object, Free> pso;
};

// One round of the table test: init_id selects the page to fill, save_id the save to run, and
// section the file that save should write. Rows that flip a value with ^= 1 have a stored that
// just returns true; they rest on the file being rewritten, since an unchanged save would leave it
// missing.
struct SaveCase {
  int init_id, save_id, section;
  const char *what;
  std::function<void(sp_setup_object *)> change;  // one field of the page
  std::function<bool()> stored;                   // the change reached DVRSETUP
};

// Row order matters for the user rows: the delete row clears the ValidUser that the add row stored
// in slot 2. Run alone on a slot that is already empty, it would change nothing and no file would
// be written.
TEST_F(ParaMenu, EverySaveIdRewritesItsFileOnlyWhenThePageChangedSomethingAndLogsTheSave) {
  DVRSETUP *s = gp_setup_param;
  const std::vector<SaveCase> cases = {
      {0, SAVE_RECORD_CHANNELS, SETUP_ID_RECORD, "quality", [](sp_setup_object *p) { p->RecordCopy.RecBasic[2].Quality = 1; },
       [s] { return s->Record.RecBasic[2].Quality == 1; }},
      {1, SAVE_RECORD_OPTIONS, SETUP_ID_RECORD, "time stamp",
       [](sp_setup_object *p) { p->RecordCopy.TimeStamp = !p->RecordCopy.TimeStamp; },
       [s] { return s->Record.TimeStamp == 0; }},
      {2, SAVE_RECORD_SCHEDULE, SETUP_ID_RECORD, "schedule", [](sp_setup_object *p) { p->RecordCopy.RecBasic[5].Schedule[3][7] = SCHEDULE_ALARM_ONLY; },
       [s] { return s->Record.RecBasic[5].Schedule[3][7] == SCHEDULE_ALARM_ONLY; }},
      {6, SAVE_CAMERA, SETUP_ID_CAMERA, "title", [](sp_setup_object *p) { std::snprintf(p->CameraCopy[3].Name, 26, "Gate"); },
       [s] { return std::string(s->Camera[3].PTZName, 4) == "Gate" && s->Camera[3].PTZName[4] == 0; }},
      {8, SAVE_SENSOR_MAIN, SETUP_ID_EVENT, "sensor type", [](sp_setup_object *p) { p->EventCopy.Sensor[1].SensorType ^= 1; },
       [] { return true; }},
      {8, SAVE_SENSOR_RECORD, SETUP_ID_EVENT, "sensor record", [](sp_setup_object *p) { p->EventCopy.Sensor[2].RecordChannel[9] ^= 1; },
       [] { return true; }},
      {8, SAVE_SENSOR_OUT, SETUP_ID_EVENT, "sensor output", [](sp_setup_object *p) { p->EventCopy.Sensor[0].AlarmOut[2] ^= 1; },
       [] { return true; }},
      {8, SAVE_SENSOR_PTZ, SETUP_ID_EVENT, "sensor ptz", [](sp_setup_object *p) { p->EventCopy.Sensor[4].PtzChannel = 6; },
       [s] { return s->Event.SensorAlarm[4].LinkPTZ == 6; }},
      {8, SAVE_SENSOR_POPUP, SETUP_ID_EVENT, "sensor pop-up", [](sp_setup_object *p) { p->EventCopy.Sensor[5].MainChannel = 7; },
       [s] { return s->Event.SensorAlarm[5].PopupMain == 7; }},
      {8, SAVE_SENSOR_EMAIL, SETUP_ID_EVENT, "sensor e-mail", [](sp_setup_object *p) { p->EventCopy.Sensor[6].Email ^= 1; },
       [] { return true; }},
      {8, SAVE_MOTION_MAIN, SETUP_ID_EVENT, "motion area", [](sp_setup_object *p) { p->EventCopy.Motion[1].Area[2][3] ^= 1; },
       [] { return true; }},
      {8, SAVE_MOTION_RECORD, SETUP_ID_EVENT, "motion record", [](sp_setup_object *p) { p->EventCopy.Motion[2].RecordChannel[0] ^= 1; },
       [] { return true; }},
      {8, SAVE_MOTION_OUT, SETUP_ID_EVENT, "motion output", [](sp_setup_object *p) { p->EventCopy.Motion[3].AlarmOut[1] ^= 1; },
       [] { return true; }},
      {8, SAVE_MOTION_POPUP, SETUP_ID_EVENT, "motion pop-up", [](sp_setup_object *p) { p->EventCopy.Motion[4].SpotChannel = 9; },
       [s] { return s->Event.MotionAlarm[4].PopupSpot == 9; }},
      {8, SAVE_MOTION_EMAIL, SETUP_ID_EVENT, "motion e-mail", [](sp_setup_object *p) { p->EventCopy.Motion[5].Email ^= 1; },
       [] { return true; }},
      {8, SAVE_VIDEO_PAGE, SETUP_ID_EVENT, "video loss beep", [](sp_setup_object *p) { p->EventCopy.Alarm[ALARM_MENU_VIDEOLOSS].Beep ^= 1; },
       [] { return true; }},
      {8, SAVE_VIDEOLOSS_OUT, SETUP_ID_EVENT, "video loss output", [](sp_setup_object *p) { p->EventCopy.Alarm[ALARM_MENU_VIDEOLOSS].AlarmOut[0] ^= 1; },
       [] { return true; }},
      {8, SAVE_COVER_OUT, SETUP_ID_EVENT, "cover output", [](sp_setup_object *p) { p->EventCopy.Alarm[ALARM_MENU_COVER].AlarmOut[3] ^= 1; },
       [] { return true; }},
      {8, SAVE_HARDDISK_PAGE, SETUP_ID_EVENT, "disk error hold", [](sp_setup_object *p) { p->EventCopy.Alarm[ALARM_MENU_DISK].ContinueTime = 7; },
       [s] { return s->Event.Harddisk.ContinueTime == 7; }},
      {8, SAVE_HARDDISK_OUT, SETUP_ID_EVENT, "disk error output", [](sp_setup_object *p) { p->EventCopy.Alarm[ALARM_MENU_DISK].AlarmOut[2] ^= 1; },
       [] { return true; }},
      {8, SAVE_PASSWORD_PAGE, SETUP_ID_EVENT, "password beep", [](sp_setup_object *p) { p->EventCopy.Alarm[ALARM_MENU_PASSWORD].Beep ^= 1; },
       [] { return true; }},
      {8, SAVE_PASSWORD_OUT, SETUP_ID_EVENT, "password output", [](sp_setup_object *p) { p->EventCopy.Alarm[ALARM_MENU_PASSWORD].AlarmOut[1] ^= 1; },
       [] { return true; }},
      {27, SAVE_DISPLAY, SETUP_ID_DISPLAY, "sequence interval", [](sp_setup_object *p) { p->DisplayCopy.MainInterval = 5; },
       [s] { return s->Display.MainInterval == 5; }},
      {29, SAVE_NET_FIRST, SETUP_ID_NET, "web port", [](sp_setup_object *p) { p->NetCopy.WebPort = 8088; },
       [s] { return s->Net.WebPort == 8088; }},
      {36, SAVE_SYSTEM_BASE, SETUP_ID_SYSTEM, "date format", [](sp_setup_object *p) { p->SysCopy.DateFormat = 2; },
       [s] { return s->System.DateFormat == 2; }},
      {36, SAVE_SYSTEM_ADVANCED, SETUP_ID_SYSTEM, "auto lock", [](sp_setup_object *p) { p->SysCopy.AutoLock = 3; },
       [s] { return s->System.AutoLock == 3; }},
      {39, SAVE_USER, SETUP_ID_USER, "add", [](sp_setup_object *p) {
         p->UserCopy[2].ValidUser = 1;
         // The lengths include the closing zero: 5 letters plus 1 here, 4 digits plus 1 on the
         // next line.
         std::memcpy(p->UserCopy[2].UserName, "guard", 6);
         std::memcpy(p->UserCopy[2].Password, "1357", 5);
       },
       [s] { return s->User[2].ValidUser == 1; }},
      {39, SAVE_USER + 1, SETUP_ID_USER, "delete", [](sp_setup_object *p) { p->UserCopy[2].ValidUser = 0; },
       [s] { return s->User[2].ValidUser == 0; }},
      {39, SAVE_USER + 2, SETUP_ID_USER, "edit rights", [](sp_setup_object *p) { p->UserCopy[1].LocalLog ^= 1; },
       [] { return true; }},
  };
  for (const SaveCase &c : cases) {
    // All rows fail on the same source lines, so the trace names the row in each message.
    SCOPED_TRACE(testing::Message() << "save id " << c.save_id << " (" << c.what << ")");
    // Wipes the previous row's page, so that this row works only on what its own Init_Para_Menu
    // fills in.
    std::memset(pso.get(), 0, sizeof *pso);
    ASSERT_EQ(Init_Para_Menu(pso.get(), c.init_id), 1);
    c.change(pso.get());
    // With the old file gone, finding one after the save proves that this save wrote it.
    std::remove(File(c.section).c_str());
    // Items from earlier rows stay in the log, so the checks below count from here.
    const int logged = ConfigChangeItems();
    ASSERT_EQ(Save_Para_Menu(pso.get(), c.save_id), 1);
    ASSERT_TRUE(Exists(c.section)) << "the change rewrites " << File(c.section);
    // Compares the whole section, so a file holding only part of it, or the values from before the
    // change, fails.
    EXPECT_EQ(Bytes(c.section), Memory(c.section)) << "the file holds the section";
    EXPECT_TRUE(c.stored());
    EXPECT_EQ(ConfigChangeItems(), logged + 1);
    // The same copy again: nothing differs any more.
    std::remove(File(c.section).c_str());
    ASSERT_EQ(Save_Para_Menu(pso.get(), c.save_id), 1);
    // The file was removed again above, so it exists now only if the second save wrote it.
    EXPECT_EQ(Exists(c.section), c.section == SETUP_ID_DISPLAY) << "an unchanged save writes no file";
    // The second save logs too, although it changed nothing: one item for each of the two saves.
    EXPECT_EQ(ConfigChangeItems(), logged + 2);
  }
}

TEST_F(ParaMenu, CopiesShowTheSectionsInThePagesForm) {
  DVRSETUP *s = gp_setup_param;
  // The values are planted before Init_Para_Menu, which is the moment the copies are taken.
  s->Record.RecBasic[0].FrameRate = 1;
  s->Record.RecBasic[0].PreFrameRate = 0;
  s->Camera[2].Brightness = -20;
  s->Camera[2].Hue = 5;
  std::memcpy(s->Camera[2].PTZName, "ABCDEFGHIJKLMNOP", 16);  // a title filling its field
  // Bits 0 to 16 set: sixteen channels and the flag above them.
  s->Event.SensorAlarm[3].LinkRecord = 0x1FFFF;
  // A row of 22 cells, all on except cell 5.
  s->Event.MotionAlarm[1].Area[4] = 0x3FFFFF & ~(1u << 5);
  s->User[3].LocalAccess.Search = 0xFFFF;
  sp_setup_object *p = pso.get();
  // The four pages are filled into one object without clearing it in between; each fill has to
  // leave the other copies intact.
  for (int id : {PARA_RECORD_CHANNELS, PARA_CAMERA, PARA_EVENT, PARA_USER}) ASSERT_EQ(Init_Para_Menu(p, id), 1);
  EXPECT_EQ(p->RecordCopy.RecBasic[0].FrameRate, 2u) << "levels 0 and 1 show as 2";
  EXPECT_EQ(p->RecordCopy.RecBasic[0].PreFrameRate, 2u);
  // The page shows signed picture values shifted by 128: -20 becomes 108, and the hue of 5 becomes
  // 133.
  EXPECT_EQ(p->CameraCopy[2].Brightness, 108);
  EXPECT_EQ(p->CameraCopy[2].Hue, 133);
  EXPECT_STREQ(p->CameraCopy[2].Name, "ABCDEFGHIJKLMNOP") << "the whole field kept, terminated";
  EXPECT_EQ(p->EventCopy.Sensor[3].RecordChannel[16], 1) << "bit 16 is the all-channels flag";
  EXPECT_EQ(p->EventCopy.Motion[1].Area[4][5], 0);
  // One cell switched off in row 4 is enough for the area to count as custom.
  EXPECT_EQ(p->AreaCustom[1], 1);
  // The expected value follows the factory area, judged by its first row: 0 if that row is full,
  // otherwise 1.
  EXPECT_EQ(p->AreaCustom[0], s->Event.MotionAlarm[0].Area[0] == 0x3FFFFF ? 0 : 1);
  // The page keeps 8 bits of the 16-bit right, so 0xFFFF shows as 0xFF.
  EXPECT_EQ(p->UserCopy[3].LocalSearch, 0xFF);
  // A save takes what the page changed: an untouched record keeps its mask;
  // a changed one stores what the page shows, "all" as every channel.
  ASSERT_EQ(Save_Para_Menu(p, SAVE_SENSOR_RECORD), 1);
  // Bit 16 is still set, so the mask was left alone and not rebuilt from the page's flags, which
  // would give 0xFFFF as below.
  EXPECT_EQ(s->Event.SensorAlarm[3].LinkRecord, 0x1FFFFu);
  // Clears the all-channels flag at index 16 as well; left on, it would outweigh the single
  // channel chosen next.
  std::memset(p->EventCopy.Sensor[3].RecordChannel, 0, sizeof p->EventCopy.Sensor[3].RecordChannel);
  p->EventCopy.Sensor[3].RecordChannel[2] = 1;
  ASSERT_EQ(Save_Para_Menu(p, SAVE_SENSOR_RECORD), 1);
  // Channel index 2 alone gives 1 << 2 = 0x4.
  EXPECT_EQ(s->Event.SensorAlarm[3].LinkRecord, 0x4u);
  p->EventCopy.Sensor[3].RecordChannel[16] = 1;
  ASSERT_EQ(Save_Para_Menu(p, SAVE_SENSOR_RECORD), 1);
  // The flag wins over the single channel 2 and is stored as bits 0 to 15; bit 16 itself is not
  // written.
  EXPECT_EQ(s->Event.SensorAlarm[3].LinkRecord, 0xFFFFu);
  // A stored rate of 1 is saved back as the 2 it was shown as.
  ASSERT_EQ(Save_Para_Menu(p, SAVE_RECORD_CHANNELS), 1);
  // Unlike the record mask, the rate is replaced although the page did not touch it.
  EXPECT_EQ(s->Record.RecBasic[0].FrameRate, 2u);
  // An unchanged right keeps its stored word.
  ASSERT_EQ(Save_Para_Menu(p, SAVE_USER), 1);
  // Writing the page's 0xFF straight back would have cut the word to 0x00FF.
  EXPECT_EQ(s->User[3].LocalAccess.Search, 0xFFFFu);
}

}  // namespace
