// DVRSETUP: the recorder's whole configuration, 7348 bytes in seven sections.
// Each section is stored raw in its own parameter file and crosses unchanged
// between vigil and vigilnet, so every size and offset here is a file and
// wire format: little-endian, packed, never reordered. Shared by both
// programs; holds no code. Changing a field here changes every stored file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

// Section selector of the parameter files and of the vigil <-> vigilnet
// exchange; 7 and 8 exist only on the queue and the wire.
enum SetupID {
  SETUP_ID_RECORD = 0,
  SETUP_ID_CAMERA = 1,
  SETUP_ID_EVENT = 2,
  SETUP_ID_DISPLAY = 3,
  SETUP_ID_NET = 4,
  SETUP_ID_SYSTEM = 5,
  SETUP_ID_USER = 6,
  SETUP_ID_TIME = 7,     // u32 time of day, 4 bytes
  ALL_PARAM_CMD = 8,     // the whole DVRSETUP
};
constexpr int SETUP_SECTION_COUNT = 7;   // ids 0-6 have a file

constexpr int SETUP_CHANNEL_ENTRIES = 17;  // entries 0-15 channels 1-16, 16 = all channels
constexpr int SETUP_USER_COUNT = 15;       // entry 0 is "admin"
constexpr int SETUP_SCHEDULE_DAYS = 7;     // row 0 Sunday (tm_wday order)
constexpr int SETUP_SCHEDULE_HOURS = 24;
constexpr int SETUP_MOTION_ROWS = 18;      // detection grid rows (NTSC uses 0-14)
constexpr uint32_t SETUP_MOTION_ROW_BITS = 0x003FFFFF;  // 22 columns
constexpr uint32_t SETUP_MAGICNUM = 0x15020009;  // device type 21, parameter version 2.0.9
constexpr uint32_t SETUP_MAGIC_DEVTYPE = 21;     // bits 24-31
constexpr uint32_t SETUP_MAGIC_VERSION = 0x020009;  // bits 0-23

// Schedule codes of RecBasic.Schedule cells.
enum ScheduleCode {
  SCHEDULE_NONE = 0,        // no scheduled recording
  SCHEDULE_CONTINUOUS = 2,  // continuous at FrameRate
  SCHEDULE_ALARM_ONLY = 3,  // FrameRate during an alarm only
  SCHEDULE_PRE_ALARM = 4,   // PreFrameRate, FrameRate while an alarm is active
};

// ---- Record section (3132 bytes) ----------------------------------------
struct [[gnu::packed]] REC_BASIC {       // one channel's record settings
  uint32_t Quality;                      // 0  picture quality 0-4, 4 highest
  uint32_t FrameRate;                    // 4  frame-rate level while recording (menu: 2-5)
  uint32_t PreFrameRate;                 // 8  level in code-4 hours without alarm; 0 or 6 = none
  uint8_t Schedule[SETUP_SCHEDULE_DAYS][SETUP_SCHEDULE_HOURS];  // 12 ScheduleCode per weekday/hour
  uint8_t Resolution;                    // 180 0 D1, 1 CIF, 2 HD1
  uint8_t AudioChannel;                  // 181 audio input recorded with it, 0 none
  uint8_t pad[2];                        // 182
};
static_assert(sizeof(REC_BASIC) == 184);
static_assert(offsetof(REC_BASIC, Schedule) == 12);
static_assert(offsetof(REC_BASIC, Resolution) == 180);
static_assert(offsetof(REC_BASIC, AudioChannel) == 181);

struct [[gnu::packed]] RECORD_SETUP {
  uint8_t Overwrite;                     // 0 1: oldest recordings deleted when full
  uint8_t TimeStamp;                     // 1 1: date/time stamped into the video
  uint8_t pad[2];                        // 2
  REC_BASIC RecBasic[SETUP_CHANNEL_ENTRIES];  // 4
};
static_assert(sizeof(RECORD_SETUP) == 3132);
static_assert(offsetof(RECORD_SETUP, RecBasic) == 4);

