// Framed network messages between the network daemon and the client library:
// the 16-byte head, the message types, the end code and the size limits of
// both directions. Little-endian, packed, fixed for ever (clients in the field
// speak it). Header only; holds no state; entered by any thread.
// Never read a message through these records without the bounded decoder of
// net_msg_codec.h having checked its size first.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "common/pes_header.h"

// Head of every framed message:
//   0 StartCode "ZAMP" (no NUL)
//   4 TotalSize head + payload + end code
//   8 IDCode    session slot 0-4 given at login (0 in LOGIN)
//  12 Type      NET_MSG_TYPE
// The payload starts at 16; the last 4 bytes (TotalSize - 4) are "zamp".
struct [[gnu::packed]] NET_MSG_HEAD {
  char StartCode[4];
  uint32_t TotalSize;
  int32_t IDCode;
  int32_t Type;
};
static_assert(sizeof(NET_MSG_HEAD) == 16);
static_assert(offsetof(NET_MSG_HEAD, StartCode) == 0);
static_assert(offsetof(NET_MSG_HEAD, TotalSize) == 4);
static_assert(offsetof(NET_MSG_HEAD, IDCode) == 8);
static_assert(offsetof(NET_MSG_HEAD, Type) == 12);
static_assert(std::is_trivially_copyable_v<NET_MSG_HEAD>);

constexpr char NetStartCode[4] = {'Z', 'A', 'M', 'P'};
// The end code of a framed message is the frame EndCode "zamp".
static_assert(sizeof EndCode == 4 && EndCode[0] == 'z');

constexpr uint32_t NET_MSG_HEAD_SIZE = sizeof(NET_MSG_HEAD);
constexpr uint32_t NET_MSG_PAYLOAD_OFFSET = NET_MSG_HEAD_SIZE;
constexpr uint32_t NET_MSG_BARE_SIZE = NET_MSG_HEAD_SIZE + END_CODE_SIZE;  // 20
// The recorder accepts TotalSize - 8 below 524329; its receive buffers hold
// exactly the largest message.
constexpr uint32_t NET_MSG_MAX_TO_RECORDER = 524336;  // 0x80030
// The client's buffers; also the largest message the recorder builds.
constexpr uint32_t NET_MSG_MAX_TO_CLIENT = 307228;

// Which side's messages a table or decoder is about.
enum NET_MSG_DIR : uint8_t {
  NET_DIR_TO_RECORDER = 0,  // client requests (C)
  NET_DIR_TO_CLIENT = 1,    // recorder replies and notices (S)
};
constexpr int NET_DIR_COUNT = 2;

// Largest TotalSize a receiver in this direction accepts.
constexpr uint32_t NetMsg_MaxSize(int dir) {
  return dir == NET_DIR_TO_CLIENT ? NET_MSG_MAX_TO_CLIENT : NET_MSG_MAX_TO_RECORDER;
}

enum NET_MSG_TYPE : int32_t {
  LOGIN = 1,
  LOGIN_FULL = 2,
  LOGIN_OK = 3,
  LOGIN_BAD_PASSWORD = 4,
  LOGIN_NO_USER = 5,
  LOGIN_REFUSED = 6,
  MEDIA_ACCESS = 7,
  MEDIA_ACCESS_ACCEPT = 8,
  MEDIA_ACCESS_REFUSED = 9,
  BACKUP_ACCESS = 10,
  BACKUP_ACCESS_ACCEPT = 11,
  BACKUP_ACCESS_REFUSED = 12,
  NO_RIGHT = 13,
  VIEW_INFO = 14,
  WANT_SYS_STATUS = 15,
  WANT_SYS_CONFIG = 16,
  SETUP_CHANGED = 17,
  CAM_NAME_CHANGED = 18,
  PTZ_CONTROL = 19,
  WANT_DB_DATE = 20,
  WANT_DB_DAY_FILE = 21,
  PLAY_FILE_NAME = 22,
  SEND_PES_PACKET = 23,
  SEND_FILE_INDEX = 24,
  WANT_PLAY_FILE_INFO = 25,
  PLAY_POSITION = 26,
  PLAY_STATUS_CHANGE = 27,
  PES_END = 28,
  BACKUP_SIZE = 29,
  PLAY_FILE_OPENED = 30,
  FILE_OPEN_FAILED = 31,
  RIGHT_CHECK = 32,
  BACKUP_START = 33,
  BACKUP_STOP = 34,
  WANT_LOG_FILE = 35,
  WANT_EVENT_FILE = 36,
  LOG_NUM = 37,
  EVENT_NUM = 38,
  COMMON_MSG = 39,
  CLIENT_TCP_CLOSE = 40,
  HEART_BEAT = 41,
  ALARM_IN = 42,
  ALARM_OUT = 43,
  COMMON = 44,
  CHANNEL_NOTICE = 45,
  CHANNEL_PAIR_NOTICE = 46,
  NOTICE_47 = 47,
  NOTICE_48 = 48,
};
constexpr int32_t NET_MSG_TYPE_MIN = LOGIN;
constexpr int32_t NET_MSG_TYPE_MAX = NOTICE_48;

