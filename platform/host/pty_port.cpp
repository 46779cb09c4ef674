// Pseudo-terminal serial ports of the host: creation, the link under the
// data root and the orderly close. Entered by the start and stop code of the
// port simulators. Never removes a link that another port has taken over.
#include "platform/host/pty_port.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/eventlog.h"
#include "platform/root.h"

namespace {
void CloseFd(int &fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}
}  // namespace

int PtyPort_Create(const char *board_path, PtyPort *p) {
  p->master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (p->master < 0) return 0;
  char name[128];
  if (grantpt(p->master) != 0 || unlockpt(p->master) != 0 || ptsname_r(p->master, name, sizeof name) != 0) {
    CloseFd(p->master);
    return 0;
  }
  p->slave_name = name;
  p->slave_hold = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (p->slave_hold < 0) {
    CloseFd(p->master);
    return 0;
  }
  // A serial line does not echo or translate; start the port raw so nothing
  // sent before the recorder sets it up comes back or changes.
  struct termios t;
  if (tcgetattr(p->slave_hold, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(p->slave_hold, TCSANOW, &t);
  }
  fcntl(p->master, F_SETFL, fcntl(p->master, F_GETFL) | O_NONBLOCK);
  p->link = Root_Path(board_path);
  std::string tmp = p->link + ".tmp";
  unlink(tmp.c_str());
  if (p->link.empty() || symlink(name, tmp.c_str()) != 0 || rename(tmp.c_str(), p->link.c_str()) != 0) {
    unlink(tmp.c_str());
    CloseFd(p->slave_hold);
    CloseFd(p->master);
    return 0;
  }
  return 1;
}

void PtyPort_Close(PtyPort *p) {
  char target[256];
  ssize_t n = p->link.empty() ? -1 : readlink(p->link.c_str(), target, sizeof target - 1);
  if (n > 0) {
    target[n] = '\0';
    if (p->slave_name == target) unlink(p->link.c_str());
  }
  CloseFd(p->slave_hold);
  CloseFd(p->master);
}
