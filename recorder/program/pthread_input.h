// Input thread: the front-panel link (the panel port "/dev/ttyAMA3", one
// descriptor for the process shared by the start-up handshake and the input
// thread; 4-byte messages with check bytes), the panel FIFO relay through
// which every other thread talks to the panel (its senders are in
// recorder/core/front_fifo.h), and the translation of panel, remote and
// mouse input into key messages for the main loop. Entered by main during
// start-up and by the input thread afterwards. The Input_Handle* and
// Input_Relay* steps are the input thread's own (tests call them while no
// input thread runs).
#pragma once
#include <atomic>
#include <cstdint>

#include "base/front_msg.h"
#include "base/key_code.h"
#include "platform/inputdev.h"
#include "recorder/core/front_fifo.h"

// Longest wait for the port to take a message, and for a message to arrive.
constexpr int FRONT_WRITE_WAIT_MS = 2050;
constexpr int FRONT_READ_WAIT_MS = 1000;
// Longest wait of the input loop for input; a pause this long also ends a
// double click.
constexpr int INPUT_WAIT_MS = 400;
// Writes of one relayed panel message when the panel does not echo it.
constexpr int INPUT_RELAY_TRIES = 3;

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

// ---- key translation ----------------------------------------------------------
// Key code of a 32-bit remote code (command byte in bits 16-23);
// KEY_UNMAPPED when the command has no key.
int Input_MapIRKey(uint32_t code);
// Cursor of the PTZ page that the menu controller publishes while its PTZ
// page runs; -1 while it has none. The remote's enter becomes
// KEY_PTZ_ENTER at positions 0-10.
extern std::atomic<int32_t> PtzPageCursor;

// ---- steps of the input thread (tests drive them directly) ---------------------
// Forgets the prefix, the mouse state, the click counter and the relay
// message; the pointer goes to the middle of the screen.
void Input_ResetState();
// One panel message as read from the port.
void Input_HandleFrontMsg(const FRONT_MSG *msg);
// One record of the remote.
void Input_HandleIrRecord(const IR_RECORD *rec);
// One mouse packet.
void Input_HandleMousePacket(const MOUSE_PACKET *pkt);
// INPUT_WAIT_MS without input: a held left button on the PTZ page becomes
// MOUSE_LEFT_HOLD, and the click counter is cleared.
void Input_HandleIdle();
// Opens the FIFO (created when missing), the mouse when present and the
// remote. Result 1, 0 when the remote cannot be opened (all closed).
[[nodiscard]] int Input_OpenDevices();
void Input_CloseDevices();
// 1 while a mouse is open.
int Input_MouseOpen();
// What the input thread has done with the records of its devices since the
// program started: handled (read and translated, the key posted or dropped)
// or lost (left unread in a device it closed: a mouse pulled). Any thread.
struct InputCounts {
  uint64_t mouse_handled, mouse_lost;  // mouse packets
  uint64_t ir_handled, ir_lost;        // remote records
  uint64_t panel_keys;                 // key messages read from the panel port
};
InputCounts Input_GetCounts();
// Waits up to wait_ms for the panel, mouse and remote and handles what
// came. Result 1 input handled, 0 time-out (Input_HandleIdle done), -1 wait
// error.
int Input_ServiceDevices(int wait_ms);
// Mouse hot-plug, time stamps, one relay step.
void Input_Housekeeping();
// One step of the FIFO relay: takes a message from the FIFO when none is
// held, or finishes the held one on its echo, or writes it (at most
// INPUT_RELAY_TRIES times, then drops it).
void Input_RelayStep();
// Writes of the message held by the relay so far, 0 when none is held.
int Input_RelayPending();
// Shortest time between two writes of a relayed message (its echo is
// waited for that long); ms <= 0 restores the panel's own (50 ms). Tests
// on a busy machine, whose panel simulator may echo later than a panel
// would, wait longer.
void Input_SetRelayEchoWaitMs(int ms);
// 1 when the relay holds no message and none waits in the FIFO: every
// message sent through Input_SendMsgToFrontFifoMode has been relayed (or
// dropped after its last write). Any thread.
int Input_RelayIdle();
