// The common file dialog as the control's panels ask for a recording: an
// H.264 file to open (local playback) or to save a download as. Winelib
// code; the panel's user-interface thread.
#pragma once
#include <windows.h>

#include <string>

// Asks for an H.264 file in a dialog owned by owner: an existing one to open
// (save false) or one to save (save true: offered is the name shown first,
// the extension is added to a name without one, and replacing a file is
// confirmed). The chosen Windows path (UTF-8) in *windowsPath; false when
// the dialog was cancelled.
bool Tamo_AskH264File(HWND owner, bool save, const std::string &offered, std::string *windowsPath);
