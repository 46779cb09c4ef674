// The run-time state record gp_state_thread: its one allocation and the
// copies of its compound fields (clock, file paths, disk records) under their
// mutexes. Entered by every thread of vigil; State_Allocate only by start-up
// before the first thread. Never frees the record or resets it while threads run.
#include "recorder/core/state_thread.h"

#include <cstring>
#include <new>

#include "base/vlog.h"

StateThread *gp_state_thread = nullptr;

int State_Allocate() {
  if (gp_state_thread != nullptr) return 1;
  // Value-initialised: every atomic and plain field starts at zero.
  StateThread *p = new (std::nothrow) StateThread();
  if (p == nullptr) {
    V_FAIL("malloc gp_state_thread error\n");
    return 0;
  }
  gp_state_thread = p;
  return 1;
}

namespace {
// Bounded copy that always terminates the destination.
void CopyText(char *dst, size_t size, const char *src) {
  if (size == 0) return;
  size_t n = src != nullptr ? strnlen(src, size - 1) : 0;
  if (n > 0) memcpy(dst, src, n);
  dst[n] = '\0';
}
}  // namespace

void State_GetCurTm(struct tm *out) {
  std::lock_guard<std::mutex> lk(gp_state_thread->state_input.TimeMutex);
  *out = gp_state_thread->state_input.CurTm;
}

void State_SetCurTm(const struct tm &in) {
  std::lock_guard<std::mutex> lk(gp_state_thread->state_input.TimeMutex);
  gp_state_thread->state_input.CurTm = in;
}

void State_GetRecordFileNow(char *out, size_t size) {
  StateRecord &r = gp_state_thread->state_record;
  std::lock_guard<std::mutex> lk(r.RecordFileMutex);
  CopyText(out, size, r.RecordFileNow);
}

void State_SetRecordFileNow(const char *path) {
  StateRecord &r = gp_state_thread->state_record;
  std::lock_guard<std::mutex> lk(r.RecordFileMutex);
  CopyText(r.RecordFileNow, sizeof r.RecordFileNow, path);
}

void State_GetPlayFile(char *out, size_t size) {
  StateDec &d = gp_state_thread->state_dec;
  std::lock_guard<std::mutex> lk(d.PlayFileMutex);
  CopyText(out, size, d.PlayFile);
}

void State_SetPlayFile(const char *path) {
  StateDec &d = gp_state_thread->state_dec;
  std::lock_guard<std::mutex> lk(d.PlayFileMutex);
  CopyText(d.PlayFile, sizeof d.PlayFile, path);
}

int State_ReadDisk(int i, DiskState *out) {
  if (i < 0 || i >= STATE_DISKS) return 0;
  StateDiskm &d = gp_state_thread->state_diskm;
  std::lock_guard<std::mutex> lk(d.StateMutex);
  memcpy(out, &d.state[i], sizeof *out);
  return 1;
}

int State_WriteDisk(int i, const DiskState &in) {
  if (i < 0 || i >= STATE_DISKS) return 0;
  StateDiskm &d = gp_state_thread->state_diskm;
  std::lock_guard<std::mutex> lk(d.StateMutex);
  memcpy(&d.state[i], &in, sizeof in);
  return 1;
}

uint32_t State_DiskStatus(int i) {
  DiskState s;
  if (!State_ReadDisk(i, &s)) return DS_NODISK;
  return s.Status;
}
