// Change routines of the configuration sections, shared by the menu saves
// and the network path: copy what differs into gp_setup_param and apply it
// at once (recording restart, time zone, key tone, network, auto-lock).
// Entered by the setup thread and the queue thread. Never writes a section
// file and never prints a section's contents (user and net images hold
// passwords).
#include "recorder/core/setup_change.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "common/front_msg.h"
#include "common/msg_queue.h"
#include "common/pthread_signal.h"
#include "common/vlog.h"
#include "platform/clock.h"
#include "platform/eventlog.h"
#include "platform/language.h"
#include "platform/root.h"
#include "recorder/core/board.h"
#include "recorder/core/pthread_signal.h"
#include "recorder/core/setup_network.h"
#include "recorder/core/setup_timezone.h"
#include "recorder/core/state_thread.h"

namespace {
constexpr int64_t RECORD_STOP_WAIT_MS = 5000;   // longest wait for the record writer to stop
constexpr int RECORD_STOP_POLL_MS = 1;
// Sixteen low bits set in a 32-bit field: Setup_ChangeUser turns a nonzero right such as 0x0001
// into 0x0000FFFF and leaves 0 as 0.
constexpr uint32_t RIGHT_ALL_CHANNELS = 0xFFFF;  // stored form of a granted u32 right
constexpr int MOTION_ROWS_NTSC = 15;             // grid rows used in NTSC
constexpr const char FIFO_FRONT[] = "/home/fifo_front";
// Auto-lock countdown in seconds for AutoLock 1-5.
constexpr int32_t kAutoLockSeconds[] = {0, 60, 180, 300, 600, 1800};

// Clamps a device count so it can serve as an exclusive loop bound: 4 gives entries 0-3, while 20
// gives 16 and so entries 0-15.
int Entries(int count) { return count < 16 ? count : 16; }  // real inputs, never entry 16
int VideoEntries() { return Entries(gp_state_thread->state_main.DevInfo.VideoInNum); }
int SensorEntries() { return Entries(gp_state_thread->state_main.DevInfo.SensorInNum); }
// Video type 1 uses the full grid; any other value counts as NTSC. The result limits how many Area
// rows a motion save copies.
int MotionRows() {
  return gp_state_thread->state_main.VideoType.load() == 1 ? SETUP_MOTION_ROWS : MOTION_ROWS_NTSC;
}

// Asks the record writer to close its file and waits (bounded) until it did.
void Setup_StopRecording() {
  StateThread *st = gp_state_thread;
  int64_t end = Clock_MonoMs() + RECORD_STOP_WAIT_MS;
  bool printed = false;
  // The body runs at least once, so the stop request is posted even when nothing is recording. It
  // is stored again on each pass, which restores it if another thread changed the value in
  // between. On return the request still stands at 1: the caller must store 2 to let recording
  // start again.
  do {
    st->state_sysmanage.RecordStopRequest.store(1);
    if (st->state_record.RecordRequest.load() != 1) return;
    if (!printed) std::printf("record not stop!\n");
    printed = true;
    Clock_SleepMs(RECORD_STOP_POLL_MS);
  } while (Clock_MonoMs() < end);
  // Running out of time is only logged. There is no result, so both callers carry on as if the
  // writer had stopped.
  V_FAIL("record writer: still recording after %lld ms\n", (long long)RECORD_STOP_WAIT_MS);
}

// Stores every channel's record settings while the encoder is paused; the
// encoder rebuilds its channels from them and recording restarts.
void Setup_RebuildRecord(const RECORD_SETUP *image) {
  // The order matters: the writer stops first, then the encoder is paused, and only then are the
  // settings replaced under both mutexes. They are released at the end of the inner block, before
  // the pause is lifted and recording is asked to resume. Schedule is not copied here; it has its
  // own sub-page.
  StateThread *st = gp_state_thread;
  Setup_StopRecording();
  st->state_enc.EncPause.store(1);
  {
    std::lock_guard<std::mutex> enc(st->state_main.EncParamMutex);
    std::lock_guard<std::mutex> shm(st->state_enc.ShmMutex);
    int n = VideoEntries();
    // The bound is inclusive, so one entry past the inputs is stored too: with 4 inputs, entries
    // 0-4. The second condition keeps the index inside the array when the count is at its maximum
    // of 16.
    for (int c = 0; c <= n && c < SETUP_CHANNEL_ENTRIES; c++) {
      REC_BASIC &d = gp_setup_param->Record.RecBasic[c];
      const REC_BASIC &s = image->RecBasic[c];
      d.Resolution = s.Resolution;
      d.Quality = s.Quality;
      d.FrameRate = s.FrameRate;
      d.PreFrameRate = s.PreFrameRate;
      d.AudioChannel = s.AudioChannel;
    }
    Event_Write("enc", "rebuild channels for new resolutions");
  }
  st->state_enc.EncPause.store(0);
  st->state_sysmanage.RecordStopRequest.store(2);
}

// Compares raw bytes, padding included, so T must be a plain data type. Arrays bind by reference
// and keep their full size, which lets a whole Schedule or SensorAlarm table be compared in one
// call.
template <typename T>
bool Differs(const T &a, const T &b) {
  return std::memcmp(&a, &b, sizeof(T)) != 0;
}
}  // namespace

