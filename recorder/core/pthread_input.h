// Front-panel link of the input thread: the panel port "/dev/ttyAMA3" (one
// descriptor for the process, shared by the start-up handshake and the
// input thread) and the 4-byte message exchange with check bytes.
// Entered by main during start-up and by the input thread afterwards; the
// two never read the port at the same time.
#pragma once
#include "common/front_msg.h"

// Longest wait for the port to take a message, and for a message to arrive.
constexpr int FRONT_WRITE_WAIT_MS = 2050;
constexpr int FRONT_READ_WAIT_MS = 1000;

// Opens the panel port read/write, without controlling terminal, non-
// blocking; 9600 baud, 8 data bits, no parity, 1 stop bit, raw; flushes
// pending input. Result 1, or 0 (message printed, nothing kept open).
[[nodiscard]] int Input_OpenFrontPanel();
// Closes the kept port (tests; the recorder keeps it for its life).
void Input_CloseFrontPanel();
// The kept descriptor, -1 when not open.
int Input_FrontFd();

// Fills the check bytes of a message whose type and value are set and
// writes it once. Result 1 written, 0 not.
int Input_WriteMsgToFront(FRONT_MSG *msg);
// Writes the 4 bytes after waiting up to FRONT_WRITE_WAIT_MS for the port.
// Result 1 all written; 0 wait error, time-out or short write.
int Input_WriteMSG_To_Front(const FRONT_MSG *msg);
// Reads one message, waiting up to FRONT_READ_WAIT_MS. Bytes with bad check
// bytes are skipped until a whole message lines up. Result 1 with *msg
// filled; 0 on time-out or wait error with *msg unchanged (a partial message
// is kept for the next call).
int Input_ReadMsgFromFront(FRONT_MSG *msg);
// Hook on every message read and before every write: nothing to do here.
void Input_ParseFrontMsg(const FRONT_MSG *msg);
