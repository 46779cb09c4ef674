// Data root: every absolute path of the recorder (/home/param, /dev/...,
// /hdda, /proc/...) resolves under one directory, so the host is never
// touched and several recorders can run side by side.
// Entered by every thread; Root_Init runs once in main before any thread.
#pragma once
#include <string>

// Takes "--root DIR" out of argv (argc is updated), else $VIGIL_ROOT, else
// "./vigil-root". Creates the directory skeleton and <root>/dev/console.
// Result 1 ok, 0 when the root cannot be created.
[[nodiscard]] int Root_Init(int *argc, char **argv);
// Same without command-line parsing (tests, tools).
[[nodiscard]] int Root_InitAt(const std::string &dir);

// The root directory itself, absolute.
const std::string &Root_Dir();
// "/home/param/x.conf" -> "<root>/home/param/x.conf". A relative path is
// returned unchanged. Paths containing ".." components are refused (empty).
std::string Root_Path(const std::string &board_path);
