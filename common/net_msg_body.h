// Message records of the network protocol: each fixed-size message as one
// whole-message record (head, payload, end code, so offsets are those of the
// wire), and the fixed front part of each variable-size message. Header only;
// holds no state. Read them only from a message the decoder accepted, with
// NetMsg_Get (net_msg_codec.h), which never copies past the message.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "common/net_msg.h"
#include "common/pes_header.h"

#define NET_MSG_RECORD_CHECK(T, size)                        \
  static_assert(sizeof(T) == (size));                        \
  static_assert(offsetof(T, head) == 0);                     \
  static_assert(std::is_trivially_copyable_v<T>);            \
  static_assert(std::is_standard_layout_v<T>)

// ---- Bare message: LOGIN_FULL, LOGIN_BAD_PASSWORD, LOGIN_NO_USER, the access
// answers, VIEW_INFO / WANT_SYS_STATUS / ... requests, PES_END, HEART_BEAT.
struct [[gnu::packed]] NET_BARE_MSG {
  NET_MSG_HEAD head;
  char End[4];  // 16
};
NET_MSG_RECORD_CHECK(NET_BARE_MSG, 20);
static_assert(offsetof(NET_BARE_MSG, End) == 16);

// ---- LOGIN (C, command port).
struct [[gnu::packed]] NET_LOGIN_MSG {
  NET_MSG_HEAD head;            // IDCode 0
  uint32_t Flag;                // 16 the client writes 1; not examined
  char UserName[NET_NAME_SIZE]; // 20 NUL-padded, no NUL when 8 long
  char Password[NET_NAME_SIZE]; // 28 same
  char End[4];                  // 36
};
NET_MSG_RECORD_CHECK(NET_LOGIN_MSG, 40);
static_assert(offsetof(NET_LOGIN_MSG, Flag) == 16);
static_assert(offsetof(NET_LOGIN_MSG, UserName) == 20);
static_assert(offsetof(NET_LOGIN_MSG, Password) == 28);
constexpr uint32_t NET_LOGIN_FLAG = 1;

// ---- LOGIN_OK (S): IDCode = the granted slot.
struct [[gnu::packed]] NET_LOGIN_OK_MSG {
  NET_MSG_HEAD head;
  uint32_t AccessCode;  // 16 admits the session's other connections
  uint32_t DevType;     // 20 DevInfo device type (21)
  uint32_t SysVersion;  // 24 NET_SYS_VERSION
  char End[4];          // 28
};
NET_MSG_RECORD_CHECK(NET_LOGIN_OK_MSG, 32);
static_assert(offsetof(NET_LOGIN_OK_MSG, AccessCode) == 16);
static_assert(offsetof(NET_LOGIN_OK_MSG, DevType) == 20);
static_assert(offsetof(NET_LOGIN_OK_MSG, SysVersion) == 24);

// ---- One 32-bit word: LOGIN_REFUSED (unused word), NO_RIGHT (refused Type),
// RIGHT_CHECK reply, LOG_NUM / EVENT_NUM replies (item count),
// CLIENT_TCP_CLOSE (AccessCode), WANT_SYS_CONFIG request (SetupID),
// WANT_DB_DAY_FILE request (date).
struct [[gnu::packed]] NET_WORD_MSG {
  NET_MSG_HEAD head;
  uint32_t Value;  // 16
  char End[4];     // 20
};
NET_MSG_RECORD_CHECK(NET_WORD_MSG, 24);
static_assert(offsetof(NET_WORD_MSG, Value) == 16);

// ---- Two ints: PLAY_STATUS_CHANGE {PlayStatus, value}, ALARM_OUT {output,
// 1 on / 0 off}, NOTICE_47, NOTICE_48; PLAY_POSITION and the SEND_PES_PACKET
// request {high word, low word of a file offset}.
struct [[gnu::packed]] NET_WORD2_MSG {
  NET_MSG_HEAD head;
  int32_t Word0;  // 16
  int32_t Word1;  // 20
  char End[4];    // 24
};
NET_MSG_RECORD_CHECK(NET_WORD2_MSG, 28);
static_assert(offsetof(NET_WORD2_MSG, Word0) == 16);
static_assert(offsetof(NET_WORD2_MSG, Word1) == 20);

// ---- Three ints: PTZ_CONTROL {channel 1-based, command, parameter},
// ALARM_IN {kind (1) or notice code, value, unused}, COMMON notice.
struct [[gnu::packed]] NET_WORD3_MSG {
  NET_MSG_HEAD head;
  int32_t Word0;  // 16
  int32_t Word1;  // 20
  int32_t Word2;  // 24
  char End[4];    // 28
};
NET_MSG_RECORD_CHECK(NET_WORD3_MSG, 32);
static_assert(offsetof(NET_WORD3_MSG, Word2) == 24);
constexpr int32_t NET_ALARM_IN_KIND = 1;  // the only kind a client may send

