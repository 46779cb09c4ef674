// vigil-board: the board console client. Sends one command to the recorder
// running on a data root and prints the reply.
//   vigil-board [--root DIR] <command> [args...]      ("help" lists them)
#include <cstdio>
#include <string>

#include "common/cli_args.h"
#include "platform/console.h"
#include "platform/root.h"

int main(int argc, char **argv) {
  static constexpr CliOption kOptions[] = {{"--root", 1}};
  static constexpr CliDesc kCli =
      Cli_Spec("usage: vigil-board [--root DIR] <command> [args...]  (try: help)\n", kOptions, 1, -1, true);
  Cli_Check(argc, argv, kCli);
  if (!Root_Init(&argc, argv)) {
    std::fprintf(stderr, "vigil-board: cannot use the data root\n");
    return 2;
  }
  if (argc < 2) return Cli_Usage(kCli);
  std::string line;
  for (int i = 1; i < argc; i++) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  std::string reply;
  int ok = Console_Send(line, reply);
  if (ok) {
    std::fputs(reply.c_str(), stdout);
    return 0;
  }
  std::fprintf(stderr, "vigil-board: %s\n", reply.c_str());
  return 1;
}
