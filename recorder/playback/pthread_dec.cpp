// Playback decoder thread: plays the record file named in state_dec on both
// main outputs, in the play mode the menus write into ModePlay, moving on to
// the next or previous file of the search database when enabled. Only this
// thread enters these functions (the audio decoder pair is shared with the
// talk relay); it alone frees its resources and ends itself, at the latest a
// fraction of a second after a stop request (pthread_cancel_dec).
#include "recorder/playback/pthread_dec.h"

#include <pthread.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "common/dvrsetup.h"
#include "common/pthread_signal.h"
#include "base/vlog.h"
#include "platform/clock.h"
#include "platform/fileio.h"
#include "recorder/core/pthread_create.h"
#include "recorder/core/pthread_signal.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/database.h"
#include "recorder/media/pthread_diskm.h"
#include "recorder/playback/pthread_search.h"

namespace {

constexpr int VO_DEVS = 2;                  // the two main outputs
constexpr int RATE_PAL = 25;
constexpr int RATE_NTSC = 30;
constexpr int IDLE_SLEEP_MS = 10;           // idle, paused and waiting passes
constexpr int SEND_TIMEOUT_MS = 200;        // one wait of a blocking decoder send
constexpr int STEP_QUEUE_FULL = 2;          // pictures queued that end a step
constexpr uint32_t VERSION_STEP_INDEX = 0x10600;  // files indexed per I-frame from here on
constexpr int DB_NEXT = 3;
constexpr int DB_PREV = 1;
constexpr uint8_t END_OF_STREAM[8] = {0, 0, 0, 1, 0x0B, 0, 0, 1};

// FEED_OK also covers frames passed over on purpose. FEED_END lets forward play move on to the
// next file, while FEED_FAIL ends the thread.
enum FeedResult { FEED_FAIL = 0, FEED_OK = 1, FEED_END = 2 };

// Private state of the one decoder thread.
struct DecThread {
  uint8_t *dec_buffer = nullptr;        // DEC_BUFFER_SIZE: video payloads
  uint8_t *dec_audio_buffer = nullptr;  // DEC_AUDIO_BUFFER_SIZE: audio payloads
  std::mutex dec_mutex;                 // makes Dec_FreeResource exclusive
  int32_t last_mode_play = 0;           // mode the decoders were last set up for
  // Split mode and group the decoders were last set up for. GroupChanged compares them with the
  // menus' values, and Dec_ClearDecBuffer reads them to find the pictures still on screen, so they
  // must keep the old group until the clear is done.
  uint8_t last_split_mode = 0;
  uint16_t last_dec_group = 0;
  int DecSkipCount = 0;                 // video frames dropped in a row (outside the group)
  uint32_t DecSpeed = 1;                // speed factor of the last video frame sent
  uint32_t DecIFrameCount[RECORD_CHANNELS] = {};  // I-frame thinning at 8x and above
  // 1 keeps the next Dec_ClearDecBuffer from moving the file position to the picture on screen.
  // That clear sets it back to 0, so it holds for one clear at a time.
  int DecNoRelocate = 1;
  double LastRelocateTime = 0;          // ms of record time of the last relocation
  // From the file header's rate levels; 0 means Dec_CreateAllVdecChn builds no decoder for the
  // channel.
  uint8_t ChnFrameRate[RECORD_CHANNELS] = {};
  char LastPlayFile[STATE_PATH_LEN] = "";
  char HeldFile[STATE_PATH_LEN] = "";   // play file held against deletion
  PesHeader cur{};                      // header of the frame last read
  bool cur_video = false;               // the last frame fed was video
  bool first_file_told = false;         // "Already to the first file" printed
  uint16_t run = 0;                     // the decoder run this is (Thread_DecRun at its start)
  bool created[RECORD_CHANNELS] = {};   // decoder channel c exists
};
// Outlives the thread: a later playback finds the old values, which is why pthread_dec resets
// fields at its start.
DecThread g;

StateDec &Dec() { return gp_state_thread->state_dec; }
const DecKitOps &Kit() { return *Dec_Kit(); }

// A count of 0 or one above RECORD_CHANNELS falls back to RECORD_CHANNELS, so loops bounded by it
// stay inside the per-channel arrays.
int VideoIn() {
  int n = (int)gp_state_thread->state_main.DevInfo.VideoInNum;
  return n <= 0 || n > RECORD_CHANNELS ? RECORD_CHANNELS : n;
}
// Only channels that exist are reset, stopped or fed: a channel the file
// does not record has no decoder, and a call on it would fail every pass.
bool Created(int c) { return c >= 0 && c < RECORD_CHANNELS && g.created[c]; }

bool Pal() { return gp_state_thread->state_main.VideoType.load() != 0; }
int MainVoDev() { return gp_state_thread->state_main.OsdOutput.load() == 1 ? 1 : 0; }

// One of the three sources is enough. It is asked between passes and between the waits of a
// blocked send.
bool StopWanted() {
  return Dec().DecExit.load() || Thread_DecStopWanted() || Thread_StopRequested();
}

void IdleSleep() { usleep(IDLE_SLEEP_MS * 1000); }
// A pass abandoned after a failed clear or rate setting; the next tries again.
int Abandon() {
  IdleSleep();
  return 1;
}

// ModePlay moves from `from` to `to` only if no one wrote it meanwhile.
void SwapMode(int32_t from, int32_t to) { Dec().ModePlay.compare_exchange_strong(from, to); }

// Without setup parameters everybody may search; a user number outside the table may not. FeedOne
// asks per frame, so a changed right takes effect during play.
bool SearchAllowed() {
  if (!gp_setup_param) return true;
  uint32_t u = gp_state_thread->state_main.CurUserID.load();
  if (u >= (uint32_t)SETUP_USER_COUNT) return false;
  return gp_setup_param->User[u].LocalAccess.Search != 0;
}

bool PlayNext() { return gp_setup_param && gp_setup_param->System.PlayNext == 1; }

int SplitWindows(int split) {
  switch (split) {
    case SPLIT_1: return 1;
    case SPLIT_4: return 4;
    case SPLIT_9: return 9;
    default: return 16;
  }
}

bool OneOf(int32_t v, std::initializer_list<int32_t> set) {
  for (int32_t s : set)
    if (v == s) return true;
  return false;
}
// Relies on PLAY_MINUS_0 to PLAY_MINUS_5 being consecutive values.
bool Backward(int32_t m) { return m >= PLAY_MINUS_0 && m <= PLAY_MINUS_5; }

bool GroupChanged() {
  return Dec().split_mode.load() != g.last_split_mode || Dec().DecQuadGroup.load() != g.last_dec_group;
}
// Call it after Clear, not before: the clear still needs the group that was shown until now.
void RememberGroup() {
  g.last_split_mode = Dec().split_mode.load();
  g.last_dec_group = Dec().DecQuadGroup.load();
}

// VO frame rate of the shown group on both outputs; 1, 0 after a message.
int FrameRate(int factor) {
  for (int dev = 0; dev < VO_DEVS; dev++) {
    if (!Dec_SetGroupFrameRate(dev, 0, Dec().split_mode.load(), Dec().DecQuadGroup.load(), factor)) {
      std::printf("%s,%d:set dec chn frame rate error!\n", "pthread_dec", __LINE__);
      return 0;
    }
  }
  return 1;
}
// Turns the 0-for-success of Dec_ClearDecBuffer into the 1-for-success the passes use.
int Clear() {
  if (Dec_ClearDecBuffer(Dec().split_mode.load(), Dec().DecQuadGroup.load()) != 0) {
    std::printf("%s,%d:Dec_ClearDecBuffer error!\n", "pthread_dec", __LINE__);
    return 0;
  }
  return 1;
}
void ResumeAll() {
  for (int dev = 0; dev < VO_DEVS; dev++)
    for (int c = 0; c < VideoIn(); c++) (void)Kit().VoResume(dev, c);
}
// Group change: 1 handled (or none), 0 the pass is abandoned.
int HandleGroupChange(int factor) {
  if (!GroupChanged()) return 1;
  // Without this reset a count above the limit, built up by the old group, would keep the pass
  // from feeding the new one.
  g.DecSkipCount = 0;
  if (!Clear() || !FrameRate(factor)) return 0;
  // Reached only when both steps worked. After a failure the group still counts as changed, so the
  // next pass repeats the work.
  RememberGroup();
  return 1;
}
void StepShownGroup() {
  int windows = SplitWindows(Dec().split_mode.load());
  int group = Dec().DecQuadGroup.load();
  // Group 2 of SPLIT_4 covers channels 8 to 11; in SPLIT_1 the group number is the channel itself.
  int first = Dec().split_mode.load() == SPLIT_1 ? group : group * windows;
  for (int dev = 0; dev < VO_DEVS; dev++)
    for (int c = first; c < first + windows && c < VideoIn(); c++) (void)Kit().VoStep(dev, c);
}

// The next (DB_NEXT) or previous (DB_PREV) file of the database, in the
// order of the lists (by start): the file of the next later or earlier
// start, by the files' own times. A file that began within the span of the
// one played (the clock was set back) comes next too. 1 found in path, 0
// none, -1 error.
int OtherFile(int mode, char path[STATE_PATH_LEN]) {
  const time_t start = (time_t)g_dec_index.reader.header.StartTime;
  // Forward, the search starts one second later so that the file being played is not its own
  // successor: a file begun at 1000 asks from 1001.
  int rc = DB_GetFileByTime(mode == DB_NEXT ? start + 1 : start, path, mode);
  if (rc != DB_FOUND) return rc == DB_NOT_PRESENT ? 0 : -1;
  return 1;
}

// Closes the file and opens `path` as the new play file. 1 / 0.
int SwitchFile(const char *path) {
  // The old file is closed first because Dec_OpenDecFile takes its path from the state and
  // replaces the stream, the hold and the index, which the close has to release. After a failed
  // open the old file is gone; the 0 runs up through the pass and ends the thread.
  Dec_CloseDecFile();
  State_SetPlayFile(path);
  g.first_file_told = false;
  if (!Dec_OpenDecFile()) {
    std::printf("%s,%d:can't open decfile\n", __func__, __LINE__);
    return 0;
  }
  return 1;
}

// End of the file in forward play: the next file with play-on. 1 / 0.
int NextFileOrEnd() {
  // A 0 from here ends playback: it goes up through Dec_FFXALLFRAME or Dec_FFXIFRAME to the pass,
  // and the thread's loop stops. Finding the file that is already playing counts as finding none.
  if (!PlayNext()) return 0;
  char path[STATE_PATH_LEN] = "";
  if (OtherFile(DB_NEXT, path) != 1 || std::strncmp(path, g.LastPlayFile, STATE_PATH_LEN) == 0) {
    std::printf("no other file followed!\n");
    return 0;
  }
  return SwitchFile(path);
}

int SendVideo(uint32_t chn, uint32_t len, uint64_t pts) {
  // Remembered so that a mode change during the wait can be noticed. FeedOne makes its own
  // step-to-idle change before calling, so that change does not cut the wait short.
  const int32_t mode = Dec().ModePlay.load();
  for (;;) {
    int rc = Kit().VdecSend((int)chn, g.dec_buffer, len, pts, SEND_TIMEOUT_MS);
    if (rc == 0) {
      // Counts frames the decoder accepted; one given up below returns 1 as well but is not
      // counted.
      Dec().FramesSent.fetch_add(1);
      return 1;
    }
    if (rc != DEC_KIT_TIMEOUT) {
      std::printf("HI_MPI_VDEC_SendStream error!PesHeader.channel_id = %u, ret = 0x%x\n", chn,
                  (unsigned)rc);
      return 0;
    }
    // The output holds its pictures (stop, step): give up the frame when
    // the mode changed or a stop is asked, so a stop never waits on it.
    if (StopWanted() || Dec().ModePlay.load() != mode) return 1;
  }
}

// One frame from the play position to the decoders.
FeedResult FeedOne() {
  // A reference into g, because Dec_FFXALLFRAME looks at the frame type after this function has
  // returned.
  PesHeader &h = g.cur;
  // Cleared before the first return, otherwise an audio item would inherit the mark of the video
  // frame before it and move the index.
  g.cur_video = false;
  const int got = Search_ReadFrameHeader(&h);
  if (got == 0) return FEED_END;
  if (got < 0) {
    std::printf("Dec_FeedDecoder:%d,damaged frame item, end of the readable data\n", __LINE__);
    return FEED_END;
  }
  // Read once, so the choices below follow one mode even if a menu writes a new one meanwhile.
  const int32_t mode = Dec().ModePlay.load();
  bool have_payload = false;
  if (mode == PLAY_PLUS_0) {
    if (h.data_type == PES_DATA_AUDIO) {
      // An audio item that can't be read or doesn't fit is passed over and play goes on, whereas a
      // failed video read ends it.
      if (Search_ReadPayload(h, g.dec_audio_buffer, DEC_AUDIO_BUFFER_SIZE) != 1) return FEED_OK;
      const int group = Dec().DecQuadGroup.load();
      // Sound plays only in single view, unmuted and with the search right. The link is counted
      // from 1: a shown channel with link 3 plays audio channel 2.
      if (Dec().split_mode.load() == SPLIT_1 && Dec().muteFlag.load() != 1 && SearchAllowed() &&
          group < RECORD_CHANNELS && Dec().ChnAudioLink[group].load() == h.channel_id + 1) {
        // The sound moved to another audio channel: the old decoder stops before the new one takes
        // over the shared output. AdecChn records the new one so that Dec_FreeResource stops the
        // right channel.
        if (Dec().AdecChn.load() != h.channel_id) {
          Dec_StopAdec(Dec().AdecChn.load());
          Dec_StartAdec(DEC_ADEC_PAYLOAD, (int)h.channel_id);
          Dec().AdecChn.store((uint8_t)h.channel_id);
        }
        (void)Kit().AdecSend((int)h.channel_id, g.dec_audio_buffer, h.len);
      }
      return FEED_OK;
    }
    if (Search_ReadPayload(h, g.dec_buffer, DEC_BUFFER_SIZE) == 0) {
      std::printf("Dec_FeedDecoder:%d,read error!,errno=%s  ,PesHeader.len=%u\n", __LINE__,
                  g_dec_index.reader.error, h.len);
      return FEED_FAIL;
    }
    // From here the payload has been consumed, so drop must not skip it a second time.
    have_payload = true;
    if (h.data_type != PES_DATA_VIDEO) return FEED_OK;
    Dec().ChnAudioLink[h.channel_id].store(h.audio_link);  // channel_id < VideoInNum (reader)
  } else if (mode == STEP_F || mode == STEP_F_REQ) {
    if (Search_ReadPayload(h, g.dec_buffer, DEC_BUFFER_SIZE) == 0) return FEED_FAIL;
    have_payload = true;
    if (h.data_type != PES_DATA_VIDEO) return FEED_OK;
  } else if (h.data_type != PES_DATA_VIDEO) {
    Search_SkipPayload(h);
    return FEED_OK;
  }
  // Set before the frame can be dropped: the index follows the video frames read, not only those
  // sent.
  g.cur_video = true;
  auto drop = [&] {
    if (!have_payload) Search_SkipPayload(h);
    return FEED_OK;
  };
  // Counted up for each video frame and set back to 0 below once one belongs to the shown group. A
  // value above the pass's limit means the group has nothing nearby, and the pass stops reading.
  g.DecSkipCount++;
  int bad_group = 0;
  const int in = Dec_ChannelInGroup(Dec().split_mode.load(), Dec().DecQuadGroup.load(), h.channel_id,
                                    VideoIn(), &bad_group);
  if (bad_group)
    std::printf("%s,%d:wrong DecQuadGroup=%d\n", "pthread_dec", __LINE__,
                (int)Dec().DecQuadGroup.load());
  // Only an unknown split mode gives -1; an unknown group was reported above and lets the frame
  // through.
  if (in < 0) return FEED_FAIL;
  if (in == 0) return drop();
  g.DecSkipCount = 0;
  // Placed after the count is reset, so without the search right the file still runs on and its
  // frames are dropped unseen.
  if (!SearchAllowed()) return drop();
  const uint32_t ch = h.channel_id % RECORD_CHANNELS;
  if ((int)ch >= VideoIn() || !Created((int)ch)) return drop();
  // Both runs of modes, 14 to 18 and 20 to 24, give the factors 2 to 32. Direction plays no part
  // here; it lies in the output frame rate and the index steps.
  switch (mode) {
    case 14: case 20: g.DecSpeed = 2; break;
    case 15: case 21: g.DecSpeed = 4; break;
    case 16: case 22: g.DecSpeed = 8; break;
    case 17: case 23: g.DecSpeed = 16; break;
    case 18: case 24: g.DecSpeed = 32; break;
    default: g.DecSpeed = 1; break;
  }
  // At 8x every second frame of a channel is sent, at 16x and 32x every eighth: at 16x seven are
  // dropped and the eighth goes out. Counting per channel keeps interleaved channels from using up
  // each other's turn.
  if (g.DecSpeed >= 8) {
    const uint32_t every = g.DecSpeed == 8 ? 2 : 8;
    if (++g.DecIFrameCount[ch] < every) return drop();
    g.DecIFrameCount[ch] = 0;
  }
  // In the I-frame and backward modes the payload is read only now, so dropped frames cost no
  // read.
  if (!have_payload && Search_ReadPayload(h, g.dec_buffer, DEC_BUFFER_SIZE) != 1) {
    std::printf("Dec_FeedDecoder:%d,read error!,errno=%s  ,PesHeader.len=%u\n", __LINE__,
                g_dec_index.reader.error, h.len);
    return FEED_FAIL;
  }
  // Divided by the speed so the output shows the frames faster. A record time of 8000 at 4x
  // becomes 2000000, and Dec_ClearDecBuffer turns it back with 2000000 * 4 / 1000. The cast comes
  // first so the product is formed in 64 bits.
  const uint64_t pts = (uint64_t)h.pts * 1000 / g.DecSpeed;
  int32_t left = 0;
  int qrc = Kit().VdecQuery((int)ch, &left);
  if (qrc != 0) std::printf("HI_MPI_VDEC_Query error! ret = 0x%x\n", (unsigned)qrc);
  else if (left > STEP_QUEUE_FULL || left < 0) {
    // More than two pictures are queued, so the step has its material and turns into the matching
    // pause. Only the swap that fits the current mode does anything; the frame in hand is still
    // sent.
    SwapMode(STEP_F, PLAY_IDLE_F);
    SwapMode(STEP_B, PLAY_IDLE_B);
  }
  return SendVideo(ch, h.len, pts) ? FEED_OK : FEED_FAIL;
}

// ---- passes ----

int PassStop() {
  if (g.last_mode_play != PLAY_STOP)
    for (int c = 0; c < VideoIn(); c++)
      if (Created(c)) Dec_SendEndOfStream(c);
  // Also returns the file to its first I-frame, so a later play starts from the beginning.
  Dec_StopPlay();
  usleep(1000);
  // A mode the menus wrote while the stop was running is kept and served by the next pass.
  SwapMode(PLAY_STOP, PLAY_IDLE);
  g.last_mode_play = PLAY_IDLE;
  return 1;
}

// The setup block runs once on entering normal play. last_mode_play is stored only after its steps
// worked, so an abandoned pass repeats them.
int PassNormal() {
  if (g.last_mode_play != PLAY_PLUS_0) {
    g.DecSkipCount = 0;
    if (OneOf(g.last_mode_play, {9, 10, 11, 12, 25, 26, 30})) ResumeAll();
    if ((OneOf(g.last_mode_play, {2, 10, 12, 26, 30}) || Backward(g.last_mode_play)) &&
        !FrameRate(1))
      return Abandon();
    if (!Clear()) return Abandon();
    g.last_mode_play = PLAY_PLUS_0;
  }
  if (!HandleGroupChange(1)) return Abandon();
  // Above the limit nothing more is read, and the position stays put until a change of group or
  // mode resets the count.
  if (g.DecSkipCount <= DEC_SKIP_MAX_NORMAL) {
    if (!Dec_FFXALLFRAME()) {
      // Also printed when the last file has simply ended, since the end and a failure both arrive
      // here as 0.
      std::printf("%s,%d:feed package error!\n", "pthread_dec", __LINE__);
      return 0;
    }
  } else {
    g.DecNoRelocate = 1;  // nothing of the shown group: wait for a change
    IdleSleep();
  }
  return 1;
}

// Serves the fast modes in both directions, one I-frame per pass. The work differs only in the
// sign of the output rate and in which way the index is stepped.
int PassIFrames(int32_t mode) {
  const bool back = Backward(mode);
  if (g.last_mode_play != mode) {
    g.DecSkipCount = 0;
    if (OneOf(g.last_mode_play, {9, 10, 11, 12, 25, 26, 30})) ResumeAll();
    // The rate turns negative only when the mode before was not already a backward one; changing
    // speed while going backward leaves it alone.
    if (back && (g.last_mode_play < PLAY_MINUS_0 || OneOf(g.last_mode_play, {2, 25, 30})) &&
        !FrameRate(-1))
      return Abandon();
    if (!Clear()) return Abandon();
    g.last_mode_play = mode;
    g.first_file_told = false;
  }
  if (!HandleGroupChange(back ? -1 : 1)) return Abandon();
  if (g.DecSkipCount <= DEC_SKIP_MAX_IFRAME) {
    if (!(back ? Dec_REWXIFRAME() : Dec_FFXIFRAME())) return 0;
  } else {
    g.DecNoRelocate = 1;
    IdleSleep();
  }
  return 1;
}

int PassStepF(int32_t mode) {
  if (!OneOf(g.last_mode_play, {mode, 9, 11, 25}) || GroupChanged()) {
    if (!Clear()) return Abandon();
    RememberGroup();
  }
  if ((OneOf(g.last_mode_play, {10, 12, 26, 30}) || Backward(g.last_mode_play)) && !FrameRate(1))
    return Abandon();
  // A step takes two stages. The request moves the shown outputs on by one picture and becomes
  // STEP_F; the STEP_F passes then refill the decoders until FeedOne finds more than two pictures
  // queued and pauses.
  if (mode == STEP_F_REQ) {
    StepShownGroup();
    SwapMode(STEP_F_REQ, STEP_F);
  } else if (g.DecSkipCount <= DEC_SKIP_MAX_STEP) {
    if (!Dec_STEP_F()) return 0;
  } else {
    // The shown group has no frames within reach, so the step is given up. With the count back at
    // 0, the next request may look again.
    g.DecSkipCount = 0;
    SwapMode(STEP_F, PLAY_IDLE);
    g.DecNoRelocate = 1;
  }
  // Stores the mode this pass served, not the one it may just have switched to, so the next pass
  // can tell what it comes from.
  g.last_mode_play = mode;
  return 1;
}

int PassStepB(int32_t mode) {
  if (!OneOf(g.last_mode_play, {mode, 10, 12, 26}) || GroupChanged()) {
    if (!Clear()) return Abandon();
  }
  // Unlike in the forward step, the backward rate is set on every pass.
  if (!FrameRate(-1)) return Abandon();
  // Same two stages as in PassStepF, but STEP_B feeds the I-frame at the index and then moves the
  // index one back.
  if (mode == STEP_B_REQ) {
    StepShownGroup();
    SwapMode(STEP_B_REQ, STEP_B);
  } else {
    for (int c = 0; c < VideoIn(); c++)
      if (Created(c)) Dec_SendEndOfStream(c);
    if (GroupChanged()) {
      if (!Clear()) return Abandon();
      RememberGroup();
    }
    if (g.DecSkipCount <= DEC_SKIP_MAX_STEP) {
      if (!Dec_STEP_B()) {
        std::printf("%s,%d:Dec_STEP_B error!\n", "pthread_dec", __LINE__);
        return 0;
      }
    } else {
      g.DecSkipCount = 0;
      SwapMode(STEP_B, PLAY_IDLE);
      g.DecNoRelocate = 1;
    }
  }
  g.last_mode_play = mode;
  return 1;
}

// One pass; 0 when a feeding operation failed (the thread ends).
int Dec_RunPass() {
  // Read once, so that the pass chosen and the mode handed to it agree.
  const int32_t mode = Dec().ModePlay.load();
  switch (mode) {
    case PLAY_STOP: return PassStop();
    case PLAY_PLUS_0: return PassNormal();
    case STEP_F: case STEP_F_REQ: return PassStepF(mode);
    case STEP_B: case STEP_B_REQ: return PassStepB(mode);
    case PLAY_IDLE_F: case PLAY_IDLE_B: case PLAY_IDLE:
      // Counted: a pass that looked at the mode and sent nothing (a pause
      // shown to hold, not only asked).
      Dec().IdlePasses.fetch_add(1);
      IdleSleep();
      return 1;
    default:
      // Depends on the order of the mode constants: the step and idle values are taken by the
      // cases above, and what remains between these two bounds is a fast mode. An unknown value
      // only idles and doesn't end the thread.
      if (mode >= PLAY_PLUS_1 && mode <= PLAY_MINUS_5) return PassIFrames(mode);
      std::printf("%s,%d:invalid ModePlay %d\n", "pthread_dec", __LINE__, mode);
      IdleSleep();
      return 1;
  }
}

void PostEnd() {
  // Both callers clear IsRunning first, so whoever receives the message finds the decoder marked
  // as ended.
  PTHREAD_SIGNAL msg{};
  msg.start_id = PTHREAD_DEC;
  msg.m_signal = DEC_PLAY_END;
  msg.m_value = DEC_END_MENU_KEY;
  msg.m_source = g.run;  // which playback's decoder ends
  // Posted without blocking on a full slot for ever: a controller that is
  // waiting in pthread_cancel_dec for this thread would never empty it.
  while (!pthread_send_signal_nowait(&msg, PTHREAD_SETUP, 0)) {
    if (Thread_DecStopWanted() || Thread_StopRequested()) {
      std::printf("pthread_dec: end message dropped, setup mailbox full\n");
      return;
    }
  }
}

// Works after a half-failed allocation too, since free accepts null; the pointers are nulled so a
// second call does nothing.
void FreeBuffers() {
  std::free(g.dec_buffer);
  std::free(g.dec_audio_buffer);
  g.dec_buffer = g.dec_audio_buffer = nullptr;
}

}  // namespace

