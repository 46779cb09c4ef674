// gp_state_thread: the run-time state record every thread of vigil shares
// (start flags, device description, main state, live layouts, recording and
// playback requests, alarm bits, disk states, clock, mouse). Allocated once
// in start-up before any thread, value-initialised, never freed, never stored.
// Fields shared between threads are std::atomic of the field's width;
// compound fields are guarded by the named mutex beside them.
#pragma once
#include <semaphore.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "common/devinfo.h"
#include "common/diskstate.h"
#include "recorder/core/main_state.h"

constexpr uint32_t STATE_VERSION_WORD = 0x15020009;  // device type 21, version 2.0.9
constexpr int STATE_LIVE_WINDOWS = 16;               // windows of the live view
constexpr int STATE_CHANNELS = 16;                   // video channels of the board
constexpr int STATE_DISKS = 8;                       // disk records kept
constexpr int STATE_PATH_LEN = 64;                   // record/play file path buffers

// Split codes of a layout (SplitMode, PrevSplit, split_mode).
constexpr uint32_t SPLIT_1 = 80;   // 'P' one window
constexpr uint32_t SPLIT_4 = 82;   // 'R' four windows
constexpr uint32_t SPLIT_9 = 85;   // 'U' nine windows
constexpr uint32_t SPLIT_16 = 88;  // 'X' sixteen windows

// SensorLevelKnown bits: the panel reported the levels of inputs 1-8, 9-16.
constexpr uint8_t SENSOR_LEVEL_LOW_KNOWN = 1;
constexpr uint8_t SENSOR_LEVEL_HIGH_KNOWN = 2;

struct StateMain {
  std::atomic<uint8_t> MainInitOK;        // 1 once start-up is complete; writer main
  std::atomic<uint32_t> VideoType;        // 1 PAL, 0 NTSC; writer encoder set-up
  uint8_t MacAddr[6];                     // interface MAC; set in start-up before threads
  std::atomic<uint32_t> VersionWord;      // STATE_VERSION_WORD; writer start-up
  std::atomic<uint8_t> FrontVersion;      // front-panel firmware version, 0 = no answer
  std::atomic<uint32_t> CurLanguage;      // language index at start
  std::atomic<uint32_t> ChannelMask;      // bit i video input i, bit 16+i audio input i
  std::atomic<uint32_t> CurUserID;        // index of the logged-in local user; writer menus
  std::atomic<uint32_t> MainState;        // MainStateValue; main loop, menus, alarm manager
  std::atomic<uint32_t> WatchdogOn;       // 1 when the hardware watchdog is used
  std::atomic<uint8_t> SysIsLocked;       // 1 while menus are locked until a login
  std::atomic<uint8_t> ManualRecord;      // 1 while manual recording of all channels is on
  std::mutex EncParamMutex;               // serialises encoder/record parameter changes
  ::DevInfo DevInfo;                      // device description; set before threads, then read-only
  std::atomic<uint32_t> LiveAudioOn[STATE_LIVE_WINDOWS];  // [w-1] 1 = live audio of window w
  std::atomic<int32_t> OsdLayerFd;        // descriptor of the OSD layer; writer OSD set-up
  std::atomic<int32_t> CursorFd;          // descriptor of the cursor layer; writer input thread
  std::atomic<uint8_t> OsdOutput;         // 0 VGA, 1 TV; other values mean VGA
};

struct StateLog {
  std::atomic<FILE *> pLogFile;           // read stream of the system log; writer log module
  std::atomic<FILE *> eventfilepath;      // read stream of the event log; writer log module
  std::atomic<uint32_t> EventLogCount;    // items in the event log
  std::atomic<uint32_t> SysLogCount;      // items in the system log
};

struct StateEnc {
  // Ring bounds, set while the rings are created in start-up before any thread.
  uint8_t *RecordShmBase;                 // attach address of the record ring
  uint8_t *RecordShmStart;                // first data byte of the record ring
  uint8_t *RecordShmEnd;                  // end of the record ring's data area
  uint8_t *AudioShmBase;                  // attach address of the audio ring
  uint8_t *AudioShmStart;                 // first data byte of the audio ring
  uint8_t *AudioShmEnd;                   // end of the audio ring's data area
  std::atomic<uint32_t> StreamKind;       // stream-kind word of the record writer
  std::atomic<int32_t> RecordSemId;       // semaphore of the record ring
  std::atomic<int32_t> NetSemId;          // semaphore of the network ring
  std::atomic<int32_t> AudioSemId;        // semaphore of the audio ring
  std::mutex ShmMutex;                    // guards the record ring inside vigil
  std::atomic<uint32_t> EncPause;         // 1 while encoder channels are rebuilt
  std::atomic<uint8_t> EncInitOK;         // 1 once the encoder thread runs its streams
};

