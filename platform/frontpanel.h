// Front panel of the simulated board. The recorder's panel port
// "/dev/ttyAMA3" is a pseudo-terminal: <root>/dev/ttyAMA3 is a symbolic link
// to its slave side, which the recorder opens and sets up with termios as it
// would a serial line. The far side is a panel simulator: by default one
// running inside the recorder's process; with the option "--panel external"
// (or VIGIL_PANEL=external) the recorder only creates the port and hands its
// far side to an outside program (tools/panelsim) that attaches through
// <root>/board/panel.sock.
// The simulator answers as the panel firmware does, records every message it
// receives in the event log (category "panel": "recv SYSOK 0",
// "recv WATCHDOG 18", what it sends as "send ..."), and sends keys and alarm
// input levels on request (board console "panel ...").
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Takes "--panel internal|external" out of argv (argc updated), else
// $VIGIL_PANEL; internal by default. Runs in main before any thread.
void FrontPanel_TakeOptions(int *argc, char **argv);
// Sets the mode directly (tests, tools): 1 external, 0 internal.
void FrontPanel_SetExternal(int external);
int FrontPanel_IsExternal();

// Creates the port and its link, then starts the in-process simulator, or
// the service an outside simulator attaches to in external mode; registers
// the console command "panel". Call after Root_Init and before the port is
// opened. Result 1 ok (also when already started), 0 failure.
[[nodiscard]] int FrontPanel_StartSimulator();
// Stops the simulator or service, closes the port and removes the link.
void FrontPanel_Stop();
// 1 while an outside simulator is attached (external mode).
int FrontPanel_ExternalAttached();

// Key messages the panel has sent to the recorder (channel keys 10-16 are
// two: the prefix and the digit), from the in-process engine or asked of
// the outside simulator. Result 1 with *n set, 0 when no outside simulator
// answered.
int FrontPanel_KeysSent(uint64_t *n);

// ---- outside simulator (panelsim) -----------------------------------------
// Connects to the panel service of the current root and receives the far
// side of the port. Result the port descriptor, *link_fd the connection
// (console commands for the panel arrive on it); -1 with *why on failure.
int FrontPanel_Attach(int *link_fd, std::string *why);
// Runs the panel engine on the far side of a port in the calling thread
// until stop_fd becomes readable or the port hangs up.
void FrontPanel_RunEngine(int port_fd, int stop_fd);
// Runs one panel command (words[0] "panel") on this process's engine:
//   panel [status]            firmware version, lights, buzzer, relays, watchdog
//   panel version <n>         firmware version, 0 = silent (kept in board.conf)
//   panel output <v>          key reported after SYSOK: 0x20, 0x21, 0 none
//   panel key <code|name>     sends a key message (a number is the code)
//   panel keyname <name>      sends a key by name (base/key_code.h; "1" and
//                             "ch1" are digit one; ch10-ch16 go out as prefix
//                             and digit)
//   panel sensors <lo> <hi>   alarm-input levels 1-8 and 9-16 (kept; sent)
//   panel sensor <n> <0|1>    level of alarm input n 1-16 (kept; its group sent)
//   panel query               asks the recorder for the watchdog period
//   panel echo <type|all> on|off  answers (or holds back) the echo of a type
//   panel raw <byte>...       sends raw bytes (1-16), check bytes not added
// Result 1 ok, 0 error (out says why).
int FrontPanel_Command(const std::vector<std::string> &words, std::string &out);

// What the in-process panel engine has been told (the status text as data).
struct FrontPanelState {
  int buzzer;              // 1 sounding
  int keytone;             // 1 key tone on
  uint8_t alarmout;        // relays on
  int light_disk, light_alarm, light_rec;  // 1 lit
  int watchdog;            // last WATCHDOG period, 10 s units; 0 none
  uint64_t received;       // messages received
  uint32_t by_type[256];   // messages received per type
  uint32_t echo_mask;      // bit t: type t is echoed
};
void FrontPanel_GetState(FrontPanelState *out);
// Forgets lights, relays, counts and echo settings (tests: a fresh panel).
void FrontPanel_ResetState();
