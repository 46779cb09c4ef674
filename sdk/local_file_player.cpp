// The local file player (interface in sdk/local_file_player.h): open and
// close, the play commands, seek, channel and sound selection, and the play
// thread that chooses, paces and decodes each frame and hands its picture
// to the slots' show thread. Entered by caller threads and
// pthread_localplay. Never holds Lock while it paces, decodes or waits in
// a pause, so a command or a seek is never kept waiting for a frame.
#include "sdk/local_file_player.h"

#include <cstring>

#include "sdk/wave_out_stream.h"

namespace {

constexpr DWORD kAudioRetryMs = 1;

DWORD pthread_localplay(void *arg) {
  static_cast<CLocalFilePlayer *>(arg)->PlayThread();
  return 0;
}

}  // namespace

CLocalFilePlayer::CLocalFilePlayer() : PlayerThread(MODE_FORWARD) {
  for (auto &p : Paced) p.store(0);
  for (auto &d : DrawEnabled) d.store(1);
}

CLocalFilePlayer::~CLocalFilePlayer() { Close(); }

int CLocalFilePlayer::Open(const char *path, HWND *windows, int count) {
  Close();
  if (!WakeEvent || !TimerEvent || !File.Open(path)) return 0;
  const uint32_t recorded = File.Header().RecordChannel & PLAY_ALL_CHANNELS;
  OpenSlots(File.Header(), recorded, windows, count, "localshow");
  for (auto &p : Paced) p.store(0);
  for (auto &d : DrawEnabled) d.store(1);
  Mode.store(MODE_FORWARD);
  Hold.store(0);
  Fast.store(0);
  KeyOnly.store(0);
  SeekPending.store(0);
  Speed.store(PLAY_SPEED_NORMAL);
  ResetClock.store(1);
  LastCommand.store(-1);
  ChannelMask.store(recorded);
  // The first pause wait passes at once: two video frames show, then the
  // player waits for a command.
  Pause.store(1);
  SetEvent(WakeEvent);
  Stop.store(0);
  NoteBusy();
  Thread = CreateThread(PLAY_THREAD_STACK, pthread_localplay, this, "localplay");
  if (!Thread) {
    Close();
    return 0;
  }
  TimerId = Play_StartTimer(TimerEvent, TimerPeriod);
  StopAudio();
  Player_AnswerDone(this, true);
  return 1;
}

void CLocalFilePlayer::Close() {
  Player_AnswerDone(this, false);
  StopThread();
  ReleaseSlots();
  StopAudio();
  File.Close();
}

const PlayControlHooks CLocalFilePlayer::kControlHooks = {
    // A command ends what a seek let through.
    [](PlayerThread *p, int, bool) { static_cast<CLocalFilePlayer *>(p)->SeekFrames.store(0); },
    nullptr,
    // Play and fast forward pace every channel again.
    [](PlayerThread *p) {
      for (auto &paced : static_cast<CLocalFilePlayer *>(p)->Paced) paced.store(1);
    },
    nullptr,
    PLAY_SEEK_SHOW_MS,
};

int CLocalFilePlayer::Control(int command) { return Play_Control(this, command, kControlHooks); }

void CLocalFilePlayer::Seek(uint32_t t) {
  {
    std::lock_guard<std::recursive_mutex> lk(Lock);
    (void)File.SeekTime(t);
    Sleep(PLAY_SEEK_SETTLE_MS);
    ResetClock.store(1);
    SeekPending.store(1);
  }
  // Two video frames at the new place show while the player stays paused:
  // the wake-up lets the first through, the count the second. A second
  // wake-up would be lost when the play thread has not yet taken the first
  // (a busy machine), and the seek would show one picture or none new.
  if (Hold.load() || Pause.load()) {
    SeekFrames.store(PLAY_SEEK_FRAMES - 1);
    SetEvent(WakeEvent);
    Sleep(PLAY_SEEK_SHOW_MS);
  }
  Told();
}

void CLocalFilePlayer::SetChannels(uint32_t mask) {
  const uint32_t recorded = File.IsOpen() ? File.Header().RecordChannel & PLAY_ALL_CHANNELS : PLAY_ALL_CHANNELS;
  ChannelMask.store(mask & recorded);
  for (int i = 0; i < PLAY_CHANNELS; i++) DrawEnabled[i].store((int)(mask >> i & 1u));
}

