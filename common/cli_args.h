// Command lines of the programs (vigil, vigilnet and the tools): each
// program lists the options it takes and how many further arguments follow
// them; Cli_Check looks at argv before the program creates or opens
// anything. "--help" or "-h" prints the usage on standard output and ends
// the program with status 0; an unknown option, an option without its
// value, or a wrong number of further arguments prints the usage on
// standard error and ends it with CLI_EXIT_USAGE. Entered by main only.
#pragma once
#include <cstddef>

// Exit status of a program called with a command line it does not take.
constexpr int CLI_EXIT_USAGE = 2;

struct CliOption {
  const char *name;  // "--root"; a value may also follow as "--root=DIR"
  int values;        // arguments taken after the option: 0, 1 or 2
};

struct CliDesc {
  const char *usage;          // the whole usage text, ending in a newline
  const CliOption *options;   // the options the program takes
  size_t option_count;
  int min_args;               // further arguments (not options) at least
  int max_args;               // at most; -1 without a limit
  // Options end at the first further argument: what follows belongs to a
  // command (vigil-board <command> <words>, vigilcli ... <command> <args>)
  // and may itself start with '-'.
  bool options_first;
};

// Checks argc/argv against cli; returns only when the command line fits,
// otherwise ends the process as described above. "--" ends the options.
void Cli_Check(int argc, char *const *argv, const CliDesc &cli);

// Prints the usage on standard error and gives CLI_EXIT_USAGE: for a value
// the program itself finds wrong after Cli_Check ("return Cli_Usage(cli);").
int Cli_Usage(const CliDesc &cli);

// When argv[*i] is the option `name` with one value ("--name VALUE" or
// "--name=VALUE"): the value, with *i moved to the last word taken;
// otherwise null and *i unchanged. For the parse loops after Cli_Check.
const char *Cli_Value(int argc, char *const *argv, int *i, const char *name);

// A command-line description from a fixed table of options.
template <size_t N>
constexpr CliDesc Cli_Spec(const char *usage, const CliOption (&options)[N], int min_args,
                           int max_args, bool options_first = false) {
  return CliDesc{usage, options, N, min_args, max_args, options_first};
}
// A command-line description for a program without options.
constexpr CliDesc Cli_Spec(const char *usage, int min_args, int max_args) {
  return CliDesc{usage, nullptr, 0, min_args, max_args, false};
}