// 1 in the group, 0 outside, -1 for an unknown split. An unknown group sets *bad_group and answers
// 1, so its frames are shown rather than lost. In SPLIT_4 channel 9 belongs to group 2 (9 / 4); in
// SPLIT_9 group 0 is channels 0 to 8 and group 1 is 9 to 15.
int Dec_ChannelInGroup(int split, int group, uint32_t chn, int video_in, int *bad_group) {
  *bad_group = 0;
  (void)video_in;
  switch (split) {
    case SPLIT_1: return chn == (uint32_t)group;
    case SPLIT_4:
      if (group < 0 || group > 3) break;
      return group == 3 ? chn >= 12 : chn / 4 == (uint32_t)group;
    case SPLIT_9:
      if (group == 0) return chn <= 8;
      if (group == 1) return chn >= 9 && chn <= 15;
      break;
    case SPLIT_16: return 1;
    default: return -1;
  }
  *bad_group = 1;
  return 1;
}

// The factor's sign gives the direction: -1 under PAL sets -25. Returns 1 when set, 0 for an
// unknown split or a failed call.
int Dec_SetGroupFrameRate(int vo_dev, int mode, int split, int group, int factor) {
  (void)mode;
  const int rate = factor * (Pal() ? RATE_PAL : RATE_NTSC);
  int first = 0, last = 0;  // VO channels [first, last)
  switch (split) {
    case SPLIT_1: first = group; last = group + 1; break;
    case SPLIT_4: first = group * 4; last = first + 4; break;
    case SPLIT_9:
      // SPLIT_9 has only two groups; for another one nothing is set, and that counts as success.
      if (group != 0 && group != 1) return 1;
      first = group * 9; last = first + 9; break;
    case SPLIT_16: first = 0; last = RECORD_CHANNELS; break;
    default: return 0;
  }
  // The last group may reach past the inputs: with 16 inputs, group 1 of SPLIT_9 shrinks from [9,
  // 18) to [9, 16).
  if (split != SPLIT_16 && last > VideoIn()) last = VideoIn();
  for (int c = first; c < last; c++) {
    // Each channel goes through rate 0 before it gets the new one; the first refusal stops the
    // loop and leaves later channels at their old rate.
    if (Kit().VoSetFrameRate(vo_dev, c, 0) != 0 || Kit().VoSetFrameRate(vo_dev, c, rate) != 0) {
      std::printf("set vo framerate falied!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n");
      return 0;
    }
  }
  return 1;
}

