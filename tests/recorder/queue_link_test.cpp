// The recorder's side of the network daemon link, end to end: the test acts
// as vigilnet over the real queues and FIFOs of a test root and checks the
// sections, changes, status snapshot and commands it gets.
#include <arpa/inet.h>

#include <filesystem>

#include "common/settings_table.h"
#include "common/log_format.h"
#include "platform/root.h"
#include "recorder/core/pthread_signal.h"
#include "recorder/core/rtc.h"
#include "recorder/settings/service/setup_network.h"
#include "recorder/media/log.h"
#include "tests/recorder/queue_fixture.h"

namespace {
// The section as the daemon must see it: stored form with baud rates as
// indexes and sensor types inverted.
std::string NetForm(uint32_t id) {
  // The conversion works on a copy, so gp_setup_param keeps its stored form and the expected bytes
  // can be built before or after a request without disturbing what the recorder answers from.
  DVRSETUP copy;
  std::memcpy(&copy, gp_setup_param, sizeof copy);
  // The position in this table is the index that travels: 1200 becomes 0 and 9600 becomes 3. A
  // rate not listed, such as 19200, matches nothing and keeps its own value.
  const uint32_t rates[] = {1200, 2400, 4800, 9600};
  for (auto &cam : copy.Camera)
    for (uint32_t i = 0; i < 4; i++)
      if (cam.BaudRate == rates[i]) {
        cam.BaudRate = i;
        break;
      }
  // 1 - x swaps 0 and 1. Larger values are left out, since 1 - 2 stored in a uint8_t would become
  // 255.
  for (auto &s : copy.Event.SensorAlarm)
    if (s.SensorType <= 1) s.SensorType = (uint8_t)(1 - s.SensorType);
  const char *p = reinterpret_cast<const char *>(&copy);
  // The whole-setup id returns here, before kSetupSection is indexed with it, and takes the
  // converted structure from its first byte to its last.
  if (id == ALL_PARAM_CMD) return std::string(p, sizeof copy);
  return std::string(p + kSetupSection[id].offset, kSetupSection[id].size);
}
}  // namespace

// Walks the setup ids and compares each reply with what NetForm builds from the same memory, then
// checks a few fields against literal values, so that a mistake shared by NetForm and the recorder
// would still show.
TEST_F(QueueLinkTest, EverySectionComesBackWithItsSetupIdAndBytes) {
  gp_setup_param->Camera[2].BaudRate = 9600;
  gp_setup_param->Camera[3].BaudRate = 19200;  // unknown rates cross unchanged
  // The bound is inclusive because ALL_PARAM_CMD is itself a request to test. The time id is
  // skipped: its reply carries the clock and not a stored section, and the next test covers it.
  for (uint32_t id = 0; id <= ALL_PARAM_CMD; id++) {
    if (id == SETUP_ID_TIME) continue;
    std::string data = WantSetup(id);
    // A reply is the 4-byte setup id followed by the section. The size is asserted first because
    // the field reads and substr below depend on those bytes being there.
    ASSERT_EQ(data.size(), 4 + DvrConfig_SectionSize(id)) << id;
    EXPECT_EQ(FieldAt<uint32_t>(data, 0), id);
    // Comparing inside EXPECT_TRUE keeps a failure short; EXPECT_EQ would print both binary
    // strings in full.
    EXPECT_TRUE(data.substr(4) == NetForm(id)) << "section " << id;
  }
  std::string cam = WantSetup(SETUP_ID_CAMERA);
  // The leading 4 skips the setup id, then two whole camera entries are skipped to reach
  // Camera[2], whose 9600 must arrive as index 3.
  EXPECT_EQ(FieldAt<uint32_t>(cam, 4 + 2 * sizeof(CAMERA_SETUP) + offsetof(CAMERA_SETUP, BaudRate)), 3u);
  EXPECT_EQ(FieldAt<uint32_t>(cam, 4 + 3 * sizeof(CAMERA_SETUP) + offsetof(CAMERA_SETUP, BaudRate)), 19200u);
  EXPECT_EQ(FieldAt<uint8_t>(WantSetup(SETUP_ID_EVENT), 4 + offsetof(SENSOR_ALARM, SensorType)), 0);
}

