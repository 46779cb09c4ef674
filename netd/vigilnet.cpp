// vigilnet: the network daemon program. Parses its options, sets the data
// root and hands over to the supervisor. Entered by the main thread only.
//   vigilnet --root DIR [--listen ADDR] [--port-base N]
// --listen ADDR  address the servers bind (default 127.0.0.1, loopback)
// --port-base N  SysPort N, view N-2, backup N-1, talk N+1 instead of the
//                ports of net.conf; 0 lets every server take a free port
//                (each prints "vigilnet: <module> listening on ADDR:PORT")
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "netd/net_main.h"
#include "platform/root.h"

namespace {
void Usage() {
  std::fprintf(stderr, "usage: vigilnet --root DIR [--listen ADDR] [--port-base N]\n");
}
}  // namespace

int main(int argc, char **argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  if (!Root_Init(&argc, argv)) {
    std::fprintf(stderr, "vigilnet: cannot set up the data root\n");
    return 1;
  }
  NetMainOptions opt;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--listen") == 0 && i + 1 < argc) {
      opt.listen_host = argv[++i];
    } else if (std::strcmp(argv[i], "--port-base") == 0 && i + 1 < argc) {
      char *end = nullptr;
      long v = std::strtol(argv[++i], &end, 10);
      if (!end || *end != '\0' || v < 0 || v > 65534 || (v > 0 && v < 3)) {
        std::fprintf(stderr, "vigilnet: --port-base %s: not 0 or a port 3-65534\n", argv[i]);
        return 1;
      }
      opt.port_base = (int)v;
    } else {
      Usage();
      return 1;
    }
  }
  return NetMain_Run(opt);
}
