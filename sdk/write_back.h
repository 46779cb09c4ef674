// Early write-back of a file being written, on a thread of its own
// (pthread_write_back): the file's writer names the bytes it has written
// (WriteBack_Ask, which never waits for the disk) and the thread asks the
// kernel to start writing them, so the writer's next writes never wait
// behind a full disk queue and the sync at the file's end finds most bytes
// already on the disk. Entered by the writer's thread (start, ask, stop)
// and the write-back thread. Only a head start: durability stays with the
// writer's own syncs, and the thread never touches the descriptor after
// WriteBack_Stop, which the writer calls before it closes the file.
#pragma once
#include <pthread.h>
#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>

// What the thread does with a range: asks the kernel to start writing it
// (FileIO_StartWriteBack; tests put in their own).
using WriteBackStartFn = void (*)(int fd, off_t off, off_t len);

struct WriteBack {
  std::mutex lock;                   // guards the fields up to stop
  std::condition_variable more;      // the thread waits here for a range or the stop
  int fd = -1;                       // the file (the writer's descriptor)
  uint64_t from = 0, to = 0;         // bytes asked for and not yet handed to the kernel
  int stop = 0;                      // 1: the thread ends (set by WriteBack_Stop)
  WriteBackStartFn start = nullptr;  // the thread's action
  pthread_t thread{};
  bool running = false;              // the thread was started and not yet joined
};

// Starts the thread for fd with start (null: FileIO_StartWriteBack). 1 / 0
// (no thread: nothing runs).
[[nodiscard]] int WriteBack_Start(WriteBack *wb, int fd, WriteBackStartFn start);
// Hands the bytes [off, off + len) of fd to the thread and returns at once;
// a range that follows one still waiting joins it. The form of the record
// file writer's write-back hook (ctx is the WriteBack).
void WriteBack_Ask(void *ctx, int fd, uint64_t off, uint64_t len);
// Ends the thread: a range not yet handed to the kernel is dropped (the
// writer's sync that follows writes it). Returns once the thread no longer
// uses the descriptor. Harmless when nothing runs.
void WriteBack_Stop(WriteBack *wb);