TEST_F(QueueLinkTest, TimeOfDayAndRepliesAreAnnouncedInTheNetFifo) {
  // The reply is expected to carry this value, so a fixed number in the state record makes the
  // answer predictable without touching the board's clock.
  gp_state_thread->state_input.Time.store(1700000000);
  static MSG_QUEUE r;
  uint32_t id = SETUP_ID_TIME;
  int32_t msg_id = 0;
  // 16 is the 8 bytes counted ahead of the data plus r.Len, which is 8 here: 4 bytes of setup id
  // and 4 bytes of time.
  ASSERT_EQ(daemon.Ask(NET_WANT_SETUP, &id, 4, &r, &msg_id), 16);
  EXPECT_EQ(r.MsgID, msg_id);
  EXPECT_EQ(r.Len, 8);
  uint32_t t = 0;
  std::memcpy(&t, r.Data + 4, 4);
  EXPECT_EQ(t, 1700000000u);
  // The FIFO text names the message id that was answered, which tells the daemon which reply to
  // fetch from the queue.
  EXPECT_NE(daemon.NetWakeups().find(std::to_string(msg_id)), std::string::npos);
  gp_state_thread->state_input.Time.store(0);
}

TEST_F(QueueLinkTest, UnknownSetupIdGetsNoReply) {
  // Capture has to start before the request is sent and end after the barrier, or the recorder's
  // line about the wrong id could fall outside it.
  testing::internal::CaptureStdout();
  uint32_t id = 9;
  int32_t msg_id = daemon.next_id++;
  ASSERT_TRUE(daemon.Send(msg_id, NET_WANT_SETUP, &id, 4));
  ASSERT_TRUE(daemon.Barrier());
  std::string out = testing::internal::GetCapturedStdout();
  static MSG_QUEUE r;
  // A result of 0 means that no message with this id is waiting. The barrier comes first, so the
  // absence is not just a reply that is still on its way.
  EXPECT_EQ(MsgQueue_Receive(daemon.net_qid, &r, msg_id), 0);
  EXPECT_NE(out.find("pthread_queue: NET_WANT_SETUP, wrong SetupID=9"), std::string::npos) << out;
}

TEST_F(QueueLinkTest, ChangedDisplaySectionIsAppliedWrittenAndComesBackChanged) {
  std::string data = WantSetup(SETUP_ID_DISPLAY);
  // 16 bytes are the 4-byte id and a 12-byte display section.
  ASSERT_EQ(data.size(), 16u);
  DISPLAY_SETUP d;
  std::memcpy(&d, data.data() + 4, sizeof d);
  d.MainInterval = 9;
  d.VGAMode = 9;
  // One change is followed through three places: the settings in memory, the file, and a fresh
  // request. Display fields need no conversion, so the same bytes are expected in each.
  ASSERT_TRUE(ChangeSection(SETUP_ID_DISPLAY, &d, sizeof d));
  std::string want(reinterpret_cast<const char *>(&d), sizeof d);
  EXPECT_EQ(Memory(SETUP_ID_DISPLAY), want);
  EXPECT_EQ(Bytes(SETUP_ID_DISPLAY), want);  // vga.conf on disk
  EXPECT_EQ(WantSetup(SETUP_ID_DISPLAY).substr(4), want);
}

TEST_F(QueueLinkTest, CameraRatesTravelAsIndexesAndAreStoredAsRates) {
  for (auto &c : gp_setup_param->Camera) c.BaudRate = 9600;
  gp_setup_param->Camera[5].BaudRate = 19200;
  std::string data = WantSetup(SETUP_ID_CAMERA);
  // 684 is the 4-byte id plus 680 bytes, which is 17 entries of 40 bytes. BaudRate lies 20 bytes
  // into an entry, so the one of entry 5 is at 4 + 200 + 20 = 224.
  ASSERT_EQ(data.size(), 684u);
  for (int c = 0; c < SETUP_CHANNEL_ENTRIES; c++)
    EXPECT_EQ(FieldAt<uint32_t>(data, 4 + c * 40 + 20), c == 5 ? 19200u : 3u) << c;
  PutField<uint32_t>(data, 4 + 0 * 40 + 20, 0);  // channel 1 to 1200
  // The reply is sent back with one field edited. Entry 0 must turn index 0 into 1200, entry 1
  // must turn its untouched index 3 back into 9600, and entry 5 must keep 19200 in both
  // directions.
  ASSERT_TRUE(ChangeSection(SETUP_ID_CAMERA, data.data() + 4, 680));
  EXPECT_EQ(gp_setup_param->Camera[0].BaudRate, 1200u);
  EXPECT_EQ(gp_setup_param->Camera[1].BaudRate, 9600u);
  EXPECT_EQ(gp_setup_param->Camera[5].BaudRate, 19200u);
  // The file holds the section without the leading id, so the first entry's rate is at 20 and not
  // 24, and it is stored as a rate, not an index.
  EXPECT_EQ(FieldAt<uint32_t>(Bytes(SETUP_ID_CAMERA), 20), 1200u);
}