// ---- Camera section (680 bytes = 17 x 40) ---------------------------------
struct [[gnu::packed]] CAMERA_SETUP {
  char PTZName[16];                      // 0  channel title, the whole field shown (no NUL when full)
  uint32_t PTZProtocol;                  // 16 protocol index 0-11
  uint32_t BaudRate;                     // 20 1200, 2400, 4800 or 9600 bit/s
  uint32_t PTZAddress;                   // 24 0-255
  int16_t Hue;                           // 28 -128..127
  int16_t Saturation;                    // 30 0-255
  int16_t Contrast;                      // 32 0-255
  int16_t Brightness;                    // 34 -128..127
  uint8_t PanTiltSpeed;                  // 36
  uint8_t ZoomFocusSpeed;                // 37
  uint8_t reserved;                      // 38 8 from factory, 0 after a menu save
  uint8_t pad;                           // 39
};
using CameraSetup = CAMERA_SETUP;
static_assert(sizeof(CAMERA_SETUP) == 40);
static_assert(offsetof(CAMERA_SETUP, PTZProtocol) == 16);
static_assert(offsetof(CAMERA_SETUP, BaudRate) == 20);
static_assert(offsetof(CAMERA_SETUP, PTZAddress) == 24);
static_assert(offsetof(CAMERA_SETUP, Hue) == 28);
static_assert(offsetof(CAMERA_SETUP, Brightness) == 34);
static_assert(offsetof(CAMERA_SETUP, reserved) == 38);

// ---- Event section (2292 bytes) -------------------------------------------
struct [[gnu::packed]] SENSOR_ALARM {    // one alarm input
  char SensorName[16];                   // 0  unused text
  uint32_t SensorOut;                    // 16 output mask
  uint32_t LinkRecord;                   // 20 channel mask recorded
  uint32_t ContinueTime;                 // 24 hold-time index 0-14
  uint8_t SensorType;                    // 28 0 active on level 1, 1 active on level 0
  uint8_t reserved;                      // 29 1
  uint8_t PopupMain;                     // 30
  uint8_t PopupSpot;                     // 31
  uint8_t LinkPTZ;                       // 32
  uint8_t Prtset;                        // 33
  uint8_t Curset;                        // 34
  uint8_t Beep;                          // 35
  uint8_t Email;                         // 36
  uint8_t pad[3];                        // 37
};
static_assert(sizeof(SENSOR_ALARM) == 40);
static_assert(offsetof(SENSOR_ALARM, ContinueTime) == 24);
static_assert(offsetof(SENSOR_ALARM, SensorType) == 28);
static_assert(offsetof(SENSOR_ALARM, Email) == 36);

struct [[gnu::packed]] MOTION_ALARM {    // one channel's motion detection
  uint32_t Area[SETUP_MOTION_ROWS];      // 0  row r word, bit c column c
  uint32_t LinkRecord;                   // 72
  uint32_t ContinueTime;                 // 76 hold-time index 0-14
  uint32_t SensorOut;                    // 80
  uint8_t Sensitivity;                   // 84 0-9
  uint8_t PopupMain;                     // 85
  uint8_t PopupSpot;                     // 86
  uint8_t Beep;                          // 87
  uint8_t Email;                         // 88
  uint8_t pad[3];                        // 89
};
static_assert(sizeof(MOTION_ALARM) == 92);
static_assert(offsetof(MOTION_ALARM, LinkRecord) == 72);
static_assert(offsetof(MOTION_ALARM, ContinueTime) == 76);
static_assert(offsetof(MOTION_ALARM, Sensitivity) == 84);

struct [[gnu::packed]] EVENT_ACTION {    // disk error, video loss, cover, password error
  uint32_t ContinueTime;                 // 0 hold-time index
  uint32_t SensorOut;                    // 4 output mask
  uint8_t Beep;                          // 8
  uint8_t Email;                         // 9
  uint8_t pad[2];                        // 10
};
using EventAction = EVENT_ACTION;
static_assert(sizeof(EVENT_ACTION) == 12);

