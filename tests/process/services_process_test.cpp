// The recorder's services against a running vigil: the mobile-phone
// service's requests on its two FIFOs (status, logins, PTZ, the notice of a
// changed port), talk audio from the daemon's FIFO to the audio output,
// and firmware updates from a USB stick through the board console (with
// the sample set fwimages makes, as the README's example uses it). Idle
// FIFO readers are checked not to spin.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/dvr_config.h"
#include "common/dvrsetup.h"
#include "base/mobile_msg.h"
#include "common/msg_queue.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/eventlog.h"
#include "platform/mobile_peer.h"
#include "platform/voice_codec.h"
#include "platform/wav_file.h"
#include "common/log_format.h"
#include "tests/support/fake_daemon.h"
#include "tests/support/system_log.h"
#include "tests/support/tar_builder.h"
#include "tests/support/test_support.h"
#include "recorder/settings/service/setup_update.h"
#include "tests/support/vigil_fixture.h"
#include "tools/firmware_images.h"

namespace fs = std::filesystem;

namespace {

constexpr int kReplyMs = kWaitContentMs;  // a reply that must come: the wait ends when it does

// CPU time (clock ticks) a thread of pid has used, by its name; -1 when none.
long ThreadTicks(pid_t pid, const std::string &name) {
  std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR *d = opendir(dir.c_str());
  if (!d) return -1;
  long ticks = -1;
  while (struct dirent *e = readdir(d)) {
    std::string base = dir + "/" + e->d_name;
    std::string comm = ReadFileBytes(base + "/comm");
    if (comm != name + "\n") continue;
    std::string stat = ReadFileBytes(base + "/stat");
    size_t close_paren = stat.rfind(')');
    if (close_paren == std::string::npos) continue;
    std::vector<std::string> f;
    size_t i = close_paren + 2;
    while (i < stat.size()) {
      size_t j = stat.find(' ', i);
      if (j == std::string::npos) j = stat.size();
      f.push_back(stat.substr(i, j - i));
      i = j + 1;
    }
    if (f.size() > 12) ticks = std::stol(f[11]) + std::stol(f[12]);  // utime, stime
  }
  closedir(d);
  return ticks;
}

// A writer that opens a FIFO and goes away: afterwards a reader that opened
// it read-only would see end of data for ever.
void OpenAndCloseWriter(const std::string &path) {
  int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0) << path;
  close(fd);
}

class ServicesTest : public VigilOnTempRoot {
 protected:
  // Sends one section back to vigil after edit changed it.
  template <typename Edit>
  void ChangeSection(uint32_t id, uint32_t size, Edit edit) {
    static MSG_QUEUE r;
    ASSERT_EQ(daemon.Ask(NET_WANT_SETUP, &id, 4, &r), (int)(8 + 4 + size)) << vigil.Output();
    static DVR_CONFIG cfg;
    std::memset(&cfg, 0, sizeof cfg);
    cfg.SetupID = id;
    std::memcpy(cfg.Data, r.Data + 4, size);
    edit(cfg.Data);
    uint32_t taken = NET_SAVE_REFUSED;
    ASSERT_TRUE(daemon.Save(&cfg, (int)(4 + size), &taken));
    ASSERT_EQ(taken, NET_SAVE_TAKEN);
  }
  uint32_t Login(const char *name, const char *password) {
    MobileMsg reply{};
    std::string why;
    EXPECT_EQ(MobilePeer_Request(MobileMsg_LoginRequest(name, password), &reply, kReplyMs, &why), 1) << why;
    return reply.Word[4];
  }
  // Frames the camera simulator on the PTZ line decoded.
  std::vector<std::string> PtzFrames() {
    std::vector<std::string> frames;
    for (const std::string &l : Event_ReadLines("ptz"))
      if (l.find("frame ") != std::string::npos) frames.push_back(l);
    return frames;
  }
  int PtzLines() { return (int)PtzFrames().size(); }

  FakeDaemon daemon;
};

