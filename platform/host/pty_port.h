// Serial ports of the simulated board as pseudo-terminals: the recorder
// opens the board path (<root>/dev/ttyAMAn, a symbolic link to the slave
// side) and sets it up with termios as it would a serial line; the far side
// (master) belongs to a simulator. Host-only header; entered by start and
// stop code only. Never creates anything outside the data root.
#pragma once
#include <string>

struct PtyPort {
  int master = -1;          // far side, non-blocking
  int slave_hold = -1;      // slave kept open so the far side never sees a hang-up
  std::string slave_name;   // /dev/pts/N
  std::string link;         // <root>/dev/ttyAMAn
};

// Creates the pseudo-terminal (raw, so nothing sent before the recorder sets
// the line up is echoed or translated) and the link for board_path.
// Result 1 ok, 0 failure (nothing left open).
int PtyPort_Create(const char *board_path, PtyPort *port);
// Removes the link while it still names this port and closes both sides.
void PtyPort_Close(PtyPort *port);