// Overwrites the start of dec_buffer, so call it only between frames, when no payload there is
// still to be sent. The send result is ignored.
void Dec_SendEndOfStream(int chn) {
  std::memcpy(g.dec_buffer, END_OF_STREAM, sizeof END_OF_STREAM);
  (void)Kit().VdecSend(chn, g.dec_buffer, sizeof END_OF_STREAM, 0, SEND_TIMEOUT_MS);
}

// Returns 0 only when the channel was created and is receiving. If the second step fails the
// channel exists all the same, which is why the caller destroys it after either failure.
int Dec_CreateVdecchn(int chn, uint32_t payload, uint32_t width, uint32_t height) {
  if (payload != DEC_PAYLOAD_H264) {
    std::printf("err type \n");
    return -1;
  }
  uint32_t size = width * height;
  // The small picture gets twice its area as buffer: 352 x 288 gives 101376, doubled 202752, while
  // 704 x 576 stays at 405504.
  if (g_dec_index.reader.header.ChResolution[chn] == 1) size *= 2;
  int rc = Kit().VdecCreate(chn, width, height, size);
  if (rc != 0) {
    std::printf("HI_MPI_VDEC_CreateChn failed errno 0x%x \n", (unsigned)rc);
    return rc;
  }
  rc = Kit().VdecStartRecv(chn);
  if (rc != 0) std::printf("HI_MPI_VDEC_StartRecvStream failed errno 0x%x \n", (unsigned)rc);
  return rc;
}

