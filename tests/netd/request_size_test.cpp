// Requests longer than their layout on the command port, with the daemon's
// modules in this process beside a vigil child: every request type a
// session serves, sent with 44 zero bytes beyond its fields (the end code
// moved to the new end), is served as its exact form would be, each shown
// by its answer or by what it did in the recorder. The login is judged at
// its exact size before a session exists (the login guard's tests).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/dvrsetup.h"
#include "common/net_msg_body.h"
#include "common/sys_status_info.h"
#include "platform/eventlog.h"
#include "tests/support/net_client.h"
#include "tests/support/record_files.h"
#include "tests/support/test_support.h"
#include "tests/netd/daemon_fixture.h"

namespace {

constexpr const char *kFactoryPassword = "24681357";
constexpr uint32_t kExtra = 44;          // zero bytes beyond each request's fields
constexpr int kReplyMs = 20000;          // a reply on a busy machine
constexpr time_t kFileStart = 1710518400;  // 2024-03-15 16:00:00 UTC

class LongerRequests : public DaemonBesideVigil {
 protected:
  // The request's own bytes (head, payload, end code) and kExtra zero bytes
  // more, the end code at the new end.
  bool SendLonger(int32_t type, const std::vector<uint8_t> &payload) {
    const uint32_t total = NET_MSG_BARE_SIZE + (uint32_t)payload.size() + kExtra;
    std::vector<uint8_t> m(total, 0);
    const uint32_t words[] = {total, (uint32_t)c.slot, (uint32_t)type};
    std::memcpy(m.data(), "ZAMP", 4);
    std::memcpy(m.data() + 4, words, sizeof words);
    if (!payload.empty()) std::memcpy(m.data() + NET_MSG_PAYLOAD_OFFSET, payload.data(), payload.size());
    std::memcpy(m.data() + total - 4, "zamp", 4);
    return c.SendRaw(m.data(), m.size());
  }
  // The types of the messages that came before the echo of a heart beat
  // sent now (the session serves in order), `beats` heart-beat echoes
  // before it among them; {-1} when the echo never came.
  std::vector<int> UntilEcho(int beats) {
    std::vector<int> seen;
    if (!c.Send(HEART_BEAT, nullptr, 0)) return {-1};
    for (int k = 0; k < 200; k++) {
      const int t = c.Receive(kReplyMs);
      if (t == HEART_BEAT && beats-- == 0) return seen;
      if (t < 0) break;
      seen.push_back(t);
    }
    return {-1};
  }
  // A message of type among the answers to an exact request; its copy in last.
  bool Ask(int32_t type, const std::vector<uint8_t> &payload, int32_t answer, NetTestClient *into) {
    if (!into->Send(type, payload.data(), (uint32_t)payload.size())) return false;
    for (int k = 0; k < 50; k++) {
      const int t = into->Receive(kReplyMs);
      if (t == answer) return true;
      if (t < 0) return false;
    }
    return false;
  }
  uint32_t LogCount() {
    return Ask(LOG_NUM, {}, LOG_NUM, &c) ? NetMsg_ReadU32(c.last, NET_MSG_PAYLOAD_OFFSET) : 0;
  }
  SYS_STATUS_INFO Status() {
    SYS_STATUS_INFO s{};
    if (Ask(WANT_SYS_STATUS, {}, WANT_SYS_STATUS, &c)) (void)NetMsg_Read(c.last, NET_MSG_PAYLOAD_OFFSET, &s, sizeof s);
    return s;
  }
  std::vector<uint8_t> Display() {
    std::vector<uint8_t> d(sizeof(DISPLAY_SETUP), 0);
    const uint32_t id = SETUP_ID_DISPLAY;
    std::vector<uint8_t> ask(4);
    std::memcpy(ask.data(), &id, 4);
    if (Ask(WANT_SYS_CONFIG, ask, WANT_SYS_CONFIG, &c)) (void)NetMsg_Read(c.last, NET_MSG_PAYLOAD_OFFSET + 4, d.data(), (uint32_t)d.size());
    return d;
  }
  NetTestClient c;
};

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words, size_t size = 0) {
  std::vector<uint8_t> b(std::max(size, words.size() * 4), 0);
  size_t i = 0;
  for (uint32_t w : words) std::memcpy(b.data() + 4 * i++, &w, 4);
  return b;
}