struct StateRecord {
  std::atomic<uint8_t> RecordDisk;        // disk receiving new record files; writer alarm manager
  std::atomic<uint8_t> CloseRequest;      // 1 asks the record thread to close its file
  std::atomic<uint32_t> RecordChannel;    // channels being recorded (bit per channel)
  std::atomic<uint32_t> AudioRecordMask;  // audio inputs being recorded
  std::atomic<uint32_t> ManualRecordMask; // 0xFFFF with ManualRecord, else 0
  std::atomic<uint32_t> MotionRecordMask; // channels in motion-alarm recording
  std::atomic<uint32_t> SensorRecordMask; // channels in sensor-alarm recording
  std::atomic<uint8_t> RecordRequest;     // 1 while recording is wanted and running
  std::atomic<uint8_t> RecordInitOK;      // 1 once the record thread has started
  std::mutex RecordFileMutex;             // guards RecordFileNow
  char RecordFileNow[STATE_PATH_LEN];     // path of the file being written, "" when none
};

struct StateDec {
  std::mutex PlayFileMutex;               // guards PlayFile
  char PlayFile[STATE_PATH_LEN];          // record file to play; writers menus, decoder
  std::atomic<FILE *> PlayFp;             // the open play file, null when none
  std::atomic<int32_t> ModePlay;          // play-mode code; writers menus, decoder
  std::atomic<uint8_t> SearchType[2];     // the two search-type bytes of the search page
  std::atomic<uint16_t> DecQuadGroup;     // shown window group (single window: channel, 0-based)
  std::atomic<time_t> SearchStartTime;    // time to start at, 0 = start of the file
  std::atomic<uint8_t> DecExit;           // set to ask the decoder to end
  std::atomic<uint8_t> IsRunning;         // 1 while the decoder owns its resources
  std::atomic<uint8_t> ChnAudioLink[STATE_CHANNELS];  // per channel: audio input + 1, 0 none
  std::atomic<uint8_t> split_mode;        // playback layout split code
  std::atomic<uint8_t> AdecChn;           // audio channel whose decoder is open
  std::atomic<int32_t> muteFlag;          // 1 = playback audio muted
  std::atomic<uint32_t> FramesSent;       // video frames the decoders took, since start; writer decoder
  std::atomic<uint32_t> IdlePasses;       // passes spent in an idle mode (paused, step done); writer decoder
};

struct StateInput {
  std::atomic<time_t> Time;               // current time, s; writer input thread
  std::mutex TimeMutex;                   // guards CurTm
  struct tm CurTm;                        // Time as local time; writer input thread
  std::atomic<uint8_t> InitOK;            // 1 once the input thread opened its devices
  std::atomic<uint8_t> FrontAck;          // type of the last panel echo, 0 once matched
  std::atomic<int32_t> MouseX;            // mouse x, work-page pixels
  std::atomic<int32_t> MouseY;            // mouse y, work-page pixels
  std::atomic<int32_t> PressX;            // mouse x where the left button last went down; writer input thread
  std::atomic<int32_t> PressY;            // mouse y of the same
  std::atomic<uint8_t> MenuDrags;         // 1 while the menu page shown takes drags; writer menu thread
};

struct StatePtz {
  std::atomic<uint8_t> PTZChannel;        // channel (1-based) the PTZ page controls
};

struct StateDiskm {
  sem_t DbSem;                            // database lock; initialised by the disk manager
  std::atomic<FILE *> MainDbFile;         // main search database, null when closed
  std::atomic<FILE *> SubDbFile[STATE_DISKS];  // per-disk search databases
  StatePtz state_ptz;                     // PTZ page state
  std::atomic<uint8_t> InitOK;            // 1 while the disk manager thread runs
  std::mutex StateMutex;                  // guards state[]; see State_ReadDisk
  DiskState state[STATE_DISKS];           // per-disk records; writer disk manager
  std::atomic<uint8_t> UnformatFlag[STATE_DISKS];  // 1 = disk found unformatted
  std::atomic<uint8_t> UsableDiskNum;     // first partitions found by the last attach check
  std::atomic<uint32_t> RecordSpan[2];    // earliest start, latest end of the recordings
  std::mutex ErrorStateMutex;             // guards ErrorState and the error-state file
  uint8_t ErrorState[STATE_DISKS];        // copy of the error-state file
};

