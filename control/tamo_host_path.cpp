// Windows paths of the control to the host paths the client library opens
// (tamo_host_path.h). The folder must exist.
#include "control/tamo_host_path.h"

#include <windows.h>

#include <cstdlib>

#include "classlib/classlib.h"

std::string Tamo_HostPath(const std::string &windowsPath) {
  std::string p = windowsPath;
  for (char &c : p)
    if (c == '/') c = '\\';
  const WideText w = Text_Widen(p);
  char *mapped = wine_get_unix_file_name(Text_Ptr(w));
  if (!mapped) return {};
  std::string out(mapped);
  HeapFree(GetProcessHeap(), 0, mapped);
  // Wine's mapping goes through the prefix's drive links (and may hold
  // ".."): the folder is given as the real one it names.
  const size_t slash = out.rfind('/');
  if (slash == std::string::npos || slash == 0) return out;
  char *folder = realpath(out.substr(0, slash).c_str(), nullptr);
  if (!folder) return {};
  std::string real = std::string(folder) + out.substr(slash);
  free(folder);
  return real;
}
