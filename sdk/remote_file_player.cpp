// The remote file player (interface in sdk/remote_file_player.h): open and
// close over the remote file, the play commands and their status requests,
// seek, channel, speed and sound selection, and the play thread that asks
// for one frame at a time, paces it, decodes and draws it. Entered by
// caller threads (through the device object) and pthread_remoteplay. A
// frame is copied out of the remote file's PacketBuf before it is decoded,
// so the receive thread is never held up by a decode or a pause.
#include "sdk/remote_file_player.h"

#include <cstring>
#include <ctime>
#include <memory>

#include "common/net_msg.h"
#include "sdk/wave_out_stream.h"

namespace {

constexpr DWORD kPollMs = 1;
constexpr DWORD kBackwardShowMs = 80;   // a backward step shows its key frame this long
// A frame request still unanswered this long: the recorder is asked which
// requests it served (a request it refused goes unanswered for good).
constexpr DWORD kAnswerAskMs = 1000;

DWORD pthread_remoteplay(void *arg) {
  static_cast<CRemoteFilePlayer *>(arg)->PlayThread();
  return 0;
}

}  // namespace

CRemoteFilePlayer::CRemoteFilePlayer(DVRSocket *connection)
    : PlayerThread(MODE_IDLE), File(connection), Frame(new uint8_t[REMOTE_PACKET_BUFFER]) {
  for (auto &k : KeySeen) k.store(0);
}

CRemoteFilePlayer::~CRemoteFilePlayer() { Close(); }

void CRemoteFilePlayer::SendStatus(int32_t status, int32_t value) { (void)File.SendStatus(status, value); }

template <typename Cond>
int CRemoteFilePlayer::WaitUntil(Cond cond) {
  while (!cond()) {
    if (Stop.load() || File.Connection->ConnectionLost()) return 0;
    Sleep(kPollMs);
  }
  return 1;
}

int CRemoteFilePlayer::Open(const char *name, HWND *windows, int count) {
  Close();
  if (!WakeEvent || !TimerEvent || !File.OpenRemote(name)) return REMOTE_OPEN_NO_FILE;
  if (!File.LoadIndex()) {
    File.Release();
    return REMOTE_OPEN_NO_INDEX;
  }
  File.EndOfData.store(0);
  const uint32_t recorded = File.Header().RecordChannel & PLAY_ALL_CHANNELS;
  OpenSlots(File.Header(), recorded, windows, count, "remoteshow");
  for (auto &k : KeySeen) k.store(0);
  // Nothing is asked for until the first command; nothing of the file
  // played before (its speed, a seek's pending pause) carries over.
  Mode.store(MODE_IDLE);
  LastCommand.store(-1);
  ShowThenPause.store(0);
  Speed.store(PLAY_SPEED_NORMAL);
  SpeedScale.store(1.0f);
  ResetClock.store(1);
  Hold.store(0);
  Fast.store(0);
  KeyOnly.store(0);
  Pause.store(1);
  SetEvent(WakeEvent);
  Stop.store(0);
  NoteBusy();
  File.Ready.store(1);
  Thread = CreateThread(PLAY_THREAD_STACK, pthread_remoteplay, this, "remoteplay");
  if (!Thread) {
    Close();
    return REMOTE_OPEN_NO_FILE;
  }
  TimerId = Play_StartTimer(TimerEvent, TimerPeriod);
  SetChannels(PLAY_ALL_CHANNELS);
  StopAudio();
  Player_AnswerDone(this, true);
  return REMOTE_OPEN_OK;
}

void CRemoteFilePlayer::Close() {
  Player_AnswerDone(this, false);
  StopThread();
  ReleaseSlots();
  {
    std::lock_guard<std::mutex> lk(AudioLock);
    AudioChannel.store(-1);
    WaveOut_Close(AudioOut);
    AudioOut = nullptr;
  }
  File.Release();
  File.ServerMask.store(-1);
  LastCommand.store(-1);
}

