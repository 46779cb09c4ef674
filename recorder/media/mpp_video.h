// Video side of the media processor: system set-up, video inputs and
// outputs, live layouts and capture rates.
#pragma once

// Media system and buffer pools; 0 ok, -1 failure.
[[nodiscard]] int Mpp_Init();
// Media system shut-down at power-off and reset; 0.
int Mpp_Exit();
// Whole video start-up (inputs, outputs, bindings, OSD layer); 0 / -1.
[[nodiscard]] int Mpp_VIO_Init(int standard, int channels);
// Capture attributes and rates of all inputs for a layout; 0.
int Mpp_SetViFrameRate(int vo_dev, int windows, int first);