struct [[gnu::packed]] EVENT_SETUP {
  SENSOR_ALARM SensorAlarm[SETUP_CHANNEL_ENTRIES];  // 0    inputs 1-16 (+ entry 16)
  MOTION_ALARM MotionAlarm[SETUP_CHANNEL_ENTRIES];  // 680  channels 1-16 (+ entry 16)
  EVENT_ACTION Harddisk;                 // 2244
  EVENT_ACTION VideoLoss;                // 2256
  EVENT_ACTION Cover;                    // 2268
  EVENT_ACTION PasswordError;            // 2280
};
static_assert(sizeof(EVENT_SETUP) == 2292);
static_assert(offsetof(EVENT_SETUP, MotionAlarm) == 680);
static_assert(offsetof(EVENT_SETUP, Harddisk) == 2244);
static_assert(offsetof(EVENT_SETUP, VideoLoss) == 2256);
static_assert(offsetof(EVENT_SETUP, Cover) == 2268);
static_assert(offsetof(EVENT_SETUP, PasswordError) == 2280);

// ---- Display section (12 bytes) -------------------------------------------
struct [[gnu::packed]] DISPLAY_SETUP {
  uint32_t MainInterval;                 // 0 sequence interval index 0-14
  uint32_t SpotInterval;                 // 4 spot interval index 0-14
  uint8_t IgnoreVideoLoss;               // 8 0/1
  uint8_t VGAMode;                       // 9 7 800x600, 8 1024x768, 9 1280x1024
  uint8_t reserved[2];                   // 10 7, 5
};
static_assert(sizeof(DISPLAY_SETUP) == 12);
static_assert(offsetof(DISPLAY_SETUP, VGAMode) == 9);

// ---- Net section (436 bytes); IPv4 addresses in network byte order --------
struct [[gnu::packed]] NET_SETUP {
  uint32_t IpAddr;                       // 0
  uint32_t NetMask;                      // 4
  uint32_t GateWay;                      // 8
  char MacAddrText[20];                  // 12  "aa:bb:cc:dd:ee:ff"
  uint32_t NtpServer;                    // 32  saved and shown only
  uint32_t WebPort;                      // 36
  uint32_t ViewPort;                     // 40
  uint32_t BackupPort;                   // 44
  uint32_t SysPort;                      // 48
  uint32_t RemoteAudioPort;              // 52
  uint8_t DHCP;                          // 56
  uint8_t UPnP;                          // 57
  uint8_t NetStreamSwitch;               // 58
  uint8_t EncResolution[SETUP_CHANNEL_ENTRIES];   // 59  1 CIF, 3 QCIF
  uint32_t NetEncQuality[SETUP_CHANNEL_ENTRIES];  // 76  0-4
  uint32_t NetEncRate[SETUP_CHANNEL_ENTRIES];     // 144 frame-rate level
  uint32_t DdnsType;                     // 212 0-2
  char DdnsUser[16];                     // 216
  char DdnsPassword[8];                  // 232
  char DdnsDomain[32];                   // 240
  uint8_t DdnsSwitch;                    // 272
  uint8_t EmailSwitch;                   // 273
  uint8_t pad[2];                        // 274
  char EmailSender[32];                  // 276 also gives the SMTP user name
  char SmtpPassword[16];                 // 308
  char EmailAddr2[32];                   // 324 PC tool only
  char EmailReceiver[32];                // 356
  char SmtpServer[32];                   // 388
  uint32_t SmtpPort;                     // 420
  uint32_t MobilePort;                   // 424
  uint32_t Dns1;                         // 428
  uint32_t Dns2;                         // 432
};
static_assert(sizeof(NET_SETUP) == 436);
static_assert(offsetof(NET_SETUP, MacAddrText) == 12);
static_assert(offsetof(NET_SETUP, ViewPort) == 40);
static_assert(offsetof(NET_SETUP, BackupPort) == 44);
static_assert(offsetof(NET_SETUP, SysPort) == 48);
static_assert(offsetof(NET_SETUP, RemoteAudioPort) == 52);
static_assert(offsetof(NET_SETUP, EncResolution) == 59);
static_assert(offsetof(NET_SETUP, NetEncQuality) == 76);
static_assert(offsetof(NET_SETUP, NetEncRate) == 144);
static_assert(offsetof(NET_SETUP, DdnsType) == 212);
static_assert(offsetof(NET_SETUP, DdnsSwitch) == 272);
static_assert(offsetof(NET_SETUP, EmailSender) == 276);
static_assert(offsetof(NET_SETUP, SmtpPassword) == 308);
static_assert(offsetof(NET_SETUP, EmailReceiver) == 356);
static_assert(offsetof(NET_SETUP, SmtpServer) == 388);
static_assert(offsetof(NET_SETUP, SmtpPort) == 420);
static_assert(offsetof(NET_SETUP, Dns1) == 428);
static_assert(offsetof(NET_SETUP, Dns2) == 432);

