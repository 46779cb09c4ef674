// Parameter files: factory images, atomic writes, loading with the factory
// fallback, and the files' failure behaviour, end to end through the root.
#include <sys/stat.h>

#include <filesystem>

#include "platform/eventlog.h"
#include "tests/recorder/setup_fixture.h"

namespace fs = std::filesystem;

TEST_F(SetupStoreTest, FactoryFilesHaveExactSizesModeAndLoadUnchanged) {
  WriteAllFactory();
  const size_t sizes[SETUP_SECTION_COUNT] = {3132, 680, 2292, 12, 436, 76, 720};
  for (int id = 0; id < SETUP_SECTION_COUNT; id++) {
    struct stat st {};
    ASSERT_EQ(stat(File(id).c_str(), &st), 0) << File(id);
    EXPECT_EQ((size_t)st.st_size, sizes[id]) << File(id);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << File(id);
    EXPECT_EQ(Bytes(id), Factory(id)) << File(id);
  }
  testing::internal::CaptureStdout();
  EXPECT_EQ(Setup_LoadAllParamFiles(), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("out of range"), std::string::npos) << out;
  for (int id = 0; id < SETUP_SECTION_COUNT; id++) EXPECT_EQ(Memory(id), Bytes(id)) << id;
}

TEST_F(SetupStoreTest, FactoryValuesMatchTheDocumentedDefaults) {
  WriteAllFactory();
  ASSERT_EQ(Setup_LoadAllParamFiles(), 0);
  const DVRSETUP &s = *gp_setup_param;
  EXPECT_EQ(s.Record.Overwrite, 1);
  EXPECT_EQ(s.Record.TimeStamp, 1);
  for (int c = 0; c < SETUP_CHANNEL_ENTRIES; c++) {
    const REC_BASIC &b = s.Record.RecBasic[c];
    EXPECT_EQ(b.Quality, 4u);
    EXPECT_EQ(b.FrameRate, 5u);
    EXPECT_EQ(b.PreFrameRate, 2u);
    EXPECT_EQ(b.Resolution, 1);
    EXPECT_EQ(b.Schedule[6][23], 2);
    const CAMERA_SETUP &k = s.Camera[c];
    char want[16] = {};
    if (c < 16) std::snprintf(want, sizeof want, "CH-%02d", c + 1);
    EXPECT_EQ(std::memcmp(k.PTZName, want, sizeof want), 0) << c;
    EXPECT_EQ(k.PTZAddress, c < 16 ? (uint32_t)c + 1 : 0u);
    EXPECT_EQ(k.PTZProtocol, 3u);
    EXPECT_EQ(k.BaudRate, 2400u);
    EXPECT_EQ(k.Saturation, 128);
    EXPECT_EQ(k.reserved, 8);
    EXPECT_EQ(s.Event.SensorAlarm[c].LinkRecord, 1u << c);
    EXPECT_EQ(s.Event.SensorAlarm[c].SensorType, 1);
    EXPECT_EQ(s.Event.MotionAlarm[c].Area[17], 0x3FFFFFu);
  }
  EXPECT_EQ(s.Event.Cover.ContinueTime, 0u);
  EXPECT_EQ(s.Event.PasswordError.ContinueTime, 2u);
  const uint8_t display[12] = {3, 0, 0, 0, 1, 0, 0, 0, 0, 8, 7, 5};
  EXPECT_EQ(std::memcmp(&s.Display, display, sizeof display), 0);
  const uint8_t ip[4] = {192, 168, 0, 220};
  EXPECT_EQ(std::memcmp(&s.Net, ip, 4), 0);
  EXPECT_STREQ(s.Net.MacAddrText, "aa:bb:cc:dd:ee:ff");
  EXPECT_EQ(s.Net.SysPort, 40003u);
  EXPECT_EQ(s.Net.DdnsSwitch, 1);
  EXPECT_EQ(s.System.MAGICNUM, 0x15020009u);
  EXPECT_STREQ(s.System.DeviceName, "DVR");
  EXPECT_EQ(s.System.Language, (uint32_t)LANGUAGE_CHINESE);
  EXPECT_EQ(s.System.TimeZone, 26);
  EXPECT_EQ(s.System.VideoStandard, 1);
  EXPECT_EQ(s.System.reserved3, 2u);
  EXPECT_EQ(std::memcmp(s.System.Signature, "PARAMBLOCKSIGNAT", 16), 0);
  EXPECT_EQ(s.User[0].ValidUser, 1);
  EXPECT_STREQ(s.User[0].UserName, "admin");
  EXPECT_EQ(s.User[0].RemoteAccess.Mobile, 1);
  EXPECT_EQ(s.User[1].ValidUser, 0);
  EXPECT_EQ(s.User[14].LocalAccess.Search, 0u);
}