const PlayControlHooks CRemoteFilePlayer::kControlHooks = {
    // The command decides from here on; a first step forward has the
    // recorder stream the selected channels from its position.
    [](PlayerThread *p, int command, bool repeat) {
      auto *self = static_cast<CRemoteFilePlayer *>(p);
      self->ShowThenPause.store(0);
      if (command == PLAYCMD_STEP_FORWARD && !repeat) self->SendStatus(PLAY_STATUS_FILTERED, 0);
    },
    [](PlayerThread *p) { static_cast<CRemoteFilePlayer *>(p)->File.AskPosition(); },
    [](PlayerThread *p) { static_cast<CRemoteFilePlayer *>(p)->File.Ready.store(1); },
    // Forward play: the recorder streams the selected channels from its
    // position.
    [](PlayerThread *p, int command, bool repeat) {
      if (command == PLAYCMD_PLAY && !repeat) static_cast<CRemoteFilePlayer *>(p)->SendStatus(PLAY_STATUS_FILTERED, 0);
    },
    0,
};

void CRemoteFilePlayer::Control(int command) { (void)Play_Control(this, command, kControlHooks); }

void CRemoteFilePlayer::Seek(int s) {
  File.AskPosition();
  bool paused;
  {
    std::lock_guard<std::recursive_mutex> lk(Lock);
    for (auto &k : KeySeen) k.store(0);
    // Paused, or an earlier seek has not shown its place yet: this seek too
    // shows the picture at its place and stays paused. No frame ends it
    // before its own request is out.
    paused = Hold.load() || Pause.load() || ShowThenPause.load() != 0;
    if (paused) ShowThenPause.store(kSeekNotSent);
    // The seek's request goes out whatever is in flight: the answers to
    // earlier requests are passed over.
    File.Ready.store(1);
    File.SeekTime(File.Header().StartTime + (uint32_t)s);
    ResetClock.store(1);
    if (paused) {
      // The player runs until the seek's own frame (or the first key frame
      // after it) has shown, however long it takes to come, then stays
      // paused; the recorder streams on from the seek's frame.
      ShowThenPause.store(File.Wanted());
      Hold.store(0);
      Pause.store(0);
      Fast.store(0);
      KeyOnly.store(0);
      Mode.store(MODE_FORWARD);
      SendStatus(PLAY_STATUS_FILTERED, 0);
      SetEvent(WakeEvent);
    }
  }
  const int last = LastCommand.load();
  if (!paused && (last == PLAYCMD_PLAY || last == PLAYCMD_STEP_FORWARD)) SendStatus(PLAY_STATUS_FILTERED, 0);
  if (!paused && last == PLAYCMD_FAST_FORWARD) File.AskPosition();
  Told();
}

void CRemoteFilePlayer::SetChannels(uint32_t mask) {
  std::lock_guard<std::recursive_mutex> lk(Lock);
  ChannelMask.store(mask & File.Header().RecordChannel & PLAY_ALL_CHANNELS);
  File.SetServerMask((int32_t)ChannelMask.load());
  ResetClock.store(1);
  Told();
}

void CRemoteFilePlayer::SetSpeed(int level) {
  SpeedScale.store(Play_SpeedScale(level));
  ResetClock.store(1);
  Told();
}

int CRemoteFilePlayer::StartAudio(int n, int channel_count) {
  if (n < 1 || n > channel_count || n > PLAY_CHANNELS) return 0;
  std::lock_guard<std::mutex> lk(AudioLock);
  if (!AudioOut) AudioOut = WaveOut_Open(PLAY_AUDIO_RATE, PLAY_AUDIO_CHANNELS, PLAY_AUDIO_BITS);
  if (!AudioOut) return 0;
  AudioChannel.store(n - 1);
  SendStatus(AUDIO_CHANGE, n);
  return 1;
}

void CRemoteFilePlayer::StopAudio() {
  std::lock_guard<std::mutex> lk(AudioLock);
  AudioChannel.store(-1);
  WaveOut_Close(AudioOut);
  AudioOut = nullptr;
  SendStatus(AUDIO_CHANGE, -1);
}

void CRemoteFilePlayer::Refresh() { Repaint(ChannelMask.load()); }

