// The command-line client against a running recorder and network daemon on
// a test root with free loopback ports: device information, one
// configuration section, a refused login that never shows the password, a
// channel's live stream saved as H.264 that ffprobe decodes (when
// installed), and refusals for want of a right named at once. When the
// recorder's encoder does not fill its rings, the test writes frames into
// them as the encoder would.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>

#include "common/dvrsetup.h"
#include "common/shm_ring.h"
#include "platform/console.h"
#include "platform/root.h"
#include "tests/netd/netview_client.h"
#include "tests/netd/ring_feeder.h"
#include "tests/support/monitor_picture.h"
#include "tests/support/recorder_pair.h"
#include "tests/support/test_support.h"
#include "tests/support/vigil_fixture.h"

extern char **environ;

namespace {

constexpr const char *kAdminPassword = "24681357";  // factory password of the test root

class VigilCli : public RecorderPair {
 protected:
  void SetUp() override {
    RecorderPair::SetUp();
    StartPrograms();
    if (HasFatalFailure()) return;
    sys_port = port;
    view_port = PortOf("netview");
    ASSERT_NE(view_port, 0) << net.Output();
  }
  // Runs vigilcli with the password in the environment; its output in *out.
  int Cli(const std::vector<std::string> &args, std::string *out, const char *password = kAdminPassword,
          const char *user = "admin") {
    ChildProcess cli;
    std::vector<std::string> all = {"--host", "127.0.0.1", "--port", std::to_string(sys_port),
                                    "--view-port", std::to_string(view_port), "--user", user};
    all.insert(all.end(), args.begin(), args.end());
    if (!cli.Start("vigilcli", all, root.dir + "/vigilcli.out", {std::string("VIGIL_PASSWORD=") + password}))
      return -1;
    bool ended = cli.Wait(kWaitContentMs);
    *out = cli.Output();
    if (!ended) return -1;
    return WIFEXITED(cli.status) ? WEXITSTATUS(cli.status) : -1;
  }
  int sys_port = 0, view_port = 0;
};

TEST_F(VigilCli, InfoConfigAndRefusedLogin) {
  std::string out;
  ASSERT_EQ(Cli({"info"}, &out), 0) << out;
  EXPECT_NE(out.find("video inputs:   16"), std::string::npos) << out;
  // Channels are numbered 1-16 as on the front panel.
  EXPECT_NE(out.find("channel  1: CH-01 "), std::string::npos) << out;
  EXPECT_NE(out.find("channel 16: CH-16 "), std::string::npos) << out;
  EXPECT_EQ(out.find("channel  0:"), std::string::npos) << out;
  ASSERT_EQ(Cli({"config", "5"}, &out), 0) << out;
  EXPECT_NE(out.find("SetupID 5, 76 bytes"), std::string::npos) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1 + 5) << out;  // 76 bytes: 5 rows
  // A refused login says which of user and password was wrong, through the
  // protocol itself (info) and through the client library (view).
  struct Refusal {
    const char *command, *user, *password, *says, *also;
  } refusals[] = {
      {"info", "admin", "Secret77", "login refused: wrong password for user admin", ""},
      {"info", "administrator", kAdminPassword, "login refused: no user administrator on the recorder",
       "user names have at most 8 characters"},
      {"view", "bob", "Secret77", "login refused: no user bob on the recorder", ""},
  };
  for (const Refusal &r : refusals) {
    std::vector<std::string> args = {r.command};
    if (std::string(r.command) == "view") args.insert(args.end(), {"1", "1", root.dir + "/pictures"});
    EXPECT_EQ(Cli(args, &out, r.password, r.user), 3) << r.command << " " << r.user << ": " << out;
    EXPECT_NE(out.find(r.says), std::string::npos) << r.command << " " << r.user << ": " << out;
    EXPECT_NE(out.find(r.also), std::string::npos) << r.command << " " << r.user << ": " << out;
    EXPECT_EQ(out.find("Secret77"), std::string::npos) << out;
  }
  EXPECT_EQ(Cli({"config", "9"}, &out), 2) << out;  // no such section: usage
  EXPECT_EQ(Cli({"live", "0", "1", root.dir + "/x.h264"}, &out), 2) << out;   // channels 1-16
  EXPECT_EQ(Cli({"live", "17", "1", root.dir + "/x.h264"}, &out), 2) << out;
}

