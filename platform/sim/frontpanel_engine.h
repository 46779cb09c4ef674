// Panel engine internals shared by the port code of the host: the port the
// engine sends on is set before its thread starts, so console commands work
// as soon as the simulator is started. Platform-only header.
#pragma once
#include <cstdint>

// Sets (fd >= 0) or clears (-1) the port the engine sends on.
void PanelEngine_SetPort(int fd);
// Key messages the engine of this process has written to the port.
uint64_t PanelEngine_KeysSent();
