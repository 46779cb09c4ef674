// tamo-host: the viewing control as a web page shows it. It opens the frame
// window (tamo_frame.h), which embeds the control by its class (registered
// with regsvr32) and tells it the page address given on the command line;
// the control then shows the login that address asks for. Closing the
// window ends the control (its windows, then the logout) and the program.
//
// Usage: tamo-host URL   (http://HOST[:PORT]/ or file:///...)
#include <windows.h>

#include <cstdio>
#include <string>

#include "control/host/tamo_frame.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: tamo-host URL   (http://HOST[:PORT]/ or file:///...)\n");
    return 2;
  }
  if (FAILED(CoInitialize(nullptr))) return 1;
  const std::string title = std::string("TamoClient - ") + argv[1];
  HRESULT hr = S_OK;
  HWND frame = TamoFrame_Open(title.c_str(), argv[1], nullptr, &hr);
  if (!frame) {
    fprintf(stderr, "tamo-host: the control cannot be made (0x%08x); is TamoClient registered?\n", (unsigned)hr);
    return 1;
  }
  const int rc = TamoFrame_Run(frame);
  CoUninitialize();
  return rc;
}