void Dec_DestroyVdecChn(int chn) {
  // Unmarked before the first driver call, so nothing feeds or resets the channel again even if
  // one of the steps below fails and returns early.
  if (chn >= 0 && chn < RECORD_CHANNELS) g.created[chn] = false;
  int rc = Kit().VdecStopRecv(chn);
  if (rc != 0) {
    std::printf("HI_MPI_VDEC_StopRecvStream failed errno 0x%x \n", (unsigned)rc);
    return;
  }
  if ((rc = Kit().VdecReset(chn)) != 0) {
    std::printf("HI_MPI_VDEC_ResetChn err 0x%x\n", (unsigned)rc);
    return;
  }
  if ((rc = Kit().VdecUnbind(chn)) != 0) {
    std::printf("HI_MPI_VDEC_UnbindOutput chn(%d) err(0x%x)!\n", chn, (unsigned)rc);
    return;
  }
  if ((rc = Kit().VdecDestroy(chn)) != 0)
    std::printf("HI_MPI_VDEC_DestroyChn failed errno 0x%x \n", (unsigned)rc);
}

// Makes the outputs free of live video, then builds a decoder for each channel with a rate other
// than 0. On failure it returns -1 and destroys only the channel at fault; those built before stay
// marked in g.created, and Dec_FreeResource removes them.
int Dec_CreateAllVdecChn(int count, const uint8_t *rates, const int *vo_map, int standard) {
  for (int c = 0; c < VideoIn(); c++) {
    // Inputs are numbered four to a device: channel 6 is device 1, channel 2. Results are ignored
    // because a channel may not be bound at all.
    for (int dev = 0; dev < VO_DEVS; dev++) (void)Kit().ViUnbindVo(c / 4, c % 4, dev, c);
    (void)Kit().VdecUnbind(c);
  }
  const bool pal = standard == 1;
  for (int c = 0; c < count && c < RECORD_CHANNELS; c++) {
    if (rates[c] == 0) continue;
    uint32_t w = 704, h = pal ? 576 : 480;
    switch (g_dec_index.reader.header.ChResolution[c]) {
      case 1: w = 352; h = pal ? 288 : 240; break;
      case 2: w = 704; h = pal ? 288 : 240; break;
      default: break;
    }
    if (Dec_CreateVdecchn(c, DEC_PAYLOAD_H264, w, h) != 0) {
      std::printf("Dec_CreateVdecchn failed s32ChnID %d\n", c);
      Dec_DestroyVdecChn(c);
      return -1;
    }
    // Marked before binding; if the binding fails, Dec_DestroyVdecChn takes the mark away again.
    g.created[c] = true;
    for (int dev = 0; dev < VO_DEVS; dev++) {
      if (Kit().VdecBindVo(c, dev, vo_map[c]) != 0) {
        std::printf("bind vdec to vo failed\n");
        Dec_DestroyVdecChn(c);
        return -1;
      }
    }
  }
  return 0;
}

