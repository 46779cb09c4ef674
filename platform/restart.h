// A program started again in place, as a board's reset starts its programs
// again: the same executable with the same arguments and environment, under
// the same process id (so whoever waits for the process, a start script or
// a test, keeps waiting for it), with every descriptor above standard error
// closed and no signal blocked. Power cuts for tests: named points of the
// program where an armed cut ends the process with SIGKILL, as pulling the
// plug there would. Entered by the power path and the watchdog of vigil, by
// vigilnet's main thread, and by any thread passing a cut point.
#pragma once

// Exit status when the program could not be started again.
constexpr int RESTART_EXEC_FAILED = 4;

// Keeps the program's arguments as started; call first in main, before
// anything takes options out of argv.
void Restart_SetProgram(int argc, char **argv);
// Replaces the process image with the program as it was started. Returns
// only when that failed: then it prints why and ends with RESTART_EXEC_FAILED.
[[noreturn]] void Restart_Exec(const char *program);

// A named point where a test may cut the power. Armed by the environment
// (VIGIL_POWERCUT=NAME[:N]) or the board console ("powercut NAME [N]"): the
// N-th pass (1 when not given) writes "cut at NAME" to the event log
// (category power) and kills the process with SIGKILL. Unarmed: nothing.
void PowerCut_Point(const char *name);
// The board console's "powercut" command (arm, show, off).
void PowerCut_RegisterConsole();
