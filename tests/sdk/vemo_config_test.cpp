// Configuration access of the device object against a scripted recorder:
// sections by SetupID (sizes, the echoed SetupID, SetupIDs outside 0-7
// refused without a request), and the legacy record
// of an older recorder converted into the system, network, camera and alarm
// records, with the argument checks that send nothing and the time-out
// against a recorder that does not answer.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "common/dvrsetup.h"

#include "sdk/library_state.h"
#include "sdk/vemo_config.h"
#include "tests/sdk/fake_device.h"
#include "tests/support/test_support.h"

namespace {

// A legacy record whose every byte tells its offset (and its SetupID word).
std::vector<uint8_t> LegacyRecord() {
  std::vector<uint8_t> L(NET_LEGACY_CONFIG_SIZE);
  for (size_t i = 0; i < L.size(); i++) L[i] = (uint8_t)(i * 7 + 3);
  const int32_t id = NET_LEGACY_SETUP_ID;
  std::memcpy(L.data(), &id, 4);
  return L;
}

uint32_t WordAt(const uint8_t *p, size_t at) {
  uint32_t w;
  std::memcpy(&w, p + at, 4);
  return w;
}

struct ConfigDevice {
  FakeDevice d{4};
  FakeResponder responder;
  std::vector<uint8_t> legacy = LegacyRecord();
  std::atomic<int> asked{0};
  bool answer_legacy = true;
  // The library's wait for a reply: generous where the recorder answers (a
  // busy machine may keep the scripted recorder from answering for seconds;
  // the wait ends with the answer), short where it stays silent.
  explicit ConfigDevice(bool legacy_recorder) : answer_legacy(legacy_recorder) {
    d.dev->Conn().SetWaitCount(legacy_recorder ? kWaitContentMs : 300);
    responder.Start(d.peer, [this](FakePeer &p) {
      asked++;
      if (p.last.type == WANT_SYS_CONFIG && NetMsg_ReadU32(p.last, 16) == (uint32_t)NET_LEGACY_SETUP_ID &&
          answer_legacy)
        (void)p.Send(WANT_SYS_CONFIG, kFakeSlot, legacy.data(), (uint32_t)legacy.size());
    });
  }
};

TEST(VemoLegacyConfig, AnOlderRecordersRecordIsConvertedIntoEachRecord) {
  ConfigDevice c(true);
  const uint8_t *L = c.legacy.data();

  std::vector<uint8_t> sys1(96, 0xEE);
  ASSERT_EQ(c.d.dev->GetSysCfg(1, sys1.data(), 96), 1);
  EXPECT_EQ(sys1[28], L[20]);
  EXPECT_EQ(sys1[29], L[16]);
  EXPECT_EQ(sys1[30], L[52]);
  EXPECT_EQ(sys1[31], L[53]);
  EXPECT_EQ(sys1[0], 0xEE) << "bytes not named keep their value";

  std::vector<uint8_t> sys2(104, 0);
  ASSERT_EQ(c.d.dev->GetSysCfg(2, sys2.data(), 104), 1);
  EXPECT_EQ(WordAt(sys2.data(), 0), 104u);
  EXPECT_EQ(WordAt(sys2.data(), 4), WordAt(L, 40));
  EXPECT_EQ(std::memcmp(sys2.data() + 8, L + 24, 15), 0);
  EXPECT_EQ(sys2[23], 0) << "the name is at most 15 characters and a NUL";
  EXPECT_EQ(sys2[40], L[55]);

  std::vector<uint8_t> sys3(88, 0), sys4(76, 0);
  ASSERT_EQ(c.d.dev->GetSysCfg(3, sys3.data(), 88), 1);
  for (size_t k = 0; k < 5; k++) EXPECT_EQ(WordAt(sys3.data(), 4 + 4 * k), WordAt(L, 60 + 4 * k)) << k;
  ASSERT_EQ(c.d.dev->GetSysCfg(4, sys4.data(), 76), 1);
  EXPECT_EQ(WordAt(sys4.data(), 0), 76u);
  EXPECT_EQ(WordAt(sys4.data(), 4), WordAt(L, 44));
  EXPECT_EQ(sys4[8], L[54]);

  std::vector<uint8_t> net(212, 0xEE);
  ASSERT_EQ(c.d.dev->GetNetCfg(net.data(), 212), 1);
  EXPECT_EQ(WordAt(net.data(), 0), 212u);
  EXPECT_EQ(WordAt(net.data(), 4), L[44]);
  EXPECT_EQ(WordAt(net.data(), 24), WordAt(L, 16));
  EXPECT_EQ(WordAt(net.data(), 44), WordAt(L, 36));
  for (int ch = 0; ch < 4; ch++) {
    EXPECT_EQ(net[56 + ch], L[64 + 4 * ch]) << ch;
    EXPECT_EQ(net[72 + ch], L[132 + 4 * ch]) << ch;
  }
  EXPECT_EQ(net[56 + 4], 0xEE) << "only the recorder's four channels";
  EXPECT_EQ(net[88], L[260]);
  EXPECT_EQ(net[89], L[200]);
  EXPECT_EQ(WordAt(net.data(), 112), WordAt(L, 224));
  EXPECT_EQ(std::memcmp(net.data() + 116, L + 228, 32), 0);

  std::vector<uint8_t> cam(52, 0);
  ASSERT_EQ(c.d.dev->GetCameraCfg(3, cam.data()), VEMO_CFG_OK);
  const size_t b = 80;
  EXPECT_EQ(WordAt(cam.data(), 0), 52u);
  EXPECT_EQ(std::memcmp(cam.data() + 4, L + b + 4, 16), 0);
  EXPECT_EQ(WordAt(cam.data(), 24), WordAt(L, b + 28));
  EXPECT_EQ(cam[31], L[b + 38]);
  EXPECT_EQ(WordAt(cam.data(), 32), L[b + 42]);

  std::vector<uint8_t> alarm(VEMO_ALARM_CFG_SIZE, 0xEE);
  ASSERT_EQ(c.d.dev->GetAlarmCfg(alarm.data()), VEMO_CFG_OK);
  // Alarm input 2 (block at 196, from legacy 76): channel bits of word 96.
  const uint32_t channels = WordAt(L, 76 + 20), outputs = WordAt(L, 76 + 16);
  for (int ch = 0; ch < 16; ch++)
    EXPECT_EQ(alarm[196 + 20 + ch], ch < 4 ? (channels >> ch & 1) : 0) << "input 2 channel " << ch;
  for (int k = 0; k < 16; k++)
    EXPECT_EQ(alarm[196 + 48 + k], k < 4 ? (outputs >> k & 1) : 0) << "input 2 output " << k;
  EXPECT_EQ(alarm[196 + 64], L[76 + 35]);
  // Motion of channel 1 (block at 1596, from legacy 780); nothing for channel 5.
  EXPECT_EQ(WordAt(alarm.data(), 1596), WordAt(L, 780));
  EXPECT_EQ(alarm[1596 + 22], L[780 + 11]);
  EXPECT_EQ(WordAt(alarm.data(), 1540 + 56 * 4), 0u);
  // The third event block (at 2548, from legacy 2136).
  EXPECT_EQ(WordAt(alarm.data(), 2548), WordAt(L, 2136));
  EXPECT_EQ(alarm[2548 + 20], L[2136 + 8]);
  EXPECT_EQ(alarm[0], 0) << "the alarm record is cleared first";

  // The "set" operations read the record again and send nothing else.
  const int before = c.asked.load();
  EXPECT_EQ(c.d.dev->SetSysCfg(4, sys4.data(), 76), 1);
  EXPECT_EQ(c.d.dev->SetNetCfg(net.data(), 212), 1);
  std::vector<uint8_t> cam_set(52, 0);
  cam_set[20] = 5;
  EXPECT_EQ(c.d.dev->SetCameraCfg(2, cam_set.data()), VEMO_CFG_OK);
  EXPECT_EQ(c.d.dev->SetAlarmCfg(alarm.data()), VEMO_CFG_OK);
  EXPECT_TRUE(WaitFor([&] { return c.asked.load() == before + 4; }, kWaitContentMs));
}

TEST(VemoLegacyConfig, ArgumentErrorsSendNothingAndASilentRecorderTimesOut) {
  ConfigDevice c(false);
  std::vector<uint8_t> rec(4096, 0);
  Lib_SetError(VEMO_NOERROR);
  EXPECT_EQ(c.d.dev->GetSysCfg(2, rec.data(), 100), 0);
  EXPECT_EQ(Lib_GetError(), VEMO_ERR_CONFIG);
  EXPECT_EQ(c.d.dev->GetSysCfg(5, rec.data(), 96), 0);
  EXPECT_EQ(c.d.dev->GetNetCfg(rec.data(), 211), 0);
  const int32_t wrong = 99;
  std::memcpy(rec.data(), &wrong, 4);
  EXPECT_EQ(c.d.dev->SetSysCfg(1, rec.data(), 96), 0) << "size must equal the record's first word";
  EXPECT_EQ(c.d.dev->GetCameraCfg(5, rec.data()), VEMO_CFG_BAD_ARG) << "beyond the four inputs";
  EXPECT_EQ(c.d.dev->GetCameraCfg(0, rec.data()), VEMO_CFG_BAD_ARG);
  rec[20] = 11;
  EXPECT_EQ(c.d.dev->SetCameraCfg(1, rec.data()), VEMO_CFG_BAD_ARG) << "speed word outside 1-10";
  EXPECT_EQ(c.d.peer.Receive(200), NET_ERR_TIMEOUT);
  EXPECT_EQ(c.asked.load(), 0) << "no request for a refused argument";

  // This recorder's kind: no answer to SetupID 0x55AA.
  EXPECT_EQ(c.d.dev->GetSysCfg(1, rec.data(), 96), 0);
  EXPECT_EQ(Lib_GetError(), VEMO_ERR_NETWORK);
  EXPECT_EQ(c.d.dev->GetNetCfg(rec.data(), 212), 0);
  EXPECT_EQ(c.d.dev->GetCameraCfg(1, rec.data()), VEMO_CFG_NO_REPLY);
  EXPECT_EQ(c.d.dev->GetAlarmCfg(rec.data()), VEMO_CFG_NO_REPLY);
  EXPECT_EQ(c.d.dev->SetAlarmCfg(rec.data()), VEMO_CFG_NO_REPLY);
}

TEST(VemoConfig, SectionsAreReadBySetupIdAndTheEchoAndSizeAreChecked) {
  FakeDevice d(4);
  d.dev->Conn().SetWaitCount(kWaitContentMs);  // answers end the wait
  std::vector<uint8_t> net(436);
  for (size_t i = 0; i < net.size(); i++) net[i] = (uint8_t)i;
  std::atomic<int> echo_other{0};
  FakeResponder r;
  r.Start(d.peer, [&](FakePeer &p) {
    if (p.last.type != WANT_SYS_CONFIG) return;
    const int32_t id = echo_other.load() ? 3 : (int32_t)NetMsg_ReadU32(p.last, 16);
    std::vector<uint8_t> reply(4 + NetMsg_ConfigSectionSize(id), 0);
    std::memcpy(reply.data(), &id, 4);
    if (id == 4) std::memcpy(reply.data() + 4, net.data(), net.size());
    (void)p.Send(WANT_SYS_CONFIG, kFakeSlot, reply.data(), (uint32_t)reply.size());
  });
  std::vector<uint8_t> buf(436, 0xEE);
  ASSERT_EQ(d.dev->GetConfig(4, buf.data(), 436, 0), 1);
  EXPECT_EQ(buf, net);
  EXPECT_EQ(d.dev->GetConfig(4, buf.data(), 435, 0), 0);
  for (int id : {8, -1, 0x55AA}) EXPECT_EQ(d.dev->GetConfig(id, buf.data(), 436, 0), 0) << id;
  echo_other.store(1);
  d.dev->Conn().SetWaitCount(300);  // waited out: the reply is not the one asked for
  EXPECT_EQ(d.dev->GetConfig(4, buf.data(), 436, 0), 0) << "a reply for another SetupID is not taken";
}

}  // namespace

