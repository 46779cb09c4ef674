// Hostile or broken input on the daemon link: short messages, numbers out of
// range, images that would replace the unit's magic word, read-only or
// unknown sections, and the user checks' answers for disabled users.
#include "base/front_msg.h"
#include "recorder/core/pthread_signal.h"
#include "recorder/settings/setup_exchange.h"
#include "tests/recorder/queue_fixture.h"

namespace {
// One malformed message. A well-formed one has bytes equal to Len plus the 8 of MsgType and Len,
// so {4, 12} agrees with itself while {4, 10} claims two data bytes more than were sent.
struct ShortCase {
  const char *what;
  int32_t type;
  int len;       // Len written into the message
  int bytes;     // bytes given to the queue after MsgID
};
}  // namespace

// Sends each bad message alone and checks that nothing is answered, then compares alarm switches,
// PTZ frames, log, user list and both copies of the settings with their state beforehand.
TEST_F(QueueLinkTest, ShortOrInconsistentMessagesAreRefusedAndChangeNothing) {
  const ShortCase cases[] = {
      {"setup request without its id", NET_WANT_SETUP, 2, 10},
      {"alarm input without its number", NET_SET_SENSORIN, 2, 10},
      {"alarm output without its state", NET_SET_SENSOROUT, 4, 12},
      {"PTZ without its parameter", NET_SEND_PTZ_CTRL, 8, 16},
      {"user list cut short", NET_SEND_USER_LIST, 40, 48},
      {"log item without its head", NET_WRITE_LOG, 10, 18},
      {"Len beyond what arrived", NET_SET_SENSORIN, 4, 10},
      {"negative Len", NET_SET_SENSORIN, -4, 12},
      {"no head at all", NET_SET_SENSORIN, 0, 4},
  };
  std::string display_file = Bytes(SETUP_ID_DISPLAY);
  gp_state_thread->state_warning.NetAlarmOut.store(1u << 1);  // a cut "off" must not clear it
  for (const ShortCase &c : cases) {
    static MSG_QUEUE m;
    std::memset(&m, 0, sizeof m);
    // A fresh id per message lets the receive at the end of the loop look for an answer to exactly
    // this one.
    m.MsgID = daemon.next_id++;
    m.MsgType = c.type;
    m.Len = c.len;
    // Words that a handler would take if it read past Len: input 1, output 1
    // on, PTZ channel 1 command 1, a user list of one.
    m.Data[0] = m.Data[4] = m.Data[8] = 1;
    // Fewer bytes than the head cannot carry Len at all: the 4-byte case delivers MsgType and
    // nothing after it.
    if (c.bytes < MSG_QUEUE_HEAD)
      ASSERT_TRUE(daemon.SendTiny(m.MsgID, &m.MsgType, (size_t)c.bytes)) << c.what;
    else
      ASSERT_TRUE(daemon.SendRaw(&m, c.bytes)) << c.what;
    // The queue thread handles messages on its own time, so the test has to wait here before
    // looking for effects; without it, "nothing happened" could just mean "not yet".
    ASSERT_TRUE(daemon.Barrier()) << c.what;
    static MSG_QUEUE r;
    // Zero means no message is waiting under this id: these types are dropped silently, unlike the
    // configuration change below.
    EXPECT_EQ(MsgQueue_Receive(daemon.net_qid, &r, m.MsgID), 0) << c.what;
  }
  // A configuration change whose image is shorter than its section: refused in its answer.
  static DVR_CONFIG cfg;
  // A filler unlike the factory settings, so that even a partly copied image would show in the
  // comparisons at the end.
  std::memset(&cfg, 0x07, sizeof cfg);
  // Each length is the 4-byte SetupID plus a cut image: 6 bytes of the display section, and 700 of
  // the 720 that the user section has.
  for (const auto &[id, len] : {std::pair<uint32_t, int>{SETUP_ID_DISPLAY, 4 + 6}, {SETUP_ID_USER, 4 + 700}}) {
    cfg.SetupID = id;
    // Starts at the opposite of the expected answer, so the check passes only if Save really
    // stored a refusal.
    uint32_t taken = NET_SAVE_TAKEN;
    ASSERT_TRUE(daemon.Save(&cfg, len, &taken)) << id;
    EXPECT_EQ(taken, NET_SAVE_REFUSED) << id;
  }

  // Input 1 would have set bit 1 here, had the word past Len been used.
  EXPECT_EQ(gp_state_thread->state_warning.NetSensorIn.load(), 0u);
  EXPECT_EQ(gp_state_thread->state_warning.NetAlarmOut.load(), 1u << 1);
  EXPECT_TRUE(PtzFrames().empty());
  EXPECT_TRUE(Event_ReadLines("log").empty());
  IntercomUserList list{};
  Queue_GetNetUserList(&list);
  EXPECT_EQ(list.Count, 0u);
  EXPECT_EQ(Bytes(SETUP_ID_DISPLAY), display_file);
  EXPECT_EQ(Memory(SETUP_ID_DISPLAY), display_file);
  // SetUp loaded factory settings, so the factory image is what memory must still hold.
  EXPECT_EQ(Memory(SETUP_ID_USER), Factory(SETUP_ID_USER));
}