int CLocalFilePlayer::StartAudio(int n) {
  if (n < 1 || n > PLAY_CHANNELS) return 0;
  std::lock_guard<std::mutex> lk(AudioLock);
  if (!AudioOut) AudioOut = WaveOut_Open(PLAY_AUDIO_RATE, PLAY_AUDIO_CHANNELS, PLAY_AUDIO_BITS);
  if (!AudioOut) return 0;
  AudioChannel.store(n - 1);
  return 1;
}

void CLocalFilePlayer::StopAudio() {
  std::lock_guard<std::mutex> lk(AudioLock);
  AudioChannel.store(-1);
  WaveOut_Close(AudioOut);
  AudioOut = nullptr;
}

int CLocalFilePlayer::Duration(uint32_t *start, uint32_t *end) const {
  if (!File.IsOpen()) return 0;
  *start = File.Header().StartTime;
  *end = File.Header().EndTime;
  return 1;
}

uint32_t CLocalFilePlayer::CurrentTime() {
  std::lock_guard<std::recursive_mutex> lk(File.Lock);
  return File.Head.Time;
}

int CLocalFilePlayer::PlayTime(int out[6]) {
  std::lock_guard<std::recursive_mutex> lk(File.Lock);
  if (!File.IsOpen()) return 0;
  const uint32_t date = File.Head.Date, day = File.Head.TimeOfDay;
  out[0] = (int)(date >> 16);
  out[1] = (int)(date >> 8 & 0xFF);
  out[2] = (int)(date & 0xFF);
  out[3] = (int)(day >> 16);
  out[4] = (int)(day >> 8 & 0xFF);
  out[5] = (int)(day & 0xFF);
  return 1;
}

// Forward play reads on to the end of the data (the frames behind the last
// key-frame entry too); stepping by entries ends at the last entry.
int CLocalFilePlayer::AtPlayEnd() const {
  if (!File.IsOpen() || File.DataEnded.load()) return 1;
  if (Mode.load() == MODE_FORWARD && !KeyOnly.load()) return 0;
  return File.AtEnd();
}

uint32_t CLocalFilePlayer::DrawMask() const {
  uint32_t m = 0;
  for (int i = 0; i < PLAY_CHANNELS; i++)
    if (DrawEnabled[i].load()) m |= 1u << i;
  return m;
}

// ---- Play thread -------------------------------------------------------------

int CLocalFilePlayer::ChooseFrame(uint8_t skip[PLAY_CHANNELS]) {
  std::lock_guard<std::recursive_mutex> lk(Lock);
  const uint32_t mask = ChannelMask.load();
  const CPESPacketHead &h = File.Head;
  auto wanted = [&] { return Play_InMask(mask, h.channel_id); };
  const float s = Speed.load() * SpeedScale;
  switch (Mode.load()) {
    case MODE_BACKWARD:
      if (File.Current.load() == 0) {
        Sleep(PLAY_IDLE_MS);
        return 0;
      }
      do {
        if (!File.PrevKeyEntry()) return 0;
      } while (!wanted() && File.Current.load() > 0 && mask != 0);
      return wanted() && Play_ShowThinned(&skip[h.channel_id], s) ? 1 : 0;
    case MODE_RESTART:
      (void)File.SeekFirstKeyFrame();
      while (!wanted() && !File.AtEnd() && mask != 0)
        if (!File.NextKeyEntry()) break;
      Mode.store(MODE_FORWARD);
      return wanted() ? 1 : 0;
    default:
      break;
  }
  if (KeyOnly.load()) {
    do {
      if (!File.NextKeyEntry()) return 0;
    } while (!wanted() && !File.AtEnd() && mask != 0);
    return wanted() && Play_ShowThinned(&skip[h.channel_id], s) ? 1 : 0;
  }
  int r;
  do {
    File.ClampCurrent();
    r = File.ReadFrame();
    if (r == PS_READ_END) return 0;
    if (h.FrameKind == PES_DATA_VIDEO && h.FrameType == I_PICTURE) File.Current.fetch_add(1);
  } while (mask != 0 && h.FrameKind != PES_DATA_AUDIO && !wanted());
  if (r == PS_READ_SKIPPED) return 0;
  return h.FrameKind == PES_DATA_AUDIO || wanted() ? 1 : 0;
}

void CLocalFilePlayer::WaitWhilePaused() {
  // Frames a seek still lets through pass without a wait.
  for (int n = SeekFrames.load(); n > 0; n = SeekFrames.load())
    if (SeekFrames.compare_exchange_weak(n, n - 1)) return;
  Play_WaitWhilePaused(this, [](void *p) {
    auto *self = static_cast<CLocalFilePlayer *>(p);
    self->Repaint(self->DrawMask());
  }, this);
}

