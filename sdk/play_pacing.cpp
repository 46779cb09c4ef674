// Speed levels, key-frame thinning, pacing and the pacing timer of the
// file players (interface in sdk/play_pacing.h). Entered by a player's
// play thread and by caller threads; no state of its own.
#include "sdk/play_pacing.h"

#include <algorithm>

namespace {

constexpr UINT kTimerDelayMs = 1;
constexpr UINT kTimerPeriodFloor = 2;

// Thinning bands of s and the counter value a shown frame needs.
struct ThinBand {
  float low, high;
  uint8_t need;
};
constexpr ThinBand kThinBands[] = {{16, 49, 2}, {49, 81, 3}, {81, 113, 4}, {113, 145, 5}};

}  // namespace

// The clamp keeps the scale above zero, which Play_BackwardWaitMs divides by: level 0 gives 0.5, 4
// gives 0.1, 5 gives 1 and 9 gives 9.
float Play_SpeedScale(int level) {
  level = std::clamp(level, 0, PLAY_MAX_LEVEL);
  if (level >= 5) return (float)(2 * level - 9);
  return (float)(5 - level) / 10.0f;
}

bool Play_ShowThinned(uint8_t *counter, float s) {
  // The test uses the count before this frame. With s = 48 the need is 2, so counts 0 and 1 are
  // passed over and the third frame is shown. The increment stops at 255, so a long run cannot
  // wrap to 0.
  const uint8_t seen = *counter;
  if (*counter < UINT8_MAX) (*counter)++;
  for (const ThinBand &b : kThinBands) {
    if (s > b.low && s < b.high) {
      if (seen < b.need) return false;
      *counter = 0;
      return true;
    }
  }
  *counter = 0;
  return true;
}

DWORD Play_BackwardWaitMs(int step_base_ms, float speed_scale) {
  // With a base of 40 ms, scale 1 waits 38 ms, 9 waits 22 and 0.5 waits 70. The floor of 0 keeps a
  // negative float out of the unsigned conversion.
  if (speed_scale >= 1.0f) return (DWORD)std::max(0.0f, (float)step_base_ms - 2.0f * speed_scale);
  return (DWORD)(15.0f / speed_scale + (float)step_base_ms);
}

void Play_Pace(PlayPacer *p, uint32_t pts, float speed, PlayerThread *t) {
  std::atomic<int> *reset = &t->ResetClock;
  if (speed <= 0.0f) speed = PLAY_SPEED_NORMAL;
  // A pts that runs back or jumps too far cannot be timed against the old clock, so the reset
  // zeroes target and elapsed below and the frame is due at once. Otherwise the step is scaled: 40
  // ms at speed 0.5 adds 80 to target.
  if (pts < p->last_pts || pts - p->last_pts > PLAY_PTS_GAP_MS) {
    reset->store(1);
  } else {
    p->target += (int64_t)((float)(pts - p->last_pts) / speed);
    p->last_pts = pts;
  }
  for (;;) {
    // The commands taken in before the clock is read: one given later (a
    // new clock start) is seen by the next look.
    const uint64_t asked = t->Asked.load();
    const DWORD now = GetTickCount();
    // The exchange takes and clears the request in one step, so a reset stored by a caller
    // afterwards is kept for the next look.
    if (reset->exchange(0)) {
      p->clock_start = now;
      p->last_pts = pts;
      p->target = 0;
      p->elapsed = 0;
    }
    // The unsigned tick difference stays right when GetTickCount wraps. Since target is a running
    // sum, a late frame shortens the waits of those after it.
    p->elapsed += (DWORD)(now - p->clock_start);
    p->clock_start = now;
    if (p->elapsed >= p->target || t->Stop.load()) {
      t->NoteBusy();
      return;
    }
    t->NoteWait(asked, (int64_t)now);
    (void)WaitForSingleObject(t->TimerEvent, PLAY_TIMER_WAIT_MS);
  }
}