TEST_F(SetupStoreTest, BoardWithFewerChannelsLeavesLaterEntriesZero) {
  gp_state_thread->state_main.DevInfo.VideoInNum = 8;
  ASSERT_EQ(Setup_RecoverRecordCfg(), 0);
  ASSERT_EQ(Setup_RecoverCameraCfg(), 0);
  ASSERT_EQ(Setup_RecoverEventCfg(), 0);
  std::string rec = Bytes(SETUP_ID_RECORD), cam = Bytes(SETUP_ID_CAMERA), ev = Bytes(SETUP_ID_EVENT);
  // Entry 8 is the all-channels entry; entries 9-16 stay zero.
  EXPECT_EQ(FieldAt<uint32_t>(rec, 4 + 8 * 184), 4u);
  EXPECT_EQ(rec.substr(4 + 9 * 184), std::string(8 * 184, '\0'));
  EXPECT_EQ(cam[8 * 40], '\0');                      // empty title
  EXPECT_EQ(FieldAt<uint32_t>(cam, 8 * 40 + 16), 3u);  // but filled
  EXPECT_EQ(cam.substr(9 * 40), std::string(8 * 40, '\0'));
  EXPECT_EQ(ev.substr(680 + 9 * 92, 8 * 92), std::string(8 * 92, '\0'));
  EXPECT_EQ(FieldAt<uint32_t>(ev, 16 * 40 + 20), 1u << 16);  // sensors still 0-16
}

