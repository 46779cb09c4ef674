// Panel messages through the panel FIFO (recorder/core/front_fifo.h).
#include "recorder/core/front_fifo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/msg_queue.h"
#include "platform/eventlog.h"
#include "platform/root.h"

// Fills the check bytes into its own copy of the message, then opens, writes and closes the FIFO
// for each message, so threads share no descriptor and a reader that comes back is found by the
// next call. The two setters discard the send result: their 1 does not mean that the panel got the
// message.
int Input_SendMsgToFrontFifoMode(FRONT_MSG msg) {
  FrontMsg_FillChecks(&msg);
  std::string path = Root_Path(FRONT_FIFO_PATH);
  // With O_NONBLOCK a write-only open fails at once while nobody has the FIFO open for reading;
  // without it the caller would hang here.
  int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    std::printf("pthread_input: light operation open MSG2FRONT_FIFO failed, %s\n", std::strerror(errno));
    return 0;
  }
  int32_t word = 0;
  std::memcpy(&word, &msg, sizeof word);
  // One 4-byte write: messages of several writers never interleave.
  int ok = Fifo_WriteWord(fd, word, 0);
  close(fd);
  if (ok != 1) {
    std::printf("%s:%d:Type=%d error!\n", __func__, __LINE__, msg.Type);
    return 0;
  }
  return 1;
}

int Input_SetAlarmOut(uint8_t mask) {
  (void)Input_SendMsgToFrontFifoMode(FrontMsg_Make(FRONT_MSG_ALARMOUT, mask));
  return 1;
}

int Input_SetBuzzer(int on) {
  (void)Input_SendMsgToFrontFifoMode(FrontMsg_Make(FRONT_MSG_BEEP, on ? FRONT_BEEP_ON : FRONT_BEEP_OFF));
  return 1;
}

int Setup_SetBuzzer(int on) {
  (void)Input_SetBuzzer(on);
  Event_Write("panel", "buzzer %s", on ? "on" : "off");
  return 1;
}
