// TamoClient's playback side as a person meets it: windrive hosts the
// control as a page does, against a recorder that has recorded a closed
// file and a running one, and drives the search panel (a day's files by
// type), the playback grid and its control panel (pictures of the
// recorded channels, pause, step, rewind, fast, the slider following the
// position and a drag seeking, stop, a snapshot), local play of a file the
// live grid recorded, and downloads: one to its end, which the recorder's
// own tools and ffprobe accept, one of a file whose frames lie past its
// listed end (nothing was recorded in its range, the control says so) and
// one the recorder breaks off; a user without the rights told so by the
// live grid, by Set and by a refused download; a search refused or left
// unanswered told as such, with no row of another day under it. In Chinese
// and in English; screenshots go to build/<preset>/screenshots/tamo/.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "common/dvrsetup.h"
#include "common/record_file.h"
#include "tests/support/play_fixture.h"
#include "tests/support/monitor_picture.h"
#include "tests/support/recorder_pair.h"
#include "tests/support/test_support.h"
#include "tests/support/wine_session.h"

namespace {

namespace fs = std::filesystem;

const std::string kBin = TestBinDir();
constexpr time_t kHour = 1710493200;             // 2024-03-15 09:00:00 UTC: the first file closes there
constexpr time_t kBoardStart = kHour - 40;       // the recorder starts recording 40 s before
constexpr uintmax_t kClosedFileBytes = 6u << 20;  // several seconds of every camera
constexpr int kClockSteps = 12;                  // the recorder's clock steps on as the file grows,
constexpr time_t kClockStep = 3;                  // by this many seconds, up to 4 s before the hour

std::string Shot(const std::string &name) {
  const std::string d = kBin + "/../screenshots/tamo";
  fs::create_directories(d);
  return d + "/" + name + ".png";
}

// The playback grid's position report to the play panel (WM_USER + 502).
const std::string kReport = std::to_string(0x400 + 502);

constexpr uintmax_t kSecondOfSound = 16000;  // 8000 samples of 16 bits
constexpr int kPlayStopCycles = 50;
constexpr int kStepMs = 60000;  // longest wait for one step of the recorder or the
                                // control on a busy machine

// Bytes the wave output files in dir hold so far.
uintmax_t WaveBytes(const std::string &dir) {
  uintmax_t n = 0;
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(dir, ec)) n += fs::file_size(e.path(), ec);
  return n;
}

// Moves the time of every frame of a closed record file on by `by`
// seconds, as an older recorder stamped the frames of a file a clock set
// back opened: its listed range then holds none of them.
void MoveFrameTimes(const std::string &path, uint32_t by) {
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path;
  RecordReader r;
  ASSERT_EQ(RecordFile_OpenReader(&r, fd), 1) << r.error;
  uint64_t pos = RECORD_HEADER_SIZE, next = 0;
  PesHeader h{};
  while (RecordFile_ItemAt(&r, pos, r.file_size, &h, &next) == RECORD_ITEM_OK) {
    const uint32_t moved = h.time + by;
    if (h.data_type != PES_DATA_INDEX) {
      ASSERT_EQ(pwrite(fd, &moved, sizeof moved, (off_t)(pos + offsetof(PesHeader, time))), (ssize_t)sizeof moved);
    }
    pos = next;
  }
  close(fd);
}

// The tone of 8 kHz samples [from, from + count) from their zero crossings, in Hz.
int ToneHz(const std::vector<int16_t> &pcm, size_t from, size_t count) {
  int crossings = 0;
  for (size_t i = from + 1; i < from + count && i < pcm.size(); i++)
    if ((pcm[i - 1] < 0) != (pcm[i] < 0)) crossings++;
  return (int)((double)crossings / 2 * 8000 / (double)count);
}