int CRemoteFilePlayer::PlayTime(int out[6]) {
  time_t t;
  {
    std::lock_guard<std::mutex> pk(File.PacketMutex);
    t = (time_t)File.Head.Time;
  }
  struct tm tm;
  if (t == 0 || !localtime_r(&t, &tm)) return 0;
  out[0] = tm.tm_year + 1900;
  out[1] = tm.tm_mon + 1;
  out[2] = tm.tm_mday;
  out[3] = tm.tm_hour;
  out[4] = tm.tm_min;
  out[5] = tm.tm_sec;
  return 1;
}

// ---- Play thread -------------------------------------------------------------

int CRemoteFilePlayer::Choose(uint8_t skip[PLAY_CHANNELS]) {
  const int mode = Mode.load();
  if (mode == MODE_BACKWARD || (mode == MODE_FORWARD && KeyOnly.load())) {
    if (mode == MODE_BACKWARD && File.Current.load() == 0) {
      Sleep(PLAY_IDLE_MS);
      return 0;
    }
    // Stepping by entries starts from where the recorder's position stands.
    if (!WaitUntil([&] { return File.PositionKnown.load() != 0; })) return 0;
  }
  std::lock_guard<std::recursive_mutex> lk(Lock);
  // Answers come in under the file's lock: a frame that answered the latest
  // request is handled before the next request could pass it over.
  std::lock_guard<std::recursive_mutex> fk(File.Lock);
  if (mode != MODE_RESTART && File.ArrivalWaiting()) return 1;
  switch (mode) {
    case MODE_BACKWARD:
      File.Sequential.store(0);
      return File.PrevEntry(true);
    case MODE_RESTART:
      File.Sequential.store(0);
      // The first key frame is asked for whatever is in flight.
      File.Ready.store(1);
      File.RewindToKey();
      Hold.store(1);
      ResetClock.store(1);
      Mode.store(MODE_IDLE);
      return 1;
    default:
      break;
  }
  if (KeyOnly.load()) {
    File.Sequential.store(0);
    if (!File.NextEntry(false)) return 0;
    const uint32_t c = File.EntryChannel();
    if (c < PLAY_CHANNELS && !Play_ShowThinned(&skip[c], Speed.load() * SpeedScale.load())) return 0;
    File.RequestPacket();
    return 1;
  }
  File.Sequential.store(1);
  if (!File.AtEnd()) File.RequestPacket();
  return 1;
}

void CRemoteFilePlayer::WaitWhilePaused() {
  Play_WaitWhilePaused(this, [](void *p) {
    auto *self = static_cast<CRemoteFilePlayer *>(p);
    self->Repaint(self->ChannelMask.load());
  }, this);
}

int CRemoteFilePlayer::WaitForAnswer() {
  const DWORD start = GetTickCount();
  bool asked = false;
  return WaitUntil([&] {
    if (File.Ready.load()) return true;
    if (!asked && GetTickCount() - start >= kAnswerAskMs) {
      File.AskWhatWasServed();
      asked = true;
    }
    return false;
  });
}

bool CRemoteFilePlayer::EndSeekWithoutPicture() {
  if (ShowThenPause.load() == 0) return false;
  const uint64_t latest = File.AnsweredWithoutFrame();
  if (latest == 0) return false;
  EndSeek(latest);
  return ShowThenPause.load() == 0;
}

void CRemoteFilePlayer::EndSeek(uint64_t number) {
  uint64_t seek = ShowThenPause.load();
  if (seek == 0 || number < seek) return;
  // Under Lock: a seek given meanwhile finds either its predecessor pending
  // or the player held, and takes the paused path either way.
  std::lock_guard<std::recursive_mutex> lk(Lock);
  if (!ShowThenPause.compare_exchange_strong(seek, 0)) return;
  // Held at the seek's picture. A wake-up given before (the seek's own, when
  // the play thread was not waiting for one) lets no further frame through.
  ResetEvent(WakeEvent);
  Hold.store(1);
  Pause.store(1);
}