// The arguments swap places on the way to the kit, which takes the channel first; both are
// integers, so a mix-up would compile.
int Dec_StartAdec(int32_t payload, int chn) { return Kit().AdecStart(chn, payload); }
int Dec_StopAdec(int chn) { return Kit().AdecStop(chn); }

// Opens the file named in the state and leaves the position at its first I-frame. On failure it
// sets ModePlay to PLAY_STOP and returns 0 without closing anything: what was opened or held until
// then is released by Dec_CloseDecFile, which the thread reaches on both of its ways out.
int Dec_OpenDecFile() {
  char path[STATE_PATH_LEN];
  State_GetPlayFile(path, sizeof path);
  // Kept for NextFileOrEnd and Dec_REWXIFRAME, which compare it with the file the database offers.
  std::snprintf(g.LastPlayFile, sizeof g.LastPlayFile, "%s", path);
  FILE *fp = FileIO_Fopen(path, "rb");
  Dec().PlayFp.store(fp);
  if (!fp) {
    std::printf("can't open the recordfile %s\n", path);
    Dec().ModePlay.store(PLAY_STOP);
    return 0;
  }
  // HeldFile is filled only if the hold succeeded, so the close releases nothing it didn't take.
  if (Diskm_HoldFile(path)) std::snprintf(g.HeldFile, sizeof g.HeldFile, "%s", path);
  // A header cut short is refused here; a readable header with a damaged
  // index goes on to the repair.
  if (!Search_AttachFile(FileIO_Fileno(fp))) {
    std::printf("can't generate index block!\n");
    Dec().ModePlay.store(PLAY_STOP);
    return 0;
  }
  const FileHeader &hd = g_dec_index.reader.header;
  for (int c = 0; c < RECORD_CHANNELS; c++) Dec().ChnAudioLink[c].store(hd.ChAudioLink[c]);
  if (!Generate_IndexBlk()) {
    std::printf("can't generate index block!\n");
    Dec().ModePlay.store(PLAY_STOP);
    return 0;
  }
  // The search from the bottom comes first and the one from the top last, because the last one
  // decides where playback begins.
  if (!Find_Last_I_Frame_Index_From_Bottom()) {
    std::printf("dec can not find last i frame!\n");
    Dec().ModePlay.store(PLAY_STOP);
    return 0;
  }
  if (!Find_First_I_Frame_Index_From_Top()) {
    std::printf("dec can not find first i frame!\n");
    Dec().ModePlay.store(PLAY_STOP);
    return 0;
  }
  static constexpr uint8_t RATE_OF_LEVEL[6] = {0, 1, 2, 6, 12, 25};
  for (int c = 0; c < RECORD_CHANNELS; c++) {
    const uint8_t lv = g_dec_index.reader.header.ChRateLevel[c];
    // Level 0 gives rate 0 and so no decoder. A level beyond the table leaves the channel's
    // earlier value, which is 0 for the first file of a run. sizeof is the entry count here
    // because the entries are single bytes.
    if (lv < sizeof RATE_OF_LEVEL) g.ChnFrameRate[c] = RATE_OF_LEVEL[lv];
  }
  return 1;
}

