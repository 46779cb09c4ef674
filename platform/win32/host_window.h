// Host windows: the client library draws into a caller's window, which on
// this host is an off-screen RGB picture of a client size. Tests and tools
// create windows, hand them to the library, and save or read back what was
// drawn. Any thread may call; each window has its own lock.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/win32_types.h"

// Creates a window of the given client size (black). Null when the size is
// out of range (1..4096).
HWND HostWindow_Create(int width, int height);
// Destroys the window; later calls with the handle see it as gone.
void HostWindow_Destroy(HWND w);
// 1 while the window exists.
BOOL HostWindow_IsWindow(HWND w);
// Client rectangle (0, 0, width, height); FALSE for a gone window.
BOOL HostWindow_GetClientRect(HWND w, RECT *r);
// Changes the client size (the picture is cleared).
BOOL HostWindow_Resize(HWND w, int width, int height);
// Copies a 24-bit RGB picture (rows top to bottom, 3 bytes a pixel,
// `pitch` bytes apart) into the window at the client rectangle `dst`,
// clipped to the window. Counts a presented picture.
BOOL HostWindow_Present(HWND w, const RECT &dst, const uint8_t *rgb, int width, int height,
                        int pitch);
// Clears the picture to black (the "invalidate with erasing" of a window
// whose renderer was released).
void HostWindow_Invalidate(HWND w);
// Reads the picture back as packed RGB rows; false for a gone window.
bool HostWindow_ReadPixels(HWND w, std::vector<uint8_t> *rgb, int *width, int *height);
// Number of pictures presented so far.
uint64_t HostWindow_PresentCount(HWND w);
// Number of presents that changed at least one pixel (a picture drawn
// again unchanged does not count): the pictures a viewer saw.
uint64_t HostWindow_ChangeCount(HWND w);
// Saves the picture as a PNG file. 1 written, 0 not.
BOOL HostWindow_SavePng(HWND w, const std::string &path);
