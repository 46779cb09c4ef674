// Video side of the media processor set-up.
// Called by start-up in the main thread, later by the main loop and menus.
// Stand-in until the video paths land: records the calls and succeeds.
#include "recorder/media/mpp_video.h"

#include "platform/eventlog.h"

int Mpp_Init() {  // stand-in until the video set-up lands
  Event_Write("mpp", "Mpp_Init");
  return 0;
}

int Mpp_Exit() {  // stand-in until the video set-up lands
  Event_Write("mpp", "Mpp_Exit");
  return 0;
}

int Mpp_VIO_Init(int standard, int channels) {  // stand-in until the video set-up lands
  Event_Write("mpp", "Mpp_VIO_Init standard=%d channels=%d", standard, channels);
  return 0;
}

int Mpp_SetViFrameRate(int vo_dev, int windows, int first) {  // stand-in
  Event_Write("mpp", "Mpp_SetViFrameRate vo=%d windows=%d first=%d", vo_dev, windows, first);
  return 0;
}