int Dec_CloseDecFile() {
  // The exchange makes sure the stream is closed once, and the emptied HeldFile does the same for
  // the hold. That matters because Dec_StopPlay may close the file and Dec_FreeResource then calls
  // this again.
  if (FILE *fp = Dec().PlayFp.exchange(nullptr)) std::fclose(fp);
  if (g.HeldFile[0]) Diskm_ReleaseFile(g.HeldFile);
  g.HeldFile[0] = 0;
  Search_DetachFile();
  Search_FreeIndex();
  return 1;
}

// Folds the end of the data into 0, so for the I-frame modes it looks like a failed feed.
int Dec_FeedDecoder() { return FeedOne() == FEED_OK ? 1 : 0; }

int Dec_FFXALLFRAME() {
  const FeedResult r = Dec_IsEndOfFile() ? FEED_END : FeedOne();
  if (r == FEED_END) return NextFileOrEnd();
  if (r == FEED_FAIL) return 0;
  // Keeps the index level with the frames read. Files below the version bound advance it with
  // every video frame, later ones only with an I-frame. The mode is read afresh, because FeedOne
  // may have changed it.
  if (g.cur_video && OneOf(Dec().ModePlay.load(), {8, 9, 11, 25})) {
    if (g_dec_index.reader.header.VersionWord < VERSION_STEP_INDEX)
      Search_NextIndex(SEARCH_ANY_CHANNEL);
    else if (g.cur.frame_type == I_PICTURE)
      Search_StepIndex();
  }
  return 1;
}

