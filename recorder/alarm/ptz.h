// PTZ control: one command to the camera of a video channel over the PTZ
// serial line, with the protocol, address and speeds of that channel's
// Camera settings. Entered by the PTZ page, the alarm manager and the queue
// thread. Never sends for a channel outside 1..VideoInNum.
#pragma once
#include <cstdint>

// Result 1 sent (command 0: nothing to send), 0 refused or failed.
int PTZ_control(uint32_t channel, uint32_t command, uint32_t param);