// Only ever sets *changed to 1, so the caller must clear it beforehand. The result is 1 in every
// case, and a save_id that matches no branch changes nothing.
int Setup_ChangeRecord(const RECORD_SETUP *image, int save_id, int *changed) {
  RECORD_SETUP &d = gp_setup_param->Record;
  if (save_id == SAVE_RECORD_OPTIONS) {
    if (image->Overwrite != d.Overwrite) {
      PTHREAD_SIGNAL msg{};
      msg.start_id = PTHREAD_SETUP;
      msg.m_signal = DISKM_CHECK_SPACE;
      // Sent without waiting, so a full mailbox cannot hold up the save: the missed space check is
      // logged and the new Overwrite value is stored all the same.
      if (!pthread_send_signal_nowait(&msg, PTHREAD_DISKM, 0))
        V_FAIL("disk manager mailbox: full, space check not asked\n");
      std::printf("####diskm check####\n");
      d.Overwrite = image->Overwrite;
      *changed = 1;
    }
    if (image->TimeStamp != d.TimeStamp) {
      d.TimeStamp = image->TimeStamp;
      *changed = 1;
    }
  } else if (save_id == SAVE_RECORD_CHANNELS) {
    int n = VideoEntries();
    // Resolution is checked over all channels before anything is copied, because one difference
    // rebuilds every channel. The rebuild also stores quality, frame rates and audio, so the
    // field-by-field loop below is skipped by the early return.
    for (int c = 0; c <= n && c < SETUP_CHANNEL_ENTRIES; c++) {
      if (image->RecBasic[c].Resolution != d.RecBasic[c].Resolution) {
        *changed = 1;
        Setup_RebuildRecord(image);
        return 1;
      }
    }
    for (int c = 0; c <= n && c < SETUP_CHANNEL_ENTRIES; c++) {
      REC_BASIC &dc = d.RecBasic[c];
      const REC_BASIC &sc = image->RecBasic[c];
      // The two rates are handled as a pair: a difference in either one copies both.
      if (sc.FrameRate != dc.FrameRate || sc.PreFrameRate != dc.PreFrameRate) {
        dc.FrameRate = sc.FrameRate;
        dc.PreFrameRate = sc.PreFrameRate;
        *changed = 1;
      }
      if (sc.Quality != dc.Quality) {
        dc.Quality = sc.Quality;
        *changed = 1;
        Event_Write("enc", "bit rate channel=%d quality=%u resolution=%u", c, sc.Quality,
                    sc.Resolution);
      }
      if (sc.AudioChannel != dc.AudioChannel) {
        dc.AudioChannel = sc.AudioChannel;
        *changed = 1;
      }
    }
  } else if (save_id == SAVE_RECORD_SCHEDULE) {
    int n = VideoEntries();
    for (int c = 0; c <= n && c < SETUP_CHANNEL_ENTRIES; c++) {
      if (Differs(image->RecBasic[c].Schedule, d.RecBasic[c].Schedule)) {
        std::memcpy(d.RecBasic[c].Schedule, image->RecBasic[c].Schedule,
                    sizeof d.RecBasic[c].Schedule);
        *changed = 1;
      }
    }
  }
  return 1;
}

// The size is taken from the stored member because image is only a pointer here; the caller must
// supply all SETUP_CHANNEL_ENTRIES entries. When nothing differs, *changed keeps the caller's
// value.
int Setup_ChangeCamera(const CAMERA_SETUP image[SETUP_CHANNEL_ENTRIES], int, int *changed) {
  // Colours are driven live by the colour page; PTZ reads the section per command.
  if (std::memcmp(gp_setup_param->Camera, image, sizeof gp_setup_param->Camera) != 0) {
    std::memcpy(gp_setup_param->Camera, image, sizeof gp_setup_param->Camera);
    *changed = 1;
  }
  return 1;
}

