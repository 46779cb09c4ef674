// Video decoder chip wrapper: the four TW2865 chips (four inputs each) that
// bring the sixteen cameras in. Entered by start-up, the setup thread, the
// queue thread and the video-loss poller; one descriptor for the process.
// Reaches the chips only through the device-I/O layer.
#pragma once
#include <cstdint>

#include "platform/devio.h"

// Opens the chips; 0, or -1 ("can't open tw2815a").
int Tw2865_Open();
// Reads the chip information (its kept byte into *info), then sets the video
// mode of the board's standard (work mode 3) and 8000 Hz audio. 0, or -1
// when the information cannot be read (nothing else is set then).
int Tw2865_Init(uint8_t *info);
// Video standard (1 PAL, else NTSC) and work mode (3 or 1) of all chips; 0 or -1.
int Tw2865_SetVideoMode(int video_type, int work_mode);
// Audio sample rate in Hz (8000, 16000, 32000, 44100, 48000); 0 or -1.
int Tw2865_SetSampleRate(int rate_hz);
// Colour of channel 0-15 from a setting byte: hue and brightness 128 neutral,
// contrast and saturation 0-255. Result the request's result (0 or -1).
int Tw2865_SetHue(int channel, uint8_t value);
int Tw2865_SetContrast(int channel, uint8_t value);
int Tw2865_SetBrightness(int channel, uint8_t value);
int Tw2865_SetSaturation(int channel, uint8_t value);
// Video-loss bits into rec->LossBits (bit c: channel c+1 lost); 0 or -1.
int Tw2865_CheckVideoLoss(Tw2865VideoLoss *rec);