TEST_F(QueueLinkTest, BytesBeyondLenAreNotRead) {
  static MSG_QUEUE m;
  std::memset(&m, 0, sizeof m);
  m.MsgID = daemon.next_id++;
  m.MsgType = NET_SEND_SCREEN_MSG;
  // Thirteen bytes arrive but Len admits five; the X bytes are there to show up in the text if the
  // handler goes by the arrived size.
  m.Len = 5;
  std::memcpy(m.Data, "helloXXXXXXXX", 13);
  ASSERT_TRUE(daemon.SendRaw(&m, 8 + 13));
  ASSERT_TRUE(daemon.Barrier());
  char screen[64];
  Queue_GetNetScreenMsg(screen, sizeof screen);
  EXPECT_STREQ(screen, "hello");
}

// Sends well-formed messages whose numbers lie just outside or far outside the limits, then the
// highest valid ones. Because the final checks compare whole values, one stray bit or frame from a
// refused message fails them.
TEST_F(QueueLinkTest, NumbersOutOfRangeAreNotRelayed) {
  struct Case {
    const char *what;
    int32_t type;
    // Words left out of an initializer are zero, so {16} is sent as 16, 0, 0, cut to len.
    uint32_t w[3];
    int len;
  } cases[] = {
      {"alarm input 16 of 16", NET_SET_SENSORIN, {16}, 4},
      {"alarm input 31", NET_SET_SENSORIN, {31}, 4},
      {"alarm input 2^32-1", NET_SET_SENSORIN, {0xFFFFFFFFu}, 4},
      {"alarm output 4 of 4", NET_SET_SENSOROUT, {4, 1}, 8},
      {"alarm output 100", NET_SET_SENSOROUT, {100, 1}, 8},
      {"PTZ channel 0", NET_SEND_PTZ_CTRL, {0, 1, 0}, 12},
      {"PTZ channel 17 of 16", NET_SEND_PTZ_CTRL, {17, 1, 0}, 12},
      {"user list of 6", NET_SEND_USER_LIST, {6}, 44},
      {"user list of 2^32-1", NET_SEND_USER_LIST, {0xFFFFFFFFu}, 44},
  };
  for (const Case &c : cases) {
    uint8_t data[44] = {};
    std::memcpy(data, c.w, sizeof c.w);
    ASSERT_TRUE(daemon.Send(daemon.next_id++, c.type, data, c.len)) << c.what;
  }
  // The edges that are in range pass.
  uint32_t input15 = 15;
  // Inputs and outputs count from 0, so 15 and 3 are the last of 16 and of 4; PTZ channels count
  // from 1, so 16 is valid while 0 is not.
  QueueSensorOut out3{3, 1};
  QueuePtzCtrl ptz16{16, 1, 0};
  ASSERT_TRUE(daemon.Send(daemon.next_id++, NET_SET_SENSORIN, &input15, 4));
  ASSERT_TRUE(daemon.Send(daemon.next_id++, NET_SET_SENSOROUT, &out3, 8));
  ASSERT_TRUE(daemon.Send(daemon.next_id++, NET_SEND_PTZ_CTRL, &ptz16, 12));
  ASSERT_TRUE(daemon.Barrier());
  // Input n is bit n: 15 gives 0x8000 and nothing else may be set.
  EXPECT_EQ(gp_state_thread->state_warning.NetSensorIn.load(), 1u << 15);
  EXPECT_EQ(gp_state_thread->state_warning.NetAlarmOut.load(), 1u << 3);
  // The frame reaches the event log by way of the PTZ line and its simulator, which the barrier on
  // the queue does not cover, hence a separate wait.
  ASSERT_TRUE(WaitFor([&] { return !PtzFrames().empty(); }, kWaitContentMs));
  auto ptz = PtzFrames();
  ASSERT_EQ(ptz.size(), 1u);
  // Address 16 is 0x10. The last byte is the Pelco-D checksum, the sum of the bytes after FF
  // modulo 256: 10 + 0 + 0 + 0 + 0 = 10 hex.
  EXPECT_NE(ptz[0].find("pelco-d addr 16 stop [FF 10 00 00 00 00 10]"), std::string::npos) << ptz[0];
  IntercomUserList list{};
  Queue_GetNetUserList(&list);
  EXPECT_EQ(list.Count, 0u);
}

