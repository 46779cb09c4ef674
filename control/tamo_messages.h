// The window messages the viewing control's windows exchange (all in the
// user range). Posted unless the table of each sender says sent; handled on
// the control's user-interface thread.
#pragma once
#include <windows.h>

constexpr UINT UM_SKIN_UNCHECK = WM_USER + 256;         // skin radio button: un-check
constexpr UINT UM_SHOW_SIDE_CONTROLS = WM_USER + 500;   // main panel: wParam nonzero shows
constexpr UINT UM_PLAY_COMMAND = WM_USER + 501;         // playback grid: wParam command
constexpr UINT UM_PLAY_POSITION = WM_USER + 502;        // play control panel: wParam 0-100
constexpr UINT UM_APPLY_IMAGE_INFO = WM_USER + 503;     // live grid: overlay settings to every stream
constexpr UINT UM_PTZ_BUTTON = WM_USER + 504;           // main panel: wParam id, lParam 1 pressed / 0 released
constexpr UINT UM_SEARCH_ENABLE = WM_USER + 505;        // search panel: a login exists
constexpr UINT UM_LOGIN_DONE = WM_USER + 506;           // live grid and main panel: web login done
constexpr UINT UM_PANE_SELECTED = WM_USER + 507;        // a grid to itself
constexpr UINT UM_RECORD_TOGGLE = WM_USER + 509;        // live grid: local recording on or off
constexpr UINT UM_TALK_STATE = WM_USER + 510;           // main panel: wParam 0 talk requested, 1 ended
