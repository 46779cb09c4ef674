// Process entry of the recorder program. Start-up has already ended its
// threads in order when Main_Entry returns; the process ends with _exit so
// that no static destructor runs under a board simulator thread that is
// still draining (the records live for the whole process by design).
#include <unistd.h>

#include <cstdio>

int Main_Entry(int argc, char **argv);

int main(int argc, char **argv) {
  int status = Main_Entry(argc, argv);
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}