// Sends back a system image with two protected fields and two ordinary ones altered. The save must
// succeed, keep the unit's own protected values and store the ordinary changes, in the file and in
// memory.
TEST_F(QueueLinkTest, SystemImageKeepsTheUnitsMagicAndSignature) {
  std::string data = WantSetup(SETUP_ID_SYSTEM);
  ASSERT_EQ(data.size(), 80u);
  SYSTEM_SETUP s;
  // The reply is the 4-byte SetupID followed by the 76-byte image, so the copy starts at offset 4.
  std::memcpy(&s, data.data() + 4, sizeof s);
  const uint32_t magic = gp_setup_param->System.MAGICNUM;
  // Built with an explicit length because the field is 16 raw bytes and need not end in a zero.
  std::string signature(gp_setup_param->System.Signature, 16);
  ASSERT_EQ(magic, SETUP_MAGICNUM);
  s.MAGICNUM = 0xDEADBEEF;
  std::memcpy(s.Signature, "NOT-THE-SIGNATUR", 16);
  // Flipped rather than set, so that it is a change whatever the factory value is.
  s.KeyTone = s.KeyTone ? 0 : 1;
  std::snprintf(s.DeviceName, sizeof s.DeviceName, "Yard");
  ASSERT_EQ(Fifo_Make("/home/fifo_front"), 0);
  // The reading end must be open before the save, or there is no reader for the panel message.
  // O_NONBLOCK lets the open return without a writer and keeps the read below from hanging if
  // nothing was sent.
  int panel = open(root.Path("/home/fifo_front").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(panel, 0);
  ASSERT_TRUE(ChangeSection(SETUP_ID_SYSTEM, &s, sizeof s));
  uint8_t msg[4] = {};
  EXPECT_EQ(read(panel, msg, 4), 4);  // the key tone reaches the panel at once
  close(panel);
  EXPECT_EQ(msg[0], FRONT_MSG_BEEP);
  EXPECT_EQ(msg[2], s.KeyTone ? FRONT_KEYTONE_ON : FRONT_KEYTONE_OFF);
  std::string file = Bytes(SETUP_ID_SYSTEM);
  ASSERT_EQ(file.size(), 76u);
  EXPECT_EQ(FieldAt<uint32_t>(file, offsetof(SYSTEM_SETUP, MAGICNUM)), magic);
  EXPECT_EQ(file.substr(offsetof(SYSTEM_SETUP, Signature), 16), signature);
  EXPECT_EQ(FieldAt<uint8_t>(file, offsetof(SYSTEM_SETUP, KeyTone)), s.KeyTone);
  // Five characters, so the terminating zero is compared too and a remnant of a longer name would
  // be noticed.
  EXPECT_EQ(file.substr(offsetof(SYSTEM_SETUP, DeviceName), 5), std::string("Yard\0", 5));
  EXPECT_EQ(gp_setup_param->System.MAGICNUM, magic);
  EXPECT_EQ(gp_setup_param->System.KeyTone, s.KeyTone);
}

// One bad value rejects the whole image. ChangeSection still returns true, meaning the daemon was
// answered NET_SAVE_TAKEN; the rejection shows in the printed line and in the unchanged file and
// memory.
TEST_F(QueueLinkTest, TimeZoneOutsideTheTableRefusesTheSave) {
  std::string data = WantSetup(SETUP_ID_SYSTEM);
  ASSERT_EQ(data.size(), 80u);
  SYSTEM_SETUP s;
  std::memcpy(&s, data.data() + 4, sizeof s);
  const std::string file = Bytes(SETUP_ID_SYSTEM), held = Memory(SETUP_ID_SYSTEM);
  s.TimeZone = 40;
  s.KeyTone = s.KeyTone ? 0 : 1;  // sent with it: not taken either
  testing::internal::CaptureStdout();
  ASSERT_TRUE(ChangeSection(SETUP_ID_SYSTEM, &s, sizeof s));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("TimeZone = 40"), std::string::npos) << out;
  EXPECT_EQ(Memory(SETUP_ID_SYSTEM), held);
  EXPECT_EQ(Bytes(SETUP_ID_SYSTEM), file);
}