int Dec_FFXIFRAME() {
  // Tested before feeding: arriving at the last index entry already leads on to the next file.
  if (Is_Last_I_Frame_Index()) return NextFileOrEnd();
  if (!Dec_FeedDecoder()) return 0;
  // Moves on even when FeedOne dropped the frame, otherwise the next pass would read the same one
  // again.
  Search_NextIFrameIndex(SEARCH_ANY_CHANNEL);
  return 1;
}

int Dec_REWXIFRAME() {
  // At the first I-frame, play-on continues in the previous file; without it the 0 ends playback.
  if (Is_First_I_Frame_Index()) {
    if (!PlayNext()) return 0;
    char path[STATE_PATH_LEN] = "";
    if (OtherFile(DB_PREV, path) != 1) {
      std::printf("### DB_GetFileByTime error!!###\n");
      return 0;
    }
    // The database offered the file already playing, so there is no earlier one. Returning 1 keeps
    // the thread alive and waiting at the start, and the flag limits the message to one print.
    if (std::strncmp(path, g.LastPlayFile, STATE_PATH_LEN) == 0) {
      if (!g.first_file_told) std::printf("### Already to the first file! ###\n");
      g.first_file_told = true;
      IdleSleep();
      return 1;
    }
    if (!SwitchFile(path)) return 0;
    // Opening left the position at the top; going backward has to start from the file's last
    // I-frame.
    return Find_Last_I_Frame_Index_From_Bottom();
  }
  if (!Dec_FeedDecoder()) return 0;
  Search_PrevIFrameIndex(SEARCH_ANY_CHANNEL);
  return 1;
}

// A step feeds exactly like play in its direction; what makes it a step is the queue test in
// FeedOne, which turns the mode into a pause.
int Dec_STEP_F() { return Dec_FFXALLFRAME(); }
int Dec_STEP_B() { return Dec_REWXIFRAME(); }

// Stops the decoders, empties and halts both outputs, then returns the file to its first I-frame.
// A refused clear only breaks off the loop, and the rewind still happens.
int Dec_StopPlay() {
  for (int c = 0; c < VideoIn(); c++) {
    if (!Created(c)) continue;
    int rc = Kit().VdecStopRecv(c);
    if (rc != 0) {
      std::printf("HI_MPI_VDEC_StopRecvStream falied!!!!! ret = %x , line %d\n", (unsigned)rc,
                  __LINE__);
      return 0xFF;
    }
    if (Kit().VoClear(1, c) != 0 || Kit().VoClear(0, c) != 0) break;
    for (int dev = 0; dev < VO_DEVS; dev++) {
      rc = Kit().VoSetFrameRate(dev, c, 0);
      if (rc != 0)
        std::printf("set vo framerate falied!!!!! ret = %x , line %d\n", (unsigned)rc, __LINE__);
    }
  }
  if (!Find_First_I_Frame_Index_From_Top()) {
    Dec_CloseDecFile();
    std::printf("dec can not find first i frame!\n");
    // Without a file there is nothing to return to: end instead of
    // stopping again on every pass.
    Dec().DecExit.store(1);
  }
  // After the rewind a clear must not move the position back to the picture that was on screen
  // before the stop.
  g.DecNoRelocate = 1;
  g.LastRelocateTime = 0;
  return 1;
}