namespace {
// SensorOut is left out on purpose: it belongs to the separate output sub-pages, and copying it
// here would overwrite it from a page that does not edit it.
void CopyActionFields(EVENT_ACTION &d, const EVENT_ACTION &s) {
  d.ContinueTime = s.ContinueTime;
  d.Beep = s.Beep;
  d.Email = s.Email;
}

// Copies the fields of one alarm sub-page for the real inputs and channels.
void CopyEventFields(EVENT_SETUP &d, const EVENT_SETUP &s, int id) {
  for (int i = 0; i < SensorEntries(); i++) {
    SENSOR_ALARM &a = d.SensorAlarm[i];
    const SENSOR_ALARM &b = s.SensorAlarm[i];
    switch (id) {
      // Copies everything declared ahead of pad in one go, so the position of pad in SENSOR_ALARM
      // decides what this page saves. A field placed after it would not be copied.
      case SAVE_SENSOR_MAIN: std::memcpy(&a, &b, offsetof(SENSOR_ALARM, pad)); break;
      case SAVE_SENSOR_RECORD: a.LinkRecord = b.LinkRecord; break;
      case SAVE_SENSOR_OUT: a.SensorOut = b.SensorOut; break;
      case SAVE_SENSOR_PTZ:
        a.LinkPTZ = b.LinkPTZ;
        a.Prtset = b.Prtset;
        a.Curset = b.Curset;
        break;
      case SAVE_SENSOR_POPUP:
        a.PopupMain = b.PopupMain;
        a.PopupSpot = b.PopupSpot;
        break;
      case SAVE_SENSOR_EMAIL: a.Email = b.Email; break;
      default: break;
    }
  }
  for (int c = 0; c < VideoEntries(); c++) {
    MOTION_ALARM &a = d.MotionAlarm[c];
    const MOTION_ALARM &b = s.MotionAlarm[c];
    switch (id) {
      case SAVE_MOTION_MAIN:
        a.ContinueTime = b.ContinueTime;
        a.Beep = b.Beep;
        if (a.Sensitivity != b.Sensitivity) {
          a.Sensitivity = b.Sensitivity;
          Event_Write("motion", "threshold channel=%d sensitivity=%u", c, b.Sensitivity);
        }
        // One 32-bit word per row. In NTSC 15 rows, 60 bytes, are copied and the stored rows
        // beyond them keep their values.
        std::memcpy(a.Area, b.Area, sizeof(uint32_t) * (size_t)MotionRows());
        a.LinkRecord = b.LinkRecord;
        a.SensorOut = b.SensorOut;
        a.PopupMain = b.PopupMain;
        a.PopupSpot = b.PopupSpot;
        a.Email = b.Email;
        break;
      case SAVE_MOTION_RECORD: a.LinkRecord = b.LinkRecord; break;
      case SAVE_MOTION_OUT: a.SensorOut = b.SensorOut; break;
      case SAVE_MOTION_POPUP:
        a.PopupMain = b.PopupMain;
        a.PopupSpot = b.PopupSpot;
        break;
      case SAVE_MOTION_EMAIL: a.Email = b.Email; break;
      default: break;
    }
  }
  switch (id) {
    case SAVE_VIDEO_PAGE:
      if (Differs(d.VideoLoss, s.VideoLoss)) CopyActionFields(d.VideoLoss, s.VideoLoss);
      if (Differs(d.Cover, s.Cover)) CopyActionFields(d.Cover, s.Cover);
      break;
    case SAVE_VIDEOLOSS_OUT: d.VideoLoss.SensorOut = s.VideoLoss.SensorOut; break;
    case SAVE_COVER_OUT: d.Cover.SensorOut = s.Cover.SensorOut; break;
    case SAVE_HARDDISK_PAGE: CopyActionFields(d.Harddisk, s.Harddisk); break;
    case SAVE_HARDDISK_OUT:
      d.Harddisk.SensorOut = s.Harddisk.SensorOut;
      std::printf("pEvent->Harddisk.SensorOut = %d \n", (int)d.Harddisk.SensorOut);
      break;
    case SAVE_PASSWORD_PAGE: CopyActionFields(d.PasswordError, s.PasswordError); break;
    case SAVE_PASSWORD_OUT: d.PasswordError.SensorOut = s.PasswordError.SensorOut; break;
    default: break;
  }
}

// The block a sub-page's "changed" is judged on.
bool EventBlockDiffers(const EVENT_SETUP &d, const EVENT_SETUP &s, int id) {
  // The two range tests rely on the numeric order of the ids: sensor pages first, then motion
  // pages, then the rest. The whole block is compared, not just the page's own fields, so a page
  // can count as changed because of a field it does not copy.
  if (id <= SAVE_SENSOR_EMAIL) return Differs(d.SensorAlarm, s.SensorAlarm);
  if (id <= SAVE_MOTION_EMAIL) return Differs(d.MotionAlarm, s.MotionAlarm);
  switch (id) {
    case SAVE_VIDEO_PAGE: return Differs(d.VideoLoss, s.VideoLoss) || Differs(d.Cover, s.Cover);
    case SAVE_VIDEOLOSS_OUT: return Differs(d.VideoLoss, s.VideoLoss);
    case SAVE_COVER_OUT: return Differs(d.Cover, s.Cover);
    case SAVE_HARDDISK_PAGE:
    case SAVE_HARDDISK_OUT: return Differs(d.Harddisk, s.Harddisk);
    default: return Differs(d.PasswordError, s.PasswordError);
  }
}
}  // namespace