// true when the recorder's encoder fills the record ring by itself: its
// write position moves (waited for: a busy machine may hold the encoder
// back for seconds).
bool EncoderWrites() {
  ShmRingReader r;
  uint32_t w0 = 0;
  if (ShmRing_ReaderAttach(&r, SHM_RING_RECORD, ShmRingCarries{16, 0, 4}) != 1) return false;
  if (!ShmRing_WriteOffset(&r, &w0)) w0 = 0;
  const bool moved = WaitFor(
      [&] {
        uint32_t w1 = 0;
        return ShmRing_WriteOffset(&r, &w1) && w1 != w0;
      },
      kWaitContentMs);
  ShmRing_ReaderClose(&r);
  return moved;
}

TEST_F(VigilCli, LiveChannelIsSavedAsDecodableH264) {
  RingFeeder feeder;
  std::atomic<bool> feeding{false};
  std::thread feed;
  if (!EncoderWrites()) {  // no encoder running: the test writes as the encoder would
    ASSERT_TRUE(feeder.Open(176, 144));
    feeding = true;
    feed = std::thread([&] {
      while (feeding) {
        (void)feeder.Round(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
      }
    });
  }
  const std::string file = root.dir + "/ch16.h264";  // the last channel: numbered 1-16
  std::string out;
  int rc = Cli({"live", "16", "3", file}, &out);
  feeding = false;
  if (feed.joinable()) feed.join();
  ASSERT_EQ(rc, 0) << out;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex("saved ([0-9]+) frames"))) << out;
  // How many frames the seconds hold is the machine's matter; the file
  // opens at an I-frame (parameter sets first) and every frame decodes.
  const int frames = std::stoi(m[1]);
  EXPECT_GE(frames, 1) << out;
  const std::string saved = ReadFileBytes(file);
  const size_t start = saved.find(std::string("\0\0\1", 3));
  ASSERT_LE(start, 1u) << "no start code at the file's start";
  ASSERT_GT(saved.size(), start + 3);
  EXPECT_EQ(saved[start + 3] & 0x1F, 7) << "the stream opens with its sequence parameter set";
  if (RunProgram({"sh", "-c", "command -v ffprobe"}, "/dev/null") != 0) GTEST_SKIP() << "ffprobe not installed";
  const std::string probe = root.dir + "/probe.out";
  ASSERT_EQ(RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                        "-show_entries", "stream=codec_name,nb_read_frames", "-of", "csv=p=0", file},
                       probe),
            0)
      << ReadFileBytes(probe);
  const std::string got = ReadFileBytes(probe);
  EXPECT_EQ(got.substr(0, got.find_first_of("\r\n")), "h264," + std::to_string(frames));
}

