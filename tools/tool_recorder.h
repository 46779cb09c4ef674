// The record writer of a benchmark: the state record, the board's disks,
// the record database, the record ring and pthread_record on the current
// data root, with MainInitOK set; the caller says what is recorded. Used by
// the tools that measure the writer; leaves the host alone (the root holds
// everything).
#pragma once
#include <cstdint>

#include "common/dvrsetup.h"
#include "platform/clock.h"
#include "platform/storage.h"
#include "recorder/core/pthread_create.h"
#include "recorder/core/pthread_signal.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/database.h"
#include "recorder/media/enc_shm.h"
#include "recorder/media/pthread_diskm.h"
#include "recorder/media/pthread_record.h"

// A board of `channels` video inputs and `audio_inputs` audio inputs with
// two disks; the writer runs, nothing is recorded yet. Result 1 / 0.
inline int ToolRecorder_SetUp(uint32_t channels, uint32_t audio_inputs) {
  if (!State_Allocate()) return 0;
  pthread_signal_init();
  StateThread *st = gp_state_thread;
  st->state_main.DevInfo.VideoInNum = (uint8_t)channels;
  st->state_main.DevInfo.AudioInNum = (uint8_t)audio_inputs;
  st->state_main.DevInfo.HddNum = 2;
  st->state_main.VideoType.store(1);
  st->state_main.VersionWord.store(STATE_VERSION_WORD);
  st->state_record.RecordChannel.store(0);
  st->state_record.CloseRequest.store(1);
  static DVRSETUP setup{};
  gp_setup_param = &setup;
  if (!Storage_Init() || !Diskm_CheckDiskAttached() || !DB_initialize()) return 0;
  if (!Enc_Create_RecordShm()) return 0;
  if (!pthread_create_record()) return 0;
  for (int i = 0; i < 500 && st->state_record.RecordInitOK.load() == 0; i++) Clock_SleepMs(10);
  st->state_main.MainInitOK.store(1);
  return 1;
}

// Records the channels of mask (0: closes the file), waking the writer as
// the alarm manager does.
inline void ToolRecorder_Record(uint32_t mask) {
  StateRecord &rec = gp_state_thread->state_record;
  rec.RecordChannel.store(mask);
  if (mask == 0) rec.CloseRequest.store(1);
  else rec.RecordRequest.store(1);
  Record_Wake();
}
