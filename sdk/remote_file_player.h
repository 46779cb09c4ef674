// CRemoteFilePlayer: plays a record file that stays on the recorder, over
// the login's command connection, into the caller's windows (one per
// recorded channel) with the sound of one channel. Frames come one request
// at a time through the remote file; commands, key-frame thinning and
// pacing are those of the local player; the speed levels 0-9 scale the
// pacing. Each device object holds one. Entered by caller threads (the
// remote-play exports through the device object), its play thread
// (pthread_remoteplay) and the connection's receive thread (the remote
// file's replies). Lock is taken before the file's lock and the
// connection's; never the other way round. Every wait of the play thread
// ends when Stop is set or the connection is lost.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/win32/hi_voice.h"
#include "sdk/play_pacing.h"
#include "sdk/player_slots.h"
#include "sdk/remote_ps_file.h"

struct WaveOutStream;

// Results of CRemoteFilePlayer::Open (the device object's OpenRemotePlay).
enum REMOTE_OPEN_RESULT : int { REMOTE_OPEN_OK = 0, REMOTE_OPEN_NO_FILE = 2, REMOTE_OPEN_NO_INDEX = 3 };

class CRemoteFilePlayer : public PlayerSlots, public PlayerThread {
 public:
  explicit CRemoteFilePlayer(DVRSocket *connection);
  virtual ~CRemoteFilePlayer();
  CRemoteFilePlayer(const CRemoteFilePlayer &) = delete;
  CRemoteFilePlayer &operator=(const CRemoteFilePlayer &) = delete;

  int Open(const char *name, HWND *windows, int count);
  void Close();
  void Control(int command);
  // s seconds from the file's start time.
  void Seek(int s);
  void SetChannels(uint32_t mask);
  // Speed level 0-9 (5 is normal).
  void SetSpeed(int level);
  // Sound of channel n (1-based), refused above channel_count.
  int StartAudio(int n, int channel_count);
  void StopAudio();
  // Draws every selected channel's last picture again.
  void Refresh();
  int IsEnd() const { return File.AtEnd(); }
  // Local time of the last frame received. 0 while none came.
  int PlayTime(int out[6]);
  bool IsOpen() const { return Thread != nullptr; }

  void PlayThread();

  CRemotePSFile File;
  std::atomic<float> SpeedScale{1.0f};
  std::atomic<uint32_t> ChannelMask{0xFFFF};
  std::recursive_mutex Lock;
  WaveOutStream *AudioOut = nullptr;   // under AudioLock
  std::atomic<int> AudioChannel{-1};
  std::mutex AudioLock;
  std::atomic<int> KeySeen[PLAY_CHANNELS];
  // A seek while paused: the number of its frame request (kSeekNotSent
  // until that is out); the player pauses again after the first picture
  // that answers it or a later request. 0 when no such seek is pending.
  std::atomic<uint64_t> ShowThenPause{0};
  static constexpr uint64_t kSeekNotSent = UINT64_MAX;
  std::unique_ptr<uint8_t[]> Frame;    // play thread: the frame being decoded

 private:
  static const PlayControlHooks kControlHooks;
  void SendStatus(int32_t status, int32_t value);
  // Waits until cond, Stop or a lost connection; 1 when cond holds.
  template <typename Cond>
  int WaitUntil(Cond cond);
  // Waits for the answer to the latest frame request (File.Ready), asking
  // the recorder once which requests it served when none came for
  // kAnswerAskMs: a request it left unanswered then counts as answered
  // without a frame. 0 on Stop or a lost connection.
  int WaitForAnswer();
  // A pending seek whose latest request was answered without a frame (the
  // end of the file, or a request the recorder refused) ends held where the
  // player stands; true when it ended.
  bool EndSeekWithoutPicture();
  // The play thread's choice: 1 a request is out (or a frame is to be
  // handled), 0 go round.
  int Choose(uint8_t skip[PLAY_CHANNELS]);
  // Handles one frame taken from the file, answer to request `number`.
  void HandleFrame(const CPESPacketHead &h, uint64_t number, PlayPacer *pacer, HI_VOICE_STATE *dec,
                   int16_t *samples, int cap);
  // A picture answering request `number` has shown (or the end came after
  // it): ends a pending seek whose request is that one or an earlier one
  // and holds the player there.
  void EndSeek(uint64_t number);
  void WaitWhilePaused();
};