// ---- MEDIA_ACCESS (C, view and talk ports).
struct [[gnu::packed]] NET_MEDIA_ACCESS_MSG {
  NET_MSG_HEAD head;    // IDCode = the session slot
  uint32_t AccessCode;  // 16
  int32_t IDCopy;       // 20 copy of IDCode; not examined
  int32_t StreamType;   // 24 0 main stream, 1 second stream
  char End[4];          // 28
};
NET_MSG_RECORD_CHECK(NET_MEDIA_ACCESS_MSG, 32);
static_assert(offsetof(NET_MEDIA_ACCESS_MSG, AccessCode) == 16);
static_assert(offsetof(NET_MEDIA_ACCESS_MSG, StreamType) == 24);
enum : int32_t { NET_STREAM_MAIN = 0, NET_STREAM_SECOND = 1 };

// ---- BACKUP_ACCESS (C, backup port).
struct [[gnu::packed]] NET_BACKUP_ACCESS_MSG {
  NET_MSG_HEAD head;
  uint32_t AccessCode;  // 16
  int32_t IDCopy;       // 20 not examined
  char End[4];          // 24
};
NET_MSG_RECORD_CHECK(NET_BACKUP_ACCESS_MSG, 28);
static_assert(offsetof(NET_BACKUP_ACCESS_MSG, IDCopy) == 20);

// ---- CAM_NAME_CHANGED request and notice.
struct [[gnu::packed]] NET_CAM_NAME_MSG {
  NET_MSG_HEAD head;
  uint32_t Channel;           // 16
  char Name[NET_TITLE_SIZE];  // 20
  char End[4];                // 36
};
NET_MSG_RECORD_CHECK(NET_CAM_NAME_MSG, 40);
static_assert(offsetof(NET_CAM_NAME_MSG, Name) == 20);

// ---- PLAY_FILE_NAME (C), PLAY_FILE_OPENED and FILE_OPEN_FAILED (S).
struct [[gnu::packed]] NET_FILE_NAME_MSG {
  NET_MSG_HEAD head;
  char Path[NET_PATH_SIZE];  // 16 full path of a record file
  char End[4];               // 80
};
NET_MSG_RECORD_CHECK(NET_FILE_NAME_MSG, 84);
static_assert(offsetof(NET_FILE_NAME_MSG, Path) == 16);

// ---- BACKUP_SIZE request and reply, BACKUP_START.
struct [[gnu::packed]] NET_BACKUP_SIZE_MSG {
  NET_MSG_HEAD head;
  uint32_t Channel_V;   // 16 video channel mask
  uint32_t Channel_A;   // 20 audio channel mask
  uint32_t StartTime;   // 24 seconds since 1970
  uint32_t EndTime;     // 28
  int32_t Mode;         // 32 the client writes 2
  uint32_t SizeLowKiB;  // 36 reply: file size in KiB, low word first
  uint32_t SizeHighKiB; // 40
  char End[4];          // 44
};
NET_MSG_RECORD_CHECK(NET_BACKUP_SIZE_MSG, 48);
static_assert(offsetof(NET_BACKUP_SIZE_MSG, Mode) == 32);
static_assert(offsetof(NET_BACKUP_SIZE_MSG, SizeLowKiB) == 36);
static_assert(offsetof(NET_BACKUP_SIZE_MSG, SizeHighKiB) == 40);
constexpr int32_t NET_BACKUP_MODE = 2;

// ---- COMMON_MSG (C): text for the recorder's screen.
struct [[gnu::packed]] NET_SCREEN_TEXT_MSG {
  NET_MSG_HEAD head;
  char Text[NET_SCREEN_TEXT_SIZE];  // 16 NUL-terminated, at most 1023 characters
  char End[4];                      // 1040
};
NET_MSG_RECORD_CHECK(NET_SCREEN_TEXT_MSG, 1044);

// ---- WANT_SYS_STATUS reply: the status snapshot, copied whole.
struct [[gnu::packed]] NET_SYS_STATUS_MSG {
  NET_MSG_HEAD head;
  uint8_t Status[NET_SYS_STATUS_INFO_SIZE];  // 16 SYS_STATUS_INFO
  char End[4];                               // 2440
};
NET_MSG_RECORD_CHECK(NET_SYS_STATUS_MSG, 2444);

// ---- WANT_PLAY_FILE_INFO reply: the open record file's header.
struct [[gnu::packed]] NET_PLAY_FILE_INFO_MSG {
  NET_MSG_HEAD head;
  uint8_t FileHeader[NET_FILE_HEADER_SIZE];  // 16
  char End[4];                               // 1444
};
NET_MSG_RECORD_CHECK(NET_PLAY_FILE_INFO_MSG, 1448);

