// PTHREAD_SIGNAL: the 16-byte message of the recorder's one-message thread
// mailboxes, the thread numbers that index the mailboxes, and the message
// kinds. Copied in and out of a mailbox as one unit with memcpy.
// Only the mailbox module touches the slots; senders and receivers hold
// their own copies.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

// Thread numbers: the index of each mailbox and the start_id of a sender.
enum PthreadNum {
  PTHREAD_MAIN = 0,         // main loop; keys from input and queue threads
  PTHREAD_MANAGER = 1,      // alarm manager
  PTHREAD_INPUT = 2,        // input thread; start_id of its keys and the idle watcher's
  PTHREAD_SETUP = 3,        // menu controller
  PTHREAD_UNUSED4 = 4,      // never posted; drained by the alarm manager
  PTHREAD_UNUSED5 = 5,      // never posted
  PTHREAD_DEC = 6,          // playback decoder; start_id of DEC_PLAY_END
  PTHREAD_ENC = 7,          // encoder
  PTHREAD_DISKM = 8,        // disk manager; polled for its requests
  PTHREAD_UNUSED9 = 9,      // never posted
  PTHREAD_UNUSED10 = 10,    // never posted
  PTHREAD_UNUSED11 = 11,    // never posted; drained by the alarm manager
  PTHREAD_UNUSED12 = 12,    // never posted; drained by the alarm manager
  PTHREAD_RECORD = 13,      // record writer
  PTHREAD_LOGFILE = 14,     // no thread; drained by the alarm manager
  PTHREAD_QUEUE = 15,       // queue thread; start_id of keys from the network daemon
  PTHREAD_MOBILEMSG = 16,   // mobile-message service
  PTHREAD_NOACTION = 17,    // idle watcher of playback
  PTHREAD_INTERCOMDEC = 18, // talk decoder
  PTHREAD_NUM = 19,         // number of mailboxes
};

// m_signal: 0 for a key, else one of the notices and requests.
enum PthreadSignalKind : uint16_t {
  SIGNAL_KEY = 0,           // a key in m_value, its source in m_source
  LIVE_DISK_UPDATE = 11,    // disk manager -> setup: the set of USB disks changed
  DISKM_CHECK_SPACE = 29,   // configuration store -> disk manager: check free space now
  DISKM_FORMAT_USB = 30,    // backup page -> disk manager: format USB slot m_value
  DISKM_UMOUNT_USB = 31,    // backup writers -> disk manager: unmount/rescan slot m_value
  DEC_PLAY_END = 33,        // decoder -> setup: playback ended (m_value = menu key)
  BACKUP_END = 34,          // backup worker -> setup: the backup ended (m_value 1 done, 0 failed)
};

// m_source of a key.
enum KeySource : uint16_t {
  KEY_SOURCE_MOUSE = 1,  // mouse
  KEY_SOURCE_PANEL = 2,  // front panel or infrared remote
};

struct [[gnu::packed]] PTHREAD_SIGNAL {
  uint32_t start_id;  // 0: thread number of the sender
  uint16_t m_signal;  // 4: PthreadSignalKind
  uint16_t pad0;      // 6: alignment gap of the record layout, 0
  uint32_t m_value;   // 8: key code, or the argument of a notice/request
  uint16_t m_source;  // 12: KeySource for a key
  uint16_t pad1;      // 14: alignment gap of the record layout, 0
};
static_assert(sizeof(PTHREAD_SIGNAL) == 16);
static_assert(offsetof(PTHREAD_SIGNAL, start_id) == 0);
static_assert(offsetof(PTHREAD_SIGNAL, m_signal) == 4);
static_assert(offsetof(PTHREAD_SIGNAL, m_value) == 8);
static_assert(offsetof(PTHREAD_SIGNAL, m_source) == 12);
static_assert(std::is_trivially_copyable_v<PTHREAD_SIGNAL>);
