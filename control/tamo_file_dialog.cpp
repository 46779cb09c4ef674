// The common file dialog for recordings (tamo_file_dialog.h). Winelib code;
// keeps no state.
#include "control/tamo_file_dialog.h"

#include <commdlg.h>

#include <cstring>

#include "classlib/classlib.h"

// Runs the system's open or save dialog with the offered name filled in; *windowsPath changes only
// when a file was chosen.
bool Tamo_AskH264File(HWND owner, bool save, const std::string &offered, std::string *windowsPath) {
  WCHAR path[MAX_PATH] = {};
  const WideText name = Text_Widen(offered), extension = Text_Widen("h264");
  // path starts zeroed and takes at most 259 characters, so a longer name is cut but stays
  // terminated.
  memcpy(path, Text_Ptr(name), (name.size() < MAX_PATH - 1 ? name.size() : MAX_PATH - 1) * sizeof(WCHAR));
  static constexpr char kFilter[] = "H264 Files (*.h264)\0*.h264\0";  // the array's own NUL ends the list
  // The length is passed because the filter holds NULs inside; the pointer alone would end it
  // after the label.
  const WideText filter = Text_Widen(std::string(kFilter, sizeof kFilter));
  OPENFILENAMEW ofn = {};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = Text_Ptr(filter);
  ofn.lpstrFile = path;
  ofn.nMaxFile = MAX_PATH;
  if (save) ofn.lpstrDefExt = Text_Ptr(extension);
  ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_EXPLORER;
  if (!(save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn))) return false;
  *windowsPath = Text_Narrow(path);
  return true;
}
