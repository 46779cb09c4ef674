// Audio side of the media processor: audio inputs, outputs and paths.
#pragma once

// Starts audio input device 0 (talk microphone); 0 / -1.
int Mpp_StartTalkAi();
// Starts audio input device 1 (the four line inputs); 0 / -1.
int Mpp_StartAudioInAi();