TEST_F(QueueLinkTest, EventSensorTypeIsInvertedOnTheWayIn) {
  std::string data = WantSetup(SETUP_ID_EVENT);
  ASSERT_EQ(data.size(), 2296u);
  // Both values are sent in turn, 0 and then 1, since a single step could pass by chance if the
  // stored value already was the expected one.
  PutField<uint8_t>(data, 4 + offsetof(SENSOR_ALARM, SensorType), 0);
  ASSERT_TRUE(ChangeSection(SETUP_ID_EVENT, data.data() + 4, sizeof(EVENT_SETUP)));
  EXPECT_EQ(gp_setup_param->Event.SensorAlarm[0].SensorType, 1);
  PutField<uint8_t>(data, 4 + offsetof(SENSOR_ALARM, SensorType), 1);
  ASSERT_TRUE(ChangeSection(SETUP_ID_EVENT, data.data() + 4, sizeof(EVENT_SETUP)));
  EXPECT_EQ(gp_setup_param->Event.SensorAlarm[0].SensorType, 0);
  EXPECT_EQ(FieldAt<uint8_t>(Bytes(SETUP_ID_EVENT), offsetof(SENSOR_ALARM, SensorType)), 0);
}

TEST_F(QueueLinkTest, StatusSnapshotMatchesTheStateRecord) {
  StateThread *st = gp_state_thread;
  st->state_main.FrontVersion.store(0x17);
  st->state_main.VideoType.store(1);
  st->state_sysmanage.VideoState.store(0xBEEF);
  st->state_record.RecordChannel.store(0x0F0F);
  st->state_record.AudioRecordMask.store(0x5);
  st->state_warning.MotionActive.store(0x0300);
  st->state_warning.SensorActive.store(0x1);
  st->state_warning.NetSensorIn.store(0x8);
  st->state_warning.AlarmOut.store(0x2);
  st->state_warning.NetAlarmOut.store(0x4);
  // A span left by an earlier report is not what the database says now.
  st->state_diskm.RecordSpan[0].store(1600000000);
  // The span is set to a full hour so that the zero StartTime and EndTime expected below can't
  // come from fields that were merely empty.
  st->state_diskm.RecordSpan[1].store(1600003600);
  DiskState d0{}, d1{};
  d0.Status = DS_ENOUGH;
  d0.TotalSize = 16384;
  std::snprintf(d0.MountPath, sizeof d0.MountPath, "/hdda/");
  d1.Status = DS_UNFORMAT;
  ASSERT_EQ(State_WriteDisk(0, d0), 1);
  ASSERT_EQ(State_WriteDisk(1, d1), 1);
  std::snprintf(gp_setup_param->System.DeviceName, 16, "Gate-Cam-Box");
  gp_setup_param->System.DeviceID = 7;
  gp_setup_param->Record.RecBasic[3].Resolution = 2;
  Setup_ApplyNetwork(&gp_setup_param->Net);  // eth0 as start-up sets it

  static MSG_QUEUE r;
  // The reply is 8 bytes ahead of the data plus a 2424-byte status record, which is copied into
  // SYS_STATUS_INFO before its fields are read.
  ASSERT_EQ(daemon.Ask(NET_WANT_SYS_STATUS, nullptr, 0, &r), 8 + 2424);
  EXPECT_EQ(r.MsgType, NET_WANT_SYS_STATUS);
  EXPECT_EQ(r.Len, 2424);
  SYS_STATUS_INFO s;
  std::memcpy(&s, r.Data, sizeof s);
  EXPECT_EQ(s.SysVersion, 0x20009u);
  EXPECT_EQ(s.FrontVersion, 0x17);
  EXPECT_EQ(s.VideoStandard, 1);
  EXPECT_EQ(s.RtcStatus, 0);
  NetIfState eth0{};
  NetIf_Get(&eth0);
  EXPECT_EQ(s.SysIP, eth0.addr);
  EXPECT_EQ(s.SysIP, gp_setup_param->Net.IpAddr);
  const uint8_t factory_mac[6] = {0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};  // net.conf's MAC text, now on eth0
  EXPECT_EQ(std::memcmp(s.MacAddr, factory_mac, 6), 0);
  EXPECT_STREQ(s.DeviceName, "Gate-Cam-Box");
  EXPECT_EQ(s.DeviceID, 7u);
  EXPECT_EQ(s.StartTime, 0u) << "no record database: no recordings";
  EXPECT_EQ(s.EndTime, 0u);
  EXPECT_EQ(std::memcmp(&s.Disk[0], &d0, sizeof d0), 0);
  EXPECT_EQ(std::memcmp(&s.Disk[1], &d1, sizeof d1), 0);
  EXPECT_EQ(s.Disk[2].Status, 0u);  // beyond the disk count: not filled
  EXPECT_EQ(s.VideoState, 0xBEEFu);
  EXPECT_EQ(s.RecordChannel, 0x0F0Fu);
  EXPECT_EQ(s.AudioRecord, 0x5u);
  EXPECT_EQ(s.MotionAlarm, 0x0300u);
  // Local and network inputs are merged bit by bit: 0x1 | 0x8 = 0x9. The outputs below follow the
  // same rule, 0x2 | 0x4 = 0x6.
  EXPECT_EQ(s.SensorAlarm, 0x9u);
  EXPECT_EQ(s.SysSensorOut, 0x6u);
  EXPECT_EQ(s.Resolution[3], 2);
  EXPECT_EQ(s.Resolution[0], gp_setup_param->Record.RecBasic[0].Resolution);
  EXPECT_EQ(std::memcmp(&s.Dev, &st->state_main.DevInfo, sizeof s.Dev), 0);
}