// ---- System section (76 bytes) --------------------------------------------
struct [[gnu::packed]] SYSTEM_SETUP {
  uint32_t MAGICNUM;                     // 0  SETUP_MAGICNUM
  uint8_t reserved0[8];                  // 4
  uint32_t DaylightSaving;               // 12 option index, not acted on
  uint32_t DateFormat;                   // 16 0 Y/M/D, 1 D/M/Y, 2 M/D/Y
  char DeviceName[16];                   // 20
  uint32_t Language;                     // 36 bit number in Language_Bit_Value
  uint32_t reserved1;                    // 40
  uint32_t AutoLock;                     // 44 0 off, 1-5 = 1, 3, 5, 10, 30 min
  uint16_t TimeZone;                     // 48 TIMEZONE index 0-32
  uint8_t KeyTone;                       // 50
  uint8_t DeviceID;                      // 51
  uint8_t reserved2;                     // 52 kept by the user-level restore
  uint8_t PlayNext;                      // 53
  uint8_t PasswdSwitch;                  // 54
  uint8_t VideoStandard;                 // 55 1 PAL, 0 NTSC
  uint32_t reserved3;                    // 56 2
  char Signature[16];                    // 60 "PARAMBLOCKSIGNAT", no NUL
};
static_assert(sizeof(SYSTEM_SETUP) == 76);
static_assert(offsetof(SYSTEM_SETUP, DaylightSaving) == 12);
static_assert(offsetof(SYSTEM_SETUP, DateFormat) == 16);
static_assert(offsetof(SYSTEM_SETUP, DeviceName) == 20);
static_assert(offsetof(SYSTEM_SETUP, Language) == 36);
static_assert(offsetof(SYSTEM_SETUP, AutoLock) == 44);
static_assert(offsetof(SYSTEM_SETUP, TimeZone) == 48);
static_assert(offsetof(SYSTEM_SETUP, KeyTone) == 50);
static_assert(offsetof(SYSTEM_SETUP, reserved2) == 52);
static_assert(offsetof(SYSTEM_SETUP, VideoStandard) == 55);
static_assert(offsetof(SYSTEM_SETUP, Signature) == 60);

// ---- User section (720 bytes = 15 x 48) -----------------------------------
struct [[gnu::packed]] USER_LOCAL_ACCESS {
  uint32_t Search;                       // 20 non-zero: playback and search
  uint8_t SysSetup;                      // 24
  uint8_t Record;                        // 25
  uint8_t Log;                           // 26
  uint8_t PTZ;                           // 27
  uint8_t Backup;                        // 28
  uint8_t pad[3];                        // 29
};
struct [[gnu::packed]] USER_REMOTE_ACCESS {
  uint32_t Playback;                     // 32 non-zero: remote playback/download
  uint32_t Channel;                      // 36 non-zero: live view (0xFFFF all channels)
  uint8_t Setup;                         // 40
  uint8_t Log;                           // 41
  uint8_t PTZ;                           // 42
  uint8_t SysInfo;                       // 43
  uint8_t Mobile;                        // 44
  uint8_t pad[3];                        // 45
};
struct [[gnu::packed]] USER_RECORD {
  uint8_t ValidUser;                     // 0
  uint8_t pad[3];                        // 1
  char UserName[8];                      // 4  compared on 8 characters
  char Password[8];                      // 12 compared on 8 characters
  USER_LOCAL_ACCESS LocalAccess;         // 20
  USER_REMOTE_ACCESS RemoteAccess;       // 32
};
using UserRecord = USER_RECORD;
static_assert(sizeof(USER_LOCAL_ACCESS) == 12);
static_assert(sizeof(USER_REMOTE_ACCESS) == 16);
static_assert(sizeof(USER_RECORD) == 48);
static_assert(offsetof(USER_RECORD, UserName) == 4);
static_assert(offsetof(USER_RECORD, Password) == 12);
static_assert(offsetof(USER_RECORD, LocalAccess) == 20);
static_assert(offsetof(USER_RECORD, RemoteAccess) == 32);
static_assert(offsetof(USER_RECORD, RemoteAccess.Mobile) == 44);

