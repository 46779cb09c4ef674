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
