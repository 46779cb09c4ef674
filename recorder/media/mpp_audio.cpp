// Audio side of the media processor set-up.
// Called by start-up in the main thread.
// Stand-in until the audio paths land: records the calls and succeeds.
#include "recorder/media/mpp_audio.h"

#include "platform/eventlog.h"

int Mpp_StartTalkAi() {  // stand-in until the audio paths land
  Event_Write("mpp", "Mpp_StartTalkAi");
  return 0;
}

int Mpp_StartAudioInAi() {  // stand-in until the audio paths land
  Event_Write("mpp", "Mpp_StartAudioInAi");
  return 0;
}