TEST_F(QueueLinkTest, OnlySectionsZeroToSevenCanBeChanged) {
  // A byte copy of the complete settings, since a wrong section number could land anywhere in
  // them.
  std::string before = std::string(reinterpret_cast<const char *>(gp_setup_param), sizeof(DVRSETUP));
  static DVR_CONFIG cfg;
  testing::internal::CaptureStdout();
  for (uint32_t id : {8u, 9u, 0xFFFFFFFFu}) {
    std::memset(&cfg, 0x02, sizeof cfg);
    cfg.SetupID = id;
    ASSERT_TRUE(daemon.Send(daemon.next_id++, NET_CHANGE_CONFIG, &cfg, sizeof cfg));
  }
  // The handler prints from the queue thread, so the capture may end only after all three messages
  // are handled.
  ASSERT_TRUE(daemon.Barrier());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Setup_NetChangeParam(),wrong SetupID=8"), std::string::npos) << out;
  EXPECT_NE(out.find("Setup_NetChangeParam(),wrong SetupID=9"), std::string::npos) << out;
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(gp_setup_param), sizeof(DVRSETUP)), before);
}

// Saves two new users, then makes one failing and one successful login while output is captured,
// so that the save and both login paths get a chance to print the password.
TEST_F(QueueLinkTest, PasswordsAreNeverPrintedOrLogged) {
  std::string data = WantSetup(SETUP_ID_USER);
  ASSERT_EQ(data.size(), 724u);
  USER_RECORD users[SETUP_USER_COUNT];
  std::memcpy(users, data.data() + 4, sizeof users);
  std::memcpy(users[2].UserName, "guard\0\0\0", 8);
  // Eight characters with no terminating zero; the login below shows that a password of this
  // length is still matched correctly.
  std::memcpy(users[2].Password, "Zq7#kP2w", 8);
  users[2].ValidUser = 1;
  users[3].ValidUser = 1;
  std::memcpy(users[3].UserName, "night\0\0\0", 8);
  std::memcpy(users[3].Password, "Nt-24680", 8);
  // The same single channel bit is given to user 3 and to admin, to show the different treatment:
  // user 3 ends with 0xFFFF, admin keeps 1.
  users[3].RemoteAccess.Channel = 1;
  users[0].RemoteAccess.Channel = 1;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(ChangeSection(SETUP_ID_USER, users, sizeof users));
  EXPECT_EQ(Setup_CheckLocalUser(2, "wrong"), USER_CHECK_BAD_PASSWORD);
  int idx = -1;
  EXPECT_EQ(Setup_CheckMobileUser("guard", "Zq7#kP2w", &idx), USER_CHECK_OK);
  EXPECT_EQ(idx, 2);
  std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.find("Zq7#kP2w"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(Event_LogPath()).find("Zq7#kP2w"), std::string::npos);
  // Rights of users other than admin are all-or-nothing.
  EXPECT_EQ(gp_setup_param->User[3].RemoteAccess.Channel, 0xFFFFu);
  EXPECT_EQ(gp_setup_param->User[0].RemoteAccess.Channel, 1u);
}

