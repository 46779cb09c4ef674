// Record index navigation: loading the play file's index into one array,
// moving the cursor from item to item or I-frame to I-frame, seeking the
// play position to the cursor's frame and reading frames from there. Only
// the decoder thread enters; the array, cursor and reader need no lock.
// Never trusts a count or offset from the file: the bounded reader checks
// every block, entry and frame header before anything is indexed or read.
#include "recorder/playback/pthread_search.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/vlog.h"
#include "recorder/core/state_thread.h"
#include "recorder/playback/pthread_dec.h"

DecIndexState g_dec_index;

namespace {

constexpr int ITEM_SKIP_MAX = 64;          // index blocks passed over before a frame
constexpr int PTS_SCAN_FRAMES = 4096;      // frames read to find the next video frame
constexpr int PTS_SCAN_STEPS = 100000;     // I-frame steps of one time search

DecIndexState &DecIndex() { return g_dec_index; }

bool InArray(int64_t p) { return p >= DecIndex().DecIndexTop && p < DecIndex().DecIndexCount; }

uint32_t VideoInputs() {
  uint32_t n = gp_state_thread->state_main.DevInfo.VideoInNum;
  return n == 0 || n > RECORD_CHANNELS ? RECORD_CHANNELS : n;
}

// Reads up to the next video frame header from the play position; 1 with
// its pts, 0 none.
int NextVideoPts(uint32_t *pts) {
  for (int i = 0; i < PTS_SCAN_FRAMES; i++) {
    PesHeader h;
    if (Search_ReadFrameHeader(&h) != 1) return 0;
    Search_SkipPayload(h);
    if (h.data_type == PES_DATA_VIDEO) {
      *pts = h.pts;
      return 1;
    }
  }
  return 0;
}

// The index of the file the record writer has open: the blocks its header
// vouches for, then an entry for each video I-frame written since, found
// by walking those frames up to the size the file had when it was attached
// (a frame still being written there is a cut tail). A header that does
// not vouch for its blocks yet is walked from the data start. 1 / 0.
int LoadWrittenIndex(int fd) {
  const RecordReader &attached = DecIndex().reader;
  std::vector<IndexItem> items;
  uint64_t pos = RECORD_HEADER_SIZE;
  RecordReader r = attached;
  int blocks = 0;
  if (attached.header.TotalIndex > 0 && RecordFile_OpenReader(&r, fd) && RecordFile_CheckIndex(&r)) {
    items.resize(r.header.TotalIndex);
    uint32_t got = 0;
    blocks = RecordFile_LoadIndex(&r, items.data(), (uint32_t)items.size(), &got);
  }
  if (blocks) {
    // The header read again may vouch for a block written since the
    // attach: playback reads as far as this reader saw.
    pos = r.header.EffectiveOffset;
    DecIndex().reader.file_size = r.file_size;
  } else {
    items.clear();
    r = attached;
  }
  const uint64_t steps_max = r.file_size / PES_HEADER_SIZE + 1;
  for (uint64_t step = 0; step < steps_max; step++) {
    PesHeader h;
    uint64_t next = 0;
    if (RecordFile_ItemAt(&r, pos, r.file_size, &h, &next) != RECORD_ITEM_OK) break;
    if (h.data_type == PES_DATA_VIDEO && h.frame_type == I_PICTURE)
      items.push_back(IndexItem_Make(h.time, (uint8_t)(h.channel_id & INDEX_FLAG_CHANNEL), pos));
    pos = next;
  }
  std::printf("recording file: %zu index entries, %llu bytes written\n", items.size(),
              (unsigned long long)r.file_size);
  if (items.empty() || items.size() > UINT32_MAX || !Search_AllocIndex((uint32_t)items.size())) return 0;
  std::memcpy(DecIndex().pDecIndexBuf, items.data(), items.size() * sizeof(IndexItem));
  DecIndex().DecIndexTop = 0;
  DecIndex().DecCurrentIndex = 0;
  return 1;
}

// 1 when the play file is the one the record writer has open.
bool PlayFileIsRecording() {
  char play[STATE_PATH_LEN], now[STATE_PATH_LEN];
  State_GetPlayFile(play, sizeof play);
  State_GetRecordFileNow(now, sizeof now);
  return now[0] && std::strncmp(play, now, sizeof now) == 0;
}

}  // namespace

bool Search_IsIFrameOf(const IndexItem &item, uint16_t channel) {
  if (item.flags & INDEX_FLAG_FRAME) return false;
  return channel == SEARCH_ANY_CHANNEL || (item.flags & INDEX_FLAG_CHANNEL) == channel;
}