class TamoPlayback : public RecorderPair {
 protected:
  void SetUp() override {
    port_block = true;  // the library finds the live and download ports beside the command port
    RecorderPair::SetUp();
    ASSERT_TRUE(wine.ready) << ReadFileBytes(wine.prefix + ".make.out");
    drive_c = wine.prefix + "/drive_c";
  }
  std::string Drive(const std::string &script, const std::vector<std::string> &env = {}) {
    std::string out;
    EXPECT_EQ(wine.Drive(script, root.dir, out, env), 0) << out;
    return out;
  }
  void Register() {
    std::string out;
    std::string dll = "Z:" + kBin + "/TamoClient.dll.so";
    for (char &c : dll) c = c == '/' ? '\\' : c;
    const std::string path = root.dir + "/regsvr32.out";
    ASSERT_EQ(RunProgram({"env", "WINEPREFIX=" + wine.prefix, "WINEDEBUG=-all", "DISPLAY=:" + std::to_string(wine.display),
                          "timeout", "60", WineSession::kWine, "regsvr32", dll},
                         path),
              0)
        << ReadFileBytes(path);
  }
  // The recorder records from kBoardStart, its clock stepping on as the
  // file grows; then it jumps to a second before the hour, so the first
  // file closes there with a few seconds of every camera and the next one
  // runs.
  void RecordAWhile() {
    Start(kBoardStart);
    if (HasFatalFailure()) return;
    // Channels 1 and 2 record the audio inputs 1 and 2 (tones of 400 and 600 Hz).
    const std::string audio = root.dir + "/audio.txt";
    std::ofstream(audio) << "RecBasic[0].AudioChannel = 1\nRecBasic[1].AudioChannel = 2\n";
    const std::string cli = root.dir + "/vigilcli.out";
    ASSERT_EQ(RunProgram({"env", std::string("VIGIL_PASSWORD=") + kPairPassword, kBin + "/vigilcli", "--host",
                          "127.0.0.1", "--port", std::to_string(port), "--user", kPairAdmin, "set", "0", audio},
                         cli),
              0)
        << ReadFileBytes(cli);
    ASSERT_TRUE(WaitFor([&] { return !RecordFiles().empty(); }, kStepMs)) << vigil.Output();
    // The clock steps on as the file grows, so the file holds
    // frames across its whole time (however fast the machine records): a
    // seek finds pictures wherever it lands.
    std::string reply;
    // Only forward: on a slow machine the clock may be ahead already.
    const auto stepTo = [&](time_t t) {
      ASSERT_EQ(Console_Send("clock", reply), 1) << reply;
      if (atoll(reply.c_str()) < t) {
        ASSERT_EQ(Console_Send("clock set " + std::to_string(t), reply), 1) << reply;
      }
    };
    for (int k = 1; k <= kClockSteps; k++) {
      const uintmax_t grown = fs::file_size(RecordFiles()[0]) + kClosedFileBytes / kClockSteps;
      ASSERT_TRUE(WaitFor([&] { return fs::file_size(RecordFiles()[0]) > grown; }, kStepMs));
      stepTo(kBoardStart + k * kClockStep);
      if (HasFatalFailure()) return;
    }
    ASSERT_TRUE(WaitFor([&] { return fs::file_size(RecordFiles()[0]) > kClosedFileBytes; }, kStepMs));
    stepTo(kHour - 1);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitFor([&] { return RecordFiles().size() >= 2; }, kStepMs)) << vigil.Output();
  }
  // Empty folders of the computer's side.
  std::string Folder(const std::string &name) {
    const std::string d = drive_c + "/" + name;
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
  }
  std::string Login(int language) const {
    return "open-control http://127.0.0.1:8080/\npick-hidden 311 " + std::to_string(language) + "\nfocus 209\ntype " +
           std::to_string(port - 2) + "\nfocus 207\ntype " + kPairPassword + "\nclick 1\nexpect-live 224\n";
  }
  void LocalSettings() {
    std::string cfg(2608, '\0');
    const uint8_t info[8] = {0, 0, 0, 0, 0, 4, 6, 1};
    memcpy(cfg.data(), info, sizeof info);
    memcpy(cfg.data() + 40, "c:/tamorec", 10);
    memcpy(cfg.data() + 300, "c:/tamosnap/", 12);
    std::ofstream(wine.SystemDir() + "/tamoquvo.cfg", std::ios::binary) << cfg;
  }

  WineSession wine;
  std::string drive_c;
};

