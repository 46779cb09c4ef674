// MSG_QUEUE: the 8196-byte message vigil and vigilnet exchange over their two
// System V queues, the message types, the queue keys and wake-up FIFOs, and
// the queue and FIFO helpers both programs use. Little-endian, packed.
// Entered by any thread of either program; keeps no state. Never hands a
// MSG_QUEUE to the kernel as is: the kernel's message type is a long, so the
// helpers translate to and from the kernel's form.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

constexpr int MSG_QUEUE_DATA_MAX = 8184;  // data bytes of one message
constexpr int MSG_QUEUE_HEAD = 8;         // MsgType and Len: the bytes after MsgID that lead
constexpr int MSG_QUEUE_RECV_MAX = 8192;  // most bytes after MsgID a receive takes

// Keys (ftok on <root>/dev/console) and wake-up FIFOs of the link.
constexpr int QUEUE_KEY_DVR = 1;  // vigilnet -> vigil
constexpr int QUEUE_KEY_NET = 2;  // vigil -> vigilnet
constexpr int QUEUE_KEY_NETSYS = 3;  // vigilnet's own queue towards its sessions
constexpr const char FIFO_DVR[] = "/home/fifo_dvr";  // wakes vigil: one int per message
constexpr const char FIFO_NET[] = "/home/fifo_net";  // wakes vigilnet: the MsgID just sent
// Talk audio from the daemon to vigil: 168-byte voice frames back to back.
constexpr const char FIFO_INTERCOM_TO_DVR[] = "/home/fifo_intercom2Dvr";

// MsgType values (d = vigil, n = vigilnet).
enum QUEUE_MSG_TYPE : int32_t {
  NET_WANT_SETUP = 0,         // n -> d, answered: u32 SetupID; reply SetupID + section
  NET_CHANGE_CONFIG = 1,      // n -> d, answered at once: a DVR_CONFIG; reply u32 1 taken (applied in turn), 0 refused
  NET_WANT_SYS_STATUS = 2,    // n -> d, answered: reply SYS_STATUS_INFO
  DVR_CMD_NET_CLOSE = 3,      // d -> n: stop the modules; n -> d: acknowledgement
  DVR_CMD_NET_START = 4,      // d -> n: start the modules; n -> d: MsgID = main thread id
  DVR_REQUEST_INTERCOM = 5,   // d -> n: char[8] user name
  DVR_CMD_INTERCOM_STOP = 6,  // d -> n: char[8] user name
  NET_SEND_SCREEN_MSG = 7,    // n -> d: NUL-terminated text
  NET_SEND_PTZ_CTRL = 8,      // n -> d: QueuePtzCtrl
  NET_SEND_CAMERA_NAME = 9,   // n -> d: QueueCameraName
  NET_SEND_KEY_CTRL = 10,     // n -> d: u32 key code
  NET_SET_SENSORIN = 11,      // n -> d: u32 alarm-input bit number
  NET_SET_SENSOROUT = 12,     // n -> d: QueueSensorOut
  NET_WRITE_LOG = 13,         // n -> d: one 1047-byte log item
  QUEUE_MSG_UNUSED14 = 14,    // not handled
  NET_SEND_USER_LIST = 15,    // n -> d: IntercomUserList
  NET_START_INTERCOM = 16,    // n -> d; d -> n as the answer
  NET_STOP_INTERCOM = 17,     // n -> d
  DVR_NOTIFY_CLIENTS = 18,    // d -> n: u32 protocol type, payload (none sent)
  QUEUE_MSG_TYPE_COUNT = 19,
};

// Answer data of NET_CHANGE_CONFIG (u32): the save was taken and is applied
// in turn, or refused (no room among the saves waiting, not a whole
// section, no save thread).
constexpr uint32_t NET_SAVE_TAKEN = 1;
constexpr uint32_t NET_SAVE_REFUSED = 0;