// A user save is accepted or rejected as one unit. Two rules are tried: an enabled user needs a
// name and a password, and somebody enabled must keep the right to change the settings. As with
// the time zone, the rejected saves are still answered NET_SAVE_TAKEN.
TEST_F(QueueLinkTest, UsersWithoutAPasswordOrLeavingNobodyToChangeTheSettingsAreRefusedWhole) {
  std::string data = WantSetup(SETUP_ID_USER);
  ASSERT_EQ(data.size(), 724u);
  USER_RECORD users[SETUP_USER_COUNT];
  std::memcpy(users, data.data() + 4, sizeof users);
  const std::string before = Memory(SETUP_ID_USER), file = Bytes(SETUP_ID_USER);
  ASSERT_EQ(file.size(), sizeof users);
  std::memset(users[0].Password, 0, sizeof users[0].Password);  // admin without a password
  users[2].ValidUser = 1;                                         // a new user without one
  std::memcpy(users[2].UserName, "guard\0\0\0", 8);
  std::memset(users[2].Password, 0, sizeof users[2].Password);
  users[3].ValidUser = 1;  // a new user with one: not taken either, the save is one
  std::memcpy(users[3].UserName, "keeper\0\0", 8);
  std::memcpy(users[3].Password, "Kp-12345", 8);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(ChangeSection(SETUP_ID_USER, users, sizeof users));
  std::string out = testing::internal::GetCapturedStdout();
  // Both offending users are reported, so checking does not stop at the first.
  EXPECT_NE(out.find("User[0].ValidUser: enabled without a name or a password"), std::string::npos) << out;
  EXPECT_NE(out.find("User[2].ValidUser: enabled without a name or a password"), std::string::npos) << out;
  EXPECT_NE(out.find("nothing changed"), std::string::npos) << out;
  EXPECT_EQ(out.find("Kp-12345"), std::string::npos);
  EXPECT_EQ(Memory(SETUP_ID_USER), before);
  EXPECT_EQ(Bytes(SETUP_ID_USER), file);
  // NO_USER rather than BAD_PASSWORD shows that the valid record sent alongside the bad ones was
  // not stored.
  EXPECT_EQ(Setup_CheckMobileUser("keeper", "Kp-12345", nullptr), USER_CHECK_NO_USER);

  // Every user disabled, or admin disabled and the one left without the
  // rights to change the settings: nobody could change them again.
  std::memcpy(users, data.data() + 4, sizeof users);
  for (USER_RECORD &u : users) u.ValidUser = 0;
  USER_RECORD no_setup[SETUP_USER_COUNT];
  // Copied after the loop above, so everyone, admin included, is disabled here until user 1 is
  // switched on.
  std::memcpy(no_setup, users, sizeof no_setup);
  no_setup[1].ValidUser = 1;
  // A proper name and password keep the first rule satisfied, leaving the missing rights as the
  // sole reason for rejection.
  std::memcpy(no_setup[1].UserName, "viewer\0\0", 8);
  std::memcpy(no_setup[1].Password, "Vw-24680", 8);
  no_setup[1].LocalAccess.SysSetup = 0;
  no_setup[1].RemoteAccess.Setup = 0;
  for (const USER_RECORD *set : {users, no_setup}) {
    testing::internal::CaptureStdout();
    ASSERT_TRUE(ChangeSection(SETUP_ID_USER, set, sizeof users));
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("nobody left who may change the settings"), std::string::npos) << out;
    EXPECT_EQ(Memory(SETUP_ID_USER), before);
    EXPECT_EQ(Bytes(SETUP_ID_USER), file);
  }
  // The same user with those rights is taken.
  no_setup[1].LocalAccess.SysSetup = 1;
  no_setup[1].RemoteAccess.Setup = 1;
  ASSERT_TRUE(ChangeSection(SETUP_ID_USER, no_setup, sizeof users));
  // Admin may be disabled as long as another enabled user holds the rights.
  EXPECT_EQ(gp_setup_param->User[0].ValidUser, 0);
  EXPECT_EQ(Setup_CheckMobileUser("viewer", "Vw-24680", nullptr), USER_CHECK_OK);
  EXPECT_NE(Bytes(SETUP_ID_USER), file);
}

// Edits the record directly in memory, without a queue thread. Only ValidUser differs between the
// two halves, so the change in answers comes from that flag alone.
TEST_F(SetupStoreTest, DisabledUserIsNoSuchUserWhateverThePassword) {
  WriteAllFactory();
  ASSERT_EQ(Setup_LoadAllParamFiles(), 0);
  USER_RECORD &u = gp_setup_param->User[4];
  std::memcpy(u.UserName, "night\0\0\0", 8);
  std::memcpy(u.Password, "pw4night", 8);
  u.ValidUser = 0;
  int idx = -1;
  for (const char *pw : {"pw4night", "wrong", ""}) {
    EXPECT_EQ(Setup_CheckLocalUser(4, pw), USER_CHECK_NO_USER) << pw;
    EXPECT_EQ(Setup_CheckMobileUser("night", pw, &idx), USER_CHECK_NO_USER) << pw;
  }
  // A refused login leaves the caller's index untouched.
  EXPECT_EQ(idx, -1);
  EXPECT_EQ(Setup_CheckNetRight(4, NET_RIGHT_MOBILE), 0u);
  u.ValidUser = 1;
  EXPECT_EQ(Setup_CheckLocalUser(4, "pw4night"), USER_CHECK_OK);
  // Differs from the stored password in the eighth character only, so a comparison that stops
  // early would be caught.
  EXPECT_EQ(Setup_CheckLocalUser(4, "pw4nighX"), USER_CHECK_BAD_PASSWORD);
  EXPECT_EQ(Setup_CheckMobileUser("night", "wrong", &idx), USER_CHECK_BAD_PASSWORD);
  EXPECT_EQ(Setup_CheckMobileUser("night", "pw4night", &idx), USER_CHECK_OK);
  EXPECT_EQ(idx, 4);
  EXPECT_EQ(Setup_CheckMobileUser("", "pw4night", &idx), USER_CHECK_NO_USER);
  EXPECT_EQ(Setup_CheckMobileUser("nobody", "pw4night", &idx), USER_CHECK_NO_USER);
}