const IndexItem *Search_CurrentItem() {
  if (!DecIndex().pDecIndexBuf || !InArray(DecIndex().DecCurrentIndex)) return nullptr;
  return &DecIndex().pDecIndexBuf[DecIndex().DecCurrentIndex];
}

int Search_AttachFile(int fd) {
  DecIndex().HaveFile = 0;
  DecIndex().reader = RecordReader{};
  DecIndex().reader.video_channels = VideoInputs();
  if (!RecordFile_OpenRaw(&DecIndex().reader, fd)) {
    V_FAIL("%s\n", DecIndex().reader.error);
    return 0;
  }
  DecIndex().HaveFile = 1;
  DecIndex().DecReadPos = RECORD_HEADER_SIZE;
  return 1;
}

void Search_DetachFile() {
  DecIndex().HaveFile = 0;
  DecIndex().reader = RecordReader{};
  DecIndex().DecReadPos = 0;
}

int Search_AllocIndex(uint32_t count) {
  if (count == 0) {
    std::printf("Exception ! Memory argument is 0 !\n");
    return 0;
  }
  Search_FreeIndex();
  auto *buf = static_cast<IndexItem *>(std::calloc(count, sizeof(IndexItem)));
  if (!buf) {
    std::printf("Can't allocate enough memory ! at %s:%d\n", "pthread_search.cpp", __LINE__);
    return 0;
  }
  DecIndex().pDecIndexBuf = buf;
  DecIndex().DecIndexCount = count;
  DecIndex().DecIndexTop = count;
  DecIndex().DecCurrentIndex = count;
  return 1;
}

int Search_FreeIndex() {
  std::free(DecIndex().pDecIndexBuf);
  DecIndex().pDecIndexBuf = nullptr;
  DecIndex().DecIndexCount = 0;
  DecIndex().DecIndexTop = 0;
  DecIndex().DecCurrentIndex = 0;
  DecIndex().DecFirstIFrameIndex = -1;
  DecIndex().DecLastIFrameIndex = -1;
  DecIndex().DecPlayOffset = 0;
  return 1;
}

int Generate_IndexBlk() {
  // The file being recorded is never repaired: its frames behind the last
  // block are indexed as they stand.
  if (PlayFileIsRecording()) return Search_AttachFile(DecIndex().reader.fd) && LoadWrittenIndex(DecIndex().reader.fd);
  int repaired = 0;
  for (;;) {
    RecordReader &r = DecIndex().reader;
    const int fd = r.fd;
    int ok = Search_AttachFile(fd);
    if (ok && r.header.TotalIndex == 0 && !repaired) {
      std::printf("total_index==0! we will repair file!\n");
    } else if (ok) {
      std::printf("FileHeader.TotalIndex=%u\n", r.header.TotalIndex);
      std::printf("FileHeader.EffectiveOffset=%llu\n",
                  (unsigned long long)r.header.EffectiveOffset);
      // The block counts are checked against TotalIndex before the array
      // is sized by it, so a lying header never makes a large allocation.
      RecordReader check = r;
      if (r.header.TotalIndex != 0 && RecordFile_OpenReader(&check, fd) &&
          RecordFile_CheckIndex(&check)) {
        if (!Search_AllocIndex(r.header.TotalIndex)) {
          std::printf("can't allocate index buff %s:%d\n", __FILE__, __LINE__);
          std::printf("now out function : %s()\n", __func__);
          return 0;
        }
        uint32_t got = 0;
        if (RecordFile_LoadIndex(&check, DecIndex().pDecIndexBuf, (uint32_t)DecIndex().DecIndexCount, &got)) {
          std::printf("fread index number already, i=%u\n", got);
          DecIndex().DecIndexTop = 0;
          DecIndex().DecCurrentIndex = 0;
          return 1;
        }
        Search_FreeIndex();
      }
      if (r.header.TotalIndex == 0) std::printf("Exception ! Memory argument is 0 !\n");
      V_FAIL("index of %s: %s\n", gp_state_thread->state_dec.PlayFile, check.error);
      if (!repaired) std::printf("Bad end magic! we will repair file!\n");
    }
    if (repaired || fd < 0) return 0;
    char path[STATE_PATH_LEN];
    State_GetPlayFile(path, sizeof path);
    repaired = 1;
    if (Dec_RepairFile(path) != 0) return 0;
  }
}

