// What the local and the remote file player share: the play commands and
// modes and the one step that takes a command, the speed levels, the
// key-frame thinning of fast play and the pacing rule that shows each frame
// when the clock since the last reset reaches the sum of its pts steps
// divided by the speed. Entered by one player's play thread (pacing,
// thinning) and caller threads (commands, levels).
// The pacing wait always ends when the player's stop flag is set.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/win32/win_sync.h"

// Control commands of VEMO_LocalPlayControl and VEMO_RemotePlayControl.
enum PlayCommand : int {
  PLAYCMD_FAST_BACKWARD = 1,
  PLAYCMD_SLOW_BACKWARD = 2,
  PLAYCMD_PLAY = 3,
  PLAYCMD_FAST_FORWARD = 4,
  PLAYCMD_STEP_BACKWARD = 5,
  PLAYCMD_STEP_FORWARD = 6,
  PLAYCMD_PAUSE = 7,
  PLAYCMD_STOP = 8,
};

// Where the play thread goes.
enum PlayMode : int {
  MODE_IDLE = -1,     // remote player: nothing asked until the first command
  MODE_BACKWARD = 1,  // by key-frame entries towards the start
  MODE_FORWARD = 2,
  MODE_RESTART = 3,   // back to the first key frame, then held
};

constexpr float PLAY_SPEED_NORMAL = 1.0f;
constexpr float PLAY_SPEED_FAST = 16.0f;        // commands 1 and 4
constexpr int PLAY_STEP_BASE_FAST_MS = 40;      // command 1: ms per backward step
constexpr int PLAY_STEP_BASE_SLOW_MS = 150;     // command 2
constexpr DWORD PLAY_REPAINT_MS = 40;           // paused and idle players repaint this often
constexpr DWORD PLAY_END_EXTRA_MS = 5;          // once more at the end after a frame
constexpr DWORD PLAY_IDLE_MS = 10;              // nothing to do: look again after this
constexpr DWORD PLAY_SEEK_SHOW_MS = 100;        // a seek while paused lets frames through this long
constexpr int PLAY_SEEK_FRAMES = 2;             // video frames a seek while paused shows
constexpr DWORD PLAY_SEEK_SETTLE_MS = 10;
constexpr uint32_t PLAY_PTS_GAP_MS = 3000;      // a larger pts step restarts the clock
constexpr DWORD PLAY_TIMER_WAIT_MS = 5000;      // one wait for the pacing timer
constexpr uint32_t PLAY_SEEK_BACK_ENTRIES = 100;  // a seek past the end plays these last entries
constexpr uint8_t PLAY_SKIP_AFTER_SEEK = 17;    // skip counters after a fast seek: show at once
constexpr int PLAY_MAX_LEVEL = 9;
constexpr int PLAY_CHANNELS = 16;
constexpr uint32_t PLAY_ALL_CHANNELS = 0xFFFF;
constexpr size_t PLAY_THREAD_STACK = 512u << 10;
constexpr int PLAY_SAMPLE_CAPACITY = 1024;     // the play thread's sample buffer (2048 bytes)
constexpr int PLAY_AUDIO_RATE = 8000, PLAY_AUDIO_CHANNELS = 1, PLAY_AUDIO_BITS = 16;

// 1 when channel (0-based) is one of mask's; channels of 16 or more never are.
inline bool Play_InMask(uint32_t mask, uint32_t channel) {
  return channel < PLAY_CHANNELS && (mask >> channel & 1u);
}

struct PlayerThread;

// Waits while a player is paused or held: up to PLAY_REPAINT_MS at a time
// for its wake event, repainting between (repaint(user)), until woken or
// stopped.
void Play_WaitWhilePaused(PlayerThread *t, void (*repaint)(void *), void *user);

// SpeedScale of speed level 0-9: 2 x level - 9 from level 5 on,
// (5 - level) / 10 below.
float Play_SpeedScale(int level);

// Key-frame thinning of fast play at s = Speed x SpeedScale: true when the
// chosen frame is shown (counter of its channel then 0), false when it is
// passed over. Bounds are strict: s of 16, 49, 81, 113 or 145 thins nothing.
bool Play_ShowThinned(uint8_t *counter, float s);

// Milliseconds between two backward steps.
DWORD Play_BackwardWaitMs(int step_base_ms, float speed_scale);

// The pacing clock of one play thread.
struct PlayPacer {
  uint32_t last_pts = 0;     // pts of the last paced frame
  int64_t target = 0;        // ms after the clock start when the frame is due
  int64_t elapsed = 0;       // ms counted since the clock start
  DWORD clock_start = 0;     // tick of the last count
};

