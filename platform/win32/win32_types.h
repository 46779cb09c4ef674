// The few Windows types the client library is written against, declared
// for the Linux host. Only what the library uses lives here; a window is a
// host window (platform/win32/host_window.h): an off-screen picture that a
// test or a tool saves as PNG. Pure declarations: no state, no threads.
#pragma once
#include <cstdint>

using BOOL = int;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = unsigned int;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// A window of the caller: the handle of a host window.
struct HostWindow;
using HWND = HostWindow *;

// A device context: something text and pictures are drawn on (platform/win32/gdi.h).
struct HostDC;
using HDC = HostDC *;

struct RECT {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};