void Set_Current_Playoffset() {
  const IndexItem *it = Search_CurrentItem();
  if (!it) {
    std::printf("### Wrong Position!!! at %s:%d ###\n", __func__, __LINE__);
    return;
  }
  DecIndex().DecPlayOffset = IndexItem_Offset(*it);
  DecIndex().DecReadPos = DecIndex().DecPlayOffset;
}

int Find_First_I_Frame_Index_From_Top() {
  for (int64_t p = DecIndex().DecIndexTop; p < DecIndex().DecIndexCount; p++) {
    if (Search_IsIFrameOf(DecIndex().pDecIndexBuf[p], SEARCH_ANY_CHANNEL)) {
      DecIndex().DecFirstIFrameIndex = DecIndex().DecCurrentIndex = p;
      Set_Current_Playoffset();
      return 1;
    }
  }
  std::printf("Can't find first I Frame Index!\n");
  return 0;
}

int Find_Last_I_Frame_Index_From_Bottom() {
  for (int64_t p = DecIndex().DecIndexCount - 1; p >= DecIndex().DecIndexTop; p--) {
    if (Search_IsIFrameOf(DecIndex().pDecIndexBuf[p], SEARCH_ANY_CHANNEL)) {
      DecIndex().DecLastIFrameIndex = DecIndex().DecCurrentIndex = p;
      Set_Current_Playoffset();
      return 1;
    }
  }
  std::printf("Can't find last I Frame Index!\n");
  return 0;
}

void Search_PrevIFrameIndex(uint16_t channel) {
  DecIndexState &x = DecIndex();
  // From the first I-frame (or before it) the cursor stays on it.
  if (x.DecCurrentIndex <= x.DecFirstIFrameIndex) {
    x.DecCurrentIndex = x.DecFirstIFrameIndex;
  } else {
    // The item the cursor stands on is never the result.
    do {
      x.DecCurrentIndex--;
    } while (x.DecCurrentIndex > x.DecFirstIFrameIndex && InArray(x.DecCurrentIndex) &&
             !Search_IsIFrameOf(x.pDecIndexBuf[x.DecCurrentIndex], channel));
  }
  if (!InArray(x.DecCurrentIndex)) {
    x.DecCurrentIndex = x.DecIndexTop;
    std::printf("!!!Out of correct region I->recover to top!!!\n");
  }
  Set_Current_Playoffset();
}

void Search_NextIFrameIndex(uint16_t channel) {
  DecIndexState &x = DecIndex();
  // From the last I-frame (or beyond it) the cursor stays on it.
  if (x.DecCurrentIndex >= x.DecLastIFrameIndex) {
    x.DecCurrentIndex = x.DecLastIFrameIndex;
  } else {
    do {
      x.DecCurrentIndex++;
    } while (x.DecCurrentIndex < x.DecLastIFrameIndex && InArray(x.DecCurrentIndex) &&
             !Search_IsIFrameOf(x.pDecIndexBuf[x.DecCurrentIndex], channel));
  }
  if (!InArray(x.DecCurrentIndex)) {
    x.DecCurrentIndex = x.DecIndexCount;
    std::printf("!!!Out of correct region I->recover to bottom!!!\n");
  }
  Set_Current_Playoffset();
}

void Search_NextIndex(uint16_t channel) {
  DecIndexState &x = DecIndex();
  const int64_t last = x.DecIndexCount - 1;
  if (x.DecCurrentIndex > last) {
    x.DecCurrentIndex = last;
  } else if (channel == SEARCH_ANY_CHANNEL) {
    if (x.DecCurrentIndex < last) x.DecCurrentIndex++;
  } else {
    do {
      x.DecCurrentIndex++;
    } while (x.DecCurrentIndex < last && InArray(x.DecCurrentIndex) &&
             (x.pDecIndexBuf[x.DecCurrentIndex].flags & INDEX_FLAG_CHANNEL) != channel);
  }
  if (!InArray(x.DecCurrentIndex)) {
    x.DecCurrentIndex = x.DecIndexCount;
    std::printf("!!!Out of correct region->recover to bottom!!!\n");
  }
  if (gp_state_thread->state_dec.ModePlay.load() != PLAY_PLUS_0) Set_Current_Playoffset();
}

void Search_StepIndex() {
  if (DecIndex().DecCurrentIndex < DecIndex().DecIndexCount) DecIndex().DecCurrentIndex++;
}

bool Is_First_I_Frame_Index() { return DecIndex().DecCurrentIndex == DecIndex().DecFirstIFrameIndex; }
bool Is_Last_I_Frame_Index() { return DecIndex().DecCurrentIndex == DecIndex().DecLastIFrameIndex; }