// Refusals name the right that is missing, at once, and leave no file: a
// user without the live right asking for a channel's live stream; one with
// the playback right but no live right downloading channels (the live
// right is named, not playback); one without the playback right
// downloading at all.
TEST_F(VigilCli, RefusalsNameTheMissingRightAtOnceAndLeaveNoFile) {
  ASSERT_EQ(SetLines(SETUP_ID_USER, "User[2].ValidUser = 1\nUser[2].UserName = \"player\"\n"
                                    "User[2].Password = \"4444\"\nUser[2].RemoteAccess.Playback = 1\n"
                                    "User[3].ValidUser = 1\nUser[3].UserName = \"viewer\"\n"
                                    "User[3].Password = \"3333\"\nUser[3].RemoteAccess.Channel = 0xFFFF\n"),
            "");
  ASSERT_TRUE(WaitFor([&] { return !RecordFiles().empty(); }, kWaitContentMs)) << vigil.Output();
  const std::string file = BoardPath(RecordFiles()[0]);
  const std::string live = root.dir + "/live3.h264", fetched = root.dir + "/fetched.h264";
  const std::string backup_port = std::to_string(PortOf("netbackup"));
  const struct Case {
    const char *user, *password;
    std::vector<std::string> args;
    const char *says;
    std::string not_left;
  } cases[] = {
      {"player", "4444", {"live", "3", "3", live}, "live: the recorder refused: this user has no live right", live},
      {"player", "4444", {"--backup-port", backup_port, "fetch", file, fetched, "--channels", "1,2"},
       "fetch: the user has no live right to channels 1,2", fetched},
      {"viewer", "3333", {"--backup-port", backup_port, "fetch", file, fetched, "--channels", "1,2"},
       "fetch: the user has no right to remote playback", fetched},
  };
  for (const Case &k : cases) {
    std::string out;
    EXPECT_EQ(Cli(k.args, &out, k.password, k.user), 1) << k.user << " " << k.args[0] << ": " << out;
    EXPECT_NE(out.find(k.says), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(k.not_left)) << k.not_left;
  }
  EXPECT_NE(net.Output().find("has no live right"), std::string::npos) << net.Output();
}

// A session of the daemon (logged in on the command port) views two
// channels: only those arrive, each from an I-frame with whole GOPs, while
// the record ring wraps several times.
TEST_F(VigilCli, SessionViewGetsItsChannelsAcrossRingWraps) {
  int cmd = Net_Connect("127.0.0.1", (uint16_t)sys_port, 3000);
  ASSERT_GE(cmd, 0);
  NET_LOGIN_MSG login{};
  login.Flag = NET_LOGIN_FLAG;
  Net_TextToWire(login.UserName, sizeof login.UserName, "admin");
  Net_TextToWire(login.Password, sizeof login.Password, kAdminPassword);
  NetWait w;
  w.max_idle_steps = 20;
  ASSERT_EQ(Net_SendAll(cmd, &login, NetMsg_Encode(&login, NET_DIR_TO_RECORDER, LOGIN, 0), 0, &w),
            (long)sizeof login);
  std::vector<uint8_t> buf(NET_MSG_MAX_TO_CLIENT);
  NetMsgDecoder dec;
  ASSERT_EQ(NetMsgDecoder_Init(&dec, buf.data(), (uint32_t)buf.size(), NET_DIR_TO_CLIENT), 1);
  NetMsg m;
  ASSERT_EQ(Net_RecvMsg(cmd, &dec, &w, &m), NET_DECODE_MSG);
  ASSERT_EQ(m.type, LOGIN_OK);
  NET_LOGIN_OK_MSG ok;
  ASSERT_EQ(NetMsg_Get(m, &ok), 1);
  RingFeeder feeder;
  std::atomic<bool> feeding{false};
  std::thread feed;
  const bool own = !EncoderWrites();
  if (own) {  // no encoder running: frames and 64 KiB of channel 9 per round wrap the ring
    ASSERT_TRUE(feeder.Open());
    feeding = true;
    feed = std::thread([&] {
      while (feeding) {
        (void)feeder.Round(0);
        (void)feeder.Filler(0, 9, 64 * 1024);
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
      }
    });
  }
  ViewClient v;
  ASSERT_TRUE(v.Connect((uint16_t)view_port));
  ASSERT_TRUE(v.Access(m.id_code, ok.AccessCode, NET_STREAM_MAIN));
  ASSERT_EQ(v.Answer(), MEDIA_ACCESS_ACCEPT);
  ASSERT_TRUE(v.Status(VIDEO_CHANGE, (1 << 1) | (1 << 6)));
  std::vector<ViewFrame> frames;
  const int64_t end = Clock_MonoMs() + kWaitContentMs;
  while (Clock_MonoMs() < end && (frames.size() < 150 || (own && feeder.rings[0].wraps < 2)))
    ASSERT_TRUE(v.Frames(&frames, frames.size() + 20, 200));
  feeding = false;
  if (feed.joinable()) feed.join();
  if (own) {
    EXPECT_GE(feeder.rings[0].wraps, 2u);
  }
  ASSERT_GE(frames.size(), 150u);
  std::map<uint32_t, int> last;
  for (size_t i = 0; i < frames.size(); i++) {
    const PesHeader &h = frames[i].head;
    ASSERT_EQ(h.data_type, PES_DATA_VIDEO);
    ASSERT_TRUE(h.channel_id == 1 || h.channel_id == 6) << h.channel_id;
    auto it = last.find(h.channel_id);
    if (it == last.end()) {
      EXPECT_EQ(h.frame_type, I_PICTURE) << i;
    } else if (h.frame_type == P_PICTURE) {
      EXPECT_EQ(h.p_count, (uint8_t)(it->second + 1)) << i;
    }
    last[h.channel_id] = h.p_count;
  }
  EXPECT_EQ(last.size(), 2u);
  ::close(cmd);
}

}  // namespace