TEST_F(TamoPlayback, SearchPlayLocalPlayAndDownloadInChineseAndEnglish) {
  RecordAWhile();
  if (HasFatalFailure()) return;
  Register();
  if (HasFatalFailure()) return;
  LocalSettings();
  const std::string rec = Folder("tamorec"), snap = Folder("tamosnap"), dl = Folder("tamodl");
  const std::string local = Folder("tamoplay");
  const std::string dir = root.dir, moving = dir + "/moving", localShots = dir + "/local";
  for (const std::string &d : {moving, localShots}) fs::create_directories(d);
  const std::string all = "224 225 226 227 228 229 230 231 232 233 234 235 236 237 238 239";

  // English: the panels' texts, a search and a file playing.
  const std::string english = Drive(Login(1) +
                                    "click 313\npanel 222\nread 222\nread 294\nread 295\nlist 291\nlist-view 292\n"
                                    "calendar 289 2024 3 15\npick 291 1\nclick-async 222\nbox \"No record file found\" 1\ncells 292\n"
                                    "pick 291 2\nclick 222\ncells 292\n"
                                    "calendar 289 2024 3 14\nclick-async 222\nbox \"No record file found\" 1\ncells 292\n"
                                    "calendar 289 2024 3 15\npick 291 0\nclick 222\ncells 292\nfits 292\nframe\n"
                                    "panel 222\ndblclick-row 292 0\nframe\nexpect-live " + all + "\n"
                                    "panel 287\nread 288\nread 292\nread 277\nread 296\nframe\n"
                                    "snap " + Shot("playback_en") + "\nclose-control\nwait-closed\n");
  EXPECT_NE(english.find("read 222 Search\nread 294 Download\nread 295 PlayFile\n"), std::string::npos) << english;
  EXPECT_NE(english.find("All Record Type"), std::string::npos) << english;
  // By type: no manual recording that day (said), the schedule's closed
  // file (the running one once its minutes are marked); none the day
  // before (said).
  const std::string none = "box \"TamoClient\" \"No record file found\"\n";
  EXPECT_TRUE(std::regex_search(english, std::regex(none + "cells 292 0\ncells 292 [12]\nrow 0 08:59:[0-9]{2} [^\n]*\n"
                                                    "(row 1 [^\n]*\n)?" + none + "cells 292 0\ncells 292 2\n")))
      << english;
  EXPECT_NE(english.find("Timing&Event"), std::string::npos) << english;
  // The list's columns show their titles and cells whole (the sizes too).
  EXPECT_EQ(english.find("overflow "), std::string::npos) << english;
  EXPECT_TRUE(std::regex_search(english, std::regex("\nfits [^\n]* 0\n"))) << english;
  EXPECT_NE(english.find("StartTime"), std::string::npos) << english;
  EXPECT_NE(english.find("read 288 Play\nread 292 Rewind\nread 277 CapBMP\nread 296 1X1\n"), std::string::npos)
      << english;

  // Chinese: a day's files, one played with the control panel's buttons.
  const std::string search = "click 313\npanel 222\ncalendar 289 2024 3 15\npick 291 0\nclick 222\ncells 292\nfits 292\n"
                             "frame\n";
  const std::string sound = Folder("tamosound");
  const std::string playScript =
      Login(0) + search + "shot " + Shot("search_zh") + "\n"
      "panel 222\ndblclick-row 292 0\nframe\n"
      "expect-live " + all + "\npane-shots " + moving + "\nawait-moved " + all + "\n"
      "snap " + Shot("playback_zh") + "\n"
      // The sound follows the selected pane: channel 1, then channel 2.
      "mark " + dir + "/sound1\nawait " + dir + "/sound1-go\ndrag 225 225\n"
      "mark " + dir + "/sound2\nawait " + dir + "/sound2-go\n"
      // Pause holds the pictures; a step moves one; the snapshot of pane 2.
      "panel 287\nclick 289\nframe\nawait-still " + all + "\n"
      "panel 287\nclick 293\nframe\nawait-stepped " + all + "\n"
      "panel 287\nclick 277\n"
      // Still paused (wherever the play has come to), a drag to half way,
      // the thumb held across a position report, seeks there: the reports
      // put the slider there. Play again: the slider follows.
      "drag-slider 287 50 " + kReport + "\nslider 287\nawait-slider-report 287 45 75 " + kReport + "\n"
      "click 288\nawait-slider-report 287 60 100 " + kReport + "\n"
      // Fast runs to the end, rewind goes back, stop resets the slider.
      "click 291\nawait-slider 287 100 100\nclick 292\nawait-slider 287 0 75\n"
      "click 290\nawait-slider 287 0 0\nframe\nexpect-black 224\n"
      // The panel's split buttons lay out the playback grid: one pane, then sixteen.
      "panel 287\nclick 296\nframe\nexpect-hidden 225\npanes\npanel 287\nclick 299\nframe\n"
      "close-control\nwait-closed\n";
  std::string played;
  {
    std::atomic<bool> over{false};
    std::thread driver([&] {
      played = Drive(playScript, {"VEMO_WAVE_DIR=" + sound});
      over = true;
    });
    // A second of each channel's sound reaches the computer's wave output.
    for (const std::string step : {"sound1", "sound2"}) {
      EXPECT_TRUE(WaitFor([&] { return fs::exists(dir + "/" + step) || over; }, 90000) && !over) << step;
      const uintmax_t before = WaveBytes(sound);
      EXPECT_TRUE(WaitFor([&] { return WaveBytes(sound) > before + kSecondOfSound || over; }, kStepMs) && !over)
          << step;
      std::ofstream(dir + "/" + step + "-go") << "";
    }
    driver.join();
  }

  // Chinese: a file played and stopped fifty times, the stop right after
  // the play or once pictures show, while the recorder's frames are on
  // their way; the host still plays the file after it.
  std::string cycles = Login(0) + search;
  for (int k = 0; k < kPlayStopCycles; k++)
    cycles += "panel 222\ndblclick-row 292 0\nframe\n" + std::string(k % 2 ? "expect-live 224\n" : "") +
              "panel 287\nclick 290\nframe\n";
  cycles += "panel 222\ndblclick-row 292 0\nframe\nexpect-live " + all + "\npane-shots " + moving + "\nawait-moved " +
            all + "\nclose-control\nwait-closed\n";
  const std::string stopped = Drive(cycles);
  EXPECT_NE(stopped.find("control closed"), std::string::npos) << stopped;

  // Chinese: the live grid records channel 1 locally, which plays from the
  // open dialog; then the downloads.
  const std::string script =
      Login(0) +
      "click 267\nmark " + dir + "/rec-on\nawait " + dir + "/rec-go\nclick 267\nmark " + dir + "/rec-off\n"
      "await " + dir + "/copied\n" + search +
      "panel 287\nclick-async 288\nfile-dialog c:\\tamoplay\\live.h264\nframe\nexpect-live 224\n"
      "pane-shots " + localShots + "\nawait-moved 224\nsnap " + Shot("local_play_zh") + "\n"
      "panel 287\nclick 290\nframe\n"
      // Download of the closed file to its end.
      "panel 222\npick-row 292 0\nclick-async 294\nfile-dialog c:\\tamodl\\clip.h264\nawait-progress 297 100\n"
      "box \"下载完成: c:\\tamodl\\clip.h264\" 1 " + Shot("download_done_zh") + "\n"
      "mark " + dir + "/clip-done\n"
      // The same file once its frames lie past its listed end: nothing recorded.
      "await " + dir + "/moved\npick-row 292 0\nclick-async 294\nfile-dialog c:\\tamodl\\none.h264\n"
      "box \"该时间段内没有录像!\" 1 " + Shot("download_nothing_zh") + "\nmark " + dir + "/none-told\n"
      // A download the recorder breaks off.
      "await " + dir + "/held\npick-row 292 0\nclick-async 294\nfile-dialog c:\\tamodl\\cut.h264\n"
      // While it hangs, another download is refused with a message.
      "await " + dir + "/frozen\nclick-async 294\nbox \"正在下载!\" 1\nmark " + dir + "/refused\n"
      "box \"下载失败!\" 1 " + Shot("download_failed_zh") + "\nprogress 297\n"
      // Longer than a tick of the progress timer: no second message.
      "frame\nawait-still 224\nno-box\nclose-control\nwait-closed\n";
  std::string out;
  std::atomic<bool> ended{false};
  std::thread driver([&] {
    out = Drive(script);
    ended = true;
  });
  // The live grid's recording grows, ends, and is offered to local play.
  EXPECT_TRUE(WaitFor([&] { return fs::exists(dir + "/rec-on") || ended; }, 90000) && !ended);
  std::string recording;
  EXPECT_TRUE(WaitFor([&] {
    for (const auto &e : fs::directory_iterator(rec))
      if (fs::file_size(e.path()) > 400000) recording = e.path().string();
    return !recording.empty() || ended;
  }, kStepMs));
  std::ofstream(dir + "/rec-go") << "";
  EXPECT_TRUE(WaitFor([&] { return fs::exists(dir + "/rec-off") || ended; }, kStepMs));
  // The button's toggle is posted: the file is complete once its header
  // vouches for an index (written as the recording closes).
  EXPECT_TRUE(WaitFor([&] {
    return recording.empty() ||
           (RunProgram({kBin + "/recinfo", recording}, dir + "/live_recinfo.out") == 0 &&
            std::regex_search(ReadFileBytes(dir + "/live_recinfo.out"), std::regex("TotalIndex +[1-9]")));
  }, kStepMs)) << ReadFileBytes(dir + "/live_recinfo.out");
  if (!recording.empty()) fs::copy_file(recording, local + "/live.h264");
  std::ofstream(dir + "/copied") << "";
  // The second download: the recorder stops while it runs.
  // The whole file crosses loopback in some 25 ms, so the frames behind the
  // header are held by a write lock of this process: the daemon's sender
  // waits for its shared lock (about a second of tries) and sends nothing.
  // The local file appears as the download opens; the daemon stops then,
  // hangs while a second download is asked for, and ends.
  const std::string cut = dl + "/cut.h264";
  EXPECT_TRUE(WaitFor([&] { return fs::exists(dir + "/clip-done") || ended; }, 90000));
  MoveFrameTimes(RecordFiles()[0], 7 * 86400);
  std::ofstream(dir + "/moved") << "";
  EXPECT_TRUE(WaitFor([&] { return fs::exists(dir + "/none-told") || ended; }, 90000));
  const int held = open(RecordFiles()[0].c_str(), O_RDWR | O_CLOEXEC);
  EXPECT_GE(held, 0);
  struct flock frames{};
  frames.l_type = F_WRLCK;
  frames.l_whence = SEEK_SET;
  frames.l_start = RECORD_HEADER_SIZE;  // to the end; the header stays readable for the file's information
  EXPECT_TRUE(WaitFor([&] { return fcntl(held, F_OFD_SETLK, &frames) == 0 || ended; }, kStepMs));
  std::ofstream(dir + "/held") << "";
  EXPECT_TRUE(WaitFor([&] { return fs::exists(cut) || ended; }, kStepMs) && !ended) << "the download did not open";
  // The lock goes once every thread of the daemon has stopped: a sender
  // still running would take the frames and end the download.
  EXPECT_TRUE(net.Freeze(kStepMs));
  close(held);
  std::ofstream(dir + "/frozen") << "";
  EXPECT_TRUE(WaitFor([&] { return fs::exists(dir + "/refused") || ended; }, 60000));
  net.Kill();
  driver.join();

  // The day's files: the closed one from 08:59:20 to the hour, then the running one.
  EXPECT_TRUE(std::regex_search(played, std::regex("cells 292 2\nrow 0 08:59:[0-9]{2} \\| 0[89]:[0-9]{2}:[0-9]{2} \\| "
                                                "([0-9]+M|<1M)\nrow 1 09:00:0[0-9] \\| ")))
      << played;
  // The playing file's channels in their panes.
  for (int k = 0; k < 16; k++) {
    Picture p;
    ASSERT_TRUE(ReadPng(moving + "/pane_" + std::to_string(224 + k) + ".png", &p)) << k;
    EXPECT_EQ(CameraOfPixels(p.rgb), k) << "pane " << k;
  }
  EXPECT_NE(played.find("stepped "), std::string::npos) << played;
  EXPECT_EQ(played.find("overflow "), std::string::npos) << played;
  EXPECT_TRUE(std::regex_search(played, std::regex("\nfits [^\n]* 0\n"))) << played;
  EXPECT_TRUE(std::regex_search(played, std::regex("pane 224 shown 1 1 [89][0-9]{2} [5-9][0-9]{2}\npane 225 hidden")))
      << played;
  EXPECT_TRUE(std::regex_search(played, std::regex("slider 287 held at (4[89]|5[0-2])\n"))) << played;
  // The sound: channel 1's input tone (400 Hz), then channel 2's (600 Hz).
  const std::vector<int16_t> pcm = NewestWav(sound);
  ASSERT_GT(pcm.size(), 2 * kSecondOfSound / 2) << played;
  EXPECT_NEAR(ToneHz(pcm, 0, 2000), 400, 40);
  EXPECT_NEAR(ToneHz(pcm, pcm.size() - 4000, 2000), 600, 40);
  // The snapshot of channel 2 in the snapshot folder.
  std::string snapshot;
  for (const auto &e : fs::directory_iterator(snap)) snapshot = e.path().filename().string();
  EXPECT_TRUE(std::regex_match(snapshot, std::regex("2_20[0-9]{2}_[01][0-9]_[0-3][0-9]_[0-9]{6}\\.bmp"))) << snapshot;
  // The save dialog offered the recorder's file name; the file is a record file.
  EXPECT_TRUE(std::regex_search(out, std::regex("offers \"20240315_[0-9]{6}_ps\""))) << out;
  EXPECT_NE(out.find("progress 297 100\n"), std::string::npos) << out;
  EXPECT_NE(out.find("box \"TamoClient\" \"下载完成: c:\\tamodl\\clip.h264\"\n"), std::string::npos) << out;
  // The download that brought no frame: told so, no file left.
  EXPECT_NE(out.find("box \"TamoClient\" \"该时间段内没有录像!\"\n"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(dl + "/none.h264"));
  const std::string clip = dl + "/clip.h264", extracted = dir + "/clip_ch1.h264";
  EXPECT_EQ(RunProgram({kBin + "/recinfo", clip}, dir + "/recinfo.out"), 0) << ReadFileBytes(dir + "/recinfo.out");
  EXPECT_EQ(RunProgram({kBin + "/recinfo", "--extract", "1", extracted, clip}, dir + "/extract.out"), 0)
      << ReadFileBytes(dir + "/extract.out");
  EXPECT_EQ(RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                        "stream=codec_name,nb_read_frames", "-of", "csv=p=0", extracted},
                       dir + "/ffprobe.out"),
            0);
  const std::string probe = ReadFileBytes(dir + "/ffprobe.out");
  EXPECT_EQ(probe.rfind("h264,", 0), 0u) << probe;
  EXPECT_GT(atoi(probe.c_str() + 5), 25) << probe;
  // The broken download: cut short, one failure message, then quiet.
  const std::string failed = "box \"TamoClient\" \"下载失败!\"\n";
  EXPECT_NE(out.find(failed), std::string::npos) << out;
  EXPECT_EQ(out.find(failed, out.find(failed) + 1), std::string::npos) << out;
  std::error_code ec;
  EXPECT_LT(fs::file_size(cut, ec), fs::file_size(clip, ec)) << out;
}

