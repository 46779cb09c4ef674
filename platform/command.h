// Command layer: every outside program the recorder runs goes through here,
// as an argument vector (never a shell string). On the host each command is
// recorded in the event log with its exit status; harmless ones are
// performed inside the data root, the rest (module loading, killall,
// reboot, poweroff ...) are only recorded. Programs that keep running in
// the background (DHCP client, web server ...) get a process number and are
// stopped by that number only, never by name.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

using CmdArgs = std::vector<std::string>;
// Simulated program: gets the argument vector (argv[0] is the program
// name), returns the exit status.
using CmdSimFn = int (*)(const CmdArgs &args);

// Runs one command; result: its exit status (127 unknown program).
[[nodiscard]] int Cmd_Run(const CmdArgs &args);
// The same, with the arguments whose bit is set in secret_args (bit i =
// argv[i]) shown as "********" in the event log: passwords never reach it.
[[nodiscard]] int Cmd_RunMasked(const CmdArgs &args, uint32_t secret_args);
// Subsystems that simulate a program (disks: mount, format script ...)
// register it at set-up, before the threads that run commands start.
// Result 1 ok, 0 table full.
int Cmd_RegisterSim(const char *program, CmdSimFn fn);

// A program that reads a file as its standard input ("prog args < file"):
// the simulation gets the argument vector and the board path of the file.
using CmdSimInputFn = int (*)(const CmdArgs &args, const std::string &input_path);
// Registers such a simulation; result 1 ok, 0 table full.
int Cmd_RegisterSimInput(const char *program, CmdSimInputFn fn);
// Runs one command with the board file input_path as its standard input;
// result its exit status (127 unknown program or one that takes no input).
[[nodiscard]] int Cmd_RunInput(const CmdArgs &args, const std::string &input_path);

// ---- Background programs ----
// A running background program as its simulation sees it.
struct CmdProc;
// Body of a background program: runs on a thread of its own until it
// returns (its exit status) or is asked to stop (Cmd_ProcWait says so).
using CmdDaemonFn = int (*)(const CmdArgs &args, CmdProc *self);
// Registers a background program; result 1 ok, 0 table full.
int Cmd_RegisterDaemon(const char *program, CmdDaemonFn fn);
// Waits up to ms milliseconds (monotonic) inside a background program;
// result 1 when the program has been asked to stop, else 0.
int Cmd_ProcWait(CmdProc *self, int64_t ms);
// Process number of a running background program.
int Cmd_ProcPid(const CmdProc *self);

// Starts a registered background program ("prog ... &"): *pid gets its
// process number. Result 0 started, 127 unknown program, 1 no room.
// secret_args masks arguments in the event log as Cmd_RunMasked does.
[[nodiscard]] int Cmd_Start(const CmdArgs &args, int *pid, uint32_t secret_args = 0);
// Stops the background program with process number pid (as kill -9 of that
// pid would) and waits up to a second for its thread. Result 0 stopped,
// -1 no such process (already ended or never started).
int Cmd_Stop(int pid);
// 1 while the program with that number runs.
int Cmd_Running(int pid);
// "pid program args" lines of the running background programs (secrets masked).
std::string Cmd_DescribeProcs();
