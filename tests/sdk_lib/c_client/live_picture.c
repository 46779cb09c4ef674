/* A client in C: logs in to a recorder, shows channel 1 live in a window of
 * its own for two seconds and saves the window's picture as a PNG file. */
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/win32/host_window_c.h"
#include "sdk/vemosdk.h"

int main(int argc, char **argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: %s HOST PORT PASSWORD OUT.png\n", argv[0]);
    return 1;
  }
  if (!VEMO_Init()) return 2;
  LoginHandle *login = VEMO_Login(argv[1], atoi(argv[2]), "admin", argv[3]);
  if (!login) {
    fprintf(stderr, "login failed: error %d\n", VEMO_GetLastError());
    VEMO_Cleanup();
    return 2;
  }
  HWND window = HostWin_Create(352, 288);
  CDeviceStream *live = NULL;
  int rc = 3;
  if (VEMO_OpenRealStream(login, 0, 0, 1, window, &live) && VEMO_PlayRealStream(live)) {
    sleep(2);
    if (HostWin_SavePng(window, argv[4])) rc = 0; /* saved before the close clears it */
    VEMO_CloseRealStream(live);
  }
  HostWin_Destroy(window);
  VEMO_Logout(login);
  VEMO_Cleanup();
  return rc;
}
