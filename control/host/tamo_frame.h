// The frame window that hosts the viewing control as a browser's page area
// does: a top-level window whose client area the control fills (resized
// with it), a message loop that offers keyboard messages to the control,
// and a close box that ends the control (its windows, then the logout)
// before the window goes and the loop ends. Used by tamo-host and by the
// test driver. The host's user-interface thread only.
#pragma once
#include <windows.h>

// The page's area for the control: the frame's size when it opens.
constexpr int TAMO_FRAME_WIDTH = 1180, TAMO_FRAME_HEIGHT = 700;
// Sent or posted to the frame: it takes the keyboard focus (the focus
// leaves the control), as a click on the page beside the control does.
constexpr UINT TAMO_FRAME_TAKE_FOCUS = WM_APP + 1;

// Makes and shows the frame titled `title` (UTF-8) and the control in it
// for the page address `url` (UTF-8). closed (may be null) is called once
// the control has closed, before the window goes. Null on failure with the
// reason in *hr; the window is gone again then. COM is initialised by the
// caller.
HWND TamoFrame_Open(const char *title, const char *url, void (*closed)(), HRESULT *hr);
// The frame's message loop until the frame has closed; the loop's exit code.
int TamoFrame_Run(HWND frame);