int Search_TimeLocation(time_t t) {
  DecIndexState &x = DecIndex();
  const int64_t total = x.DecIndexCount;
  if (!x.pDecIndexBuf || total <= 0) return 0;
  auto time_of = [&](int64_t i) { return (int32_t)x.pDecIndexBuf[i].time; };
  int64_t lo = 0, hi = total, mid = total / 2;
  // A file of fewer than five items takes its last item as the lower reference.
  const int64_t ref = total > SEARCH_REF_ITEM ? SEARCH_REF_ITEM : total - 1;
  int32_t want = (int32_t)t;
  bool clamped = true;  // a clamped time starts at the file's first or last item
  if (want <= time_of(ref)) {
    want = time_of(ref);
    mid = 0;
    gp_state_thread->state_dec.SearchStartTime.store((time_t)(uint32_t)want);
  } else if (want >= time_of(total - 1)) {
    want = time_of(total - 1);
    mid = total;
    gp_state_thread->state_dec.SearchStartTime.store((time_t)(uint32_t)want);
  } else {
    clamped = false;
  }
  while (!clamped && time_of(mid) != want && hi - lo != 1) {
    if (time_of(mid) < want)
      lo = mid;
    else
      hi = mid;
    mid = lo + (hi - lo) / 2;
  }
  x.DecCurrentIndex = mid;
  Search_PrevIFrameIndex(SEARCH_ANY_CHANNEL);
  return 1;
}

int Search_PTSLocationForDec(uint64_t t, int channel) {
  (void)channel;  // every step is to the previous or next I-frame of any channel
  DecIndexState &x = DecIndex();
  const int64_t saved = x.DecCurrentIndex;
  auto restore = [&](const char *what, int line) {
    x.DecCurrentIndex = saved;
    Set_Current_Playoffset();
    std::printf("%s:%d:%s not find!\n", __func__, line, what);
    return 0;
  };
  Set_Current_Playoffset();
  uint32_t p = 0;
  if (!NextVideoPts(&p)) return restore("Next", __LINE__);
  auto at_bound = [&] {
    return x.DecCurrentIndex <= x.DecFirstIFrameIndex || x.DecCurrentIndex >= x.DecLastIFrameIndex;
  };
  int steps = 0;
  if (t < p) {
    do {
      Search_PrevIFrameIndex(SEARCH_ANY_CHANNEL);
      if (!NextVideoPts(&p) || at_bound() || ++steps > PTS_SCAN_STEPS)
        return restore("Previous", __LINE__);
    } while (t < p);
    Search_NextIFrameIndex(SEARCH_ANY_CHANNEL);
  } else {
    do {
      Search_NextIFrameIndex(SEARCH_ANY_CHANNEL);
      if (!NextVideoPts(&p) || at_bound() || ++steps > PTS_SCAN_STEPS)
        return restore("Next", __LINE__);
    } while (t > p);
    Search_PrevIFrameIndex(SEARCH_ANY_CHANNEL);
  }
  return 1;
}

bool Dec_IsEndOfFile() {
  return !DecIndex().HaveFile || DecIndex().DecReadPos + PES_HEADER_SIZE > DecIndex().reader.file_size;
}

int Search_ReadFrameHeader(PesHeader *h) {
  DecIndexState &x = DecIndex();
  if (!x.HaveFile) return 0;
  uint64_t pos = x.DecReadPos;
  for (int i = 0; i < ITEM_SKIP_MAX; i++) {
    uint64_t next = 0;
    int rc = RecordFile_ItemAt(&x.reader, pos, x.reader.file_size, h, &next);
    if (rc == RECORD_ITEM_END) return 0;
    if (rc != RECORD_ITEM_OK) {
      V_FAIL("%s\n", x.reader.error);
      return -1;
    }
    if (h->data_type != PES_DATA_INDEX) {
      x.DecReadPos = pos + PES_HEADER_SIZE;
      return 1;
    }
    pos = next;  // an index block: passed over whole
    x.DecReadPos = pos;
  }
  return -1;
}

int Search_ReadPayload(const PesHeader &h, void *buf, uint32_t room) {
  if (h.len > room) {
    V_FAIL("frame of channel %u: %u bytes above the buffer of %u, dropped\n", h.channel_id,
           h.len, room);
    Search_SkipPayload(h);
    return -1;
  }
  if (!RecordFile_ReadAt(&DecIndex().reader, DecIndex().DecReadPos, buf, h.len)) return 0;
  DecIndex().DecReadPos += h.len;
  return 1;
}

void Search_SkipPayload(const PesHeader &h) { DecIndex().DecReadPos += h.len; }