// ---- CHANNEL_NOTICE (S): one byte per video channel.
struct [[gnu::packed]] NET_CHANNEL_NOTICE_MSG {
  NET_MSG_HEAD head;
  uint8_t Value[NET_CHANNELS];  // 16
  char End[4];                  // 32
};
NET_MSG_RECORD_CHECK(NET_CHANNEL_NOTICE_MSG, 36);

// ---- CHANNEL_PAIR_NOTICE (S): two ints per channel at 16 + 8c and 20 + 8c.
// The message is 84 bytes, so it carries the pairs of channels 0-7 only.
constexpr uint32_t NET_CHANNEL_PAIRS = 8;
struct [[gnu::packed]] NET_CHANNEL_PAIR_MSG {
  NET_MSG_HEAD head;
  int32_t Pair[NET_CHANNEL_PAIRS][2];  // 16
  char End[4];                         // 80
};
NET_MSG_RECORD_CHECK(NET_CHANNEL_PAIR_MSG, 84);

// ---- Variable-size messages: the fixed front part; the rest follows, then
// the end code.

// WANT_SYS_CONFIG reply and SETUP_CHANGED request: SetupID, then the section
// (SETUP_CHANGED: padded with zeros to at least the Record section's size).
struct [[gnu::packed]] NET_CONFIG_HEAD {
  NET_MSG_HEAD head;
  int32_t SetupID;  // 16; the section follows at 20
};
static_assert(sizeof(NET_CONFIG_HEAD) == 20);
constexpr uint32_t NET_CONFIG_SECTION_OFFSET = sizeof(NET_CONFIG_HEAD);
// SETUP_CHANGED as the client sends it: SetupID + Record-section room.
constexpr uint32_t NET_SETUP_CHANGED_SIZE = 3156;

// WANT_DB_DATE reply: n dates (year << 16 | month << 8 | day) follow.
struct [[gnu::packed]] NET_DB_DATE_HEAD {
  NET_MSG_HEAD head;
  int32_t Count;  // 16 n, 0-1000; the dates follow at 20
};
static_assert(sizeof(NET_DB_DATE_HEAD) == 20);

// WANT_DB_DAY_FILE reply: n MinuteItems of 100 bytes follow.
struct [[gnu::packed]] NET_DB_DAY_FILE_HEAD {
  NET_MSG_HEAD head;
  uint32_t Date;  // 16 echoed
  int32_t Count;  // 20 n, 0-1000; the items follow at 24
};
static_assert(sizeof(NET_DB_DAY_FILE_HEAD) == 24);

// SEND_PES_PACKET data: one frame of the open record file.
struct [[gnu::packed]] NET_PES_PACKET_HEAD {
  NET_MSG_HEAD head;
  uint32_t PESPacketLength;  // 16 24 + ItemSize
  PesHeader Pes;             // 20; ItemSize payload bytes follow at 44
};
static_assert(sizeof(NET_PES_PACKET_HEAD) == 44);
static_assert(offsetof(NET_PES_PACKET_HEAD, Pes) == 20);

// SEND_FILE_INDEX reply: entries First..Last of the file's index numbering,
// 10 bytes each, follow at 24.
struct [[gnu::packed]] NET_FILE_INDEX_HEAD {
  NET_MSG_HEAD head;
  uint32_t First;  // 16
  uint32_t Last;   // 20
};
static_assert(sizeof(NET_FILE_INDEX_HEAD) == 24);

// WANT_LOG_FILE / WANT_EVENT_FILE, request and reply: items StartItem to
// EndItem; the reply carries one 1047-byte slot per item from 24, the
// request zeros of the same length.
struct [[gnu::packed]] NET_LOG_HEAD {
  NET_MSG_HEAD head;
  uint32_t StartItem;  // 16
  uint32_t EndItem;    // 20
};
static_assert(sizeof(NET_LOG_HEAD) == 24);
constexpr uint32_t NET_LOG_BASE_SIZE = 1075;  // TotalSize of a one-item range
constexpr uint32_t NET_LOG_REQUEST_SIZE = 28;  // the request's own layout: head, the two words, end code

// ---- Talk packet, client to recorder on the talk port after access: not a
// framed message; the audio head is shaped like a PesHeader.
constexpr uint32_t NET_TALK_AUDIO_SIZE = 168;
struct [[gnu::packed]] NET_TALK_PACKET {
  char StartCode[4];                   // 0 "ZAMP"
  PesHeader Head;                      // 4; Head.len (offset 24) = 168
  uint8_t Audio[NET_TALK_AUDIO_SIZE];  // 28 encoded audio frame
  uint8_t Trailer[4];                  // 196
};
static_assert(sizeof(NET_TALK_PACKET) == 200);
static_assert(offsetof(NET_TALK_PACKET, Head) + offsetof(PesHeader, len) == 24);
static_assert(std::is_trivially_copyable_v<NET_TALK_PACKET>);

#undef NET_MSG_RECORD_CHECK
