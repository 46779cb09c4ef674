// recinfo: checks and dumps a record file. Prints the header fields and
// every index block; checks the header's own fields (a start time, the size
// in MiB of EffectiveOffset), that the blocks chain back from
// EffectiveOffset to the data start, that every entry points at the frame
// it names and the entries stand in file order, that a walk item by item
// lands on each block and that each block's ChannelKB counts the video
// bytes before it, that no channel begins with a P-frame, that every minute
// the header marks as recorded for a channel holds a frame of it (in that
// minute or one next to it: a frame an older recorder took after the clock
// was set back counted by the clock), and reports the unindexed tail. With
// --minutes it checks the minute rhythm too: the video frames of each block
// but its last were coded in one minute (a block closes at the first frame
// coded in the next minute, or at the file's close). A frame coded before
// the file's start counts at its start, as the recorder counts it
// (RecordFile_CountsAt). Minutes are local time of the file's zone
// (RecordFile_ZoneOf: the one a record file's or a time-range backup's name
// tells exactly; of another name, this computer's); a time-range backup
// whose name and start tell no zone fails. Every file's header span covers
// its indexed frames (StartTime to EndTime, the time its last one counts
// at). A copy (a time-range backup's name, or --copy: a download, a local
// recording) is judged exactly: its RecordChannel is the channels of its
// indexed frames, its EndTime the time the last of them counts at, and
// its minute table marks exactly the minutes that hold them. A
// self-playing backup (a player program, the marker, then the record file)
// is judged by its record file.
// Reads through the bounded reader only; writes nothing to the record file. With --extract CH
// OUT it also saves channel CH's video frames, from its first I-frame on,
// as an H.264 elementary stream (a frame missing from a group drops the rest
// of that group), for an independent decoder. Channels are numbered 1-16,
// as on the front panel.
// Exit status: 0 all checks passed, 1 a check failed, 2 usage or open error.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/cli_args.h"
#include "common/record_file.h"