// ---- The whole record -----------------------------------------------------
struct [[gnu::packed]] DVRSETUP {
  RECORD_SETUP Record;                   // 0
  CAMERA_SETUP Camera[SETUP_CHANNEL_ENTRIES];  // 3132
  EVENT_SETUP Event;                     // 3812
  DISPLAY_SETUP Display;                 // 6104
  NET_SETUP Net;                         // 6116
  SYSTEM_SETUP System;                   // 6552
  USER_RECORD User[SETUP_USER_COUNT];    // 6628
};
static_assert(sizeof(DVRSETUP) == 7348);
static_assert(offsetof(DVRSETUP, Camera) == 3132);
static_assert(offsetof(DVRSETUP, Event) == 3812);
static_assert(offsetof(DVRSETUP, Display) == 6104);
static_assert(offsetof(DVRSETUP, Net) == 6116);
static_assert(offsetof(DVRSETUP, System) == 6552);
static_assert(offsetof(DVRSETUP, User) == 6628);
static_assert(std::is_trivially_copyable_v<DVRSETUP> && std::is_standard_layout_v<DVRSETUP>);
static_assert(alignof(DVRSETUP) == 1);

// Sections by SetupID: name, parameter file, place in DVRSETUP.
struct SetupSectionInfo {
  const char *name;    // "Record" ...
  const char *file;    // path on the board, resolved under the data root
  uint32_t offset;     // in DVRSETUP
  uint32_t size;       // bytes in the file
};
inline constexpr SetupSectionInfo kSetupSection[SETUP_SECTION_COUNT] = {
    {"Record", "/home/param/record.conf", offsetof(DVRSETUP, Record), sizeof(RECORD_SETUP)},
    {"Camera", "/home/param/camera.conf", offsetof(DVRSETUP, Camera),
     sizeof(CAMERA_SETUP) * SETUP_CHANNEL_ENTRIES},
    {"Event", "/home/param/event.conf", offsetof(DVRSETUP, Event), sizeof(EVENT_SETUP)},
    {"Display", "/home/param/vga.conf", offsetof(DVRSETUP, Display), sizeof(DISPLAY_SETUP)},
    {"Net", "/home/param/net.conf", offsetof(DVRSETUP, Net), sizeof(NET_SETUP)},
    {"System", "/home/param/system.conf", offsetof(DVRSETUP, System), sizeof(SYSTEM_SETUP)},
    {"User", "/home/param/user.conf", offsetof(DVRSETUP, User),
     sizeof(USER_RECORD) * SETUP_USER_COUNT},
};
constexpr uint32_t SETUP_SECTION_MAX = sizeof(RECORD_SETUP);  // largest section

// The sections tile DVRSETUP in SetupID order.
static_assert(kSetupSection[6].offset + kSetupSection[6].size == sizeof(DVRSETUP));
static_assert(kSetupSection[1].size == 680 && kSetupSection[6].size == 720);

// Section id -> its bytes inside a DVRSETUP (nullptr for ids without a file).
inline uint8_t *Setup_SectionPtr(DVRSETUP *setup, int id) {
  if (!setup || id < 0 || id >= SETUP_SECTION_COUNT) return nullptr;
  return reinterpret_cast<uint8_t *>(setup) + kSetupSection[id].offset;
}

// The recorder's one configuration record (vigil only; allocated once at
// start-up, never freed). vigilnet keeps copies of its own.
extern DVRSETUP *gp_setup_param;
