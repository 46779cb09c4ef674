// Windows paths of the control to the host paths the client library opens
// (tamo_host_path.h).
#include "control/tamo_host_path.h"

#include <windows.h>

#include "platform/win32_classes/classlib.h"

std::string Tamo_HostPath(const std::string &windowsPath) {
  std::string p = windowsPath;
  for (char &c : p)
    if (c == '/') c = '\\';
  const WideText w = Text_Widen(p);
  char *mapped = wine_get_unix_file_name(Text_Ptr(w));
  if (!mapped) return {};
  std::string out(mapped);
  HeapFree(GetProcessHeap(), 0, mapped);
  return out;
}