// The search panel as its search is answered: a day without files is
// said, in both languages, over a play side drawn whole (the search
// panel, the control panel, the black panes). A day of two files: one row
// is chosen at a time (a Ctrl or Shift click chooses the row clicked), so
// Download offers the file of the row the user chose.
TEST_F(TamoPlayback, AnEmptyDayIsSaidOverAWholePlaySideAndOneRowIsChosenAtATime) {
  StartWithAClosedFile(kHour);
  if (HasFatalFailure()) return;
  Register();
  if (HasFatalFailure()) return;
  const std::string panes = "224 225 226 227 228 229 230 231 232 233 234 235 236 237 238 239";
  // Nothing drawn meanwhile: what the screen shows as the box opens.
  const std::string whole = "panel 222\npainted-now 289 291 222 292 294 295 297\nframe\nblack-now " + panes +
                            "\npanel 287\npainted-now 287 288 289 290 291 292 293 277 296 297 298 299 300\nframe\n";
  const std::string english = Drive(Login(1) + "click 313\npanel 222\ncalendar 289 2024 3 14\nclick-async 222\n"
                                    "box \"No record file found\" 1 " + Shot("empty_day_box_en") + "\n"
                                    "close-control\nwait-closed\n");
  EXPECT_NE(english.find("box \"TamoClient\" \"No record file found\"\n"), std::string::npos) << english;

  // The running file is listed once its first minute is marked.
  std::string listed;
  const auto dayFiles = [&] {
    const std::string path = root.dir + "/files.out";
    (void)RunProgram({"env", std::string("VIGIL_PASSWORD=") + kPairPassword, kBin + "/vigilcli", "--host",
                      "127.0.0.1", "--port", std::to_string(port), "--user", kPairAdmin, "--sdk", "files",
                      "2024-03-15", "2024-03-15 23:59:59"},
                     path);
    return listed = ReadFileBytes(path);
  };
  EXPECT_TRUE(WaitFor([&] { return dayFiles().find("\n2 record files") != std::string::npos; }, kStepMs)) << listed;
  const std::vector<std::string> files = RecordFiles();
  ASSERT_GE(files.size(), 2u);
  const std::string second = fs::path(files[1]).stem().string();
  const std::string out = Drive(Login(0) + "click 313\npanel 222\ncalendar 289 2024 3 14\nclick-async 222\n"
                                "await-box 未找到录像文件\n" + whole + "snap " + Shot("empty_day_zh") + "\n"
                                "box 未找到录像文件 1\npanel 222\ncells 292\n"
                                "calendar 289 2024 3 15\nclick 222\ncells 292\n"
                                "click-row 292 0\nclick-row 292 1 ctrl\nselected-rows 292 1\n"
                                "click-row 292 0 shift\nselected-rows 292 0\nclick-row 292 1 ctrl\nselected-rows 292 1\n"
                                "click-async 294\nfile-dialog -\nframe\nsnap " + Shot("one_row_zh") + "\n"
                                "close-control\nwait-closed\n");
  EXPECT_NE(out.find("box \"TamoClient\" \"未找到录像文件\"\n"), std::string::npos) << out;
  EXPECT_NE(out.find("painted-now 7\nblack-now 16\npainted-now 13\n"), std::string::npos) << out;
  EXPECT_NE(out.find("cells 292 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("cells 292 2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("selected-rows 292 1\nselected-rows 292 0\nselected-rows 292 1\n"), std::string::npos) << out;
  // The save dialog offers the chosen row's file.
  EXPECT_NE(out.find("offers \"" + second + "\""), std::string::npos) << out;
}

// A user with the playback right but neither a live channel nor the
// remote set-up right: the live video the login opens is refused by the
// recorder at once, and one box says so; Set -> DvrSetting tells that the
// user may not read or change the recorder's settings and shows no page;
// the day's files are listed; a download is refused by the recorder at
// once, told so naming the live right that is missing, and leaves no file.
TEST_F(TamoPlayback, AUserWithoutTheRightsIsToldSoByTheLiveGridBySetAndByTheDownload) {
  const std::string closed = StartWithAClosedFile(kHour);
  ASSERT_FALSE(closed.empty());
  Register();
  if (HasFatalFailure()) return;
  LocalSettings();
  // The configuration dialogs in Chinese: no language file of another test
  // left in this prefix.
  fs::remove(wine.SystemDir() + "/lirvConfig2.txt");
  const std::string dl = Folder("tamodl");
  ASSERT_EQ(SetLines(SETUP_ID_USER, "User[2].ValidUser = 1\nUser[2].UserName = \"player\"\n"
                                    "User[2].Password = \"4444\"\nUser[2].RemoteAccess.Playback = 1\n"),
            "");
  const std::string noSetup = "该用户没有远程系统设置的权限，不能读取或修改DVR的设置。";
  const std::string noLive = "DVR拒绝了预览: 该用户没有远程视频权限!";
  const std::string refused = "DVR拒绝了下载: 该用户没有这些通道的远程视频权限!";
  const std::string out = Drive(
      "open-control http://127.0.0.1:8080/\npick-hidden 311 0\nfocus 206\ntype player\nfocus 209\ntype " +
      std::to_string(port - 2) + "\nfocus 207\ntype 4444\nclick 1\nexpect-gone 206\n"
      "box \"" + noLive + "\" 1 " + Shot("no_live_right_zh") + "\nno-box\nframe\n"
      "command 210 32770\nbox \"" + noSetup + "\" 1 " + Shot("no_setup_right_zh") + "\nno-box\nframe\n"
      "click 313\npanel 222\ncalendar 289 2024 3 15\npick 291 0\nclick 222\ncells 292\n"
      "pick-row 292 0\nclick-async 294\nfile-dialog c:\\tamodl\\refused.h264\n"
      "box \"" + refused + "\" 1 " + Shot("download_refused_zh") + "\nprogress 297\nframe\n"
      "snap " + Shot("download_refused_after_zh") + "\nno-box\nclose-control\nwait-closed\n");
  EXPECT_NE(out.find("box \"TamoClient\" \"" + noLive + "\"\n"), std::string::npos) << out;
  EXPECT_NE(out.find("box \"TamoClient\" \"" + refused + "\"\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("下载失败"), std::string::npos) << out;
  EXPECT_EQ(out.find("回放"), std::string::npos) << "the user has the playback right: " << out;
  EXPECT_TRUE(std::regex_search(out, std::regex("cells 292 [1-9]"))) << out;
  EXPECT_FALSE(fs::exists(dl + "/refused.h264")) << "a refused download leaves no file";
  EXPECT_NE(net.Output().find("NetBackup_DoBackupStart: user has no right to channels"), std::string::npos)
      << net.Output();
}

// A search the recorder refuses (a user with the live right but not the
// playback right) says so in a box, in Chinese and in English, and shows
// no row; that no file was found is never said for it. A search the
// recorder does not answer (its daemon stopped) empties the list of the
// day searched before as it starts, and its box says the recorder did not
// answer.
TEST_F(TamoPlayback, ARefusedOrUnansweredSearchSaysWhyAndLeavesNoRowOfAnotherDay) {
  const std::string closed = StartWithAClosedFile(kHour);
  ASSERT_FALSE(closed.empty());
  Register();
  if (HasFatalFailure()) return;
  ASSERT_EQ(SetLines(SETUP_ID_USER, "User[2].ValidUser = 1\nUser[2].UserName = \"viewer\"\n"
                                    "User[2].Password = \"3333\"\nUser[2].RemoteAccess.Channel = 0xFFFF\n"),
            "");
  const struct {
    int language;
    const char *refused, *tag;
  } languages[] = {
      {0, "DVR拒绝了检索: 该用户没有远程回放的权限! (错误 23)", "zh"},
      {1, "The recorder refused the search: this user has no right to remote playback (error 23).", "en"},
  };
  for (const auto &l : languages) {
    const std::string out = Drive(
        "open-control http://127.0.0.1:8080/\npick-hidden 311 " + std::to_string(l.language) +
        "\nfocus 206\ntype viewer\nfocus 209\ntype " + std::to_string(port - 2) +
        "\nfocus 207\ntype 3333\nclick 1\nexpect-live 224\n"
        "click 313\npanel 222\ncalendar 289 2024 3 15\npick 291 0\nclick-async 222\n"
        "box \"" + l.refused + "\" 1 " + Shot(std::string("search_refused_") + l.tag) + "\n"
        "no-box\ncells 292\nclose-control\nwait-closed\n");
    EXPECT_NE(out.find("box \"TamoClient\" \"" + std::string(l.refused) + "\"\n"), std::string::npos) << out;
    EXPECT_NE(out.find("cells 292 0\n"), std::string::npos) << out;
    for (const char *empty : {"未找到录像文件", "No record file found"})
      EXPECT_EQ(out.find(empty), std::string::npos) << "a refusal told as an empty day: " << out;
  }

  // The daemon stops answering once the day's files are listed: the next
  // search shows no row of that day while it waits, then says why.
  const std::string dir = root.dir;
  const std::string script =
      Login(1) + "click 313\npanel 222\ncalendar 289 2024 3 15\npick 291 0\nclick 222\ncells 292\nlist-ink 292\n"
      "mark " + dir + "/listed\nawait " + dir + "/frozen\n"
      "calendar 289 2024 3 14\nclick-async 222\nawait-bare-list 292 " + Shot("search_unanswered_waiting_en") + "\n"
      "box \"The search failed: the recorder did not answer (error 7).\" 1 " + Shot("search_unanswered_en") + "\n"
      "mark " + dir + "/told\ncells 292\nawait " + dir + "/resumed\nclose-control\nwait-closed\n";
  std::string out;
  std::atomic<bool> ended{false};
  std::thread driver([&] {
    out = Drive(script);
    ended = true;
  });
  EXPECT_TRUE(WaitFor([&] { return fs::exists(dir + "/listed") || ended; }, 90000) && !ended);
  EXPECT_TRUE(net.Freeze(kStepMs));
  std::ofstream(dir + "/frozen") << "";
  EXPECT_TRUE(WaitFor([&] { return fs::exists(dir + "/told") || ended; }, 90000));
  net.Signal(SIGCONT);
  std::ofstream(dir + "/resumed") << "";
  driver.join();
  EXPECT_TRUE(std::regex_search(out, std::regex("cells 292 [12]\nrow 0 08:59:[0-9]{2} [^\n]*\n(row 1 [^\n]*\n)?"
                                                "list-ink 292 [1-9][0-9]*\n")))
      << "the day's rows on the screen first: " << out;
  EXPECT_NE(out.find("bare-list 292\n"), std::string::npos) << out;
  EXPECT_NE(out.find("box \"TamoClient\" \"The search failed: the recorder did not answer (error 7).\"\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("cells 292 0\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("No record file found"), std::string::npos) << out;
}

}  // namespace
