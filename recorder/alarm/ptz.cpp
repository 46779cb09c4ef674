// PTZ control. Entered by the PTZ page, the alarm manager and the queue
// thread. No PTZ protocol is driven: a command for a valid channel is
// recorded in the board event log ("ptz") and nothing is sent on the line.
#include "recorder/alarm/ptz.h"

#include <cstdio>

#include "platform/eventlog.h"
#include "recorder/core/state_thread.h"

namespace {
constexpr uint32_t PTZ_PRESET_SET = 10;   // commands that carry a preset number
constexpr uint32_t PTZ_PRESET_CALL = 11;
}  // namespace

int PTZ_control(uint32_t channel, uint32_t command, uint32_t param) {
  if (command == 0) return 1;
  if (channel == 0 || channel > gp_state_thread->state_main.DevInfo.VideoInNum) {
    std::printf("PTZ_control->invalid channel:%u\n", channel);
    return 0;
  }
  if (command != PTZ_PRESET_SET && command != PTZ_PRESET_CALL) param = 0;
  Event_Write("ptz", "PTZ_control channel=%u command=%u param=%u", channel, command, param);
  return 1;
}
