// Host windows: the client library draws into a caller's window, which on
// this host is an off-screen picture of a client size. Tests and tools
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
// Registers a window under a handle of the caller's window system (a pane
// of a Windows program): the library draws into it by that handle. Null
// when the handle already names a window or the size is out of range.
HWND HostWindow_Adopt(HWND handle, int width, int height);
// Destroys the window; later calls with the handle see it as gone.
void HostWindow_Destroy(HWND w);
// 1 while the window exists.
BOOL HostWindow_IsWindow(HWND w);
// Client rectangle (0, 0, width, height); FALSE for a gone window.
BOOL HostWindow_GetClientRect(HWND w, RECT *r);
// Changes the client size (the picture is cleared).
BOOL HostWindow_Resize(HWND w, int width, int height);
// Changes the client size keeping the picture, scaled to the new size
// (nearest pixel): a window laid out anew shows what it showed until the
// next picture comes.
BOOL HostWindow_ResizeKeep(HWND w, int width, int height);
// Copies a 24-bit RGB picture (rows top to bottom, 3 bytes a pixel,
// `pitch` bytes apart) into the window at the client rectangle `dst`,
// clipped to the window. Counts a presented picture.
BOOL HostWindow_Present(HWND w, const RECT &dst, const uint8_t *rgb, int width, int height,
                        int pitch);
// The same for a picture of 32-bit pixels (blue, green, red, unused byte),
// as display-format surfaces hold them and the window keeps them (the
// fourth byte stored as 0).
BOOL HostWindow_PresentBgrx(HWND w, const RECT &dst, const uint8_t *bgrx, int width, int height,
                            int pitch);
// The same for a picture of width x height 32-bit pixels made row by row as
// the window takes them: row_of(user, sy, scratch) gives source row sy,
// made in scratch (room for width pixels) or found elsewhere. Under the
// window's lock: row_of must not touch the window.
using HostWindowRowFn = const uint8_t *(*)(void *user, int sy, uint8_t *scratch);
BOOL HostWindow_PresentRows(HWND w, const RECT &dst, int width, int height, HostWindowRowFn row_of,
                            void *user);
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
// Counts every change of the window's picture (present, clear, resize); 0
// for a gone window.
uint64_t HostWindow_Version(HWND w);
// Reads the picture as 32-bit BGRA rows (top row first, 4 bytes a pixel)
// with its size and version; false for a gone window or too small a buffer.
bool HostWindow_ReadBgra(HWND w, uint8_t *bgra, size_t capacity, int *width, int *height,
                         uint64_t *version);
// What draws into a window may answer whether it has done all it was asked
// (a player: every command taken in, every picture drawn); `tick` is the
// clock the caller holds, -1 none. The answer is given on the caller's
// thread under the table's own lock, so an owner that removes its query
// (fn null) is not called after. The owner takes no window lock in fn.
using HostWindowDoneFn = bool (*)(void *owner, int64_t tick);
void HostWindow_SetDoneQuery(HWND w, HostWindowDoneFn fn, void *owner);
// 1 done, 0 not yet, -1 no owner answers for w.
int HostWindow_OwnerDone(HWND w, int64_t tick);
// Waits until the process-wide event count differs from `seen` (a picture
// of any window changed, a window went, or HostWin_Signal) or timeout_ms
// passed; returns the count. A timeout of 0 or less only reads it.
uint64_t HostWindow_Wait(uint64_t seen, int timeout_ms);