// Empties the decoders, then puts the file position back to the picture last shown, because frames
// read ahead of it were just thrown away. Returns 0, or a non-zero code if a decoder refused.
int Dec_ClearDecBuffer(int split, int group) {
  (void)split;
  (void)group;
  for (int c = 0; c < VideoIn(); c++) {
    if (!Created(c)) continue;
    int rc = Kit().VdecStopRecv(c);
    const char *what = "HI_MPI_VDEC_StopRecvStream";
    if (rc == 0) { rc = Kit().VdecReset(c); what = "HI_MPI_VDEC_ResetChn"; }
    if (rc == 0) { rc = Kit().VdecStartRecv(c); what = "HI_MPI_VDEC_StartRecvStream"; }
    if (rc != 0) {
      std::printf("%s failed errno 0x%x \n", what, (unsigned)rc);
      // Keeps a failure from looking like success: a code of 0x100 has a low byte of 0 and is
      // returned as 1.
      return (rc & 0xFF) ? (rc & 0xFF) : 1;
    }
  }
  // Uses the remembered group, not the new one, since the outputs still show the old pictures.
  const int n = SplitWindows(g.last_split_mode);
  const int first = g.last_split_mode == SPLIT_1 ? g.last_dec_group : g.last_dec_group * n;
  const int end = std::min(first + n, VideoIn());
  uint64_t pts = 0;
  int chn = -1;
  for (int c = first; c < end; c++) {
    // The first shown channel with a PTS other than 0 stands for the whole group.
    if (Kit().VoGetPts(MainVoDev(), c, &pts) == 0 && pts != 0) {
      chn = c;
      break;
    }
  }
  if (chn >= 0) {
    // Undoes the scaling FeedOne applied, with the speed of the last frame sent: 2000000 at 4x is
    // record time 8000.
    const uint64_t t = pts * g.DecSpeed / 1000;
    const double judge = t ? g.LastRelocateTime / (double)t : 0;
    Set_Current_Playoffset();
    // Relocates only to a plausible time, within about 30 percent of the last one: 9000 against
    // 10000 gives 0.9 and passes, 5000 gives 0.5 and doesn't. With no earlier relocation there is
    // nothing to compare, and then it is allowed at speed 1 only.
    if (g.DecNoRelocate == 0 &&
        ((judge > 0.7 && judge < 1.3) || (std::fabs(g.LastRelocateTime) < 0.001 && g.DecSpeed == 1))) {
      (void)Search_PTSLocationForDec(t, chn);
      g.LastRelocateTime = (double)t;
    }
  }
  g.DecNoRelocate = 0;
  return 0;
}

int Dec_FreeResource() {
  std::lock_guard<std::mutex> lk(g.dec_mutex);
  // The first caller clears IsRunning and does the work; a later one gets -1, and the thread then
  // posts no end message.
  if (!Dec().IsRunning.load()) return -1;
  Dec().IsRunning.store(0);
  for (int c = 0; c < RECORD_CHANNELS; c++)
    if (Created(c)) Dec_DestroyVdecChn(c);
  Dec_StopAdec(Dec().AdecChn.load());
  Dec_CloseDecFile();
  Dec().DecExit.store(1);
  FreeBuffers();
  return 0;
}

void *pthread_dec(void *) {
  // Detached, so nobody joins it; others learn of its end from IsRunning and the end message.
  pthread_detach(pthread_self());
  g.run = Thread_DecRun();
  g.DecSkipCount = 0;
  g.LastRelocateTime = 0;
  g.DecNoRelocate = 1;
  g.DecSpeed = 1;
  g.first_file_told = false;
  std::memset(g.DecIFrameCount, 0, sizeof g.DecIFrameCount);
  std::memset(g.ChnFrameRate, 0, sizeof g.ChnFrameRate);
  std::memset(g.created, 0, sizeof g.created);
  std::printf("\n  pthread_dec start, pid=%d\n", (int)getpid());
  g.dec_buffer = static_cast<uint8_t *>(std::malloc(DEC_BUFFER_SIZE));
  g.dec_audio_buffer = static_cast<uint8_t *>(std::malloc(DEC_AUDIO_BUFFER_SIZE));
  if (!g.dec_buffer || !g.dec_audio_buffer) {
    std::printf("malloc dec_buffer failed\n");
    FreeBuffers();
    return nullptr;
  }
  Dec().IsRunning.store(1);
  // The run before left DecExit at 1; unless it is cleared, the loop below would end at once.
  Dec().DecExit.store(0);
  if (!Dec_OpenDecFile()) {
    std::printf("%s,%d:can't open decfile\n", "pthread_dec", __LINE__);
    // Cleaned up by hand and not through Dec_FreeResource, since no decoder or audio channel has
    // been started yet.
    Dec().DecExit.store(1);
    Dec_CloseDecFile();
    FreeBuffers();
    Dec().IsRunning.store(0);
    PostEnd();
    return nullptr;
  }
  int vo_map[RECORD_CHANNELS];
  for (int c = 0; c < RECORD_CHANNELS; c++) vo_map[c] = c;
  // If this fails the play loop is skipped, and the common exit below destroys the channels
  // already built.
  if (Dec_CreateAllVdecChn(VideoIn(), g.ChnFrameRate, vo_map, Pal() ? 1 : 0) == 0) {
    Dec().AdecChn.store(0);
    (void)Dec_StartAdec(DEC_ADEC_PAYLOAD, 0);
    if (Dec().SearchStartTime.load() != 0) Search_TimeLocation(Dec().SearchStartTime.load());
    // Taken over as already set up, so the first pass skips the entry work; the outputs are
    // prepared right here instead.
    g.last_mode_play = Dec().ModePlay.load();
    RememberGroup();
    const int rate = Pal() ? RATE_PAL : RATE_NTSC;
    for (int dev = 0; dev < VO_DEVS; dev++) {
      // Separate loops, so that every channel of an output stands at rate 0 before the first one
      // starts running again.
      for (int c = 0; c < VideoIn(); c++) (void)Kit().VoSetFrameRate(dev, c, 0);
      for (int c = 0; c < VideoIn(); c++) (void)Kit().VoSetFrameRate(dev, c, rate);
      for (int c = 0; c < VideoIn(); c++) (void)Kit().VoResume(dev, c);
    }
    while (!StopWanted() && Dec_RunPass()) {
    }
  }
  std::printf("=========== pthread_dec will exit ===========\n");
  if (Dec_FreeResource() == 0) PostEnd();
  return nullptr;
}