TEST_F(ServicesTest, MobileServiceGetsStatusLoginAndPtzRepliesAndPortNotices) {
  ASSERT_TRUE(StartVigil());
  ASSERT_TRUE(daemon.Open(root)) << vigil.Output();
  ChangeSection(SETUP_ID_USER, sizeof(USER_RECORD) * SETUP_USER_COUNT, [](uint8_t *data) {
    struct U {
      int index;
      uint8_t valid;
      const char *name;
      const char *password;
      uint8_t mobile;
    };
    for (const U &u : {U{1, 1, "guard", "Zq7#kP2w", 1}, U{2, 1, "night", "pw4night", 0},
                       U{3, 0, "retired", "oldpass", 1}, U{4, 1, "operator", "12345678", 1}}) {
      USER_RECORD rec{};
      rec.ValidUser = u.valid;
      std::memcpy(rec.UserName, u.name, strnlen(u.name, sizeof rec.UserName));
      std::memcpy(rec.Password, u.password, strnlen(u.password, sizeof rec.Password));
      rec.RemoteAccess.Mobile = u.mobile;
      std::memcpy(data + u.index * sizeof(USER_RECORD), &rec, sizeof rec);
    }
  });

  MobileMsg status{};
  std::string why;
  ASSERT_EQ(MobilePeer_Request(MobileMsg{MOBILE_MSG_STATUS_ASK, {}}, &status, kReplyMs, &why), 1) << why;
  EXPECT_EQ(status.Kind, (uint32_t)MOBILE_MSG_STATUS);
  EXPECT_EQ(status.Word[0], 1u) << "PAL";
  EXPECT_EQ(status.Word[1], 16u);
  EXPECT_EQ(status.Word[2], 6000u);
  EXPECT_EQ(status.Word[3], 0u);

  struct LoginCase {
    const char *name, *password;
    uint32_t result;
  };
  for (const LoginCase &c : {LoginCase{"guard", "Zq7#kP2w", MOBILE_LOGIN_ACCEPTED},
                             LoginCase{"guard", "Zq7#kP2x", MOBILE_LOGIN_BAD_PASSWORD},
                             LoginCase{"night", "pw4night", MOBILE_LOGIN_NO_RIGHT},
                             LoginCase{"retired", "oldpass", MOBILE_LOGIN_NO_USER},
                             LoginCase{"retired", "wrong", MOBILE_LOGIN_NO_USER},
                             LoginCase{"nobody", "x", MOBILE_LOGIN_NO_USER},
                             LoginCase{"operator", "12345678", MOBILE_LOGIN_ACCEPTED}}) {
    EXPECT_EQ(Login(c.name, c.password), c.result) << c.name << "/" << c.password;
  }
  EXPECT_EQ(vigil.Output().find("Zq7#kP2"), std::string::npos) << "a password never reaches the console";

  // PTZ: a whole request reaches PTZ control, one cut short does nothing.
  int before = PtzLines();
  MobileMsg ptz = MobileMsg_Ptz(3, 11, 7);
  {
    // The short request alone in the FIFO until the recorder has taken it.
    int w = open(root.Path(FIFO_FROM_MOBILE).c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(w, 0);
    ASSERT_EQ(write(w, &ptz, 20), 20);
    EXPECT_TRUE(WaitFor([&] {
      int left = -1;
      return ioctl(w, FIONREAD, &left) == 0 && left == 0;
    }, kWaitContentMs));
    close(w);
  }
  ASSERT_EQ(MobilePeer_Request(ptz, nullptr, 0, &why), 1) << why;
  ASSERT_EQ(MobilePeer_Request(MobileMsg{MOBILE_MSG_STATUS_ASK, {}}, &status, kReplyMs, &why), 1) << why;
  // Channel 3's camera (Pelco-D, address 3) gets exactly one go-to-preset 7 frame.
  ASSERT_TRUE(WaitFor([&] { return PtzLines() >= before + 1; }, kWaitContentMs));
  std::vector<std::string> lines = PtzFrames();
  ASSERT_EQ((int)lines.size(), before + 1);
  EXPECT_NE(lines.back().find("pelco-d addr 3 goto-preset 7 [FF 03 00 07 00 07 11]"), std::string::npos)
      << lines.back();

  // A changed mobile port is announced without a request.
  (void)MobilePeer_Drain();
  ChangeSection(SETUP_ID_NET, sizeof(NET_SETUP), [](uint8_t *data) {
    uint32_t port = 6123;
    std::memcpy(data + offsetof(NET_SETUP, MobilePort), &port, sizeof port);
  });
  // Nothing was asked since the drain: the status that comes is the
  // announcement of the change.
  MobileMsg notice{};
  ASSERT_EQ(MobilePeer_Receive(&notice, kWaitContentMs), 1);
  EXPECT_EQ(notice.Kind, (uint32_t)MOBILE_MSG_STATUS);
  EXPECT_EQ(notice.Word[2], 6123u);

  // The service goes away: the thread waits instead of spinning on end of data.
  OpenAndCloseWriter(root.Path(FIFO_FROM_MOBILE));
  long t0 = ThreadTicks(vigil.pid, "mobilemsg");
  ASSERT_GE(t0, 0);
  Clock_SleepMs(1000);
  EXPECT_LT(ThreadTicks(vigil.pid, "mobilemsg") - t0, 20);
}

TEST_F(ServicesTest, TalkFramesPlayOnTheAudioOutputAndTheStopEndsTheRelay) {
  ASSERT_TRUE(StartVigil());
  ASSERT_TRUE(daemon.Open(root)) << vigil.Output();
  ASSERT_TRUE(daemon.Send(daemon.next_id++, NET_START_INTERCOM, nullptr, 0));
  ASSERT_TRUE(vigil.WaitOutput("pthread_intercomDec start", kWaitContentMs)) << vigil.Output();
  ASSERT_TRUE(daemon.Barrier());

  // One second of a 1 kHz tone as the client's voice frames.
  constexpr int kFrames = 25;
  std::vector<uint8_t> frames(kFrames * kVoiceFrameBytes);
  std::vector<int16_t> reference;
  VoiceCodecState enc, dec;
  Voice_EncReset(&enc);
  Voice_DecReset(&dec);
  for (int f = 0; f < kFrames; f++) {
    int16_t pcm[kVoiceFrameSamples];
    for (size_t i = 0; i < kVoiceFrameSamples; i++)
      pcm[i] = (int16_t)(8000 * std::sin(2 * 3.14159265358979 * 1000.0 * (f * kVoiceFrameSamples + i) / 8000.0));
    ASSERT_EQ(Voice_EncodeFrame(&enc, pcm, kVoiceFrameSamples, &frames[f * kVoiceFrameBytes], kVoiceFrameBytes), 1);
    int16_t out[kVoiceFrameSamples];
    size_t n = 0;
    ASSERT_EQ(Voice_DecodeFrame(&dec, &frames[f * kVoiceFrameBytes], kVoiceFrameBytes, out, kVoiceFrameSamples, &n), 1);
    reference.insert(reference.end(), out, out + n);
  }
  std::string fifo = root.Path(FIFO_INTERCOM_TO_DVR);
  int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  // The first frame arrives in two pieces, the rest as the daemon writes them.
  ASSERT_EQ(write(fd, frames.data(), 100), 100);
  Clock_SleepMs(300);
  ASSERT_EQ(write(fd, frames.data() + 100, 68), 68);
  for (int f = 1; f < kFrames; f++)
    ASSERT_EQ(write(fd, &frames[f * kVoiceFrameBytes], kVoiceFrameBytes), (ssize_t)kVoiceFrameBytes);
  close(fd);  // the daemon's end goes away between talks

  std::string wav = root.Path("/board/audio_out_0.wav");
  std::vector<int16_t> played;
  ASSERT_TRUE(WaitFor([&] {
    WavInfo info;
    played.clear();
    return Wav_Read(wav, &info, &played) == 1 && played.size() >= reference.size();
  }, kWaitContentMs)) << played.size();
  ASSERT_EQ(played.size(), reference.size());
  EXPECT_TRUE(played == reference) << "the frames come out decoded, in order, none lost or split";

  long t0 = ThreadTicks(vigil.pid, "intercomDec");
  ASSERT_GE(t0, 0);
  Clock_SleepMs(1000);
  EXPECT_LT(ThreadTicks(vigil.pid, "intercomDec") - t0, 20) << "no spin at end of data";

  ASSERT_TRUE(daemon.Send(daemon.next_id++, NET_STOP_INTERCOM, nullptr, 0));
  ASSERT_TRUE(vigil.WaitOutput("pthread_intercomDec exit", kWaitContentMs)) << vigil.Output();
  ASSERT_TRUE(vigil.WaitOutput("Net stop intercom success", kWaitContentMs)) << vigil.Output();
  EXPECT_EQ(ThreadTicks(vigil.pid, "intercomDec"), -1);

  // Talk again: a fresh relay, its decoder channel reset, the output afresh.
  ASSERT_TRUE(daemon.Send(daemon.next_id++, NET_START_INTERCOM, nullptr, 0));
  ASSERT_TRUE(daemon.Barrier());
  ASSERT_TRUE(WaitFor([&] { return ThreadTicks(vigil.pid, "intercomDec") >= 0; }, kWaitContentMs));
  ASSERT_TRUE(daemon.Send(daemon.next_id++, NET_START_INTERCOM, nullptr, 0));  // a start while talking restarts
  ASSERT_TRUE(daemon.Barrier());
  std::string out = vigil.Output();
  size_t starts = 0;
  for (size_t p = out.find("pthread_intercomDec start"); p != std::string::npos;
       p = out.find("pthread_intercomDec start", p + 1))
    starts++;
  EXPECT_EQ(starts, 3u);
  int creates = 0;
  for (const auto &l : Event_ReadLines("mpp")) creates += l.find("ADEC_CreateChn chn=4") != std::string::npos;
  EXPECT_EQ(creates, 3);
}

TEST_F(ServicesTest, UsbStickUpdatesTheFlashAndTheApplicationAndRefusesWhatDoesNotFit) {
  ASSERT_TRUE(StartVigil());
  std::string reply;
  ASSERT_EQ(Console_Send("update boot quick", reply), 0) << "no stick yet";
  ASSERT_EQ(Console_Send("usb insert front 64", reply), 1) << reply;
  ASSERT_TRUE(WaitStickListed("/usbc/")) << "the stick in the front port";
  const std::string boot = Fw_BootLoader(0x20000, 1),
                    env = Fw_Environment({"bootargs=mem=64M console=ttyAMA0", "bootdelay=1"});
  auto put = [&](const std::string &name, const std::string &bytes) {
    std::ofstream(root.Path("/usbc/" + name), std::ios::binary | std::ios::trunc) << bytes;
  };
  put("master_boot.img", boot);
  put("DVR_ENV.bin.6390", env);
  put("mobile.bin", TarGz({TarFile("mobile", "service v2", 0755), TarLink("lib", "mobile")}));
  auto run = [&](const char *kind) {
    std::string r;
    EXPECT_EQ(Console_Send(std::string("update ") + kind + " quick", r), 1) << r;
    EXPECT_TRUE(WaitFor([&] { return Console_Send("update", r) == 1 && r.find("idle") == 0; }, kWaitContentMs)) << r;
    return r;
  };
  EXPECT_NE(run("boot").find("last: boot success"), std::string::npos);
  std::string mtd0 = ReadFileBytes(root.Path("/board/flash/mtd0.img"));
  ASSERT_EQ(mtd0.size(), 16u << 20);
  EXPECT_TRUE(mtd0.substr(0, boot.size()) == boot);
  std::string block = mtd0.substr(0x80000, 0x20000);
  uint32_t crc = (uint32_t)crc32(0, reinterpret_cast<const Bytef *>(block.data() + 4), 0x1FFFC);
  uint32_t stored;
  std::memcpy(&stored, block.data(), 4);
  EXPECT_EQ(stored, crc);
  EXPECT_EQ(block.substr(4, env.size()), env);

  EXPECT_NE(run("app").find("last: app success"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(root.Path("/home/app/mobile")), "service v2");

  // An oversize kernel: refused with its reason before any erase.
  ASSERT_EQ(Console_Send("flash clear", reply), 1);
  put("master_kernel.img", std::string(0x200001, 'k'));
  EXPECT_EQ(Console_Send("update system quick", reply), 0);
  EXPECT_NE(reply.find("update system refused: /usbc/master_kernel.img"), std::string::npos) << reply;
  ASSERT_EQ(Console_Send("update", reply), 1);
  EXPECT_NE(reply.find("last: system failure: /usbc/master_kernel.img"), std::string::npos) << reply;
  ASSERT_EQ(Console_Send("flash", reply), 1);
  size_t idle = 0;
  for (size_t p = reply.find("erases=0 char_writes=0 oob_writes=0 block_bytes=0\n"); p != std::string::npos;
       p = reply.find("erases=0 char_writes=0 oob_writes=0 block_bytes=0\n", p + 1))
    idle++;
  EXPECT_EQ(idle, 2u) << reply;
  EXPECT_NE(vigil.Output().find("SysFile too long"), std::string::npos);

  // Archives reaching outside change nothing.
  for (const auto &members : {std::vector<TarMember>{TarFile("mobile", "evil"), TarFile("../escape", "x")},
                              std::vector<TarMember>{TarFile("mobile", "evil"), TarLink("etc", "../../../etc")}}) {
    put("mobile.bin", TarGz(members));
    EXPECT_NE(run("app").find("last: app failure"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(root.Path("/home/app/mobile")), "service v2");
    EXPECT_FALSE(fs::exists(root.Path("/home/escape")));
    EXPECT_FALSE(fs::exists(root.Path("/home/app/etc")));
  }
  EXPECT_EQ(Event_ReadLines("update").size(), 5u);
  // Each update's result in the system log: its kind's item, OK or failure,
  // and a note with the reason of each failure.
  std::vector<std::pair<int, int>> results;
  SystemLogForEach(root.dir + "/hdda/SysLog.log", [&](const LogItem &it) {
    if (it.LogType >= LOG_UPGRADE_BIOS && it.LogType <= LOG_UPGRADE_APP) results.emplace_back(it.LogType, it.Buffer[0]);
  });
  const std::vector<std::pair<int, int>> want = {
      {LOG_UPGRADE_BIOS, 1}, {LOG_UPGRADE_APP, 1}, {LOG_UPGRADE_SYS, 0}, {LOG_UPGRADE_APP, 0}, {LOG_UPGRADE_APP, 0}};
  EXPECT_EQ(results, want);
  const std::vector<std::string> notes = SystemLogMessages(root.dir + "/hdda/SysLog.log");
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_NE(notes[0].find("master_kernel.img"), std::string::npos) << notes[0];
  EXPECT_NE(notes[1].find("mobile.bin"), std::string::npos) << notes[1];
}

// The sample set of fwimages, copied onto a stick as the README shows:
// each kind of update ends in success with every file of its kind in place
// (the flash regions hold the images, the archives are unpacked); after
// "Update done, please restart" the board's reset brings the recorder back
// with the new flash, and a system update resets the board by itself.
TEST_F(ServicesTest, TheSampleSetOfFwimagesPassesEveryKindOfUpdate) {
  const std::string images = root.dir + "/images";
  ASSERT_EQ(RunProgram({TestBinDir() + "/fwimages", images}, root.dir + "/fwimages.out"), 0)
      << ReadFileBytes(root.dir + "/fwimages.out");
  ASSERT_TRUE(StartVigil());
  std::string reply;
  ASSERT_EQ(Console_Send("usb insert front 64", reply), 1) << reply;
  ASSERT_TRUE(WaitStickListed("/usbc/")) << "the stick in the front port";
  size_t files = 0;
  for (const auto &e : fs::directory_iterator(images)) {
    fs::copy_file(e.path(), root.Path("/usbc/" + e.path().filename().string()));
    files++;
  }
  EXPECT_EQ(files, (size_t)SYS_FILE_COUNT + UPDATE_APP_ARCHIVES) << "every file of the three kinds";
  auto last = [&] {
    std::string r;
    EXPECT_TRUE(WaitFor([&] { return Console_Send("update", r) == 1 && r.find("idle") == 0; }, kWaitContentMs)) << r;
    return r;
  };
  // Every image of a kind where its region lies (an environment as its
  // block's data, behind the block's CRC).
  auto flashHolds = [&](int type) {
    const std::string result = last();
    for (int id = 0; id < SYS_FILE_COUNT; id++) {
      const SysFileRegion *r = Setup_SysFileRegion(id);
      if (r->type != type) continue;
      const std::string image = ReadFileBytes(images + "/" + r->file);
      const std::string flash = ReadFileBytes(root.Path("/board/flash/mtd" + std::to_string(r->mtd) + ".img"));
      const size_t at = r->offset + (id == SYS_FILE_UBOOT_ENV ? 4 : 0);
      EXPECT_TRUE(!image.empty() && flash.size() >= at + image.size() && flash.compare(at, image.size(), image) == 0)
          << r->file;
      EXPECT_NE(result.find(r->file), std::string::npos) << r->file << " named in the result";
    }
  };

  ASSERT_EQ(Console_Send("update boot quick", reply), 1) << reply;
  EXPECT_NE(last().find("idle, last: boot success ("), std::string::npos);
  flashHolds(UPDATE_BOOT);
  // "Update done, please restart": the board's reset.
  int starts = Starts();
  ASSERT_EQ(Console_Send("power reset", reply), 1) << reply;
  ASSERT_TRUE(WaitRestarted(starts));
  EXPECT_NE(last().find("idle, last: boot success ("), std::string::npos);
  flashHolds(UPDATE_BOOT);

  ASSERT_TRUE(WaitStickListed("/usbc/")) << "the stick in the front port";
  ASSERT_EQ(Console_Send("update app quick", reply), 1) << reply;
  EXPECT_NE(last().find("idle, last: app success (ZOR_IDO.bin.6390, mobile.bin)"), std::string::npos);
  EXPECT_NE(ReadFileBytes(root.Path("/home/app/version")).find("sample of fwimages"), std::string::npos);
  EXPECT_NE(ReadFileBytes(root.Path("/home/app/mobile")).find("sample of fwimages"), std::string::npos);

  starts = Starts();
  ASSERT_EQ(Console_Send("update system quick", reply), 1) << reply;
  ASSERT_TRUE(WaitRestarted(starts)) << "a system update that succeeds resets the board";
  EXPECT_NE(last().find("idle, last: system success ("), std::string::npos);
  flashHolds(UPDATE_SYSTEM);
}

}  // namespace