TEST_F(QueueLinkTest, DaemonAnnouncementAddressesTheStartAndStopCommands) {
  EXPECT_EQ(Queue_StartNet(), 0);  // not announced yet: nothing can be addressed
  // The message id of this announcement, 777, becomes the address of later commands to the daemon,
  // which is why Queue_StartNet returns 0 before it and 1 after it.
  ASSERT_TRUE(daemon.Send(777, DVR_CMD_NET_START, nullptr, 0));
  ASSERT_TRUE(daemon.Barrier());
  EXPECT_EQ(Queue_NetMainThreadId(), 777);
  // Reads away the wake-ups collected so far, so that the later check sees just the two written
  // for the start and stop commands.
  daemon.NetWakeups();
  ASSERT_EQ(Queue_StartNet(), 1);
  ASSERT_EQ(Queue_StopNet(), 1);
  static MSG_QUEUE r;
  ASSERT_EQ(daemon.Receive(777, &r), 8);
  EXPECT_EQ(r.MsgType, DVR_CMD_NET_START);
  ASSERT_EQ(daemon.Receive(777, &r), 8);
  EXPECT_EQ(r.MsgType, DVR_CMD_NET_CLOSE);
  EXPECT_EQ(daemon.NetWakeups(), "777 777 ");
  gp_state_thread->state_intercomdec.IntercomRunning.store(1);
  EXPECT_EQ(Queue_DvrRequestIntercom("admin"), 0);  // talk already runs: nothing sent
  gp_state_thread->state_intercomdec.IntercomRunning.store(0);
  ASSERT_EQ(Queue_DvrStopIntercom("operator-long-name"), 1);
  // 16 is the 8 bytes ahead of the data plus an 8-byte user name, so "operator-long-name" arrives
  // as "operator", with no room for a NUL.
  ASSERT_EQ(daemon.Receive(777, &r), 16);
  EXPECT_EQ(r.MsgType, DVR_CMD_INTERCOM_STOP);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(r.Data), 8), "operator");
}

