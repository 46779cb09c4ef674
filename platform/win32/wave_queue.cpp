// Header queue of the wave devices (rules in wave_queue.h). Entered by the
// owners' threads; every flag change under the device's mutex.
#include "platform/win32/wave_queue.h"

// Checks how a device reports, and moves headers through their flags from prepared to queued. The
// three header calls lock the given mutex themselves, so the caller must not hold it. A refused
// header keeps its flags and stays out of the queue.
MMRESULT WaveQueue_CallbackKind(DWORD flags, uintptr_t callback, DWORD *kind) {
  *kind = flags & kWaveCallbackMask;
  if (*kind != CALLBACK_NULL && *kind != CALLBACK_EVENT && *kind != CALLBACK_FUNCTION) return MMSYSERR_INVALFLAG;
  if (*kind != CALLBACK_NULL && !callback) return MMSYSERR_INVALPARAM;
  return MMSYSERR_NOERROR;
}

MMRESULT WaveQueue_Prepare(std::mutex &m, WAVEHDR *hdr) {
  std::lock_guard<std::mutex> lk(m);
  if (hdr->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  hdr->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT WaveQueue_Unprepare(std::mutex &m, WAVEHDR *hdr) {
  std::lock_guard<std::mutex> lk(m);
  if (hdr->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  hdr->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT WaveQueue_Add(std::mutex &m, std::deque<WAVEHDR *> *queue, WAVEHDR *hdr) {
  std::lock_guard<std::mutex> lk(m);
  if (!(hdr->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  if (hdr->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  // The prepared mark survives, so a played header can be queued again directly: flags 0x03
  // (prepared, done) become 0x12 (prepared, queued).
  hdr->dwFlags = (hdr->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
  hdr->dwBytesRecorded = 0;
  queue->push_back(hdr);
  return MMSYSERR_NOERROR;
}