TEST_F(SetupStoreTest, UserNumbersOutsideZeroToFourteenAreRefused) {
  WriteAllFactory();
  ASSERT_EQ(Setup_LoadAllParamFiles(), 0);
  // The numbers just below and just above the valid 0 to 14, and one far beyond.
  for (int user : {-1, 15, 1000}) {
    EXPECT_EQ(Setup_CheckLocalUser(user, "x"), USER_CHECK_NO_USER) << user;
    EXPECT_EQ(Setup_CheckNetRight(user, NET_RIGHT_SETUP), 0u) << user;
  }
  testing::internal::CaptureStdout();
  // An unknown right yields 0 even for user 0, and is reported.
  EXPECT_EQ(Setup_CheckNetRight(0, 3), 0u);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("No this right[3]"), std::string::npos);
  EXPECT_EQ(Setup_CheckNetRight(0, NET_RIGHT_SETUP), gp_setup_param->User[0].RemoteAccess.Setup);
}

// Feeds pseudo-random messages straight to Queue_HandleMessage on the test's own thread. Valid
// ones may take effect, so the closing checks ask only that no out-of-range bit was set and the
// configuration is unchanged.
TEST_F(SetupStoreTest, ArbitraryMessagesNeverCrashTheHandlers) {
  WriteAllFactory();
  ASSERT_EQ(Setup_LoadAllParamFiles(), 0);
  DevInfo &d = gp_state_thread->state_main.DevInfo;
  // This fixture does not set the number of outputs as QueueLinkTest does, so it is done here.
  d.SensorOutNum = DEVINFO_SENSOR_OUT_NUM;
  gp_state_thread->state_warning.NetSensorIn.store(0);
  gp_state_thread->state_warning.NetAlarmOut.store(0);
  std::string before(reinterpret_cast<const char *>(gp_setup_param), sizeof(DVRSETUP));
  // A fixed seed gives the same messages on every run, so a failure can be repeated.
  uint32_t seed = 12345;
  // A linear congruential generator relying on unsigned wrap-around. The low 8 bits are dropped
  // because they repeat with short periods; the 24 bits left also stay positive when cast to int.
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  static MSG_QUEUE m;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3000; i++) {
    int type = (int)(next() % 22) - 1;  // -1 .. 20
    if (type == NET_START_INTERCOM || type == NET_STOP_INTERCOM) continue;  // wait for a talk thread
    int bytes = (int)(next() % (MSG_QUEUE_RECV_MAX + 1));
    if (next() % 2) bytes %= 64;  // short messages are the interesting ones
    m.MsgID = (int32_t)(next() % 5000) + 1;
    m.MsgType = type;
    // Ranges from -50 to 8249, mostly at odds with the bytes given.
    m.Len = (int32_t)(next() % 8300) - 50;
    // About half the messages get a matching Len, to reach past the length check. With fewer bytes
    // than the head it turns negative: 3 - 8 = -5.
    if (next() % 2) m.Len = bytes - MSG_QUEUE_HEAD;
    for (int k = 0; k < 64; k++) m.Data[k] = (uint8_t)next();
    int r = Queue_HandleMessage(&m, bytes);
    EXPECT_TRUE(r == 0 || r == 1);
  }
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  // Handled messages may have left signals for the main thread; they are emptied out so that a
  // later test does not receive them.
  PTHREAD_SIGNAL drain{};
  while (pthread_receive_signal(&drain, PTHREAD_MAIN, 0) == 1) {
  }
  // Inputs 0 to 15 may have been set by valid messages; bits 16 and up belong to no input.
  // Likewise bits 4 and up for the outputs.
  EXPECT_EQ(gp_state_thread->state_warning.NetSensorIn.load() >> 16, 0u);
  EXPECT_EQ(gp_state_thread->state_warning.NetAlarmOut.load() >> 4, 0u);
  // Random SetupIDs never name a section, so the configuration stands.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(gp_setup_param), sizeof(DVRSETUP)), before);
}
