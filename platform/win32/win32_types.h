// The few Windows types the client library is written against, declared
// for the Linux host. Only what the library uses lives here; a window is a
// host window (platform/win32/host_window.h): an off-screen picture that a
// test or a tool saves as PNG. Pure declarations: no state, no threads.
// Plain C as well, so that C programs can use the library's header.
#pragma once
#include <stdint.h>

#ifdef __WINE__
// Winelib code (the Windows programs) has the real declarations; the
// library's types are of the same sizes (a window handle is a pointer).
#include <windows.h>
#else

typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef unsigned int UINT;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// A window of the caller: the handle of a host window.
typedef struct HostWindow *HWND;

// A device context: something text and pictures are drawn on (platform/win32/gdi.h).
typedef struct HostDC *HDC;

typedef struct RECT {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
} RECT;
#endif