namespace {

// Writes text into a file of the root; its path.
std::string WriteFile(const TempRoot &root, const std::string &name, const std::string &text) {
  const std::string path = root.dir + "/" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

}  // namespace

TEST_F(VigilCli, SectionsReadAndChangedByFieldName) {
  std::string out;
  // Users: the password is never shown; a changed one is what the next
  // login of the daemon asks for.
  ASSERT_EQ(Cli({"config", "6", "--decode"}, &out), 0) << out;
  EXPECT_NE(out.find("User[0].UserName = \"admin\"\n"), std::string::npos) << out;
  EXPECT_NE(out.find("User[0].Password = ********\n"), std::string::npos) << out;
  EXPECT_EQ(out.find(kAdminPassword), std::string::npos);
  ASSERT_EQ(Cli({"set", "6", WriteFile(root, "user.txt", "# new admin password\nUser[0].Password = \"Gate-41x\"\n")},
                &out),
            0)
      << out;
  EXPECT_NE(out.find("SetupID 6: 1 field changed"), std::string::npos) << out;
  EXPECT_EQ(Cli({"info"}, &out), 3) << out;  // the old password no longer logs in
  ASSERT_EQ(Cli({"info"}, &out, "Gate-41x"), 0) << out;

  // Display: the VGA output at 1280 x 1024 at once.
  ASSERT_EQ(Cli({"set", "3", WriteFile(root, "vga.txt", "VGAMode = 9\n")}, &out, "Gate-41x"), 0) << out;
  std::string reply;
  ASSERT_EQ(Console_Send("monitor 0 vga.png", reply), 1) << reply;
  Picture p;
  ASSERT_TRUE(ReadPng(root.Path("/board/vga.png"), &p));
  EXPECT_EQ(p.width, 1280u);
  EXPECT_EQ(p.height, 1024u);
  // A raw image of the section is taken as it stands.
  std::string raw(12, '\0');
  raw[0] = 11;  // MainInterval
  raw[9] = 9;   // VGAMode
  ASSERT_EQ(Cli({"set", "3", WriteFile(root, "vga.bin", raw)}, &out, "Gate-41x"), 0) << out;
  ASSERT_EQ(Cli({"config", "3", "--decode"}, &out, "Gate-41x"), 0) << out;
  EXPECT_NE(out.find("MainInterval = 11\n"), std::string::npos) << out;

  // A hostile DDNS user is refused by the recorder and named.
  ASSERT_EQ(Cli({"set", "4", WriteFile(root, "ddns.txt", "DdnsUser = \"a;reboot\"\n")}, &out, "Gate-41x"), 1) << out;
  EXPECT_NE(out.find("not taken by the recorder: DdnsUser"), std::string::npos) << out;
  // Lines that name no field or do not fit are refused before anything is sent.
  ASSERT_EQ(Cli({"set", "5", WriteFile(root, "bad.txt", "DeviceName = \"far too long a device name\"\n")}, &out,
                "Gate-41x"),
            2)
      << out;
  EXPECT_NE(out.find("line 1: DeviceName: longer than the field's 16 characters"), std::string::npos) << out;

  // The clock: the board clock moves to the time sent, and runs on from it.
  const int64_t since = SteadyMs();
  ASSERT_EQ(Cli({"set", "7", WriteFile(root, "time.txt", "Time = 1893456000\n")}, &out, "Gate-41x"), 0) << out;
  ASSERT_EQ(Console_Send("clock", reply), 1) << reply;
  EXPECT_TRUE(ClockRanOnFrom(std::stoll(reply), 1893456000ll, since)) << reply;
}

// A channel right of a user other than admin is every channel or none: a
// save of some channels is held as every channel in user.conf, in what the
// recorder reads back and in what the client is told was taken ("held as
// 0x0000ffff: every channel"), on the protocol's own road and through the
// client library (QUVO_SetConfig).
TEST_F(VigilCli, ARightOfSomeChannelsIsStoredAsEveryChannelAndToldAsTaken) {
  const char *rights[] = {"LocalAccess.Search", "RemoteAccess.Playback", "RemoteAccess.Channel"};
  const size_t at[] = {offsetof(USER_RECORD, LocalAccess.Search), offsetof(USER_RECORD, RemoteAccess.Playback),
                       offsetof(USER_RECORD, RemoteAccess.Channel)};
  const auto set_all = [&](const char *value) {
    std::string text;
    for (const char *r : rights) text += std::string("User[1].") + r + " = " + value + "\n";
    return WriteFile(root, "rights.txt", text);
  };
  const auto stored = [&](size_t k) {
    const std::string file = ReadFileBytes(root.Path(kSetupSection[SETUP_ID_USER].file));
    uint32_t v = 0;
    if (file.size() == sizeof(USER_RECORD) * SETUP_USER_COUNT) std::memcpy(&v, file.data() + sizeof(USER_RECORD) + at[k], 4);
    return v;
  };
  struct Case {
    bool library;
    const char *value;
    const char *told;  // what the client says of the save
  } const cases[] = {
      {false, "0x00000003", "SetupID 6: 3 fields changed"},  // from none (factory): every channel
      {false, "0x00010000", "SetupID 6: 0 fields changed"},  // every channel already
      {false, "0x00000000", "SetupID 6: 3 fields changed"},
      {true, "0x00000003", "SetupID 6 sent and taken"},
      {true, "0x00010000", "SetupID 6 sent and taken"},
      {true, "0x00000000", "SetupID 6 sent and taken"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.library ? "library " : "protocol ") + c.value);
    std::vector<std::string> args = {"set", "6", set_all(c.value)};
    if (c.library) args.insert(args.begin(), "--sdk");
    std::string out;
    EXPECT_EQ(Cli(args, &out), 0) << out;
    EXPECT_NE(out.find(c.told), std::string::npos) << out;
    EXPECT_EQ(out.find("not taken"), std::string::npos) << out;
    const bool granted = std::strcmp(c.value, "0x00000000") != 0;
    if (granted) {
      EXPECT_NE(out.find(std::string("User[1].RemoteAccess.Channel = ") + c.value + " held as 0x0000ffff"),
                std::string::npos)
          << out;
    }
    ASSERT_EQ(Cli({"config", "6", "--decode"}, &out), 0) << out;
    for (size_t k = 0; k < std::size(rights); k++) {
      const uint32_t want = granted ? 0xFFFFu : 0u;
      EXPECT_EQ(stored(k), want) << rights[k] << " in user.conf";
      char line[96];
      std::snprintf(line, sizeof line, "User[1].%s = 0x%08x\n", rights[k], want);
      EXPECT_NE(out.find(line), std::string::npos) << line << out;
    }
  }
}

