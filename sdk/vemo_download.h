// Download of one record file of the recorder into a record file on this
// computer: the opening exchange on the command and download connections,
// then two threads: a receive thread (vemo_dump_recv) that reads the
// download socket ahead into a ring, and the download thread
// (pthread_vemo_dump) that takes the messages where they lie in the ring
// (no copy: the ring is mapped twice in a row, so a message across its end
// reads on) and appends every received frame through the local record-file
// writer until PES_END, so the socket is read while the disk is written. One download
// at a time per device object. Entered by caller threads (open, close,
// progress), the download thread (which alone writes the local file) and
// the receive thread (which alone reads the download socket once the
// transfer runs). The local file holds the frames of the range asked for
// (from the start's minute, each channel from an I-frame), whatever more
// the recorder sends. A transfer is reported finished only after PES_END
// and a complete local file; one that brought no frame of its range is
// finished with VEMO_ERR_NOTHING_RECORDED and leaves no local file; one the
// recorder refused (NO_RIGHT) records VEMO_ERR_NO_RIGHT (VEMO_ERR_NO_LIVE_RIGHT
// when its start was refused for the channels) and leaves no local file; a
// broken or silent one keeps its real progress and records an error.
#pragma once
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "common/net_msg_codec.h"
#include "common/record_file.h"
#include "sdk/dvr_socket.h"
#include "sdk/ps_file_writer.h"

constexpr int VEMO_DUMP_REPLY_MS = 2000;       // access, file name and right check answers
constexpr int VEMO_DUMP_SIZE_REPLY_MS = 3000;  // the size answer
constexpr int VEMO_DUMP_SILENCE_MS = 10000;    // a transfer silent this long has failed
constexpr int VEMO_DUMP_PROGRESS_MAX_RUNNING = 99;  // before PES_END
constexpr int VEMO_DUMP_PROGRESS_DONE = 100;
constexpr int32_t VEMO_DUMP_MODE = 2;          // BACKUP_SIZE mode word

// Bytes of the download socket read ahead (a multiple of the page size, and
// room for many of the largest messages).
constexpr size_t VEMO_DUMP_RING_BYTES = 4u << 20;
static_assert(VEMO_DUMP_RING_BYTES >= 4 * (size_t)NET_MSG_MAX_TO_CLIENT);
// The download thread gives taken bytes back to the receive thread in steps
// of this much (and whenever it waits).
constexpr uint64_t VEMO_DUMP_GIVE_BACK = 256 * 1024;

// A ring of VEMO_DUMP_RING_BYTES whose pages are mapped twice in a row: the
// bytes at [i, i + n) for i below the size and n up to the size are the
// ring's bytes from i on, across its end. Unmapped when the object goes.
struct VemoDumpRing {
  uint8_t *bytes = nullptr;  // 2 x VEMO_DUMP_RING_BYTES of address space, null: not mapped
  VemoDumpRing() = default;
  ~VemoDumpRing();
  VemoDumpRing(const VemoDumpRing &) = delete;
  VemoDumpRing &operator=(const VemoDumpRing &) = delete;
  // Maps the ring once. 1 / 0 (message printed).
  [[nodiscard]] int Map();
};

// The bytes of the download socket read ahead of the download thread: the
// ring, the stream positions (counted from the transfer's start) up to
// which it was received and taken, and how the reading ended. head, given
// and end are guarded by lock; the receive thread waits on more_room, the
// download thread on more_data.
struct VemoDumpAhead {
  VemoDumpRing ring;
  std::mutex lock;
  std::condition_variable more_room, more_data;
  uint64_t head = 0;      // bytes received (the receive thread's)
  uint64_t given = 0;     // bytes the download thread is done with (its own)
  uint64_t seen = 0;      // head as the download thread last saw it (the download thread's)
  uint64_t taken = 0;     // end of the last message handed out (the download thread's)
  int end = 0;            // 0 reading, else NET_ERR_TIMEOUT or NET_ERR_CLOSED
  int wake_fd = -1;       // eventfd: ends a receive thread's wait for the socket
  pthread_t reader{};      // the receive thread
  bool reader_started = false;
};

// The state of one download (owned by the device object).
struct VemoDump {
  DVRSocket *conn = nullptr;
  FileHeader header{};                     // the remote file's header, the local file's
  std::unique_ptr<CPSFileWriter> writer;   // the local file; the thread's while it runs
  std::string local_path;
  std::atomic<uint64_t> expected_kb{0};    // the recorder's size answer, KiB
  std::atomic<uint64_t> received{0};       // frame bytes received (PesHeader + payload)
  std::atomic<int> done{0};                // 1: the thread ends (set by it or by the close)
  std::atomic<int> finished{0};            // 1: PES_END came and the local file is complete
  std::atomic<int> error{0};               // VemoError of a failed transfer, 0 none
  int silence_ms = VEMO_DUMP_SILENCE_MS;
  DvrMsgReader reader;                     // the opening's reader of the download socket
  VemoDumpAhead ahead;                     // between the receive and the download thread
  pthread_t thread{};
  bool thread_started = false;
};

// Progress in percent: 100 once finished; before that the share of the
// expected size received, at most 99 (a size of 0 gives 0 until data
// arrives, then 99).
int Vemo_DumpPercent(uint64_t received, uint64_t expected_kb, int finished);

// The frame a SEND_PES_PACKET carries: its length word must equal the
// message's TotalSize - 24 and the frame header's size + 24. 1 with *frame
// and *n (PesHeader + payload bytes) set, 0 for a message that disagrees
// with itself.
[[nodiscard]] int Vemo_DumpFrameOf(const NetMsg &m, const uint8_t **frame, uint32_t *n);

// What the download thread does with one message of the download socket.
enum VEMO_DUMP_STEP : int {
  DUMP_STEP_GO_ON = 0,   // a frame was written, or a message that changes nothing
  DUMP_STEP_END = 1,     // the transfer ended (finished or failed: see the state)
};
// Takes one message into the download (the thread's step, also used by the
// fuzz target).
int Vemo_DumpTake(VemoDump *d, const NetMsg &m);

// Opens a download: remote path (at most 63 characters), local path,
// channel mask (bits 0-15), start and end times. 1 started; 0 with the
// reason in the library's error (4 arguments, 23 the recorder refused for
// want of a right, 7 it did not answer or refused otherwise, 1 the local
// file could not be made).
int Vemo_DumpOpen(VemoDump *d, DVRSocket *conn, unsigned connect_ms, const char *remote, const char *local,
                  uint32_t mask, uint32_t start, uint32_t end);
// Ends the download's thread and connection; the local file keeps what
// arrived, closed with its index.
void Vemo_DumpClose(VemoDump *d);
