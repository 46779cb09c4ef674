// Audio side of the media processor: the talk microphone (input device 0),
// the camera audio inputs (input device 1) and the one output, which plays
// a live input or the audio decoders of playback and talk.
// Entered by start-up, then by the main thread and the setup thread, never
// at the same time.
#pragma once
#include "platform/mpp_audio_api.h"

// Audio input devices and the output.
enum : int { AI_DEV_TALK = 0, AI_DEV_LINE = 1, AO_DEV_MAIN = 0, AO_CHN_MAIN = 0 };

// Attributes for `channels` channels and a payload type (49 the voice
// format; 37 and 1001 change rate or frame); resample 1 asks for 32000 Hz.
void Mpp_SetAudioAttr(int channels, int payload, int resample, AIO_ATTR_S *attr);
// Starts input device ai_dev with its first `channels` channels. 0 / -1.
int Mpp_StartAi(int ai_dev, int channels, const AIO_ATTR_S *attr, int resample);
// Starts output channel (ao_dev, ao_chn). 0 / -1.
int Mpp_StartAo(int ao_dev, int ao_chn, const AIO_ATTR_S *attr, int resample);
// Stops output channel (ao_dev, ao_chn); 0.
int Mpp_StopAo(int ao_dev, int ao_chn);

// Starts audio input device 0 (talk microphone, one channel); 0 / -1.
int Mpp_StartTalkAi();
// Starts audio input device 1 (AudioInNum camera inputs); 0 / -1.
int Mpp_StartAudioInAi();

// Silences the output and unbinds every source; 0.
int Mpp_StopAudioOut();
// Restarts the output with no source bound (the decoders bind theirs); 0 / -1.
int Mpp_StartAudioOut(int resample);
// Plays input (ai_dev, ai_chn) on the output. Callers pass (1, AudioChannel
// - 1, 0) of the window's channel; a channel outside the device's inputs (no
// link) is refused with -1 and nothing changes.
int Mpp_StartLiveAudio(int ai_dev, int ai_chn, int resample);
