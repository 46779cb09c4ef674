// A path of the viewing control (a Windows path of the prefix, "c:/..."
// or "c:\...") as the client library on this host opens it: the Unix path
// Wine maps it to, its folder resolved to the real one. Empty when Wine
// cannot map it (no such drive or folder).
// Winelib code; any thread.
#pragma once
#include <string>

std::string Tamo_HostPath(const std::string &windowsPath);