TEST_F(QueueLinkTest, KeysAlarmSwitchesPtzAndLogItemsReachTheRecorder) {
  // A system log on the first disk (a plain directory here) takes the item.
  std::filesystem::create_directories(Root_Path("/hdda"));
  ASSERT_EQ(Log_InitLogfile(), 1);
  ASSERT_EQ(daemon.Wake(), 1);  // a wake-up without a message is consumed
  ASSERT_EQ(daemon.Wake(), 1);
  // Signals left in the main thread's queue are taken out first, because the check below expects
  // the key to be the first one received.
  PTHREAD_SIGNAL drain{};
  while (pthread_receive_signal(&drain, PTHREAD_MAIN, 0) == 1) {
  }
  uint32_t key = 42;
  ASSERT_TRUE(daemon.Send(daemon.next_id++, NET_SEND_KEY_CTRL, &key, 4));
  uint32_t input = 3;
  ASSERT_TRUE(daemon.Send(daemon.next_id++, NET_SET_SENSORIN, &input, 4));
  // The first field is the output and the second its new state. Output 2 goes on, output 1 goes
  // on, output 2 goes off, which leaves 1 << 1; outputs count from 0 here.
  QueueSensorOut on{2, 1}, off{2, 0}, on1{1, 1};
  ASSERT_TRUE(daemon.Send(daemon.next_id++, NET_SET_SENSOROUT, &on, 8));
  ASSERT_TRUE(daemon.Send(daemon.next_id++, NET_SET_SENSOROUT, &on1, 8));
  ASSERT_TRUE(daemon.Send(daemon.next_id++, NET_SET_SENSOROUT, &off, 8));
  QueuePtzCtrl ptz{5, 10, 3};
  ASSERT_TRUE(daemon.Send(daemon.next_id++, NET_SEND_PTZ_CTRL, &ptz, 12));
  uint8_t item[1047] = {};
  // Judging by the item read back below, byte 12 is the level, byte 13 the type and byte 15 the
  // first byte of the text buffer.
  item[12] = 1;
  item[13] = 70;
  item[15] = 192;
  ASSERT_TRUE(daemon.Send(daemon.next_id++, NET_WRITE_LOG, item, sizeof item));
  std::string text(2000, 'x');
  ASSERT_TRUE(daemon.Send(daemon.next_id++, NET_SEND_SCREEN_MSG, text.c_str(), 2001));
  ASSERT_TRUE(daemon.Barrier());

  PTHREAD_SIGNAL sig{};
  ASSERT_EQ(pthread_receive_signal(&sig, PTHREAD_MAIN, 0), 1);
  EXPECT_EQ(sig.start_id, (uint32_t)PTHREAD_QUEUE);
  EXPECT_EQ(sig.m_signal, SIGNAL_KEY);
  EXPECT_EQ(sig.m_value, 42u);
  EXPECT_EQ(gp_state_thread->state_warning.NetSensorIn.load(), 1u << 3);
  EXPECT_EQ(gp_state_thread->state_warning.NetAlarmOut.load(), 1u << 1);
  // Channel 5's factory camera: Pelco-D at address 5, 2400 bit/s; preset 3 set.
  ASSERT_TRUE(WaitFor([&] { return !PtzFrames().empty(); }, kWaitContentMs));
  auto ptz_lines = PtzFrames();
  ASSERT_EQ(ptz_lines.size(), 1u);
  // The last frame byte is the sum of the five after FF: 05 + 00 + 03 + 00 + 03 = 0B.
  EXPECT_EQ(ptz_lines[0], "frame 2400 8N1 pelco-d addr 5 set-preset 3 [FF 05 00 03 00 03 0B] preset 3 stored");
  std::vector<LogItem> items(LOG_ITEMS_PER_READ);
  int n = Log_GetItem(LOG_KIND_SYSTEM, 1, 16, items.data());
  // The log may hold other entries as well, so the item is searched for among those returned and
  // not expected at a fixed place.
  bool logged = false;
  for (int i = 0; i < n; i++)
    logged |= items[i].LogType == 70 && items[i].Level == 1 && items[i].Buffer[0] == 192;
  EXPECT_TRUE(logged) << n << " items";
  EXPECT_EQ(Log_CloseLogfile(), 1);
  // The buffer is larger than the 2000 characters sent, so the length found is set by what the
  // recorder kept and not by this array.
  char screen[2048];
  Queue_GetNetScreenMsg(screen, sizeof screen);
  EXPECT_EQ(std::strlen(screen), (size_t)NET_SCREEN_MSG_LEN);
}