void CRemoteFilePlayer::HandleFrame(const CPESPacketHead &h, uint64_t number, PlayPacer *pacer,
                                    HI_VOICE_STATE *dec, int16_t *samples, int cap) {
  const std::unique_ptr<uint8_t[]> &frame = Frame;
  // A frame taken just before a seek asked for another place is not shown.
  if (h.len == 0 || !File.Latest(number)) return;
  const uint32_t c = h.channel_id;
  if (h.FrameKind == PES_DATA_AUDIO) {
    if (AudioChannel.load() < 0 || Pause.load() || Fast.load() || Mode.load() == MODE_BACKWARD) return;
    int32_t n = 0;
    if (HI_VOICE_DecodeFrame(dec, frame.get(), (int32_t)h.len, samples, cap, &n) != HI_VOICE_OK || n <= 0) return;
    std::lock_guard<std::mutex> lk(AudioLock);
    while (AudioOut && !WaveOut_Write(AudioOut, n * 2, samples) && !Stop.load()) Sleep(kPollMs);
    return;
  }
  // Frames of a channel outside 0-15 index nothing.
  if (h.FrameKind != PES_DATA_VIDEO || c >= PLAY_CHANNELS) return;
  if (!KeySeen[c].load()) {
    if (h.FrameType != I_PICTURE) return;
    KeySeen[c].store(1);
    ResetClock.store(1);
  }
  if (Stop.load()) return;
  if (!Pause.load() && !Fast.load() && Mode.load() != MODE_BACKWARD)
    Play_Pace(pacer, h.pts, Speed.load() * SpeedScale.load(), this);
  char name[sizeof File.Header().ChannelName[0] + 1] = {};
  std::memcpy(name, File.Header().ChannelName[c], sizeof name - 1);
  const bool shown = Play_InMask(ChannelMask.load(), c);
  DecodeAndDraw((int)c, frame.get(), (int)h.len, (int)h.Time, shown ? 1 : 0, name);
  if (shown) EndSeek(number);
  if (Mode.load() == MODE_BACKWARD) Sleep(kBackwardShowMs);
  if (Hold.load() || Pause.load()) WaitWhilePaused();
}

void CRemoteFilePlayer::PlayThread() {
  int16_t samples[PLAY_SAMPLE_CAPACITY];
  HI_VOICE_STATE dec{};
  if (HI_VOICE_DecReset(&dec, HI_VOICE_CODEC_ADPCM) != HI_VOICE_OK) return;
  uint8_t skip[PLAY_CHANNELS] = {};
  PlayPacer pacer;
  bool chosen_since_end = true;
  while (!Stop.load()) {
    // The commands this turn takes in: read before any of their flags.
    const uint64_t asked = Asked.load();
    // A frame that came for the latest request is handled even at the end
    // (a seek to the last entry).
    if (!File.ArrivalWaiting() && File.AtEnd() && Mode.load() != MODE_RESTART) {
      // A seek whose request was answered found no picture before the end.
      (void)EndSeekWithoutPicture();
      Sleep(PLAY_REPAINT_MS);
      Repaint(ChannelMask.load());
      if (Mode.load() != MODE_BACKWARD) {
        if (chosen_since_end) Sleep(PLAY_END_EXTRA_MS);
        chosen_since_end = false;
        // At the end forward play waits for a command (a seek still waiting
        // for its answer is not done).
        if (ShowThenPause.load() == 0) NoteWait(asked, -1);
        continue;
      }
    }
    NoteBusy();
    if (Mode.load() == MODE_IDLE) {
      Sleep(PLAY_IDLE_MS);
      continue;
    }
    // A frame that came in before it was asked for (the answer to a seek's
    // own request) is handled before another request could replace it.
    if (Mode.load() == MODE_RESTART || !File.ArrivalWaiting()) {
      if (!Choose(skip)) continue;
      if (!WaitForAnswer()) continue;
    }
    chosen_since_end = true;
    CPESPacketHead h;
    uint64_t number = 0;
    if (!File.TakeFrame(Frame.get(), REMOTE_PACKET_BUFFER, &h, &number)) {
      // No frame: the end of the file, or a request the recorder refused.
      // A seek that got no picture so holds where the player was.
      if (EndSeekWithoutPicture()) WaitWhilePaused();
      continue;
    }
    if (File.AfterSeek.exchange(0)) ResetClock.store(1);
    HandleFrame(h, number, &pacer, &dec, samples, PLAY_SAMPLE_CAPACITY);
  }
}
