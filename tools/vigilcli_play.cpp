// vigilcli play, rplay and talk through the client library: a record file
// of this computer or of the recorder played into host windows whose
// pictures are saved, and a conversation on the wave devices. One thread;
// every handle it opens is given back before it returns.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/win32/host_window.h"
#include "sdk/vemosdk.h"
#include "tools/vigilcli.h"

namespace {

// Window c (0 to 15) shows channel c + 1, so this count is also the highest channel number
// Lib_PlayFile can save: c = 0 gives ch1.png, c = 15 gives ch16.png.
constexpr int kPlayWindows = 16;
constexpr int kPlayWidth = 352, kPlayHeight = 288;
// The play loop looks for the end of the file at this interval, so it may notice the end about 100
// ms late.
constexpr int kPollMs = 100;
constexpr unsigned kPlayCommand = 3;

}  // namespace

int Lib_PlayFile(const CliOptions &o, bool remote, const char *file, long seconds, const char *dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "vigilcli: cannot make %s: %s\n", dir, ec.message().c_str());
    return kExitFailed;
  }
  // Stays null for a local file, which needs VEMO_Init but no login. The null is tested again at
  // the end to decide whether there is a login to give back.
  LoginHandle *login = nullptr;
  if (remote) {
    login = Lib_Login(o);
    if (!login) return kExitLogin;
  } else if (!VEMO_Init()) {
    std::fprintf(stderr, "vigilcli: client library: error %d\n", VEMO_GetLastError());
    return kExitFailed;
  }
  // The play is handed these windows, so they are made before it is opened and destroyed after it
  // is closed.
  std::vector<HWND> windows(kPlayWindows);
  for (HWND &w : windows) w = HostWindow_Create(kPlayWidth, kPlayHeight);
  PlayHandle *play = nullptr;
  const BOOL opened = remote ? VEMO_OpenRemotePlay(login, file, windows.data(), kPlayWindows, &play)
                             : VEMO_OpenLocalPlay(file, windows.data(), kPlayWindows, &play);
  int rc = 0;
  if (!opened) {
    std::fprintf(stderr, "vigilcli: %s: cannot play (error %d)\n", file, VEMO_GetLastError());
    rc = kExitFailed;
  } else {
    (void)(remote ? VEMO_RemotePlayControl(play, (int)kPlayCommand) : VEMO_LocalPlayControl(play, kPlayCommand));
    // seconds is an upper limit: the loop leaves earlier when the file ends. With seconds 0 it is
    // not entered and the windows are looked at straight away.
    const int64_t end = Clock_MonoMs() + seconds * 1000;
    while (Clock_MonoMs() < end && !VEMO_PlayIsEnd(play)) Clock_SleepMs(kPollMs);
    std::printf("%s %s: %s\n", remote ? "recorder file" : "file", file,
                VEMO_PlayIsEnd(play) ? "played to its end" : "played");
    int shown = 0;
    for (int c = 0; c < kPlayWindows; c++) {
      const uint64_t pictures = HostWindow_ChangeCount(windows[c]);
      if (pictures == 0) continue;
      shown++;
      const std::string base = std::string(dir) + "/ch" + std::to_string(c + 1);
      const bool png = HostWindow_SavePng(windows[c], base + ".png") == TRUE;
      // The snapshot comes from the play handle, so this loop has to run before the play is
      // closed. A missing .bmp is printed but leaves rc alone; a missing .png makes the command
      // fail.
      const bool bmp = VEMO_CapturePicture(play, c + 1, (base + ".bmp").c_str()) == TRUE;
      std::printf("channel %d: %llu pictures, %s.png %s, %s.bmp %s\n", c + 1, (unsigned long long)pictures,
                  base.c_str(), png ? "saved" : "NOT saved", base.c_str(), bmp ? "saved" : "NOT saved");
      if (!png) rc = kExitFailed;
    }
    if (shown == 0) {
      std::fprintf(stderr, "vigilcli: %s: no pictures\n", file);
      rc = kExitFailed;
    }
    (void)(remote ? VEMO_CloseRemotePlay(play) : VEMO_CloseLocalPlay(play));
  }
  for (HWND w : windows) HostWindow_Destroy(w);
  if (login) (void)VEMO_Logout(login);
  VEMO_Cleanup();
  return rc;
}

int Lib_Talk(const CliOptions &o, long seconds) {
  LoginHandle *login = Lib_Login(o);
  if (!login) return kExitLogin;
  int rc = 0;
  if (!VEMO_SpeechStart(login)) {
    // Read straight after the failed call, before another library call can replace it.
    const int e = VEMO_GetLastError();
    std::fprintf(stderr, "vigilcli: talk %s (error %d)\n",
                 e == VEMO_ERR_REFUSED ? "refused by the recorder" : "failed (another conversation may be running)", e);
    rc = kExitFailed;
  } else {
    // This thread just waits; the library carries the conversation between start and stop.
    Clock_SleepMs(seconds * 1000);
    VEMO_SpeechStop(login);
    std::printf("talked for %ld s\n", seconds);
  }
  (void)VEMO_Logout(login);
  VEMO_Cleanup();
  return rc;
}
