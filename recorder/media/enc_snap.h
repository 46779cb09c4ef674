// JPEG snapshots of a video input through the snapshot encoder channel
// (group N, channel 2N), bound to one input only while a picture is taken.
#pragma once
#include <cstdio>

#include "platform/mpp_video_api.h"

// Creates the snapshot group and channel for size code 4 (D1) or 1 (CIF),
// holding at most one picture. 0 / -1.
int Enc_CreateSnapChn(int size_code);
// Writes a JPEG picture of video input `channel` (0..N-1) to path (a board
// path such as "/home/param/Channel1.jpg", resolved under the data root).
// The picture goes to "<path>.tmp" first and replaces path only when it was
// written whole. 0 written, -1 no picture (path left as it was).
[[nodiscard]] int Enc_GetSnapPic(const char *path, int channel);
// Waits up to 2 s for one picture of snapshot channel `channel` and writes
// it to file. 0 / -1.
[[nodiscard]] int Enc_SaveSnapStream(int channel, FILE *file);
// The JPEG file image of a stream: FF D8, every pack's two data parts, FF D9.
// 0 / -1 (write failure).
[[nodiscard]] int Enc_WriteJpegFile(FILE *file, const VENC_STREAM_S *stream);