namespace {

int g_failures = 0;
bool g_quiet = false;

void Check(bool ok, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void Check(bool ok, const char *fmt, ...) {
  if (ok) return;
  g_failures++;
  va_list ap;
  va_start(ap, fmt);
  std::printf("CHECK FAILED: ");
  std::vprintf(fmt, ap);
  std::printf("\n");
  va_end(ap);
}

void Text(const char *label, const char *s, size_t n) {
  char buf[32];
  size_t i = 0;
  for (; i < n && i + 1 < sizeof buf && s[i]; i++) buf[i] = (s[i] >= 32 && s[i] < 127) ? s[i] : '?';
  buf[i] = 0;
  std::printf("%s\"%s\"", label, buf);
}

void DumpHeader(const FileHeader &h) {
  std::printf("FileType        %u\n", h.FileType);
  std::printf("RecordChannel   0x%08x\n", h.RecordChannel);
  std::printf("VersionWord     0x%08x\n", h.VersionWord);
  std::printf("Language        %u\n", h.Language);
  std::printf("VideoStandard   %u (%s)\n", h.VideoStandard, h.VideoStandard ? "PAL" : "NTSC");
  std::printf("MacAddr         %02x:%02x:%02x:%02x:%02x:%02x\n", h.MacAddr[0], h.MacAddr[1],
              h.MacAddr[2], h.MacAddr[3], h.MacAddr[4], h.MacAddr[5]);
  std::printf("ChannelMask     0x%08x\n", h.ChannelMask);
  Text("DeviceName      ", h.DeviceName, sizeof h.DeviceName);
  std::printf("\nRecordingFlag   %u\n", h.RecordingFlag);
  std::printf("StartTime       %u\nEndTime         %u\n", h.StartTime, h.EndTime);
  std::printf("FileSizeMB      %u\nTotalIndex      %u\nEffectiveOffset %llu\n", h.FileSizeMB,
              h.TotalIndex, (unsigned long long)h.EffectiveOffset);
  for (int c = 0; c < RECORD_CHANNELS; c++) {
    if (!h.ChRecordType[c] && !h.ChannelName[c][0] && !(h.RecordChannel >> c & 1)) continue;
    std::printf("ch%-2d ", c + 1);
    Text("name ", h.ChannelName[c], sizeof h.ChannelName[c]);
    std::printf(" type %u res %u quality %u rate %u pre %u audio %u minutes ", h.ChRecordType[c],
                h.ChResolution[c], h.ChQuality[c], h.ChRateLevel[c], h.ChPreFrameRate[c],
                h.ChAudioLink[c]);
    for (int m = 0; m < RECORD_MINUTES; m++) std::printf("%c", h.MinuteType[c][m] ? '0' + h.MinuteType[c][m] : '.');
    std::printf("\n");
  }
}

// Writes the payloads of channel ch's video frames from its first I-frame
// on into out. A P-frame whose count does not follow the previous frame's
// drops the rest of its group, so the stream stays decodable. Result 1, 0.
int ExtractChannel(RecordReader *r, uint32_t ch, const char *out_path) {
  FILE *out = std::fopen(out_path, "wb");
  if (!out) {
    std::fprintf(stderr, "recinfo: open %s: %s\n", out_path, std::strerror(errno));
    return 0;
  }
  std::vector<uint8_t> buf;
  uint64_t pos = RecordFile_DataStart(r), frames = 0, iframes = 0, bytes = 0, dropped = 0;
  const uint64_t walk_max = r->file_size / PES_HEADER_SIZE + 1;
  bool in_group = false;
  uint8_t last_count = 0;
  int ok = 1;
  for (uint64_t step = 0; pos < r->file_size && step < walk_max; step++) {
    PesHeader f;
    uint64_t next;
    if (RecordFile_ItemAt(r, pos, r->file_size, &f, &next) != RECORD_ITEM_OK) break;
    const uint64_t payload = pos + PES_HEADER_SIZE;
    pos = next;
    if (f.data_type != PES_DATA_VIDEO || f.channel_id != ch) continue;
    if (f.frame_type == I_PICTURE) {
      in_group = true;
    } else if (!in_group || f.p_count != (uint8_t)(last_count + 1)) {
      if (in_group) dropped++;
      in_group = false;
      continue;
    }
    last_count = f.p_count;
    buf.resize(f.len);
    if (!RecordFile_ReadAt(r, payload, buf.data(), f.len) ||
        std::fwrite(buf.data(), 1, f.len, out) != f.len) {
      std::fprintf(stderr, "recinfo: extract at %llu failed\n", (unsigned long long)payload);
      ok = 0;
      break;
    }
    frames++;
    iframes += f.frame_type == I_PICTURE;
    bytes += f.len;
  }
  if (std::fclose(out) != 0) ok = 0;
  std::printf("extract ch %u: %llu frames, %llu I-frames, %llu bytes, %llu groups cut\n", ch + 1,
              (unsigned long long)frames, (unsigned long long)iframes, (unsigned long long)bytes,
              (unsigned long long)dropped);
  return ok;
}

// The zone of the file's minutes (seconds east of UTC): RecordFile_ZoneOf.
int32_t g_zone = 0;

// The minute a video frame counts in (RecordFile_CountsAt), in the file's zone.
int MinuteCounted(const PesHeader &f, const FileHeader &h) {
  return RecordFile_MinuteIn(RecordFile_CountsAt(f.time, h.StartTime), g_zone);
}

}  // namespace

int main(int argc, char **argv) {
  static constexpr CliOption kOptions[] = {{"-q", 0}, {"--minutes", 0}, {"--copy", 0}, {"--extract", 2}};
  static constexpr CliDesc kCli =
      Cli_Spec("usage: recinfo [-q] [--minutes] [--copy] [--extract CHANNEL(1-16) OUT.h264] FILE.h264\n", kOptions,
               1, 1);
  Cli_Check(argc, argv, kCli);
  const char *path = nullptr;
  const char *extract_out = nullptr;
  long extract_ch = -1;
  bool minutes = false, copy = false;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "-q") == 0) {
      g_quiet = true;
    } else if (std::strcmp(argv[i], "--copy") == 0) {
      copy = true;
    } else if (std::strcmp(argv[i], "--minutes") == 0) {
      minutes = true;
    } else if (std::strcmp(argv[i], "--extract") == 0 && i + 2 < argc) {
      char *end = nullptr;
      extract_ch = std::strtol(argv[i + 1], &end, 10) - 1;  // channels 1-16
      if (!end || *end || extract_ch < 0 || extract_ch >= RECORD_CHANNELS) {
        path = nullptr;
        break;
      }
      extract_out = argv[i + 2];
      i += 2;
    } else if (!path) {
      path = argv[i];
    } else {
      path = nullptr;
      break;
    }
  }
  if (!path) return Cli_Usage(kCli);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "recinfo: open %s: %s\n", path, std::strerror(errno));
    return 2;
  }
  RecordReader r;
  if (!RecordFile_FindBase(&r, fd) || !RecordFile_OpenReader(&r, fd)) {
    std::printf("CHECK FAILED: header: %s\n", r.error);
    close(fd);
    return 1;
  }
  const FileHeader &h = r.header;
  g_zone = RecordFile_ZoneOf(path, h.StartTime);
  if (RecordFile_NameKind(path) == RECORD_NAME_RANGE) {
    copy = true;
    int32_t named = 0;
    Check(RecordFile_ZoneOfName(path, h.StartTime, &named),
          "the name's minute and StartTime %u are not a zone apart: the copy does not tell its zone", h.StartTime);
  }
  if (!g_quiet && r.base) std::printf("record file at %llu, behind a player program\n", (unsigned long long)r.base);
  if (!g_quiet) DumpHeader(h);
  Check(h.StartTime != 0, "StartTime 0: the file has no start");
  Check(h.FileSizeMB == h.EffectiveOffset >> 20, "FileSizeMB %u is not EffectiveOffset %llu in MiB",
        h.FileSizeMB, (unsigned long long)h.EffectiveOffset);

  // Blocks, walked back from EffectiveOffset to the data start.
  std::vector<RecordBlockInfo> blocks;
  uint64_t end = h.EffectiveOffset;
  const uint64_t data = RecordFile_DataStart(&r);
  const uint64_t steps_max = (end - data) / INDEX_BLK_FIXED + 1;
  bool chain_ok = true;
  for (uint64_t step = 0; end > data; step++) {
    RecordBlockInfo b;
    if (step >= steps_max || !RecordFile_ReadBlockAt(&r, end, &b)) {
      Check(false, "block chain broken at %llu: %s", (unsigned long long)end,
            step >= steps_max ? "too many steps" : r.error);
      chain_ok = false;
      break;
    }
    blocks.insert(blocks.begin(), b);
    end -= b.span;
  }
  Check(!chain_ok || end == data, "block spans end at %llu, not at the data start %llu",
        (unsigned long long)end, (unsigned long long)data);

  uint64_t total = 0, prev_entry = 0;
  std::vector<IndexItem> items;
  for (size_t i = 0; i < blocks.size(); i++) {
    const RecordBlockInfo &b = blocks[i];
    const uint64_t span_start = b.end - b.span;
    if (!g_quiet)
      std::printf("block %zu at %llu: %u entries, span %u (from %llu)\n", i,
                  (unsigned long long)b.start, b.count, b.span, (unsigned long long)span_start);
    items.assign(b.count, IndexItem{});
    if (!RecordFile_ReadBlockItems(&r, b, items.data(), b.count)) {
      Check(false, "block %zu: %s", i, r.error);
      continue;
    }
    total += b.count;
    for (uint32_t k = 0; k < b.count; k++) {
      const IndexItem &e = items[k];
      const uint64_t off = IndexItem_Offset(e);
      const uint32_t ch = e.flags & INDEX_FLAG_CHANNEL;
      const uint32_t ft = (e.flags & INDEX_FLAG_FRAME) >> INDEX_FLAG_FRAME_SHIFT;
      if (!g_quiet)
        std::printf("  entry %u: time %u ch %u frame %u%s%s offset %llu\n", k, e.time, ch + 1, ft,
                    e.flags & INDEX_FLAG_MOTION ? " motion" : "",
                    e.flags & INDEX_FLAG_SENSOR ? " sensor" : "", (unsigned long long)off);
      Check(off >= span_start, "block %zu entry %u: offset %llu before its span", i, k,
            (unsigned long long)off);
      Check(off > prev_entry, "block %zu entry %u: offset %llu not after the entry before (%llu)",
            i, k, (unsigned long long)off, (unsigned long long)prev_entry);
      prev_entry = off;
      PesHeader f;
      uint64_t next;
      int got = RecordFile_ItemAt(&r, off, b.start, &f, &next);
      Check(got == RECORD_ITEM_OK && f.data_type == PES_DATA_VIDEO,
            "block %zu entry %u: no video frame at %llu", i, k, (unsigned long long)off);
      if (got == RECORD_ITEM_OK && f.data_type == PES_DATA_VIDEO) {
        Check(f.channel_id == ch && f.frame_type == ft && f.time == e.time,
              "block %zu entry %u: frame at %llu is ch %u type %u time %u", i, k,
              (unsigned long long)off, f.channel_id + 1, f.frame_type, f.time);
        Check(ft != I_PICTURE || f.frame_type == I_PICTURE,
              "block %zu entry %u: not an I-frame", i, k);
      }
    }
  }
  Check(!chain_ok || total == h.TotalIndex, "blocks hold %llu entries, TotalIndex %u",
        (unsigned long long)total, h.TotalIndex);

  // Item by item from the data start: every block is met where it lies, and
  // counts the video bytes written before it.
  uint64_t pos = data, frames = 0;
  uint64_t video_bytes[RECORD_CHANNELS] = {};
  size_t next_block = 0;
  const uint64_t walk_max = r.file_size / PES_HEADER_SIZE + 1;
  int first_type[RECORD_CHANNELS];
  for (int &t : first_type) t = -1;
  bool minute_held[RECORD_CHANNELS][RECORD_MINUTES] = {};
  // What the indexed frames hold: minutes and channels of their video, the
  // time the last frame counts at.
  bool minute_indexed[RECORD_CHANNELS][RECORD_MINUTES] = {};
  uint32_t channels_indexed = 0, last_counted = 0;
  // The minute rhythm: the block's minute (that of its first video frame,
  // -1 none yet) and a frame of another minute met since (-1 none, -2 told;
  // the block's last frame may be one: the frame that closed it).
  int block_minute = -1;
  uint64_t other_minute_at = 0;
  int other_minute = -1;
  for (uint64_t step = 0; pos < r.file_size && step < walk_max; step++) {
    PesHeader f;
    uint64_t next;
    int got = RecordFile_ItemAt(&r, pos, r.file_size, &f, &next);
    if (got == RECORD_ITEM_DAMAGED) {
      Check(pos >= h.EffectiveOffset, "damaged item at %llu: %s", (unsigned long long)pos,
            r.error);
      if (!g_quiet) std::printf("tail: damaged item at %llu\n", (unsigned long long)pos);
      break;
    }
    if (got == RECORD_ITEM_END) break;
    Check(pos >= h.EffectiveOffset || next <= h.EffectiveOffset,
          "item at %llu runs across EffectiveOffset", (unsigned long long)pos);
    if (f.data_type == PES_DATA_INDEX && pos < h.EffectiveOffset) {
      const bool known = next_block < blocks.size() && blocks[next_block].start == pos &&
                         blocks[next_block].end == next;
      Check(known, "index block at %llu is not one of the chain", (unsigned long long)pos);
      for (int c = 0; known && c < RECORD_CHANNELS; c++) {
        const uint32_t kb = blocks[next_block].tail.ChannelKB[c];
        Check(kb == (uint32_t)(video_bytes[c] >> 10),
              "block %zu: ChannelKB of ch %d is %u, its video before the block %llu bytes",
              next_block, c + 1, kb, (unsigned long long)video_bytes[c]);
      }
      next_block++;
      block_minute = -1;
      other_minute = -1;
    } else if (f.data_type == PES_DATA_VIDEO && pos < h.EffectiveOffset) {
      video_bytes[f.channel_id] += PES_HEADER_SIZE + (uint64_t)f.len;
      minute_indexed[f.channel_id][MinuteCounted(f, h)] = true;
      channels_indexed |= 1u << f.channel_id;
      const int minute = MinuteCounted(f, h);
      if (minutes && other_minute >= 0) {  // told once per block
        Check(false, "block %zu: video frame at %llu coded in minute %02d, yet frames follow it "
              "(minute %02d at %llu): the block did not close at the first frame of the new minute",
              next_block, (unsigned long long)other_minute_at, other_minute, minute, (unsigned long long)pos);
        other_minute = -2;
      }
      if (block_minute < 0) {
        block_minute = minute;
      } else if (minute != block_minute && other_minute == -1) {
        other_minute = minute;
        other_minute_at = pos;
      }
      if (first_type[f.channel_id] < 0) {
        first_type[f.channel_id] = f.frame_type;
        Check(f.frame_type == I_PICTURE, "ch %u begins with a P-frame at %llu", f.channel_id + 1,
              (unsigned long long)pos);
      }
    } else if (f.data_type != PES_DATA_INDEX && pos >= h.EffectiveOffset) {
      frames++;
    }
    if (f.data_type == PES_DATA_VIDEO) minute_held[f.channel_id][MinuteCounted(f, h)] = true;
    if (f.data_type != PES_DATA_INDEX && pos < h.EffectiveOffset) {
      const uint32_t counted = RecordFile_CountsAt(f.time, h.StartTime);
      if (counted > last_counted) last_counted = counted;
    }
    pos = next;
  }
  Check(!chain_ok || next_block == blocks.size(), "walk met %zu of %zu blocks", next_block,
        blocks.size());
  // The header's span covers the indexed frames; a copy's ends at its last.
  Check(h.EndTime >= h.StartTime, "EndTime %u before StartTime %u", h.EndTime, h.StartTime);
  Check(h.EndTime >= last_counted, "EndTime %u before the last indexed frame's time %u", h.EndTime, last_counted);
  if (copy) {
    const uint32_t end_of = RecordFile_EndOf(h.StartTime, last_counted);
    Check(h.EndTime == end_of, "a copy's EndTime %u is not its last frame's time %u", h.EndTime, end_of);
    Check(h.RecordChannel == channels_indexed, "a copy's RecordChannel 0x%x is not its channels 0x%x",
          h.RecordChannel, channels_indexed);
    for (int c = 0; c < RECORD_CHANNELS; c++)
      for (int m = 0; m < RECORD_MINUTES; m++)
        Check((h.MinuteType[c][m] != 0) == minute_indexed[c][m],
              "a copy's ch %d minute %02d is %s (type %u) but %s frames of the channel", c + 1, m,
              h.MinuteType[c][m] ? "marked" : "not marked", h.MinuteType[c][m],
              minute_indexed[c][m] ? "holds" : "holds no");
  }
  for (int c = 0; c < RECORD_CHANNELS; c++) {
    for (int m = 0; m < RECORD_MINUTES; m++) {
      Check(!h.MinuteType[c][m] || minute_held[c][m] ||
                minute_held[c][(m + RECORD_MINUTES - 1) % RECORD_MINUTES] ||
                minute_held[c][(m + 1) % RECORD_MINUTES],
            "ch %d minute %02d marked as recorded (type %u) holds no frame of the channel", c + 1, m,
            h.MinuteType[c][m]);
    }
  }
  std::printf("%s: %zu blocks, %llu entries, %llu bytes indexed, %llu unindexed frames, %llu "
              "bytes after them\n",
              path, blocks.size(), (unsigned long long)total,
              (unsigned long long)h.EffectiveOffset, (unsigned long long)frames,
              (unsigned long long)(r.file_size - pos));
  int extracted = extract_out ? ExtractChannel(&r, (uint32_t)extract_ch, extract_out) : 1;
  close(fd);
  if (!extracted) return 2;
  if (g_failures) {
    std::printf("recinfo: %d check(s) failed\n", g_failures);
    return 1;
  }
  return 0;
}
