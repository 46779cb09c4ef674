// Command layer: every outside program the recorder runs goes through here,
// as an argument vector (never a shell string). On the host each command is
// recorded in the event log with its exit status; harmless ones are
// performed inside the data root, the rest (module loading, killall,
// reboot, poweroff ...) are only recorded.
#pragma once
#include <string>
#include <vector>

using CmdArgs = std::vector<std::string>;
// Simulated program: gets the argument vector (argv[0] is the program
// name), returns the exit status.
using CmdSimFn = int (*)(const CmdArgs &args);

// Runs one command; result: its exit status (127 unknown program).
[[nodiscard]] int Cmd_Run(const CmdArgs &args);
// Subsystems that simulate a program (disks: mount, format script ...)
// register it at set-up, before the threads that run commands start.
// Result 1 ok, 0 table full.
int Cmd_RegisterSim(const char *program, CmdSimFn fn);