int Setup_ChangeEvent(const EVENT_SETUP *image, int save_id, int *changed) {
  // This range check has to come first, since EventBlockDiffers treats any id it does not
  // recognise as a password page. An id outside the range leaves *changed alone, whereas an equal
  // block sets it to 0.
  if (save_id < SAVE_EVENT_FIRST || save_id > SAVE_EVENT_LAST) return 1;
  EVENT_SETUP &d = gp_setup_param->Event;
  if (!EventBlockDiffers(d, *image, save_id)) {
    *changed = 0;
    return 1;
  }
  *changed = 1;
  CopyEventFields(d, *image, save_id);
  return 1;
}

int Setup_ChangeDisplay(const DISPLAY_SETUP *image, int, int *changed) {
  DISPLAY_SETUP &d = gp_setup_param->Display;
  // Noted before the assignment below, which makes both sides equal.
  bool vga = image->VGAMode != d.VGAMode;
  d = *image;
  if (vga) Board_ApplyVgaMode(d.VGAMode);
  *changed = 1;  // a display save always rewrites its file
  return 1;
}

int Setup_ChangeNet(const NET_SETUP *image, int save_id, int *changed) {
  if (save_id != SAVE_NET_FIRST) return 1;  // the whole section is taken with the first sub-page
  // An identical section returns before Setup_ApplyNetwork, so saving without a difference does
  // not apply the network settings again.
  if (!Differs(gp_setup_param->Net, *image)) return 1;
  std::memcpy(&gp_setup_param->Net, image, sizeof gp_setup_param->Net);
  Setup_ApplyNetwork(&gp_setup_param->Net);
  *changed = 1;
  return 1;
}

int Setup_ChangeSystem(const SYSTEM_SETUP *image, int save_id, int *changed,
                       int *standard_changed, int *language_changed) {
  SYSTEM_SETUP &d = gp_setup_param->System;
  if (save_id == SAVE_SYSTEM_BASE) {
    // An index outside the zone table takes the factory zone, in memory as in the file.
    uint16_t zone = image->TimeZone < TIMEZONE_COUNT ? image->TimeZone : TIMEZONE_DEFAULT;
    // Compares the corrected zone, not the raw index: an index of 40 while the factory zone is
    // already stored is no change.
    if (image->DateFormat != d.DateFormat || zone != d.TimeZone ||
        image->DaylightSaving != d.DaylightSaving || image->DeviceID != d.DeviceID ||
        image->KeyTone != d.KeyTone || image->PasswdSwitch != d.PasswdSwitch)
      *changed = 1;
    // Both calls must precede the assignments below, because they are decided against the old
    // values. Their results are not used, so the new setting is stored even if applying it failed.
    if (zone != d.TimeZone) Setup_SetTimeZone(zone);
    if (image->KeyTone != d.KeyTone) Setup_SetKeyTone(image->KeyTone);
    d.DateFormat = image->DateFormat;
    d.TimeZone = zone;
    d.DaylightSaving = image->DaylightSaving;
    d.DeviceID = image->DeviceID;
    d.KeyTone = image->KeyTone;
    d.PasswdSwitch = image->PasswdSwitch;
  } else if (save_id == SAVE_SYSTEM_ADVANCED) {
    // The language and standard flags are raised together with *changed and never cleared here, so
    // the caller initialises all three.
    if (image->Language != d.Language) *changed = *language_changed = 1;
    if (image->VideoStandard != d.VideoStandard) *changed = *standard_changed = 1;
    if (image->AutoLock != d.AutoLock) *changed = 1;
    d.Language = image->Language;
    d.VideoStandard = image->VideoStandard;
    d.AutoLock = image->AutoLock;
    // Every save of this page restarts the countdown, even with AutoLock unchanged: a value of 3
    // loads 300 seconds. The range test also keeps the table index valid; other values leave the
    // counter as it is.
    if (d.AutoLock >= 1 && d.AutoLock <= 5)
      gp_state_thread->state_sysmanage.AutoLockLeft.store(kAutoLockSeconds[d.AutoLock]);
  }
  return 1;
}

