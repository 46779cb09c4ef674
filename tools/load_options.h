// The command line of the benchmarks that load a recorder from several
// workers for a while: --seconds N and --workers W, each within the
// program's bounds, after the program's defaults. Entered by main only.
#pragma once
#include <cstdlib>

#include "common/cli_args.h"

constexpr CliOption LOAD_OPTIONS[] = {{"--seconds", 1}, {"--workers", 1}};

struct LoadOptions {
  int seconds;
  int workers;
};

// Checks argv against cli (made with LOAD_OPTIONS) and reads the values
// into *o. 0 when a value is outside 1..max_seconds or 1..max_workers (the
// caller ends with Cli_Usage).
inline int LoadOptions_Read(int argc, char **argv, const CliDesc &cli, int max_seconds, int max_workers,
                            LoadOptions *o) {
  Cli_Check(argc, argv, cli);
  for (int i = 1; i < argc; i++) {
    if (const char *v = Cli_Value(argc, argv, &i, "--seconds")) o->seconds = std::atoi(v);
    else if (const char *w = Cli_Value(argc, argv, &i, "--workers")) o->workers = std::atoi(w);
    else return 0;
  }
  return o->seconds >= 1 && o->seconds <= max_seconds && o->workers >= 1 && o->workers <= max_workers;
}