UINT Play_TimerPeriod() {
  TIMECAPS caps{};
  if (timeGetDevCaps(&caps, sizeof caps) != TIMERR_NOERROR) return kTimerPeriodFloor;
  // A device minimum of 1 ms still yields 2; the device maximum wins last.
  return std::min(std::max(caps.wPeriodMin, kTimerPeriodFloor), caps.wPeriodMax);
}

UINT Play_StartTimer(HANDLE event, UINT period) {
  (void)timeBeginPeriod(period);
  // With TIME_CALLBACK_EVENT_SET the callback argument is taken as an event handle, hence the
  // cast.
  return timeSetEvent(kTimerDelayMs, period, reinterpret_cast<uintptr_t>(event), 0,
                      TIME_PERIODIC | TIME_CALLBACK_EVENT_SET);
}

void Play_StopTimer(UINT *id, UINT period) {
  // A zero id makes a second call harmless. The period must equal the one given to
  // Play_StartTimer.
  if (*id) {
    (void)timeKillEvent(*id);
    (void)timeEndPeriod(period);
  }
  *id = 0;
}

void Play_WaitWhilePaused(PlayerThread *t, void (*repaint)(void *), void *user) {
  while (!t->Stop.load()) {
    // A command's wake-up comes before it is counted: a whole wait without
    // one took in every command counted before it began.
    const uint64_t asked = t->Asked.load();
    if (WaitForSingleObject(t->WakeEvent, PLAY_REPAINT_MS) == WAIT_OBJECT_0) break;
    t->NoteWait(asked, -1);
    repaint(user);
  }
  t->NoteBusy();
}

void Play_Step(std::atomic<int> *pause, const std::atomic<int> &hold, HANDLE wake) {
  // The held state is read before Pause is stored. A running player is not woken, because the
  // auto-reset event would stay set and end its next pause at once, letting an extra frame
  // through.
  const bool held = pause->load() || hold.load();
  pause->store(1);
  if (held) SetEvent(wake);
}

void Play_StopThread(std::atomic<int> *stop, HANDLE wake, HANDLE timer_event, HANDLE *thread, UINT *timer_id,
                     UINT period) {
  // Stop is stored before the events are set, so the woken thread finds it. Both are set because
  // the thread may be waiting in Play_WaitWhilePaused or in Play_Pace. Must not be called from the
  // play thread, which would wait for itself.
  stop->store(1);
  if (wake) SetEvent(wake);
  if (timer_event) SetEvent(timer_event);
  if (*thread) {
    (void)WaitForSingleObject(*thread, INFINITE);
    CloseHandle(*thread);
    *thread = nullptr;
  }
  Play_StopTimer(timer_id, period);
}

PlayerThread::PlayerThread(int mode)
    : WakeEvent(CreateEvent(FALSE, FALSE)),
      TimerEvent(CreateEvent(FALSE, FALSE)),
      TimerPeriod(Play_TimerPeriod()),
      Mode(mode) {}

PlayerThread::~PlayerThread() {
  if (WakeEvent) CloseHandle(WakeEvent);
  if (TimerEvent) CloseHandle(TimerEvent);
}

bool PlayerThread::Waiting(int64_t tick) const {
  std::lock_guard<std::mutex> lk(WaitLock);
  // A wait noted with count 7 no longer counts once Told raises Asked to 8, until the play thread
  // notes a new one.
  return WaitNoted && WaitAsked == Asked.load() && (WaitTick == -1 || (tick != -1 && WaitTick == tick));
}

void PlayerThread::NoteWait(uint64_t asked, int64_t tick) {
  std::lock_guard<std::mutex> lk(WaitLock);
  WaitNoted = true;
  WaitAsked = asked;
  WaitTick = tick;
}

void PlayerThread::NoteBusy() {
  std::lock_guard<std::mutex> lk(WaitLock);
  WaitNoted = false;
}

