// vigilnet: the network daemon program. Parses its options, sets the data
// root and hands over to the supervisor. Entered by the main thread only.
//   vigilnet --root DIR [--listen ADDR] [--port-base N] [--setup-wait S]
// --listen ADDR  address the servers bind (default 127.0.0.1, loopback)
// --port-base N  SysPort N, view N-2, backup N-1, talk N+1 instead of the
//                ports of net.conf; 0 lets every server take a free port
//                (each prints "vigilnet: <module> listening on ADDR:PORT")
// --setup-wait S how long vigil's first configuration is asked for before
//                the daemon gives up (exit status 2); default 30
// Exit status: 0 stopped by SIGTERM/SIGINT, 1 start-up failed, 2 no
// configuration from vigil, 3 vigil ended while the daemon served. When
// vigil ends for a reset of the board the daemon starts again in its place
// (same process) and waits for the new vigil.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/cli_args.h"
#include "netd/net_main.h"
#include "platform/restart.h"
#include "platform/root.h"

namespace {
constexpr CliOption kOptions[] = {{"--root", 1}, {"--listen", 1}, {"--port-base", 1}, {"--setup-wait", 1}};
constexpr CliDesc kCli = Cli_Spec(
    "usage: vigilnet [--root DIR] [--listen ADDR] [--port-base N] [--setup-wait S]\n"
    "  --root DIR       data root of the recorder (default $VIGIL_ROOT, else ./vigil-root)\n"
    "  --listen ADDR    address the servers bind (default 127.0.0.1)\n"
    "  --port-base N    command port N, view N-2, download N-1, talk N+1; 0 free ports\n"
    "  --setup-wait S   seconds vigil's configuration is asked for before giving up (30)\n",
    kOptions, 0, 0);
}  // namespace

// The daemon runs a thread per connection, each with its own buffers
// (a 512 KiB receive buffer per login and session). Left to itself the C
// library gives such threads arenas of their own and raises its mmap
// threshold after the first large free, so a burst of connections leaves
// its peak behind for good. Two arenas and a fixed threshold hand the large
// buffers back to the system when they go, and trim the heaps.
constexpr int kMallocArenas = 2;
constexpr int kMallocMmapBytes = 128 * 1024;
constexpr int kMallocTrimBytes = 256 * 1024;

void BoundMemory() {
  if (mallopt(M_ARENA_MAX, kMallocArenas) != 1 || mallopt(M_MMAP_THRESHOLD, kMallocMmapBytes) != 1 ||
      mallopt(M_TRIM_THRESHOLD, kMallocTrimBytes) != 1)
    std::fprintf(stderr, "vigilnet: memory limits not set: a load peak may stay resident\n");
}

int main(int argc, char **argv) {
  Restart_SetProgram(argc, argv);  // a reset of the board starts the daemon as it was started
  BoundMemory();
  Cli_Check(argc, argv, kCli);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  // Every value is checked before the data root is created.
  NetMainOptions opt;
  for (int i = 1; i < argc; i++) {
    if (Cli_Value(argc, argv, &i, "--root")) {
      // taken by Root_Init below
    } else if (const char *host = Cli_Value(argc, argv, &i, "--listen")) {
      opt.listen_host = host;
    } else if (const char *base = Cli_Value(argc, argv, &i, "--port-base")) {
      char *end = nullptr;
      long v = std::strtol(base, &end, 10);
      if (!end || *end != '\0' || v < 0 || v > 65534 || (v > 0 && v < 3)) {
        std::fprintf(stderr, "vigilnet: --port-base %s: not 0 or a port 3-65534\n", base);
        return Cli_Usage(kCli);
      }
      opt.port_base = (int)v;
    } else if (const char *wait = Cli_Value(argc, argv, &i, "--setup-wait")) {
      char *end = nullptr;
      long v = std::strtol(wait, &end, 10);
      if (!end || *end != '\0' || v < 1 || v > 3600) {
        std::fprintf(stderr, "vigilnet: --setup-wait %s: not 1-3600 seconds\n", wait);
        return Cli_Usage(kCli);
      }
      opt.setup_wait_ms = (int)v * 1000;
    } else {
      return Cli_Usage(kCli);
    }
  }
  if (!Root_Init(&argc, argv)) {
    std::fprintf(stderr, "vigilnet: cannot set up the data root\n");
    return NET_EXIT_START_FAILED;
  }
  const int status = NetMain_Run(opt);
  if (status == NET_RUN_RESTART) Restart_Exec("vigilnet");
  return status;
}
