// Write-back thread (interface in sdk/write_back.h). The writer only
// records ranges under the lock; the kernel call runs outside it, so a
// write-back that blocks on a full disk queue holds up nobody but this
// thread.
#include "sdk/write_back.h"

#include "platform/fileio.h"

namespace {

void *pthread_write_back(void *arg) {
  pthread_setname_np(pthread_self(), "write_back");
  WriteBack *wb = static_cast<WriteBack *>(arg);
  std::unique_lock<std::mutex> lk(wb->lock);
  for (;;) {
    wb->more.wait(lk, [&] { return wb->stop || wb->to > wb->from; });
    if (wb->stop) break;
    const uint64_t from = wb->from, to = wb->to;
    wb->from = to;
    lk.unlock();
    wb->start(wb->fd, (off_t)from, (off_t)(to - from));
    lk.lock();
  }
  return nullptr;
}

}  // namespace

int WriteBack_Start(WriteBack *wb, int fd, WriteBackStartFn start) {
  WriteBack_Stop(wb);
  wb->fd = fd;
  wb->from = wb->to = 0;
  wb->stop = 0;
  wb->start = start ? start : FileIO_StartWriteBack;
  wb->running = fd >= 0 && pthread_create(&wb->thread, nullptr, pthread_write_back, wb) == 0;
  return wb->running ? 1 : 0;
}

void WriteBack_Ask(void *ctx, int fd, uint64_t off, uint64_t len) {
  WriteBack *wb = static_cast<WriteBack *>(ctx);
  if (!wb || len == 0) return;
  {
    std::lock_guard<std::mutex> lk(wb->lock);
    if (!wb->running || wb->stop || fd != wb->fd) return;
    // The writer asks for what follows its last request; anything else
    // replaces a waiting range rather than stretching it over bytes
    // nobody asked for.
    if (wb->to <= wb->from || off != wb->to) wb->from = off;
    wb->to = off + len;
  }
  wb->more.notify_one();
}

void WriteBack_Stop(WriteBack *wb) {
  if (!wb->running) return;
  {
    std::lock_guard<std::mutex> lk(wb->lock);
    wb->stop = 1;
  }
  wb->more.notify_one();
  pthread_join(wb->thread, nullptr);
  wb->running = false;
  wb->fd = -1;
  wb->from = wb->to = 0;
}
