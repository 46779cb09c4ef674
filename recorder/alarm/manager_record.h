// Record control of the alarm manager: each 200 ms cycle turns the weekly
// schedule, manual recording, the alarm masks and the stop requests into the
// record writer's requests (RecordRequest, CloseRequest), its channel masks
// and each channel's frame-rate level. Entered by the alarm manager thread
// only (tests call it directly). Never clears a request byte: the record
// writer clears them.
#pragma once
#include <atomic>
#include <cstdint>

// Recording state of the disk check: 0 normal, 1 no disk with enough space
// (recording stays stopped), 2 recording moved to another disk (close and
// restart). Written by the alarm manager.
extern std::atomic<uint32_t> DiskRecordState;
// 1 while the front-panel record light is on: channels are being recorded
// into a file the writer has open (it names it in RecordFileNow only while
// its writes reach the disk).
extern std::atomic<int> RecordLedOn;

// Start values of the record control (manager start): DiskRecordState 0,
// record light off.
void Manager_RecordControlInit();
// Audio inputs linked to the channels of channelMask (bit a-1 for input a).
uint32_t Manager_AudioMask(uint32_t channelMask);
// One record-control step: frame-rate levels, RecordChannel,
// AudioRecordMask, close and start requests, and the record letters and
// light, which follow what the writer really writes. Result 1.
int Manager_RecordControl();