// Waits until the frame with pts p is due (see the file comment). The
// thread's ResetClock asks for a new clock start (and is cleared); speed is
// Speed x SpeedScale; the wait sleeps on its TimerEvent and ends early when
// Stop is set.
void Play_Pace(PlayPacer *p, uint32_t pts, float speed, PlayerThread *t);

// Ends a player's play thread (stop set, both events signalled, the thread
// waited for without limit) and its timer.
void Play_StopThread(std::atomic<int> *stop, HANDLE wake, HANDLE timer_event, HANDLE *thread, UINT *timer_id,
                     UINT period);

// The play thread's handles, its stop flag and the command flags callers
// set for it, shared by the local and the remote player: the events are
// made with the player and closed after it (the player's own destructor
// has stopped the thread by then). The flags are written by caller threads
// (Play_Control) and read by the play thread.
struct PlayerThread {
  explicit PlayerThread(int mode);
  ~PlayerThread();
  PlayerThread(const PlayerThread &) = delete;
  PlayerThread &operator=(const PlayerThread &) = delete;
  // Ends the thread and the timer (Play_StopThread).
  void StopThread();

  std::atomic<int> Stop{0};
  HANDLE WakeEvent = nullptr;   // auto-reset: out of a pause or hold
  HANDLE TimerEvent = nullptr;  // auto-reset: set by the multimedia timer
  UINT TimerPeriod = 2;
  HANDLE Thread = nullptr;
  UINT TimerId = 0;

  std::atomic<int> Pause{0};       // held after the frame let through (a step)
  std::atomic<int> Hold{0};        // held where it is (pause, stop)
  std::atomic<int> Mode;           // PlayMode
  std::atomic<int> Fast{0};        // backward by key-frame entries at once
  std::atomic<int> ResetClock{1};  // the pacing starts a new clock
  std::atomic<float> Speed{PLAY_SPEED_NORMAL};
  std::atomic<int> KeyOnly{0};     // fast forward: key frames only
  std::atomic<int> StepBase{PLAY_STEP_BASE_FAST_MS};  // backward play: ms per step at SpeedScale 1
  std::atomic<int> LastCommand{-1};  // the last command taken; a repeat changes nothing

  // What the play thread waits for, for a caller that must know it has done
  // all it was asked. Asked counts the commands and seeks given (each counted
  // once its flags are stored and the thread woken); a wait that found
  // nothing to do notes the count it had taken in, and the tick at which
  // its frame was not yet due.
  void Told() { Asked.fetch_add(1); }
  // True while the play thread waits having taken in every command given:
  // held (a pause, a stop, a step's end, the end of the file), or pacing a
  // frame not due at `tick` (a tick of -1 accepts only a held wait).
  bool Waiting(int64_t tick) const;
  // The play thread's notes (Play_WaitWhilePaused, Play_Pace).
  void NoteWait(uint64_t asked, int64_t tick);
  void NoteBusy();

  std::atomic<uint64_t> Asked{0};

 private:
  mutable std::mutex WaitLock;  // guards the three below
  bool WaitNoted = false;
  uint64_t WaitAsked = 0;
  int64_t WaitTick = -1;  // -1: held, not waiting for the clock
};

// What one player adds to the play commands; a constant table per player
// kind, each function given the player. Null entries do nothing.
struct PlayControlHooks {
  // Every command taken, first (repeat: the same command as the last
  // one): ends what a seek let through.
  void (*begin)(PlayerThread *p, int command, bool repeat);
  // A command that changes the direction, speed or place (not on a
  // repeat), before any flag is stored: the remote player asks the
  // recorder for its position.
  void (*reposition)(PlayerThread *p);
  // Play or fast forward, before the play thread is woken.
  void (*forward)(PlayerThread *p);
  // Every command taken, last.
  void (*done)(PlayerThread *p, int command, bool repeat);
  // A step forward out of a paused backward step wakes the thread once and
  // gives it this long to show the frame after the key frame.
  DWORD step_out_of_backward_ms;
};

// The step of a play command 1-8 both players take: sets the flags, wakes
// the play thread where the command needs it and remembers the command. 1,
// 0 for another value (nothing changed).
int Play_Control(PlayerThread *p, int command, const PlayControlHooks &hooks);

// A step command: the player holds after one frame. A player held by a
// pause or a step is woken only once the held state is stored, so the frame
// it lets through is shown at once and it holds after it.
void Play_Step(std::atomic<int> *pause, const std::atomic<int> &hold, HANDLE wake);

// The periodic 1 ms timer of a player that sets event: its id, 0 when none
// could be made. period is the resolution asked for.
UINT Play_StartTimer(HANDLE event, UINT period);
void Play_StopTimer(UINT *id, UINT period);
// The finest timer resolution the device allows, at least 2 ms.
UINT Play_TimerPeriod();