int Setup_ChangeUser(const USER_RECORD image[SETUP_USER_COUNT], int, int *changed) {
  // The stored rights were widened after the last copy, so an image that still carries a narrower
  // mask, say Search 1 against a stored 0xFFFF, counts as a change each time.
  if (std::memcmp(gp_setup_param->User, image, sizeof gp_setup_param->User) == 0) {
    *changed = 0;
    return 1;
  }
  std::memcpy(gp_setup_param->User, image, sizeof gp_setup_param->User);
  *changed = 1;
  // Users other than admin hold these rights as all-or-nothing.
  for (int u = 1; u < SETUP_USER_COUNT; u++) {
    // Starts at 1: entry 0 keeps its masks exactly as supplied.
    USER_RECORD &r = gp_setup_param->User[u];
    if (r.LocalAccess.Search) r.LocalAccess.Search = RIGHT_ALL_CHANNELS;
    if (r.RemoteAccess.Playback) r.RemoteAccess.Playback = RIGHT_ALL_CHANNELS;
    if (r.RemoteAccess.Channel) r.RemoteAccess.Channel = RIGHT_ALL_CHANNELS;
  }
  return 1;
}

int Setup_SetDateTime(struct tm tm) {
  // With -1, mktime works out daylight saving from the process time zone. It also normalises copy,
  // so 31 April becomes 1 May, and the clock chip receives those corrected fields.
  tm.tm_isdst = -1;
  struct tm copy = tm;
  time_t t = mktime(&copy);
  // Checked before recording is touched, so a date that cannot be converted leaves recording and
  // both clocks as they were.
  if (t == (time_t)-1) {
    V_FAIL("time %04d-%02d-%02d: cannot be converted\n", tm.tm_year + 1900, tm.tm_mon + 1,
           tm.tm_mday);
    return 0;
  }
  Setup_StopRecording();
  // A chip failure is only logged; the system time is still set and the result stays 1.
  if (!RTC_SetTime(&copy)) V_FAIL("clock chip: not set\n");
  Clock_SetWall(t);
  // Only prints the equivalent command, nothing is executed: 15 March 2024 10:05:00 shows as
  // 031510052024.00.
  std::printf("Buffer = date -s %02d%02d%02d%02d%04d.%02d \n", copy.tm_mon + 1, copy.tm_mday,
              copy.tm_hour, copy.tm_min, copy.tm_year + 1900, copy.tm_sec);
  // Pairs with the stop above; without it the stop request would stay in force.
  gp_state_thread->state_sysmanage.RecordStopRequest.store(2);
  return 1;
}

int Setup_SetKeyTone(int on) {
  FRONT_MSG msg = FrontMsg_Make(FRONT_MSG_BEEP, on ? FRONT_KEYTONE_ON : FRONT_KEYTONE_OFF);
  std::string path = Root_Path(FIFO_FRONT);
  // Non-blocking, because opening a FIFO for writing would otherwise wait until some process opens
  // it for reading; with no reader the open fails at once.
  int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
  int32_t word = 0;
  std::memcpy(&word, &msg, sizeof word);
  // The descriptor test comes first so that a failed open never reaches the write. Either failure
  // is logged only: the event below is still written and the result is still 1.
  if (fd < 0 || Fifo_WriteWord(fd, word, 0) != 1)
    V_FAIL("%s: key tone not sent\n", FIFO_FRONT);
  if (fd >= 0) close(fd);
  Event_Write("panel", "key tone %s", on ? "on" : "off");
  return 1;
}