// A save the recorder would refuse at its pages is refused over the
// network too, whole: vigilcli names each refused field with the reason,
// and the section's file (and what the recorder holds) stays as it was.
// Every channel's resolution D1, its frame rate left as it was.
constexpr const char *kD1AtCifRate =
    "RecBasic[0].Resolution = 0\nRecBasic[1].Resolution = 0\nRecBasic[2].Resolution = 0\n"
    "RecBasic[3].Resolution = 0\nRecBasic[4].Resolution = 0\nRecBasic[5].Resolution = 0\n"
    "RecBasic[6].Resolution = 0\nRecBasic[7].Resolution = 0\nRecBasic[8].Resolution = 0\n"
    "RecBasic[9].Resolution = 0\nRecBasic[10].Resolution = 0\nRecBasic[11].Resolution = 0\n"
    "RecBasic[12].Resolution = 0\nRecBasic[13].Resolution = 0\nRecBasic[14].Resolution = 0\n"
    "RecBasic[15].Resolution = 0\n";

// Channels 1-12 at 25 pictures a second ("RecBasic[0].FrameRate = 5" ...).
std::string FrameRatesOf(int first, int last, int level) {
  std::string text;
  for (int c = first; c <= last; c++)
    text += "RecBasic[" + std::to_string(c) + "].FrameRate = " + std::to_string(level) + "\n";
  return text;
}

