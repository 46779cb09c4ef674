/* The host's windows for programs in C or any language's foreign-function
 * layer: create a window of a client size, hand it to the client library
 * (an HWND), save or read back what was drawn, destroy it. Exported by
 * libvigil_hostwin.so beside the C++ interface of host_window.h; the
 * same windows, the same rules. Any thread may call. */
#pragma once
#include <stddef.h>

#include "platform/win32/win32_types.h"

#ifdef __cplusplus
#define HOSTWIN_API extern "C" __attribute__((visibility("default")))
#else
#define HOSTWIN_API __attribute__((visibility("default")))
#endif

/* A black window of width x height (1-4096 each); null when out of range. */
HOSTWIN_API HWND HostWin_Create(int width, int height);
/* Adopts a handle of the caller's window system (a pane of a Windows
 * program) as a window of width x height: the library draws into it by that
 * handle. Null when the handle already names a window or the size is out
 * of range. */
HOSTWIN_API HWND HostWin_Adopt(HWND handle, int width, int height);
/* New client size (the picture is cleared): 1, or 0. */
HOSTWIN_API int HostWin_Resize(HWND w, int width, int height);
/* New client size keeping the picture, scaled to it: 1, or 0. */
HOSTWIN_API int HostWin_ResizeKeep(HWND w, int width, int height);
/* Destroys it; later calls with the handle see it as gone. */
HOSTWIN_API void HostWin_Destroy(HWND w);
/* Saves the picture as a PNG file: 1 written, 0 not. */
HOSTWIN_API int HostWin_SavePng(HWND w, const char *path);
/* Client size: 1, or 0 for a gone window. */
HOSTWIN_API int HostWin_Size(HWND w, int *width, int *height);
/* Copies the picture as packed RGB rows (width x height x 3 bytes, top row
 * first) into rgb: 1, or 0 for a gone window or too small a buffer. */
HOSTWIN_API int HostWin_ReadPixels(HWND w, unsigned char *rgb, size_t capacity);
/* Pictures presented so far, and those that changed a pixel. */
HOSTWIN_API unsigned long long HostWin_PresentCount(HWND w);
HOSTWIN_API unsigned long long HostWin_ChangeCount(HWND w);
/* Wake-ups of a reader: waits until the process-wide event count differs
 * from `seen` (a picture changed, a window went, HostWin_Signal) or
 * timeout_ms passed, and returns the count. */
HOSTWIN_API unsigned long long HostWin_Wait(unsigned long long seen, int timeout_ms);
/* Bumps the event count: wakes the waiters (a callback's notice). */
HOSTWIN_API void HostWin_Signal(void);
/* The window's change count (0 for a gone window). */
HOSTWIN_API unsigned long long HostWin_Version(HWND w);
/* The picture as 32-bit BGRA rows (top row first) into bgra, with its size
 * and change count: 1, or 0 for a gone window or too small a buffer. */
HOSTWIN_API int HostWin_ReadBgra(HWND w, unsigned char *bgra, size_t capacity, int *width, int *height,
                                 unsigned long long *version);
