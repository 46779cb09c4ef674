// Talk relay pthread_intercomDec: during two-way talk the network daemon
// writes the remote microphone's voice frames (168 bytes each, back to
// back) into /home/fifo_intercom2Dvr; this thread joins them into whole
// frames and hands each to the talk decoder channel (number AudioInNum),
// which plays on the recorder's audio output. Started by the queue thread
// on NET_START_INTERCOM, ended by its stop request (IntercomStop) or an
// orderly stop; one relay at a time. Never spins on an idle FIFO.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/msg_queue.h"
#include "platform/mpp_audio_api.h"
#include "platform/root.h"
#include "platform/voice_codec.h"
#include "recorder/core/pthread_create.h"
#include "recorder/core/state_thread.h"
#include "recorder/playback/pthread_dec.h"

namespace {

// Longest wait for talk audio before the stop request is looked at again.
constexpr int kPollSliceMs = 200;

bool StopWanted() {
  return gp_state_thread->state_intercomdec.IntercomStop.load() != 0 || Thread_StopRequested();
}

// Collects exactly one frame, however the writes cut it. 1 a frame, 0 a
// stop was requested (a part frame is dropped).
int Intercom_ReadFrame(int fd, uint8_t frame[kVoiceFrameBytes]) {
  size_t have = 0;
  while (!StopWanted()) {
    struct pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kPollSliceMs) <= 0) continue;
    ssize_t n = read(fd, frame + have, kVoiceFrameBytes - have);
    if (n <= 0) continue;  // nothing after all (another writer's frame is whole or nothing)
    have += (size_t)n;
    if (have == kVoiceFrameBytes) return 1;
  }
  return 0;
}

}  // namespace

void *pthread_intercomDec(void *) {
  pthread_detach(pthread_self());
  std::printf("\t  !!! pthread_intercomDec start! pid=%d\n", (int)getpid());
  StateIntercomDec &ic = gp_state_thread->state_intercomdec;
  ic.IntercomRunning.store(0);
  const int chn = gp_state_thread->state_main.DevInfo.AudioInNum;
  (void)Dec_StopAdec(chn);
  (void)Dec_StartAdec((int32_t)AUDIO_PT_ADPCM, chn);
  // Read-write: the relay keeps a writer on the FIFO itself, so a daemon
  // that closes its end between frames never turns the wait into a spin.
  int fd = -1;
  if (Fifo_Make(FIFO_INTERCOM_TO_DVR) == 0)
    fd = open(Root_Path(FIFO_INTERCOM_TO_DVR).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    std::printf("pthread_intercomDec: open FIFO_INTERCOM_TO_DVR failed, %s\n", std::strerror(errno));
    (void)Dec_StopAdec(chn);
    return nullptr;
  }
  // The stop byte is cleared before the relay reports running: a stop
  // that follows the start at once is never lost.
  ic.IntercomStop.store(0);
  ic.IntercomRunning.store(1);
  uint8_t frame[kVoiceFrameBytes];
  while (Intercom_ReadFrame(fd, frame)) (void)Dec_Kit()->AdecSend(chn, frame, kVoiceFrameBytes);
  (void)Dec_StopAdec(chn);
  close(fd);
  ic.IntercomStop.store(0);
  ic.IntercomRunning.store(0);
  std::printf("pthread_intercomDec exit\n");
  return nullptr;
}