void CLocalFilePlayer::PlayAudioFrame(HI_VOICE_STATE *dec, int16_t *samples, int cap) {
  const CPESPacketHead &h = File.Head;
  int32_t n = 0;
  if (HI_VOICE_DecodeFrame(dec, h.Data, (int32_t)h.len, samples, cap, &n) != HI_VOICE_OK || n <= 0) return;
  std::lock_guard<std::mutex> lk(AudioLock);
  while (AudioOut && !WaveOut_Write(AudioOut, n * 2, samples) && !Stop.load()) Sleep(kAudioRetryMs);
}

void CLocalFilePlayer::HandleVideo(PlayPacer *pacer) {
  const CPESPacketHead &h = File.Head;
  const int c = (int)h.channel_id;
  SeekPending.store(0);  // a picture after the seek: it landed inside the file
  if (!Paced[c].load()) {
    DecodeAndDraw(c, h.Data, (int)h.len, 0, DrawEnabled[c].load(), nullptr);
  } else {
    if (!Pause.load() && !Fast.load() && Mode.load() != MODE_BACKWARD)
      Play_Pace(pacer, h.pts, Speed.load() * SpeedScale, this);
    if (Play_InMask(ChannelMask.load(), (uint32_t)c)) {
      char name[sizeof File.Header().ChannelName[0] + 1] = {};
      std::memcpy(name, File.Header().ChannelName[c], sizeof name - 1);
      DecodeAndDraw(c, h.Data, (int)h.len, (int)h.Time, DrawEnabled[c].load(), name);
    }
  }
  if (Hold.load() || Pause.load()) WaitWhilePaused();
}

void CLocalFilePlayer::PlayThread() {
  int16_t samples[PLAY_SAMPLE_CAPACITY];
  HI_VOICE_STATE dec{};
  if (HI_VOICE_DecReset(&dec, HI_VOICE_CODEC_ADPCM) != HI_VOICE_OK) return;
  {
    std::lock_guard<std::recursive_mutex> lk(Lock);
    File.GoToCurrent();
  }
  uint8_t skip[PLAY_CHANNELS] = {};
  PlayPacer pacer;
  bool chosen_since_end = true;
  while (!Stop.load()) {
    // The commands this turn takes in: read before any of their flags.
    const uint64_t asked = Asked.load();
    if (AtPlayEnd() && Mode.load() != MODE_RESTART) {
      if (SeekPending.load()) {
        std::lock_guard<std::recursive_mutex> lk(Lock);
        File.BackEntries(PLAY_SEEK_BACK_ENTRIES);
        if (Speed.load() * SpeedScale > PLAY_SPEED_FAST) std::memset(skip, PLAY_SKIP_AFTER_SEEK, sizeof skip);
        SeekPending.store(0);
      } else {
        Sleep(PLAY_REPAINT_MS);
        Repaint(DrawMask());
        if (Mode.load() != MODE_BACKWARD) {
          if (chosen_since_end) Sleep(PLAY_END_EXTRA_MS);
          chosen_since_end = false;
          // At the end forward play waits for a command.
          NoteWait(asked, -1);
          continue;
        }
      }
    }
    NoteBusy();
    if (Stop.load() || !ChooseFrame(skip)) continue;
    chosen_since_end = true;
    const CPESPacketHead &h = File.Head;
    const uint32_t c = h.channel_id;
    if (h.FrameKind == PES_DATA_VIDEO && c < PLAY_CHANNELS && h.FrameType == I_PICTURE && !File.KeySeen[c].load()) {
      File.KeySeen[c].store(1);
      ResetClock.store(1);
    }
    if (h.FrameKind == PES_DATA_AUDIO) {
      const int ac = AudioChannel.load();
      if (ac < 0) continue;
      const uint8_t link = ac < PLAY_CHANNELS ? File.LinkedAudio[ac].load() : PS_NO_AUDIO_LINK;
      CurrentAudioLink.store(link);
      if (link == PS_NO_AUDIO_LINK || link != c || Pause.load() || Fast.load() || Mode.load() == MODE_BACKWARD)
        continue;
      PlayAudioFrame(&dec, samples, PLAY_SAMPLE_CAPACITY);
    } else if (h.FrameKind == PES_DATA_VIDEO && c < PLAY_CHANNELS && File.KeySeen[c].load()) {
      HandleVideo(&pacer);
    }
    if (Mode.load() == MODE_BACKWARD) Sleep(Play_BackwardWaitMs(StepBase.load(), SpeedScale));
  }
}
