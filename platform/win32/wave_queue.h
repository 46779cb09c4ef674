// The header queue both wave devices keep (wave_in.cpp, wave_out.cpp): a
// header's flags are checked and changed under the device's mutex, which
// the device thread holds too when it takes a header and marks it done, so
// a header is never prepared, unprepared or queued again while the device
// works on it. Entered by the owner's threads; never calls the owner back.
#pragma once
#include <cstdint>
#include <deque>
#include <mutex>

#include "platform/win32/wave_out.h"

// The callback kind of an open's flags: CALLBACK_NULL, CALLBACK_EVENT or
// CALLBACK_FUNCTION, the last two with a callback. MMSYSERR_NOERROR or the
// open's error.
[[nodiscard]] MMRESULT WaveQueue_CallbackKind(DWORD flags, uintptr_t callback, DWORD *kind);
// Marks a header prepared; a queued one is refused (WAVERR_STILLPLAYING).
[[nodiscard]] MMRESULT WaveQueue_Prepare(std::mutex &m, WAVEHDR *hdr);
// Takes the prepared mark off; a queued one is refused (WAVERR_STILLPLAYING).
[[nodiscard]] MMRESULT WaveQueue_Unprepare(std::mutex &m, WAVEHDR *hdr);
// Queues a prepared header that is not queued yet, with nothing recorded in
// it and its done mark off; the caller then wakes its device thread.
[[nodiscard]] MMRESULT WaveQueue_Add(std::mutex &m, std::deque<WAVEHDR *> *queue, WAVEHDR *hdr);
