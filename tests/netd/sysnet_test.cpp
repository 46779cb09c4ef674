// Session rules of the network daemon without sockets: the user check (no
// password oracle for disabled users), rights, the access code, the idle
// count driven tick by tick, the live channel mask, time zones, which
// configuration changes are relayed and how notices are turned into messages.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "common/net_msg_body.h"
#include "netd/net_main.h"
#include "netd/netsys_session.h"
#include "netd/sysnet.h"

namespace {

// Fills records 0 to 3 and leaves the rest zeroed, hence invalid with empty names. Tests refer to
// these users by index.
DVRSETUP MakeSetup() {
  DVRSETUP s{};
  auto put = [&](int i, uint8_t valid, const char *name, const char *pw) {
    s.User[i].ValidUser = valid;
    // An eight-letter name such as "eightchr" fills the field and leaves no NUL, so these fields
    // can't be read as C strings.
    std::memcpy(s.User[i].UserName, name, strnlen(name, 8));
    std::memcpy(s.User[i].Password, pw, strnlen(pw, 8));
  };
  put(0, 1, "admin", "24681357");
  put(1, 0, "guest", "1111");
  put(2, 1, "oper", "2222");
  put(3, 1, "eightchr", "pass8888");
  s.User[0].RemoteAccess.Setup = 1;
  s.User[0].RemoteAccess.Channel = 1;
  s.User[2].RemoteAccess.PTZ = 1;
  s.User[2].RemoteAccess.Channel = 0x5;
  // The disabled record holds a right on purpose: a lookup that skipped the validity flag would
  // return 1 for it.
  s.User[1].RemoteAccess.Setup = 1;
  return s;
}

// A fresh state record with one session in slot for user.
void FillSlot(int slot, uint8_t user, uint32_t live) {
  // The record is written under the slot's own lock, and in_use is set last, after the fields it
  // vouches for. gp_net_state must already point to a record, which SlotTable's SetUp provides.
  std::lock_guard<std::mutex> lk(gp_net_state->slot_mutex[slot]);
  NetUser &u = gp_net_state->users[slot];
  u.UserID = user;
  u.rights.Channel = live;
  u.Lifevalue = NET_LIFE_START;
  u.AccessCode = 0xABCD1234;
  u.IPAddr = 0x0100007F;
  u.in_use.store(1);
}

class SlotTable : public ::testing::Test {
 protected:
  void SetUp() override {
    gp_net_state = new NET_PTHREAD_STATE;  // each test its own record (old ones stay reachable)
    gp_net_state->dev_info.VideoInNum = 16;
  }
};

// The guest rows give the right and a wrong password and expect the same answer. The empty name
// equals the zeroed name of an unused record, yet must not log in. "eightch" and "pass888" are one
// letter short, so a prefix doesn't count as a match.
TEST(NetSysCheckUser, AnswersByNamePasswordAndValidity) {
  DVRSETUP s = MakeSetup();
  struct Case {
    const char *name, *password;
    int result, index;
  } cases[] = {
      {"admin", "24681357", USER_CHECK_OK, 0}, {"admin", "wrong", USER_CHECK_BAD_PASSWORD, -1},
      {"nobody", "x", USER_CHECK_NO_USER, -1},        {"", "", USER_CHECK_NO_USER, -1},
      {"guest", "1111", USER_CHECK_NO_USER, -1},      {"guest", "wrong", USER_CHECK_NO_USER, -1},
      {"oper", "2222", USER_CHECK_OK, 2},       {"eightchr", "pass8888", USER_CHECK_OK, 3},
      {"eightch", "pass8888", USER_CHECK_NO_USER, -1}, {"eightchr", "pass888", USER_CHECK_BAD_PASSWORD, -1},
  };
  for (const Case &c : cases) {
    char name[8] = {}, pw[8] = {};
    std::memcpy(name, c.name, strnlen(c.name, 8));
    std::memcpy(pw, c.password, strnlen(c.password, 8));
    // Preset to -1, the value expected on refusal, so the check holds whether a refused call
    // writes the index or leaves it alone.
    int index = -1;
    EXPECT_EQ(NetSys_CheckUser(s, name, pw, &index), c.result) << c.name << "/" << c.password;
    EXPECT_EQ(index, c.index) << c.name;
  }
  // Bytes after a NUL inside the 8-byte field do not matter.
  char name[8] = {'o', 'p', 'e', 'r', 0, 'x', 'y', 'z'};
  char pw[8] = {'2', '2', '2', '2', 0, 'q', 'q', 'q'};
  int index = -1;
  EXPECT_EQ(NetSys_CheckUser(s, name, pw, &index), USER_CHECK_OK);
}

TEST(NetSysCheckUser, RightsComeFromValidRecordsOnly) {
  DVRSETUP s = MakeSetup();
  EXPECT_EQ(NetSys_GetUserRight(s, 0, NET_RIGHT_SETUP), 1u);
  EXPECT_EQ(NetSys_GetUserRight(s, 2, NET_RIGHT_SETUP), 0u);
  EXPECT_EQ(NetSys_GetUserRight(s, 2, NET_RIGHT_PTZ), 1u);
  EXPECT_EQ(NetSys_GetUserRight(s, 2, NET_RIGHT_CHANNEL), 0x5u);
  EXPECT_EQ(NetSys_GetUserRight(s, 1, NET_RIGHT_SETUP), 0u) << "disabled record";
  EXPECT_EQ(NetSys_GetUserRight(s, 0, 3), 0u) << "unknown kind";
  EXPECT_EQ(NetSys_GetUserRight(s, 15, NET_RIGHT_SETUP), 0u) << "no such record";
}

// The set drops duplicates, so a size above 990 tolerates at most nine repeats in 1000 codes,
// while zero is refused outright.
TEST(NetSysAccessCode, CodesAreNonZeroAndDoNotRepeat) {
  std::set<uint32_t> seen;
  for (int i = 0; i < 1000; i++) {
    uint32_t c = NetSys_NewAccessCode();
    EXPECT_NE(c, 0u);
    seen.insert(c);
  }
  EXPECT_GT(seen.size(), 990u);  // a time-seeded generator gives the same code within a second
}

// The count starts at NET_LIFE_START, so one tick fewer leaves 1. Without the reset the first tick
// of the second loop would end the session; with it the slot survives that loop too and is freed
// by the next tick. A freed slot reads as -1, not 0.
TEST_F(SlotTable, SilentSessionIsDroppedAfterSeventyTicksAndMessagesKeepItAlive) {
  FillSlot(1, 2, 0x5);
  for (int i = 0; i < NET_LIFE_START - 1; i++) NetSys_DecLifevalue();
  EXPECT_EQ(NetSys_Lifevalue(1), 1);
  NetSys_ResetLifevalue(1);  // a heart beat arrived
  for (int i = 0; i < NET_LIFE_START - 1; i++) NetSys_DecLifevalue();
  EXPECT_EQ(gp_net_state->users[1].in_use.load(), 1);
  NetSys_DecLifevalue();
  EXPECT_EQ(gp_net_state->users[1].in_use.load(), 0);
  EXPECT_EQ(NetSys_Lifevalue(1), -1);
}

// Starting from a triple that passes, the next calls change one thing at a time: the code, the
// address, then the slot (5 was never filled, -1 is out of range).
TEST_F(SlotTable, VerifyAdmitsOnlyAnInUseSlotWithItsCodeAndAddress) {
  FillSlot(0, 0, 1);
  EXPECT_EQ(NetSys_NetUserVerify(0, 0xABCD1234, 0x0100007F), 1);
  EXPECT_EQ(NetSys_NetUserVerify(0, 0xABCD1235, 0x0100007F), 0);
  EXPECT_EQ(NetSys_NetUserVerify(0, 0xABCD1234, 0x0200007F), 0);
  EXPECT_EQ(NetSys_NetUserVerify(5, 0xABCD1234, 0x0100007F), 0);
  EXPECT_EQ(NetSys_NetUserVerify(-1, 0xABCD1234, 0x0100007F), 0);
  NetSys_ReleaseSlot(0);
  EXPECT_EQ(NetSys_NetUserVerify(0, 0xABCD1234, 0x0100007F), 0) << "freed slot, old code";
}

// User 0's right acts as a yes or no: 1 widens to one bit per video input, (1 << 16) - 1 = 0xFFFF,
// while 0 stays 0. User 2's 0x5 is taken as it is, channels 0 and 2.
TEST_F(SlotTable, AdministratorLiveRightMeansEveryChannelOthersKeepTheirMask) {
  FillSlot(0, 0, 1);
  FillSlot(1, 2, 0x5);
  FillSlot(2, 0, 0);
  EXPECT_EQ(NetSys_LiveChannelMask(0), 0xFFFFu);
  EXPECT_EQ(NetSys_LiveChannelMask(1), 0x5u);
  EXPECT_EQ(NetSys_LiveChannelMask(2), 0u);
  EXPECT_EQ(NetSys_LiveChannelMask(3), 0u) << "free slot";
  // The mask follows the input count at the time of the call: four inputs give 0xF for the same
  // session.
  gp_net_state->dev_info.VideoInNum = 4;
  EXPECT_EQ(NetSys_LiveChannelMask(0), 0xFu);
}

// A slot is free when in_use is clear and no thread id remains. Slot 1 fails the second condition,
// so 2 is the first answer, and once the others are filled there is none.
TEST_F(SlotTable, FreeSlotSkipsSlotsWhoseSessionIsStillEnding) {
  FillSlot(0, 0, 1);
  gp_net_state->users[1].thread_id = 1234;  // released, cleanup not done
  EXPECT_EQ(NetSys_GetFreeUserSlot(), 2);
  for (int i = 2; i < NET_USER_SLOTS; i++) FillSlot(i, 0, 1);
  EXPECT_EQ(NetSys_GetFreeUserSlot(), NET_SLOT_NONE);
}

TEST_F(SlotTable, TalkRequestFindsOnlyTheUserWithTheWholeName) {
  FillSlot(2, 0, 1);
  // Copies six bytes, so the terminating NUL is included.
  std::memcpy(gp_net_state->users[2].UserName, "admin", 6);
  gp_net_state->users[2].thread_id = 4321;
  struct Case {
    const char *name;
    int slot;
  } cases[] = {{"admin", 2}, {"ad", NET_SLOT_NONE}, {"admin2", NET_SLOT_NONE}, {"", NET_SLOT_NONE}};
  for (const Case &c : cases) {
    char name[8] = {};
    std::memcpy(name, c.name, strnlen(c.name, 8));
    int32_t tid = 0;
    EXPECT_EQ(NetMain_FindTalkSlot(name, &tid), c.slot) << c.name;
    if (c.slot != NET_SLOT_NONE) {
      EXPECT_EQ(tid, 4321);
    }
  }
}

// A SETUP_CHANGED message of total bytes carrying id (zero-filled section).
NetMsg SetupMsg(std::vector<uint8_t> *buf, int32_t id, uint32_t total) {
  // The message points into buf, so buf must outlive it and not be resized meanwhile. Total must
  // be at least 24, or the end code would overwrite the id.
  buf->assign(total, 0);
  std::memcpy(buf->data() + 16, &id, 4);
  NetMsg m;
  m.data = buf->data();
  m.size = total;
  m.type = SETUP_CHANGED;
  std::memcpy(buf->data(), "ZAMP", 4);
  std::memcpy(buf->data() + 4, &total, 4);
  std::memcpy(buf->data() + 12, &m.type, 4);
  std::memcpy(buf->data() + total - 4, "zamp", 4);
  return m;
}

// A section fits when total covers 16 bytes of head, 4 of id, the section and 4 of end code. For
// the display section 36 leaves 12 bytes and passes, 35 fails; a longer message passes too. Ids 9
// and -1 are refused at a size that suits other sections.
TEST(NetSysSetupChange, RelaysOnlySectionsTheMessageHoldsWhole) {
  struct Case {
    int32_t id;
    uint32_t total;
    int relayed;
  } cases[] = {
      {SETUP_ID_DISPLAY, 3156, 1}, {SETUP_ID_DISPLAY, 36, 1},  {SETUP_ID_DISPLAY, 35, 0},
      {SETUP_ID_RECORD, 3156, 1},  {SETUP_ID_RECORD, 3155, 0}, {SETUP_ID_USER, 744, 1},
      {SETUP_ID_TIME, 28, 1},      {ALL_PARAM_CMD, 3156, 0},   {ALL_PARAM_CMD, 7372, 1},
      {9, 3156, 0},                {-1, 3156, 0},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> buf;
    NetMsg m = SetupMsg(&buf, c.id, c.total);
    // The section starts right after the id at offset 16, so this marker should arrive as Data[0].
    buf[20] = 0x5A;  // first section byte
    static DVR_CONFIG cfg;
    EXPECT_EQ(NetSys_SetupChangeFromMsg(m, &cfg), c.relayed) << c.id << " " << c.total;
    if (c.relayed) {
      EXPECT_EQ(cfg.SetupID, (uint32_t)c.id);
      EXPECT_EQ(cfg.Data[0], 0x5A);
    }
  }
}

// The notice's first word selects the message type and the second becomes Word0. The result is 16
// bytes of head, three words and the end code: 16 + 12 + 4 = 32.
TEST(NetSysNotice, TalkRequestBecomesAlarmInAndSetupNoticeIsNotSent) {
  MSG_QUEUE n{};
  n.MsgType = DVR_REQUEST_INTERCOM;
  n.Len = 16;
  int32_t words[4] = {ALARM_IN, NET_ALARM_IN_TALK_REQUEST, 0, 0};
  std::memcpy(n.Data, words, sizeof words);
  uint8_t out[128];
  ASSERT_EQ(NetSys_BuildNotice(n, 3, 16, out, sizeof out), 32u);
  NET_WORD3_MSG m;
  std::memcpy(&m, out, sizeof m);
  EXPECT_EQ(m.head.Type, ALARM_IN);
  EXPECT_EQ(m.head.IDCode, 3);
  EXPECT_EQ(m.Word0, NET_ALARM_IN_TALK_REQUEST);
  // Only the first word changes from here on, so the 0, meaning nothing to send, is due to that
  // word alone.
  words[0] = SETUP_CHANGED;
  std::memcpy(n.Data, words, sizeof words);
  EXPECT_EQ(NetSys_BuildNotice(n, 3, 16, out, sizeof out), 0u);
  words[0] = 99;
  std::memcpy(n.Data, words, sizeof words);
  EXPECT_EQ(NetSys_BuildNotice(n, 3, 16, out, sizeof out), 0u);
}
}  // namespace