struct StateWarning {
  std::atomic<uint16_t> MotionActive;     // channels with an active motion alarm
  std::atomic<uint32_t> SensorActive;     // alarm inputs with an active alarm
  std::atomic<uint32_t> NetSensorIn;      // alarm inputs switched by the network daemon
  std::atomic<uint32_t> AlarmOut;         // alarm outputs switched on locally
  std::atomic<uint32_t> NetAlarmOut;      // alarm outputs switched by the network daemon
  std::atomic<uint16_t> SensorInputLevel; // input levels: low byte 1-8, high byte 9-16
  std::atomic<uint8_t> SensorLevelKnown;  // bit 0 low byte, bit 1 high byte reported by the panel
  std::atomic<uint8_t> InitOK;            // 1 once the video-loss poller took its first reading
  std::atomic<uint16_t> MotionAlarmBits;  // channels whose detector reports motion; writer alarm manager
  std::atomic<uint32_t> SensorAlarmBits;  // alarm inputs in alarm now; writer alarm manager
  std::atomic<uint16_t> VideoLossBits;    // complement of VideoState; writer alarm manager
  std::atomic<uint16_t> CoverBits;        // channels whose cover alarm fired this run; writer alarm manager
  std::atomic<uint16_t> DiskErrorBits;    // disks in error; writer alarm manager
  std::atomic<uint16_t> PasswordErrorFlag;  // 1 after three failed lock-screen logins; cleared by the manager
  std::atomic<uint8_t> BuzzerOn;          // 1 while the alarm buzzer sounds; writer alarm manager
};

struct DisplayState {
  std::atomic<uint32_t> RoundTime;        // time of the last sequence step
  std::atomic<uint32_t> CurChannel;       // shown channel or window group, 1-based
  std::atomic<uint32_t> SplitMode;        // split code SPLIT_1..SPLIT_16
  std::atomic<uint32_t> PrevSplit;        // layout saved before a zoom or alarm switch
  std::atomic<uint32_t> PrevChannel;      // channel or group saved with PrevSplit
};

struct StateSysmanage {
  DisplayState LiveDisplay[2];            // display 0 VGA, display 1 TV
  std::atomic<uint8_t> MainSeqOn;         // 1 while display 0's channel sequence runs
  std::atomic<int32_t> SpotChannel;       // channel (1-based) on the spot output, 255 none; writer alarm manager
  std::atomic<uint16_t> VideoState;       // bit c set while channel c+1 has video
  std::atomic<int32_t> AutoLockLeft{-1};  // seconds until auto-lock, -1 not counting (the menus start locked)
  std::atomic<uint32_t> RecordStopRequest;  // 0 none, 1 stop and stay stopped, 2 close and restart
  std::atomic<uint8_t> InitOK;            // 1 once the alarm manager has started
  std::atomic<uint32_t> RateLevel[STATE_CHANNELS];  // frame-rate level 0-5 per main stream
  std::atomic<uint8_t> WatchdogValue;     // watchdog period in units of 10 s
};

struct StateQueue {
  std::atomic<uint8_t> InitOK;            // 1 once the queue thread runs
};

struct StateMobile {
  std::atomic<uint8_t> InitOK;            // 1 once the mobile-message thread runs
};

struct StateIntercomDec {
  std::atomic<uint8_t> IntercomRunning;   // 1 while the talk decoder runs
  std::atomic<uint8_t> IntercomStop;      // request to stop the talk decoder
};

struct StateThread {
  StateMain state_main;
  StateLog state_log;
  StateEnc state_enc;
  StateRecord state_record;
  StateDec state_dec;
  StateInput state_input;
  StateDiskm state_diskm;
  StateWarning state_warning;
  StateSysmanage state_sysmanage;
  StateQueue state_queue;
  StateMobile state_mobile;
  StateIntercomDec state_intercomdec;
};

// The record; null until State_Allocate, then fixed for the process.
extern StateThread *gp_state_thread;

// Allocates and value-initialises the record once (a second call keeps the
// record). Result 1 ok, 0 allocation failure (message printed).
[[nodiscard]] int State_Allocate();

// Copies of the compound fields under their mutexes.
void State_GetCurTm(struct tm *out);
void State_SetCurTm(const struct tm &in);
void State_GetRecordFileNow(char *out, size_t size);
void State_SetRecordFileNow(const char *path);
void State_GetPlayFile(char *out, size_t size);
void State_SetPlayFile(const char *path);
// Disk record i (0..STATE_DISKS-1); result 1, 0 for a bad index.
int State_ReadDisk(int i, DiskState *out);
int State_WriteDisk(int i, const DiskState &in);
// Status word of disk i; DS_NODISK for a bad index.
uint32_t State_DiskStatus(int i);