std::vector<std::string> PtzFrames() {
  std::vector<std::string> out;
  for (const std::string &l : Event_ReadLines("ptz"))
    if (l.rfind("frame ", 0) == 0) out.push_back(l);
  return out;
}

TEST_F(LongerRequests, EveryRequestTypeOfTheCommandPortIsServedWithItsExtraBytesIgnored) {
  ASSERT_TRUE(c.Connect(port));
  ASSERT_EQ(c.Login("admin", kFactoryPassword), LOGIN_OK);
  ASSERT_EQ(c.Receive(kReplyMs), VIEW_INFO);
  // A record file of five seconds on disk a, for remote play.
  const std::string name = "/hdda/20240315_160000_ps.h264";
  {
    RecordFileBuilder b(name, kFileStart, 2);
    b.Seconds((uint32_t)kFileStart, (uint32_t)kFileStart + 5);
    b.Block((uint32_t)kFileStart + 4);
    std::memcpy(b.bytes().data(), &b.header(), sizeof(FileHeader));
    std::ofstream(root.Path(name), std::ios::binary)
        .write(reinterpret_cast<const char *>(b.bytes().data()), (std::streamsize)b.bytes().size());
  }
  std::vector<uint8_t> file_name(NET_PATH_SIZE, 0);
  std::memcpy(file_name.data(), name.data(), name.size());
  std::vector<uint8_t> text(NET_SCREEN_TEXT_SIZE, 0);
  std::memcpy(text.data(), "longer", 6);
  std::vector<uint8_t> cam_name = Words({0}, 4 + NET_TITLE_SIZE);
  std::memcpy(cam_name.data() + 4, "WIDE", 4);
  std::vector<uint8_t> display = Display();
  ASSERT_EQ(display.size(), sizeof(DISPLAY_SETUP));
  DISPLAY_SETUP d;
  std::memcpy(&d, display.data(), sizeof d);
  const uint32_t interval = d.MainInterval == 3 ? 4 : 3;
  d.MainInterval = interval;
  std::vector<uint8_t> setup(NET_SETUP_CHANGED_SIZE - NET_MSG_BARE_SIZE, 0);
  const uint32_t display_id = SETUP_ID_DISPLAY;
  std::memcpy(setup.data(), &display_id, 4);
  std::memcpy(setup.data() + 4, &d, sizeof d);
  uint32_t log_items = 0;
  size_t ptz_frames = 0;

  struct Row {
    const char *what;
    int32_t type;
    std::vector<uint8_t> payload;           // the request's fields
    std::vector<int> answers;               // messages it gets, in order
    std::function<void()> before;           // reads the state it changes
    std::function<bool()> did;              // what it did, seen in the recorder
  };
  const std::vector<Row> rows = {
      {"VIEW_INFO", VIEW_INFO, {}, {VIEW_INFO}, nullptr, nullptr},
      {"WANT_SYS_STATUS", WANT_SYS_STATUS, {}, {WANT_SYS_STATUS}, nullptr, nullptr},
      {"WANT_SYS_CONFIG", WANT_SYS_CONFIG, Words({SETUP_ID_DISPLAY}), {WANT_SYS_CONFIG}, nullptr, nullptr},
      {"SETUP_CHANGED", SETUP_CHANGED, setup, {}, nullptr,
       [&] {
         DISPLAY_SETUP now;
         std::memcpy(&now, Display().data(), sizeof now);
         return now.MainInterval == interval;
       }},
      // Relayed to the recorder, which keeps its own camera names: nothing
      // to see there.
      {"CAM_NAME_CHANGED", CAM_NAME_CHANGED, cam_name, {}, nullptr, nullptr},
      {"PTZ_CONTROL", PTZ_CONTROL, Words({2, 5, 7}), {}, [&] { ptz_frames = PtzFrames().size(); },
       [&] { return WaitFor([&] { return PtzFrames().size() > ptz_frames; }, kReplyMs); }},
      {"WANT_DB_DATE", WANT_DB_DATE, {}, {WANT_DB_DATE}, nullptr, nullptr},
      {"WANT_DB_DAY_FILE", WANT_DB_DAY_FILE, Words({(2024u << 16) | (3u << 8) | 15u}), {WANT_DB_DAY_FILE}, nullptr,
       nullptr},
      {"PLAY_FILE_NAME", PLAY_FILE_NAME, file_name, {PLAY_FILE_OPENED}, nullptr, nullptr},
      {"WANT_PLAY_FILE_INFO", WANT_PLAY_FILE_INFO, {}, {WANT_PLAY_FILE_INFO}, nullptr, nullptr},
      {"SEND_FILE_INDEX", SEND_FILE_INDEX, {}, {SEND_FILE_INDEX}, nullptr, nullptr},
      {"SEND_PES_PACKET", SEND_PES_PACKET, Words({0, RECORD_HEADER_SIZE}), {SEND_PES_PACKET}, nullptr, nullptr},
      {"PLAY_STATUS_CHANGE", PLAY_STATUS_CHANGE, Words({PLAY_STATUS_POSITION, 0}), {PLAY_POSITION}, nullptr,
       nullptr},
      {"WANT_LOG_FILE", WANT_LOG_FILE, Words({1, 1}), {WANT_LOG_FILE}, nullptr, nullptr},
      {"WANT_EVENT_FILE", WANT_EVENT_FILE, Words({1, 1}), {WANT_EVENT_FILE}, nullptr, nullptr},
      {"LOG_NUM", LOG_NUM, {}, {LOG_NUM}, nullptr, nullptr},
      {"EVENT_NUM", EVENT_NUM, {}, {EVENT_NUM}, nullptr, nullptr},
      {"COMMON_MSG", COMMON_MSG, text, {}, [&] { log_items = LogCount(); },
       [&] { return WaitFor([&] { return LogCount() > log_items; }, kReplyMs); }},
      {"HEART_BEAT", HEART_BEAT, {}, {HEART_BEAT}, nullptr, nullptr},
      {"ALARM_OUT", ALARM_OUT, Words({1, 1}), {}, nullptr,
       [&] { return WaitFor([&] { return (Status().SysSensorOut & 0x2u) != 0; }, kReplyMs); }},
      {"ALARM_IN", ALARM_IN, Words({NET_ALARM_IN_KIND, 0, 0}), {}, nullptr,
       [&] { return WaitFor([&] { return (Status().SensorAlarm & 0x1u) != 0; }, kReplyMs); }},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    if (r.before) r.before();
    ASSERT_TRUE(SendLonger(r.type, r.payload));
    std::vector<int> got = UntilEcho((int)std::count(r.answers.begin(), r.answers.end(), HEART_BEAT));
    // Notices of the recorder (a name change, an alarm) may come between.
    std::vector<int> answers;
    for (int t : got)
      if (std::find(r.answers.begin(), r.answers.end(), t) != r.answers.end() || t < 0) answers.push_back(t);
    EXPECT_EQ(answers, r.answers);
    if (r.did) {
      EXPECT_TRUE(r.did());
    }
  }
  // The close, last: its access code ends the session.
  ASSERT_TRUE(SendLonger(CLIENT_TCP_CLOSE, Words({c.access_code})));
  EXPECT_TRUE(c.SeesClose(kReplyMs));
}

}  // namespace