// PlayStatus codes of PLAY_STATUS_CHANGE that carry a value.
enum NET_PLAY_STATUS : int32_t {
  PLAY_STATUS_POSITION = 1,  // report the position
  PLAY_STATUS_REWIND = 2,    // back to the first frame
  PLAY_STATUS_FILTERED = 8,  // filtered forward play
  AUDIO_CHANGE = 28,         // value: audio channel_id + 1, 0 none
  VIDEO_CHANGE = 29,         // value: mask of video channels
};

// ALARM_IN notice codes of the recorder's talk requests.
constexpr int32_t NET_ALARM_IN_TALK_REQUEST = 0xFFFF;
constexpr int32_t NET_ALARM_IN_TALK_STOPPED = 0x5555;
// RIGHT_CHECK reply value when the user may play back.
constexpr uint32_t NET_RIGHT_CHECK_GRANTED = 0xFFFF;
// System version word sent in LOGIN_OK (bytes 2, 1, 0: major, minor, patch).
constexpr uint32_t NET_SYS_VERSION = 0x20009;

// Sizes of records of the recorder that travel inside messages; the records
// themselves belong to the configuration store (SYS_STATUS_INFO, DVR_CONFIG:
// equal sizes checked where both are known) and the record files.
constexpr uint32_t NET_SYS_STATUS_INFO_SIZE = 2424;  // SYS_STATUS_INFO
constexpr uint32_t NET_DVR_CONFIG_SIZE = 7352;       // DVR_CONFIG: SetupID + DVRSETUP
constexpr uint32_t NET_FILE_HEADER_SIZE = 1428;      // record file FileHeader
constexpr uint32_t NET_MINUTE_ITEM_SIZE = 100;       // search database MinuteItem
constexpr uint32_t NET_INDEX_ITEM_SIZE = 10;         // record file IndexItem
constexpr uint32_t NET_LOG_ITEM_SLOT = 1047;         // one LogItem slot in log replies
constexpr uint32_t NET_LOG_ITEM_MIN = 15;            // shortest stored LogItem
constexpr uint32_t NET_PATH_SIZE = 64;               // record file path field
constexpr uint32_t NET_NAME_SIZE = 8;                // user name and password fields
constexpr uint32_t NET_TITLE_SIZE = 16;              // camera and device names
constexpr uint32_t NET_SCREEN_TEXT_SIZE = 1024;      // COMMON_MSG text with its NUL
constexpr uint32_t NET_CHANNELS = 16;                // channel arrays on the wire
// WANT_SYS_CONFIG with this SetupID asks a recorder of the older kind for
// its whole legacy configuration record (this recorder does not answer it).
constexpr int32_t NET_LEGACY_SETUP_ID = 0x55AA;
constexpr uint32_t NET_LEGACY_CONFIG_SIZE = 7188;    // the record, its SetupID word first

// Counts bounded by the format.
constexpr uint32_t NET_DB_MAX_ITEMS = 1000;        // dates / day files per reply
constexpr uint32_t NET_INDEX_MAX_ITEMS = 30720;    // index entries per reply
constexpr uint32_t NET_LOG_ITEMS_PER_REPLY = 16;   // log items the recorder puts in one reply
