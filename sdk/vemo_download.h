// Download of one record file of the recorder into a record file on this
// computer: the opening exchange on the command and download connections,
// then two threads: a receive thread (vemo_dump_recv) that reads the
// download socket ahead into a few large buffers, and the download thread
// (pthread_vemo_dump) that takes them in order, message by message, and
// appends every received frame through the local record-file writer until
// PES_END, so the socket is read while the disk is written. One download
// at a time per device object. Entered by caller threads (open, close,
// progress), the download thread (which alone writes the local file) and
// the receive thread (which alone reads the download socket once the
// transfer runs). A transfer is reported finished only after PES_END and a
// complete local file; a broken, silent or refused one keeps its real
// progress and records an error.
#pragma once
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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

constexpr int VEMO_DUMP_READ_AHEAD = 16;       // buffers of DVR_READER_INPUT bytes read ahead

// The bytes of the download socket read ahead of the download thread: full
// buffers in the order read, empty ones to read into, and how the reading
// ended. Guarded by lock; the receive thread waits on more_room, the
// download thread on more_data.
struct VemoDumpAhead {
  struct Chunk {
    std::unique_ptr<uint8_t[]> bytes;
    size_t n = 0;
  };
  std::mutex lock;
  std::condition_variable more_room, more_data;
  std::deque<Chunk> full;
  std::vector<std::unique_ptr<uint8_t[]>> empty;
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
  DvrMsgReader reader;                     // the download thread's reader of the socket's bytes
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
// reason in the library's error (4 arguments, 7 the recorder did not
// answer or refused, 1 the local file could not be made).
int Vemo_DumpOpen(VemoDump *d, DVRSocket *conn, unsigned connect_ms, const char *remote, const char *local,
                  uint32_t mask, uint32_t start, uint32_t end);
// Ends the download's thread and connection; the local file keeps what
// arrived, closed with its index.
void Vemo_DumpClose(VemoDump *d);
