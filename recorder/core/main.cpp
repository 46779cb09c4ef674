// Process start-up of vigil (placeholder until start-up lands).
#include "platform/root.h"
#include <cstdio>

int Main_Entry(int argc, char **argv) {
  if (!Root_Init(&argc, argv)) {
    std::fprintf(stderr, "cannot create data root\n");
    return 1;
  }
  return 0;
}