TEST_F(SetupStoreTest, WrongSectionIdIsRefusedAndNoFileTouched) {
  uint8_t image[SETUP_SECTION_MAX] = {};
  testing::internal::CaptureStdout();
  EXPECT_EQ(Setup_WriteParamFile(image, SETUP_ID_TIME), -1);
  EXPECT_EQ(Setup_WriteParamFile(image, -1), -1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Setup_WriteParamFile(),wrong Id=7\n"), std::string::npos) << out;
  EXPECT_TRUE(fs::is_empty(root.dir + "/home/param"));
}

TEST_F(SetupStoreTest, ReadOnlyParamDirectoryFailsKeepsOldFileAndLogsNothing) {
  WriteAllFactory();
  std::string before = Bytes(SETUP_ID_CAMERA);
  size_t events = Event_ReadLines("").size();
  // Root ignores directory permissions: the write runs as an ordinary user.
  bool drop = geteuid() == 0;
  fs::permissions(root.dir, fs::perms(0755));
  fs::permissions(root.dir + "/home/param", fs::perms(0555));
  std::string changed = Factory(SETUP_ID_CAMERA);
  changed[0] = 'Z';
  int st = ExitStatusOfChild(drop, [&] { return Setup_WriteParamFile(changed.data(), SETUP_ID_CAMERA) == -1 ? 7 : 0; });
  fs::permissions(root.dir + "/home/param", fs::perms(0755));
  EXPECT_EQ(st, 7);
  EXPECT_EQ(Bytes(SETUP_ID_CAMERA), before);
  EXPECT_EQ(Event_ReadLines("").size(), events);
}

TEST_F(SetupStoreTest, CrashBetweenWriteAndRenameKeepsTheOldSection) {
  WriteAllFactory();
  std::string before = Bytes(SETUP_ID_CAMERA);
  std::string changed = before;
  std::memcpy(changed.data(), "GATE", 4);
  int st = ExitStatusOfChild(false, [&] {
    File_InjectFault(FILE_FAULT_CRASH_BEFORE_RENAME);
    return Setup_WriteParamFile(changed.data(), SETUP_ID_CAMERA) == 0 ? 0 : 1;
  });
  EXPECT_EQ(st, FILE_FAULT_EXIT_CODE);
  EXPECT_EQ(Bytes(SETUP_ID_CAMERA), before);
  EXPECT_EQ(Setup_LoadParamFile(SETUP_ID_CAMERA), 1);
  EXPECT_EQ(std::memcmp(gp_setup_param->Camera[0].PTZName, "CH-01", 6), 0);
}

TEST_F(SetupStoreTest, MissingFileIsRecreatedWithFactoryValuesAndRead) {
  WriteAllFactory();
  fs::remove(File(SETUP_ID_CAMERA));
  testing::internal::CaptureStdout();
  EXPECT_EQ(Setup_LoadParamFile(SETUP_ID_CAMERA), 1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("camera.conf failed,create it"), std::string::npos) << out;
  EXPECT_EQ(Bytes(SETUP_ID_CAMERA), Factory(SETUP_ID_CAMERA));
  EXPECT_EQ(std::memcmp(gp_setup_param->Camera[15].PTZName, "CH-16", 6), 0);
}

TEST_F(SetupStoreTest, ShortFileFillsOnlyItsOwnBytes) {
  WriteAllFactory();
  std::string head = Factory(SETUP_ID_RECORD).substr(0, 100);
  head[0] = 0;  // Overwrite off
  WriteRaw(SETUP_ID_RECORD, head);
  ASSERT_EQ(Setup_LoadParamFile(SETUP_ID_RECORD), 1);
  std::string mem = Memory(SETUP_ID_RECORD), factory = Factory(SETUP_ID_RECORD);
  EXPECT_EQ(mem.substr(0, 100), head);
  // The rest stays cleared, except fields whose zero is out of range.
  for (size_t i = 100; i < mem.size(); i++) {
    ASSERT_TRUE(mem[i] == 0 || mem[i] == factory[i]) << i;
  }
  EXPECT_EQ(gp_setup_param->Record.RecBasic[16].FrameRate, 5u);
  EXPECT_EQ(gp_setup_param->Record.RecBasic[16].Quality, 0u);
}

TEST_F(SetupStoreTest, UnreadableUncreatableFileRunsOnFactoryImageAndLoadingGoesOn) {
  WriteAllFactory();
  std::string user = Factory(SETUP_ID_USER);
  std::memcpy(user.data() + 48 + 4, "guard", 5);  // a user in entry 1
  WriteRaw(SETUP_ID_USER, user);
  fs::remove(File(SETUP_ID_CAMERA));
  fs::create_directories(File(SETUP_ID_CAMERA) + "/blocker");
  std::memset(gp_setup_param, 0xEE, sizeof *gp_setup_param);
  testing::internal::CaptureStdout();
  EXPECT_EQ(Setup_LoadAllParamFiles(), -1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("create " + File(SETUP_ID_CAMERA) + " failed"), std::string::npos) << out;
  EXPECT_EQ(Memory(SETUP_ID_CAMERA), Factory(SETUP_ID_CAMERA));
  EXPECT_EQ(Memory(SETUP_ID_USER), user);  // later sections still loaded
  EXPECT_EQ(Memory(SETUP_ID_NET), Factory(SETUP_ID_NET));
}

TEST_F(SetupStoreTest, EmailWriterFollowsNetWritesAndItsFailureIsReported) {
  static int calls;
  static uint32_t seen_port;
  calls = 0;
  Setup_SetEmailConfWriter([](const NET_SETUP *n) {
    calls++;
    seen_port = n->SmtpPort;
    return 1;
  });
  std::string net = Factory(SETUP_ID_NET);
  PutField<uint32_t>(net, offsetof(NET_SETUP, SmtpPort), 587);
  EXPECT_EQ(Setup_WriteParamFile(net.data(), SETUP_ID_NET), 0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen_port, 587u);
  EXPECT_EQ(Setup_RecoverVgaCfg(), 0);
  EXPECT_EQ(calls, 1);
  Setup_SetEmailConfWriter([](const NET_SETUP *) { return 0; });
  EXPECT_EQ(Setup_WriteParamFile(net.data(), SETUP_ID_NET), -1);
}