// What the recorder's encoders run: each H.264 channel's size, rate and GOP.
std::string EncoderSettings() {
  std::string reply;
  if (Console_Send("encoder", reply) != 1) return "";
  static const std::regex kChannel("chn \\d+ h264 \\d+x\\d+ fps \\d+ gop \\d+");
  std::string out;
  for (std::sregex_iterator i(reply.begin(), reply.end(), kChannel), end; i != end; ++i) out += i->str() + "\n";
  return out;
}

struct RefusedSave {
  int id;
  std::string text;     // the lines sent
  const char *refused;  // the field vigilcli names
  const char *why = nullptr;  // its refusal's line when it is not the field's name
};

TEST_F(VigilCli, OutOfRangeSavesAreRefusedWholeNamedAndChangeNoFile) {
  const auto refused_whole = [&](const std::vector<RefusedSave> &cases) {
    for (const auto &c : cases) {
      SCOPED_TRACE(c.text);
      const std::string file = root.Path(kSetupSection[c.id].file);
      const std::string before = ReadFileBytes(file), encoders = EncoderSettings();
      std::string held;
      ASSERT_EQ(Cli({"config", std::to_string(c.id)}, &held), 0) << held;
      std::string out;
      EXPECT_EQ(Cli({"set", std::to_string(c.id), WriteFile(root, "refused.txt", c.text)}, &out), 1) << out;
      EXPECT_NE(out.find(std::string("not taken by the recorder: ") + c.refused), std::string::npos) << out;
      EXPECT_NE(out.find(std::string("refused: ") + (c.why ? c.why : c.refused)), std::string::npos) << out;
      EXPECT_NE(out.find("0 fields changed"), std::string::npos) << out;
      EXPECT_EQ(ReadFileBytes(file), before) << kSetupSection[c.id].file;
      std::string after;
      ASSERT_EQ(Cli({"config", std::to_string(c.id)}, &after), 0) << after;
      EXPECT_EQ(after, held);
      EXPECT_EQ(EncoderSettings(), encoders);
    }
  };
  const std::vector<RefusedSave> cases = {
      {4, "SysPort = 99999\nMobilePort = 6100\n", "SysPort"},
      {4, "SysPort = 0\n", "SysPort"},
      {4, "DHCP = 0\nIpAddr = 255.255.255.255\nNetMask = 0.0.0.0\n", "IpAddr"},
      {0, "RecBasic[0].Resolution = 255\n", "RecBasic[0].Resolution"},
      {0, "RecBasic[1].Schedule[2] = 000000009000000000000000\n", "RecBasic[1].Schedule[2]"},
      {0, "RecBasic[0].FrameRate = 9\nRecBasic[0].Quality = 3\n", "RecBasic[0].FrameRate"},
      {2, "MotionAlarm[0].Sensitivity = 255\n", "MotionAlarm[0].Sensitivity"},
      {2, "SensorAlarm[3].Beep = 2\n", "SensorAlarm[3].Beep"},
      {2, "SensorAlarm[0].ContinueTime = 99\n", "SensorAlarm[0].ContinueTime"},
      {3, "VGAMode = 255\n", "VGAMode"},
      {3, "MainInterval = 200\n", "MainInterval"},
      {1, "Camera[0].BaudRate = 1234\n", "Camera[0].BaudRate"},
      {5, "TimeZone = 250\n", "TimeZone"},
      // Admin disabled and nobody else: nobody could change the settings again.
      {6, "User[0].ValidUser = 0\n", "User[0].ValidUser", "ValidUser: nobody left who may change the settings"},
      // The subnet's own network and broadcast addresses are no host's.
      {4, "DHCP = 0\nIpAddr = 192.168.0.0\nNetMask = 255.255.255.0\n", "IpAddr",
       "IpAddr: The subnet's network or broadcast address"},
      {4, "DHCP = 0\nIpAddr = 192.168.0.255\nNetMask = 255.255.255.0\n", "IpAddr",
       "IpAddr: The subnet's network or broadcast address"},
      // Hardware addresses eth0 refuses: broadcast, zero, multicast.
      {4, "MacAddrText = \"ff:ff:ff:ff:ff:ff\"\n", "MacAddrText", "MacAddrText: MAC must be unicast and not all zeros"},
      {4, "MacAddrText = \"00:00:00:00:00:00\"\n", "MacAddrText", "MacAddrText: MAC must be unicast and not all zeros"},
      {4, "MacAddrText = \"01:00:5e:00:00:01\"\n", "MacAddrText", "MacAddrText: MAC must be unicast and not all zeros"},
      // D1 on every channel with the rate CIF allowed (25 a second): above D1's top.
      {0, kD1AtCifRate, "RecBasic[0].Resolution", "RecBasic[0].FrameRate: Frame rate above the resolution's top"},
  };
  refused_whole(cases);
  EXPECT_NE(vigil.Output().find("refused, nothing changed: SysPort = 99999"), std::string::npos) << vigil.Output();

  // The budget the channels share: the recorder restarted on a record.conf
  // of an older software, channel 16 at D1 and 25 a second (above D1's top:
  // 100 CIF frames a second of the 400), the others at CIF and 2 a second.
  StopChild(&net, 15000);
  StopChild(&vigil);
  RECORD_SETUP rec{};
  const std::string record = ReadFileBytes(root.Path("/home/param/record.conf"));
  ASSERT_EQ(record.size(), sizeof rec);
  std::memcpy(&rec, record.data(), sizeof rec);
  for (REC_BASIC &b : rec.RecBasic) b.FrameRate = 2;
  rec.RecBasic[15].Resolution = 0;
  rec.RecBasic[15].FrameRate = 5;
  std::ofstream(root.Path("/home/param/record.conf"), std::ios::binary)
      .write(reinterpret_cast<const char *>(&rec), sizeof rec);
  std::filesystem::remove(root.Path("/home/param/record.conf.good"));  // judged by its own checks
  ASSERT_NO_FATAL_FAILURE(StartPrograms());
  sys_port = port;
  view_port = PortOf("netview");
  // Channels 1-12 at 25 a second pass the budget at channel 16: 406 frames.
  refused_whole({{0, FrameRatesOf(0, 11, 5), "RecBasic[0].FrameRate",
                  "RecBasic[15].FrameRate: Frame rates above the channels' shared budget"}});
  EXPECT_NE(vigil.Output().find("refused, nothing changed: RecBasic[15].FrameRate: Frame rates above"),
            std::string::npos)
      << vigil.Output();
  // Channels 1-11 at 25 a second stay within it (383): taken.
  std::string out;
  ASSERT_EQ(Cli({"set", "0", WriteFile(root, "within.txt", FrameRatesOf(0, 10, 5))}, &out), 0) << out;
  EXPECT_NE(out.find("SetupID 0: 11 fields changed"), std::string::npos) << out;
  // The commands still come on the same port, and admin still logs in.
  ASSERT_EQ(Cli({"info"}, &out), 0) << out;
  // A save within the bounds is taken.
  ASSERT_EQ(Cli({"set", "4", WriteFile(root, "mobile.txt", "MobilePort = 6100\n")}, &out), 0) << out;
  EXPECT_NE(out.find("SetupID 4: 1 field changed"), std::string::npos) << out;
}