struct [[gnu::packed]] MSG_QUEUE {
  int32_t MsgID;                      // 0  queue message type: the daemon thread's id
  int32_t MsgType;                    // 4  QUEUE_MSG_TYPE
  int32_t Len;                        // 8  data bytes that follow, 0-8184
  uint8_t Data[MSG_QUEUE_DATA_MAX];   // 12 payload
};
static_assert(sizeof(MSG_QUEUE) == 8196);
static_assert(offsetof(MSG_QUEUE, MsgID) == 0);
static_assert(offsetof(MSG_QUEUE, MsgType) == 4);
static_assert(offsetof(MSG_QUEUE, Len) == 8);
static_assert(offsetof(MSG_QUEUE, Data) == 12);
static_assert(std::is_trivially_copyable_v<MSG_QUEUE>);

// Data of NET_SEND_PTZ_CTRL (12 bytes).
struct [[gnu::packed]] QueuePtzCtrl {
  uint32_t Channel;   // 0 video channel, 1-based
  uint32_t Command;   // 4 PTZ command
  uint32_t Param;     // 8 preset number for the preset commands
};
static_assert(sizeof(QueuePtzCtrl) == 12);
static_assert(offsetof(QueuePtzCtrl, Command) == 4 && offsetof(QueuePtzCtrl, Param) == 8);

// Data of NET_SEND_CAMERA_NAME (20 bytes).
struct [[gnu::packed]] QueueCameraName {
  uint32_t Channel;   // 0
  char Name[16];      // 4 not necessarily NUL-terminated
};
static_assert(sizeof(QueueCameraName) == 20);
static_assert(offsetof(QueueCameraName, Name) == 4);

// Data of NET_SET_SENSOROUT (8 bytes).
struct [[gnu::packed]] QueueSensorOut {
  uint32_t Output;    // 0 alarm-output bit number
  uint32_t On;        // 4 not 0: on, 0: off
};
static_assert(sizeof(QueueSensorOut) == 8);
static_assert(offsetof(QueueSensorOut, On) == 4);

// Queue of key id proj under the root, created with mode 0600 when missing
// (create 1) or only opened (create 0). Result the queue id, -1 on failure.
int MsgQueue_Get(int proj, int create);
// Removes the queue of key id proj when there is one (messages in it are
// lost; a process still using it gets an error). Result 1 removed or none
// there, 0 refused (message printed).
int MsgQueue_Remove(int proj);
// Puts msg on queue qid with size bytes after MsgID (Len + 8), without
// waiting; a full queue is retried up to tries times 10 ms apart. A MsgID
// of 0 or less is refused at once (the kernel takes positive types only).
// Result 1 queued, 0 not.
[[nodiscard]] int MsgQueue_Send(int qid, const MSG_QUEUE *msg, int size, int tries);
// Takes one message of type type (0: any) without waiting, over-long ones
// cut (MSG_NOERROR). Result the bytes after MsgID received (at least 8 for a
// well-formed message), 0 when none was waiting, -1 on error. The data
// beyond what arrived is cleared.
int MsgQueue_Receive(int qid, MSG_QUEUE *msg, long type);
// Checks a received message: at least the 8 leading bytes, 0 <= Len <=
// bytes - 8. Clears the data beyond Len. Result 1 sound, 0 not.
[[nodiscard]] int MsgQueue_CheckReceived(MSG_QUEUE *msg, int bytes);

// Data word i (4 bytes at 4 * i) of a message, 0 when Len does not reach it.
int32_t MsgQueue_DataWord(const MSG_QUEUE &msg, int i);

// Makes the FIFO at a board_path path under the root (mode 0600) unless it exists.
// Result 0 ok, -1 failure.
int Fifo_Make(const char *board_path);
// Writes the 4-byte word to a FIFO opened for writing, waiting up to
// timeout_ms for room. A reader that went away gives 0, never SIGPIPE.
// Result 1 all 4 bytes written, 0 not.
int Fifo_WriteWord(int fd, int32_t word, int timeout_ms);
