// CLocalFilePlayer: plays a record file on the computer (a file copied from
// the recorder, a self-playing backup, or a file of the library's own local
// recording) into the caller's windows, one window per recorded channel,
// with the sound of one chosen channel. It owns the file reader, the 16
// picture slots (with their show thread, localshow), an optional audio
// output, one play thread and a periodic 1 ms timer that wakes the pacing.
// Entered by caller threads (the local-play exports), its play thread
// (pthread_localplay) and the show thread (drawing only). The command
// flags are atomics written by callers and read by the play thread; Lock
// is taken before the file's lock, never the other way round. Never
// indexes a per-channel array with a channel of 16 or more, never spins on
// a file whose data ended.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/win32/hi_voice.h"
#include "sdk/play_pacing.h"
#include "sdk/player_slots.h"
#include "sdk/ps_file.h"

struct WaveOutStream;

class CLocalFilePlayer : public PlayerSlots, public PlayerThread {
 public:
  CLocalFilePlayer();
  virtual ~CLocalFilePlayer();
  CLocalFilePlayer(const CLocalFilePlayer &) = delete;
  CLocalFilePlayer &operator=(const CLocalFilePlayer &) = delete;

  // Closes what was open, opens the file and starts the play thread paused
  // and unpaced (the first two video frames show). 1 / 0 (closed again).
  [[nodiscard]] int Open(const char *path, HWND *windows, int count);
  // Stops the thread and the timer, releases the slots and the file.
  void Close();
  // A play command 1-8 (see sdk/play_pacing.h). 0 for other values.
  int Control(int command);
  // Seek to t (seconds since 1970): the pictures at the new place show,
  // a paused player stays paused.
  void Seek(uint32_t t);
  // ChannelMask := mask AND the recorded channels; drawing follows the mask.
  void SetChannels(uint32_t mask);
  // Sound of the audio channel linked to video channel n (1-16).
  int StartAudio(int n);
  void StopAudio();

  // Queries answered from the file.
  int Duration(uint32_t *start, uint32_t *end) const;
  int PlayTime(int out[6]);
  uint32_t CurrentTime();
  // At the end of play: the data ended, or (stepping by entries) the last
  // entry was reached.
  int IsEnd() const { return AtPlayEnd(); }
  int AtPlayEnd() const;
  bool IsOpen() const { return File.IsOpen(); }
  uint32_t Mask() const { return ChannelMask.load(); }
  // Done with all it was asked: the play thread waits (see
  // PlayerThread::Waiting) and every picture it decoded has been drawn.

  void PlayThread();

  CPSFile File;
  std::atomic<int> Paced[PLAY_CHANNELS];
  std::atomic<int> SeekPending{0};    // a seek waits for its first frame; at the end: back 100 entries
  std::atomic<int> SeekFrames{0};     // frames a paused player still shows after a seek's first
  float SpeedScale = 1.0f;             // the local player never changes it
  std::atomic<uint32_t> ChannelMask{0xFFFF};
  std::recursive_mutex Lock;           // choosing the next frame, mode changes, seeks
  WaveOutStream *AudioOut = nullptr;   // under AudioLock
  std::atomic<int> AudioChannel{-1};   // 0-based video channel whose sound plays
  std::atomic<uint8_t> CurrentAudioLink{PS_NO_AUDIO_LINK};
  std::mutex AudioLock;
  std::atomic<int> DrawEnabled[PLAY_CHANNELS];

 private:
  static const PlayControlHooks kControlHooks;
  // The play thread's choice of the next frame: 1 a frame to handle is in
  // File.Head, 0 go round again.
  int ChooseFrame(uint8_t skip[PLAY_CHANNELS]);
  void PlayAudioFrame(HI_VOICE_STATE *dec, int16_t *samples, int cap);
  void WaitWhilePaused();
  void HandleVideo(PlayPacer *pacer);
  uint32_t DrawMask() const;
};