TEST_F(QueueLinkTest, UserListIsKeptAndPrintedBounded) {
  IntercomUserList list{};
  list.Count = 2;
  std::memcpy(list.UserName[0], "admin\0\0\0", 8);
  std::memcpy(list.UserName[1], "abcdefgh", 8);  // all eight characters used, no NUL
  testing::internal::CaptureStdout();
  ASSERT_TRUE(daemon.Send(daemon.next_id++, NET_SEND_USER_LIST, &list, sizeof list));
  ASSERT_TRUE(daemon.Barrier());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("NetUserName=admin\n"), std::string::npos) << out;
  // The line break directly after the eighth character shows that printing stops at the field's
  // width, as no NUL ends this name.
  EXPECT_NE(out.find("NetUserName=abcdefgh\n"), std::string::npos) << out;
  IntercomUserList got{};
  Queue_GetNetUserList(&got);
  EXPECT_EQ(std::memcmp(&got, &list, sizeof got), 0);
}

TEST_F(QueueLinkTest, TimeWordSetsTheBoardClockAndRestartsRecording) {
  ASSERT_EQ(RTC_Open(), 0);
  time_t before = Clock_WallNow();
  uint32_t t = 1893456000;  // 2030-01-01
  // Taken before the change is sent, so the comparison can allow for the time the clock has run on
  // since.
  const int64_t since = SteadyMs();
  ASSERT_TRUE(ChangeSection(SETUP_ID_TIME, &t, 4));
  EXPECT_TRUE(ClockRanOnFrom(Clock_WallNow(), t, since)) << Clock_WallNow();
  EXPECT_EQ(gp_state_thread->state_sysmanage.RecordStopRequest.load(), 2u);
  // The wall clock outlives this test, so it is put back to the time noted at the start, less the
  // moments the test took.
  Clock_SetWall(before);
}

TEST_F(QueueLinkTest, RecordSectionChangesAreAppliedAndWrittenOnce) {
  PTHREAD_SIGNAL drain{};
  while (pthread_receive_signal(&drain, PTHREAD_DISKM, 0) == 1) {
  }
  gp_state_thread->state_record.RecordRequest.store(0);
  gp_state_thread->state_sysmanage.RecordStopRequest.store(0);
  std::string data = WantSetup(SETUP_ID_RECORD);
  ASSERT_EQ(data.size(), 3136u);
  RECORD_SETUP r;
  std::memcpy(&r, data.data() + 4, sizeof r);
  // These three edits, overwrite, a schedule hour and a quality, must take effect without closing
  // the current recording; the resolution change further down must restart it.
  r.Overwrite = r.Overwrite ? 0 : 1;
  r.RecBasic[2].Schedule[3][10] = SCHEDULE_ALARM_ONLY;
  r.RecBasic[1].Quality = 1;
  ASSERT_TRUE(ChangeSection(SETUP_ID_RECORD, &r, sizeof r));
  std::string want(reinterpret_cast<const char *>(&r), sizeof r);
  EXPECT_EQ(Memory(SETUP_ID_RECORD), want);
  EXPECT_EQ(Bytes(SETUP_ID_RECORD), want);
  PTHREAD_SIGNAL sig{};
  ASSERT_EQ(pthread_receive_signal(&sig, PTHREAD_DISKM, 0), 1);  // overwrite: check space now
  EXPECT_EQ(sig.m_signal, DISKM_CHECK_SPACE);
  EXPECT_EQ(gp_state_thread->state_sysmanage.RecordStopRequest.load(), 0u);  // no restart

  r.RecBasic[4].Resolution = 2;
  r.RecBasic[4].FrameRate = Settings_RecordRateTop(2);  // a rate above HD1's top is refused
  ASSERT_TRUE(ChangeSection(SETUP_ID_RECORD, &r, sizeof r));
  EXPECT_EQ(gp_setup_param->Record.RecBasic[4].Resolution, 2);
  EXPECT_EQ(gp_state_thread->state_sysmanage.RecordStopRequest.load(), 2u);  // closes and restarts
  EXPECT_EQ(gp_state_thread->state_enc.EncPause.load(), 0u);
  // The rebuild's locks are free again.
  ASSERT_TRUE(gp_state_thread->state_main.EncParamMutex.try_lock());
  gp_state_thread->state_main.EncParamMutex.unlock();
  // The first 4 bytes belong to the section itself, ahead of the RecBasic array, as the file has
  // no setup id. Four records on, Resolution is at byte 180 of RecBasic[4].
  EXPECT_EQ(FieldAt<uint8_t>(Bytes(SETUP_ID_RECORD), 4 + 4 * sizeof(REC_BASIC) + 180), 2);
  gp_state_thread->state_sysmanage.RecordStopRequest.store(0);
}