namespace {

// How the scripted recorder answers a section save.
enum SaveAnswer {
  SAVE_TAKEN,            // the section read back is the one sent
  SAVE_KEPT,             // refused by the recorder: it keeps its own
  SAVE_DAEMON_REFUSED,   // NO_RIGHT carrying SETUP_CHANGED; another save brought the same values
  SAVE_CONNECTION_ENDS,  // the connection ends before the read back
  SAVE_NO_SETUP_RIGHT,   // every section read refused (NO_RIGHT carrying WANT_SYS_CONFIG)
};

// What QUVO_SetConfig's device operation tells of a save: its result and error.
struct SaveTold {
  int result;
  int error;
  int saves = 0;  // SETUP_CHANGED messages the recorder received
};
SaveTold SaveTo(SaveAnswer answer, int id, const std::vector<uint8_t> &held_at_first, const std::vector<uint8_t> &sent) {
  FakeDevice d(4);
  d.dev->Conn().SetWaitCount(kWaitContentMs);  // answers end the wait
  std::vector<uint8_t> held = held_at_first;
  FakeResponder r;
  std::atomic<int> saves{0};
  r.Start(d.peer, [&](FakePeer &p) {
    if (p.last.type == WANT_SYS_CONFIG && answer == SAVE_NO_SETUP_RIGHT) {
      (void)p.SendWord(NO_RIGHT, (uint32_t)WANT_SYS_CONFIG);
    } else if (p.last.type == WANT_SYS_CONFIG) {
      std::vector<uint8_t> reply(4 + held.size());
      std::memcpy(reply.data(), &id, 4);
      std::memcpy(reply.data() + 4, held.data(), held.size());
      (void)p.Send(WANT_SYS_CONFIG, kFakeSlot, reply.data(), (uint32_t)reply.size());
    } else if (p.last.type == SETUP_CHANGED) {
      saves++;
      std::vector<uint8_t> section(held.size());
      ASSERT_EQ(NetMsg_ReadU32(p.last, NET_MSG_PAYLOAD_OFFSET), (uint32_t)id);
      ASSERT_EQ(NetMsg_Read(p.last, NET_MSG_PAYLOAD_OFFSET + 4, section.data(), (uint32_t)section.size()), 1);
      if (answer == SAVE_TAKEN) held = section;
      if (answer == SAVE_DAEMON_REFUSED) {
        (void)p.SendWord(NO_RIGHT, (uint32_t)SETUP_CHANGED);
        held = section;
      }
      if (answer == SAVE_CONNECTION_ENDS) shutdown(p.fd, SHUT_RDWR);
    }
  });
  Lib_SetError(VEMO_NOERROR);
  SaveTold told{d.dev->SetConfig(id, sent.data(), (int)sent.size()), 0};
  told.error = Lib_State().LastError.load();
  r.Stop();
  told.saves = saves.load();
  return told;
}

// A save is told by the daemon's refusal first, then by the section read
// back; one that changed nothing is saved; a connection that ends after
// the save is a network restart (taken) only for a save that restarts it.
TEST(VemoConfig, ASaveIsToldByTheDaemonsRefusalTheReadBackOrTheRestartItBrings) {
  const int display = SETUP_ID_DISPLAY;
  const std::vector<uint8_t> held(kSetupSection[display].size, 1);
  std::vector<uint8_t> changed = held;
  changed[0] = 2;
  std::vector<uint8_t> net(kSetupSection[SETUP_ID_NET].size, 0);
  std::vector<uint8_t> new_address = net, new_mobile_port = net;
  new_address[offsetof(NET_SETUP, IpAddr)] = 10;
  new_mobile_port[offsetof(NET_SETUP, MobilePort)] = 7;
  const struct {
    const char *what;
    SaveAnswer answer;
    int id;
    const std::vector<uint8_t> &held, &sent;
    int result, error;
  } cases[] = {
      {"taken", SAVE_TAKEN, display, held, changed, 1, VEMO_NOERROR},
      {"kept", SAVE_KEPT, display, held, changed, 0, VEMO_ERR_SETUP_REFUSED},
      {"the daemon's refusal, the values read back as sent", SAVE_DAEMON_REFUSED, display, held, changed, 0,
       VEMO_ERR_SETUP_REFUSED},
      {"nothing changed", SAVE_KEPT, display, held, held, 1, VEMO_NOERROR},
      {"the connection ends after a display save", SAVE_CONNECTION_ENDS, display, held, changed, 0, VEMO_ERR_NOREPLY},
      {"the connection ends after a new mobile port", SAVE_CONNECTION_ENDS, SETUP_ID_NET, net, new_mobile_port, 0,
       VEMO_ERR_NOREPLY},
      {"the connection ends after a new address", SAVE_CONNECTION_ENDS, SETUP_ID_NET, net, new_address, 1,
       VEMO_NOERROR},
      {"no setup right: the read before is refused", SAVE_NO_SETUP_RIGHT, display, held, changed, 0,
       VEMO_ERR_NO_RIGHT},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const SaveTold told = SaveTo(c.answer, c.id, c.held, c.sent);
    EXPECT_EQ(told.result, c.result);
    if (c.result == 0) {
      EXPECT_EQ(told.error, c.error);
    }
    if (c.answer == SAVE_NO_SETUP_RIGHT) {
      EXPECT_EQ(told.saves, 0) << "nothing sent";
    }
  }
}

// A user without the setup right: every read of a section or of the legacy
// record is refused at once with the library's own error, and nothing is
// copied.
TEST(VemoConfig, ReadsTheRecorderRefusesEndWithNoRight) {
  FakeDevice d(4);
  d.dev->Conn().SetWaitCount(kWaitContentMs);
  FakeResponder r;
  r.Start(d.peer, [](FakePeer &p) { (void)p.SendWord(NO_RIGHT, (uint32_t)p.last.type); });
  std::vector<uint8_t> buf(436, 0xEE);
  Lib_SetError(VEMO_NOERROR);
  EXPECT_EQ(d.dev->GetConfig(SETUP_ID_NET, buf.data(), 436, 0), 0);
  EXPECT_EQ(Lib_State().LastError.load(), VEMO_ERR_NO_RIGHT);
  EXPECT_EQ(buf[0], 0xEE);
  std::vector<uint8_t> sys1(96, 0);
  Lib_SetError(VEMO_NOERROR);
  EXPECT_EQ(d.dev->GetSysCfg(1, sys1.data(), 96), 0);
  EXPECT_EQ(Lib_State().LastError.load(), VEMO_ERR_NO_RIGHT);
  std::vector<uint8_t> camera(VEMO_CAMERA_CFG_SIZE, 0);
  EXPECT_EQ(d.dev->GetCameraCfg(1, camera.data()), VEMO_CFG_NO_RIGHT);
  std::vector<uint8_t> alarm(VEMO_ALARM_CFG_SIZE, 0);
  EXPECT_EQ(d.dev->GetAlarmCfg(alarm.data()), VEMO_CFG_NO_RIGHT);
  r.Stop();
}

}  // namespace