void PlayerThread::StopThread() { Play_StopThread(&Stop, WakeEvent, TimerEvent, &Thread, &TimerId, TimerPeriod); }

int Play_Control(PlayerThread *p, int command, const PlayControlHooks &hooks) {
  if (command < PLAYCMD_FAST_BACKWARD || command > PLAYCMD_STOP) return 0;
  // A repeated step still steps; the other commands leave their flags alone on a repeat.
  const bool repeat = command == p->LastCommand.load();
  if (hooks.begin) hooks.begin(p, command, repeat);
  const bool moves = !repeat && command != PLAYCMD_PAUSE && command != PLAYCMD_STEP_FORWARD;
  if (moves && hooks.reposition) hooks.reposition(p);
  switch (command) {
    case PLAYCMD_FAST_BACKWARD:
    case PLAYCMD_SLOW_BACKWARD:
      if (repeat) break;
      p->ResetClock.store(1);
      p->Speed.store(command == PLAYCMD_FAST_BACKWARD ? PLAY_SPEED_FAST : PLAY_SPEED_NORMAL);
      p->Hold.store(0);
      p->Pause.store(0);
      p->Fast.store(1);
      p->Mode.store(MODE_BACKWARD);
      p->StepBase.store(command == PLAYCMD_FAST_BACKWARD ? PLAY_STEP_BASE_FAST_MS : PLAY_STEP_BASE_SLOW_MS);
      // Woken after the flags are stored, so a held thread leaves its wait with the new mode in
      // place.
      SetEvent(p->WakeEvent);
      break;
    case PLAYCMD_PLAY:
    case PLAYCMD_FAST_FORWARD:
      if (repeat) break;
      p->Speed.store(command == PLAYCMD_PLAY ? PLAY_SPEED_NORMAL : PLAY_SPEED_FAST);
      p->ResetClock.store(1);
      p->KeyOnly.store(command == PLAYCMD_FAST_FORWARD ? 1 : 0);
      p->Hold.store(0);
      p->Pause.store(0);
      p->Fast.store(0);
      p->Mode.store(MODE_FORWARD);
      if (hooks.forward) hooks.forward(p);
      SetEvent(p->WakeEvent);
      break;
    case PLAYCMD_STEP_BACKWARD:
      if (!repeat) {
        p->ResetClock.store(1);
        p->Speed.store(PLAY_SPEED_NORMAL);
      }
      p->Mode.store(MODE_BACKWARD);
      // A player held by a pause (Hold) steps as well as one held by a step.
      Play_Step(&p->Pause, p->Hold, p->WakeEvent);
      break;
    case PLAYCMD_STEP_FORWARD:
      // One wake-up, one video frame.
      p->KeyOnly.store(0);
      // Pause stays 1 on this path, so the single wake-up does not turn into continuous play. The
      // caller sleeps here meanwhile.
      if (hooks.step_out_of_backward_ms && p->Mode.load() == MODE_BACKWARD && p->Pause.load()) {
        p->Mode.store(MODE_FORWARD);
        SetEvent(p->WakeEvent);
        Sleep(hooks.step_out_of_backward_ms);
      } else {
        p->Mode.store(MODE_FORWARD);
        Play_Step(&p->Pause, p->Hold, p->WakeEvent);
      }
      break;
    case PLAYCMD_PAUSE:
      if (!repeat) p->Hold.store(1);
      break;
    case PLAYCMD_STOP:
      if (repeat) break;
      p->ResetClock.store(1);
      p->Mode.store(MODE_RESTART);
      p->Hold.store(1);
      // Hold is set as well, yet a player already held needs this wake-up to take in the restart.
      SetEvent(p->WakeEvent);
      break;
    default:
      break;
  }
  if (hooks.done) hooks.done(p, command, repeat);
  p->LastCommand.store(command);
  // Counted last, so a wait that noted the new count began after the flags and the wake-up.
  p->Told();
  return 1;
}
