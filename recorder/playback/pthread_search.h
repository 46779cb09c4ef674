// Record index navigation of playback: the loaded index of the play file (one
// array of IndexItems in file order), the cursor over it, the play position
// that every move of the cursor can seek to, and the reading of frames from
// that position through the bounded record-file reader. Only the decoder
// thread enters these functions; nothing here is shared with another thread.
// Never indexes the array outside [top, count), never reads past the file.
#pragma once
#include <cstdint>
#include <ctime>

#include "common/pes_header.h"
#include "common/record_file.h"

constexpr uint16_t SEARCH_ANY_CHANNEL = 0xFF;   // channel selector: any channel
constexpr int SEARCH_REF_ITEM = 4;              // lower time reference: the fifth item

// The index and cursor. Positions are item numbers; valid cursor positions
// are DecIndexTop <= p < DecIndexCount; DecIndexCount stands for the end.
struct DecIndexState {
  IndexItem *pDecIndexBuf = nullptr;  // the array, DecIndexCount items
  int64_t DecIndexCount = 0;          // items allocated (TotalIndex)
  int64_t DecIndexTop = 0;            // lowest filled item; 0 once loaded
  int64_t DecCurrentIndex = 0;        // the cursor
  int64_t DecFirstIFrameIndex = -1;   // first I-frame item, -1 none
  int64_t DecLastIFrameIndex = -1;    // last I-frame item, -1 none
  uint64_t DecPlayOffset = 0;         // offset of the item last used for a seek
  uint64_t DecReadPos = 0;            // offset of the next frame item to read
  int HaveFile = 0;                   // 1 while a reader is open on the play file
  RecordReader reader;                // bounded reader over the play file
};
// The decoder thread's one instance.
extern DecIndexState g_dec_index;

// Attaches the reader to the play file's descriptor and reads its header
// (no check of the index fields: a damaged index is for the repair).
// Result 1, 0 when the file is shorter than its header or not a record file.
[[nodiscard]] int Search_AttachFile(int fd);
// Forgets the reader (the descriptor is the caller's).
void Search_DetachFile();

// Loads the index of the attached file; repairs the file once when the
// index cannot be read, then reads it again. Cursor at the top. 1 / 0.
[[nodiscard]] int Generate_IndexBlk();
[[nodiscard]] int Search_AllocIndex(uint32_t count);
int Search_FreeIndex();
void Set_Current_Playoffset();
[[nodiscard]] int Find_First_I_Frame_Index_From_Top();
[[nodiscard]] int Find_Last_I_Frame_Index_From_Bottom();
void Search_PrevIFrameIndex(uint16_t channel);
void Search_NextIFrameIndex(uint16_t channel);
void Search_NextIndex(uint16_t channel);
void Search_StepIndex();
bool Is_First_I_Frame_Index();
bool Is_Last_I_Frame_Index();
int Search_TimeLocation(time_t t);
[[nodiscard]] int Search_PTSLocationForDec(uint64_t t_ms, int channel);
bool Dec_IsEndOfFile();

// Reads the frame item at the play position, passing over index blocks.
// Result 1 with *h (the position then stands at its payload, which
// Search_ReadPayload or Search_SkipPayload consumes); 0 at the end of the
// data (cut tail or end of file); -1 when the file is damaged there.
[[nodiscard]] int Search_ReadFrameHeader(PesHeader *h);
// Reads the payload of the header just read into buf of `room` bytes; a len
// above room is refused (-1) and the payload passed over. 1 / 0 short read.
[[nodiscard]] int Search_ReadPayload(const PesHeader &h, void *buf, uint32_t room);
void Search_SkipPayload(const PesHeader &h);
// The item under the cursor, or null outside the array.
const IndexItem *Search_CurrentItem();
// 1 when item is an I-frame of the channel (SEARCH_ANY_CHANNEL: any).
bool Search_IsIFrameOf(const IndexItem &item, uint16_t channel);
