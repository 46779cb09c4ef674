// The driver's PNG writer, compiled as native Linux code: libpng's header
// takes _WIN32 for Windows and would declare its functions with the Windows
// calling convention inside winelib code. Plain C interface.
#pragma once
#include <stdint.h>

// Writes width x height RGB pixels (rows top-down) as PNG; 1 written, 0 not.
extern "C" int WinDrive_WritePng(const char *path, int width, int height, const uint8_t *rgb);
