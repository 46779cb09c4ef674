// Command-line check shared by every program (see cli_args.h). Runs in main
// before anything is created; ends the process on a line it does not take.
#include "common/cli_args.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The option of the command line named by arg ("--name" or "--name=value"); null when
// none. *inline_value is set when the value came after '='.
const CliOption *FindOption(const CliDesc &cli, const char *arg, bool *inline_value) {
  *inline_value = false;
  const char *eq = std::strchr(arg, '=');
  const size_t len = eq ? (size_t)(eq - arg) : std::strlen(arg);
  for (size_t i = 0; i < cli.option_count; i++) {
    const CliOption &o = cli.options[i];
    if (std::strlen(o.name) == len && std::strncmp(o.name, arg, len) == 0) {
      if (eq && o.values != 1) return nullptr;  // only a single value may follow '='
      *inline_value = eq != nullptr;
      return &o;
    }
  }
  return nullptr;
}

bool IsOption(const char *arg) { return arg[0] == '-' && arg[1] != '\0'; }

// Prints "<program>: <why> <what>" and the usage, then ends the process.
[[noreturn]] void Refuse(const CliDesc &cli, const char *program, const char *why, const char *what) {
  const char *slash = std::strrchr(program, '/');
  std::fprintf(stderr, "%s: %s%s\n", slash ? slash + 1 : program, why, what);
  std::exit(Cli_Usage(cli));
}

}  // namespace

int Cli_Usage(const CliDesc &cli) {
  std::fputs(cli.usage, stderr);
  std::fflush(stderr);
  return CLI_EXIT_USAGE;
}

void Cli_Check(int argc, char *const *argv, const CliDesc &cli) {
  const char *program = argc > 0 && argv[0] ? argv[0] : "program";
  int args = 0;
  bool options_done = false;
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    if (!options_done && (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0)) {
      std::fputs(cli.usage, stdout);
      std::fflush(stdout);
      std::exit(0);
    }
    if (!options_done && std::strcmp(a, "--") == 0) {
      options_done = true;
      continue;
    }
    if (!options_done && IsOption(a)) {
      bool inline_value = false;
      const CliOption *o = FindOption(cli, a, &inline_value);
      if (!o) Refuse(cli, program, "unknown option ", a);
      if (!inline_value) {
        if (i + o->values >= argc) Refuse(cli, program, "a value is missing after ", o->name);
        i += o->values;
      }
      continue;
    }
    args++;
    if (cli.options_first) options_done = true;
  }
  if (args < cli.min_args) Refuse(cli, program, "arguments missing", "");
  if (cli.max_args >= 0 && args > cli.max_args) Refuse(cli, program, "too many arguments", "");
}

const char *Cli_Value(int argc, char *const *argv, int *i, const char *name) {
  const char *a = argv[*i];
  const size_t n = std::strlen(name);
  if (std::strncmp(a, name, n) != 0) return nullptr;
  if (a[n] == '=') return a + n + 1;
  if (a[n] != '\0' || *i + 1 >= argc) return nullptr;
  *i += 1;
  return argv[*i];
}
