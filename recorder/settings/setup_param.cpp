// Parameter files: writes sections atomically with their last good copies,
// judges and restores them at start, loads them into gp_setup_param.
// Entered by start-up, the setup thread and the save thread; writes are
// serialised. A crash during a save keeps the old settings or gives the
// new ones, never a mixture; a failed write is never reported as saved; a
// damaged file is set aside, never deleted, and never taken as settings.
#include "recorder/settings/setup_param.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include <unistd.h>

#include "common/atomic_file.h"
#include "common/user_access.h"
#include "common/log_format.h"
#include "common/util_crc32.h"
#include "base/vlog.h"
#include "platform/eventlog.h"
#include "platform/root.h"
#include "recorder/settings/setup_check.h"
#include "recorder/settings/setup_default.h"
#include "recorder/media/log.h"

DVRSETUP *gp_setup_param = nullptr;

namespace {
constexpr char kGoodSuffix[] = ".good";
constexpr char kDamagedSuffix[] = ".damaged";
constexpr size_t kTrailerCrcSpan = offsetof(PARAM_GOOD_TRAILER, Crc);  // trailer bytes under the CRC
constexpr int kNotesMax = 2 * SETUP_SECTION_COUNT + 2;  // a file and its copy each, and the start's own
constexpr size_t kNoteLen = 160;

std::mutex g_param_write_mutex;                     // one section write at a time
// Sections whose last write after a change failed (memory holds more than
// their files). Under the settings lock.
bool g_unwritten[SETUP_SECTION_COUNT];
std::atomic<SetupEmailConfFn> g_email_conf{nullptr};  // registered at start-up
struct ParamNote {
  char text[kNoteLen];    // "user.conf fails its checksum: restored from its last good copy"
  bool first_start_like;  // the file and its copy were both missing
  bool start_note;        // the start's own note, not a parameter file's
};
std::mutex g_notes_mutex;        // guards g_notes, g_note_count
ParamNote g_notes[kNotesMax];    // restores not yet in the system log
int g_note_count = 0;

bool ValidId(int id) { return id >= 0 && id < SETUP_SECTION_COUNT; }

// "user.conf" of "/home/param/user.conf".
const char *BaseName(int id) {
  const char *slash = std::strrchr(kSetupSection[id].file, '/');
  return slash ? slash + 1 : kSetupSection[id].file;
}

// CRC of a good copy: the section's bytes, then the trailer up to its CRC.
uint32_t GoodCrc(const uint8_t *section, uint32_t size, const PARAM_GOOD_TRAILER &t) {
  uint8_t head[kTrailerCrcSpan];
  std::memcpy(head, &t, sizeof head);
  return Util_Crc32(Util_Crc32(0, section, size), head, sizeof head);
}

// "" when len bytes are section id's good copy, else what is wrong.
const char *GoodCopyFault(int id, const uint8_t *good, long len) {
  const uint32_t size = kSetupSection[id].size;
  if (len < 0) return "missing";
  if ((size_t)len != size + sizeof(PARAM_GOOD_TRAILER)) return "damaged (wrong size)";
  PARAM_GOOD_TRAILER t;
  std::memcpy(&t, good + size, sizeof t);
  if (t.Magic != PARAM_GOOD_MAGIC || t.Version != PARAM_GOOD_VERSION || t.SetupID != id || t.Size != size ||
      t.Crc != GoodCrc(good, size, t))
    return "damaged (checksum)";
  return "";
}

// Passes the section image to the mail settings writer after net.conf.
int FollowNet(const void *image) {
  SetupEmailConfFn fn = g_email_conf.load();
  if (!fn) return 1;
  NET_SETUP net;
  std::memcpy(&net, image, sizeof net);
  int ok = fn(&net);
  explicit_bzero(&net, sizeof net);  // holds the SMTP password
  return ok;
}

// The section file (when with_file) and then its good copy, under the
// write mutex. 0 ok, -1 failure (printed).
int WriteSectionFiles(int id, const void *image, bool with_file) {
  const uint32_t size = kSetupSection[id].size;
  uint8_t good[PARAM_GOOD_MAX];
  const size_t good_len = Setup_BuildGoodCopy(id, image, good, sizeof good);
  const std::string path = Setup_ParamFilePath(id);
  std::lock_guard<std::mutex> lock(g_param_write_mutex);
  int r = 0;
  if (with_file && File_WriteAtomic(path, image, size, 0600) != 0) {
    std::printf("Setup_WriteParamFile(), create %s failed\n", path.c_str());
    r = -1;
  } else if (File_WriteAtomic(Setup_GoodCopyPath(id), good, good_len, 0600) != 0) {
    std::printf("Setup_WriteParamFile(), create %s failed\n", Setup_GoodCopyPath(id).c_str());
    r = -1;
  }
  explicit_bzero(good, sizeof good);  // Net and User copies hold passwords
  return r;
}

// A restore for the console now, and for the board's event log and the
// system log when Setup_LogParamNotes runs. A file missing with its copy
// (first_start_like) is only told there, unless every section was: a new root.
void Note(int id, const ParamFileJudgement &j, const char *outcome, bool first_start_like) {
  char text[kNoteLen];
  std::snprintf(text, sizeof text, "%s %s%s%s%s: %s", BaseName(id), j.file_fault, j.field[0] ? " (" : "", j.field,
                j.field[0] ? ")" : "", outcome);
  if (!first_start_like) std::printf("Setup_CheckParamFile(), %s\n", text);
  std::lock_guard<std::mutex> lock(g_notes_mutex);
  if (g_note_count == kNotesMax) return;
  std::memcpy(g_notes[g_note_count].text, text, sizeof text);
  g_notes[g_note_count].start_note = false;
  g_notes[g_note_count++].first_start_like = first_start_like;
}

// Sets a damaged file aside under "<file>.damaged" (replacing an older one).
void SetAside(int id) {
  const std::string path = Setup_ParamFilePath(id);
  if (rename(path.c_str(), (path + kDamagedSuffix).c_str()) != 0)
    V_FAIL("%s: not set aside as %s: %s\n", path.c_str(), kDamagedSuffix, std::strerror(errno));
}
}  // namespace

size_t Setup_BuildGoodCopy(int id, const void *image, uint8_t *out, size_t room) {
  if (!ValidId(id) || !image || room < kSetupSection[id].size + sizeof(PARAM_GOOD_TRAILER)) return 0;
  const uint32_t size = kSetupSection[id].size;
  std::memcpy(out, image, size);
  PARAM_GOOD_TRAILER t{PARAM_GOOD_MAGIC, (uint16_t)id, PARAM_GOOD_VERSION, size, 0};
  t.Crc = GoodCrc(out, size, t);
  std::memcpy(out + size, &t, sizeof t);
  return size + sizeof t;
}

ParamFileJudgement Setup_JudgeParamFile(int id, const uint8_t *file, long file_len, const uint8_t *good,
                                        long good_len) {
  ParamFileJudgement j{PARAM_FILE_USE_FACTORY, "", "missing", ""};
  if (!ValidId(id)) return j;
  const uint32_t size = kSetupSection[id].size;
  if (!file) file_len = -1;
  if (!good) good_len = -1;
  j.good_fault = GoodCopyFault(id, good, good_len);
  if (file_len < 0) j.file_fault = "missing";
  else if ((size_t)file_len != size) j.file_fault = "has a wrong size";
  if (!j.good_fault[0]) {
    if (!j.file_fault[0] && std::memcmp(file, good, size) == 0) {
      j.verdict = PARAM_FILE_VOUCHED;
      return j;
    }
    if (!j.file_fault[0]) j.file_fault = "fails its checksum";
    j.verdict = PARAM_FILE_USE_GOOD;
    return j;
  }
  if (j.file_fault[0]) return j;
  // No checksum to go by: the file stands on the checks its format allows.
  if (Setup_SectionFault(id, file, size, &j.field) != SECTION_OK) {
    j.file_fault = "fails its format checks";
    return j;
  }
  j.verdict = PARAM_FILE_UNCHECKED;
  return j;
}

std::string Setup_ParamFilePath(int id) {
  if (!ValidId(id)) return std::string();
  return Root_Path(kSetupSection[id].file);
}

std::string Setup_GoodCopyPath(int id) {
  if (!ValidId(id)) return std::string();
  return Setup_ParamFilePath(id) + kGoodSuffix;
}

void Setup_SetEmailConfWriter(SetupEmailConfFn fn) { g_email_conf.store(fn); }

int Setup_WriteParamFile(const void *image, int id) {
  if (!ValidId(id)) {
    std::printf("Setup_WriteParamFile(),wrong Id=%d\n", id);
    return -1;
  }
  if (!image) {
    V_FAIL("section %s: no image\n", kSetupSection[id].name);
    return -1;
  }
  if (id == SETUP_ID_USER) {
    // A disabled entry is stored without a password, whoever saves it.
    USER_RECORD users[SETUP_USER_COUNT];
    std::memcpy(users, image, sizeof users);
    (void)User_ClearDisabledPasswords(users);
    const int written = WriteSectionFiles(id, users, true);
    explicit_bzero(users, sizeof users);
    return written != 0 ? -1 : 0;
  }
  if (WriteSectionFiles(id, image, true) != 0) return -1;
  if (id == SETUP_ID_NET && !FollowNet(image)) {
    V_FAIL("e-mail settings after %s: not written\n", Setup_ParamFilePath(id).c_str());
    return -1;
  }
  return 0;
}

int Setup_WriteChangedSection(const void *image, int id, int changed) {
  if (!ValidId(id)) return 0;
  if (!changed && !g_unwritten[id]) return 1;
  // Without a change this is the earlier write again: what memory holds.
  if (!changed || !image) image = gp_setup_param ? Setup_SectionPtr(gp_setup_param, id) : nullptr;
  const bool written = Setup_WriteParamFile(image, id) == 0;
  g_unwritten[id] = !written;
  if (!written) V_FAIL("%s not written\n", Setup_ParamFilePath(id).c_str());
  return written ? 1 : 0;
}

long Setup_ReadParamFile(int id, void *out, size_t size) {
  if (!ValidId(id) || !out) return -1;
  size_t want = size < kSetupSection[id].size ? size : kSetupSection[id].size;
  return File_ReadBounded(Setup_ParamFilePath(id), out, want);
}

int Setup_CheckParamFile(int id, void *image) {
  if (!ValidId(id) || !image) return -1;
  const uint32_t size = kSetupSection[id].size;
  const std::string path = Setup_ParamFilePath(id);
  // One byte more than belongs there shows a file that is too long.
  uint8_t file[SETUP_SECTION_MAX + 1], good[PARAM_GOOD_MAX + 1];
  const long file_len = File_ReadBounded(path, file, size + 1);
  const long good_len = File_ReadBounded(Setup_GoodCopyPath(id), good, size + sizeof(PARAM_GOOD_TRAILER) + 1);
  const ParamFileJudgement j = Setup_JudgeParamFile(id, file, file_len, good, good_len);
  int result = 1;
  switch (j.verdict) {
    case PARAM_FILE_VOUCHED:
      std::memcpy(image, file, size);
      break;
    case PARAM_FILE_UNCHECKED:
      // A root from before good copies, a file put in by hand, or a damaged copy.
      std::memcpy(image, file, size);
      std::printf("Setup_CheckParamFile(), %s: last good copy %s, the file passes its format checks and is taken\n",
                  BaseName(id), j.good_fault);
      if (WriteSectionFiles(id, image, false) != 0) V_FAIL("%s: no good copy written\n", path.c_str());
      break;
    case PARAM_FILE_USE_GOOD:
      if (file_len >= 0) SetAside(id);
      std::memcpy(image, good, size);
      if (WriteSectionFiles(id, image, true) != 0 || (id == SETUP_ID_NET && !FollowNet(image)))
        V_FAIL("%s: restored settings in use, the file not rewritten\n", path.c_str());
      Note(id, j, "restored from its last good copy", false);
      break;
    default:
      if (file_len < 0) std::printf("Setup_LoadParamFile(), open %s failed,create it\n", path.c_str());
      else SetAside(id);
      (void)Setup_BuildFactoryImage(id, image, size);
      if (Setup_WriteParamFile(image, id) != 0) {
        // Neither readable nor creatable: run on the factory values in memory.
        std::printf("create %s failed\n", path.c_str());
        result = 0;
      }
      Note(id, j, result ? "factory values restored" : "factory values in use, not written",
           file_len < 0 && good_len < 0);
      break;
  }
  explicit_bzero(file, sizeof file);  // Net and User images hold passwords
  explicit_bzero(good, sizeof good);
  return result;
}

int Setup_LoadParamFile(int id) {
  if (!ValidId(id) || !gp_setup_param) {
    V_FAIL("section %d: %s\n", id, gp_setup_param ? "wrong id" : "no configuration record");
    return -1;
  }
  uint8_t image[SETUP_SECTION_MAX];
  const int result = Setup_CheckParamFile(id, image);
  uint8_t *section = Setup_SectionPtr(gp_setup_param, id);
  std::memcpy(section, image, kSetupSection[id].size);
  explicit_bzero(image, sizeof image);
  Setup_ValidateSection(id, section);
  // A file of an older software kept passwords in disabled entries, or
  // channel rights of some channels that the recorder runs as every
  // channel: the memory and the file take the held form at once.
  if (id == SETUP_ID_USER && User_ClearDisabledPasswords(gp_setup_param->User) > 0) {
    std::printf("Setup_LoadParamFile(), %s: passwords of disabled users removed\n", kSetupSection[id].file);
    (void)Setup_WriteParamFile(section, id);  // a failure is printed; the memory holds none either way
  }
  if (Settings_ToHeldForm(id, section) > 0) {
    std::printf("Setup_LoadParamFile(), %s: channel rights held as every channel\n", kSetupSection[id].file);
    (void)Setup_WriteParamFile(section, id);  // a failure is printed; the memory runs with the held form
  }
  return result;
}

int Setup_LoadAllParamFiles() {
  int result = 0;
  for (int id = 0; id < SETUP_SECTION_COUNT; id++) {
    if (Setup_LoadParamFile(id) != 1) result = -1;
  }
  return result;
}

namespace {
// Notes kept for the next start's system log (the log of this run may go
// with what is done before the restart, a disk format): text lines.
constexpr char kPendingNotes[] = "/home/param/pending.notes";
constexpr size_t kPendingMax = 4096;

// Takes the kept notes into the start's notes and removes their file.
void TakePendingNotes() {
  const std::string path = Root_Path(kPendingNotes);
  char buf[kPendingMax + 1];
  const long n = File_ReadBounded(path, buf, kPendingMax);
  if (n < 0) return;
  buf[n] = 0;
  for (char *line = buf; *line;) {
    char *end = std::strchr(line, '\n');
    if (end) *end = 0;
    if (*line) Setup_AddStartNote(line);
    if (!end) break;
    line = end + 1;
  }
  if (unlink(path.c_str()) != 0) V_FAIL("%s: not removed: %s\n", path.c_str(), std::strerror(errno));
}
}  // namespace

void Setup_KeepNoteForNextStart(const char *text) {
  std::lock_guard<std::mutex> lock(g_notes_mutex);
  const std::string path = Root_Path(kPendingNotes);
  char buf[kPendingMax + kNoteLen];
  long n = File_ReadBounded(path, buf, kPendingMax);
  if (n < 0) n = 0;
  const int added = std::snprintf(buf + n, kNoteLen, "%s\n", text);
  if (added <= 0 || (size_t)added >= kNoteLen || File_WriteAtomic(path, buf, (size_t)n + (size_t)added, 0600) != 0)
    V_FAIL("note for the next start not kept: %s\n", text);
}

void Setup_AddStartNote(const char *text) {
  std::printf("%s\n", text);
  std::lock_guard<std::mutex> lock(g_notes_mutex);
  if (g_note_count == kNotesMax) return;
  std::snprintf(g_notes[g_note_count].text, kNoteLen, "%s", text);
  g_notes[g_note_count].first_start_like = false;
  g_notes[g_note_count++].start_note = true;
}

int Setup_LogParamNotes() {
  TakePendingNotes();
  std::lock_guard<std::mutex> lock(g_notes_mutex);
  int missing = 0;
  for (int i = 0; i < g_note_count; i++) missing += g_notes[i].first_start_like;
  // Every section missing along with its copy: a new root, nothing was lost.
  const bool new_root = missing == SETUP_SECTION_COUNT;
  int written = 0, lost = 0;
  for (int i = 0; i < g_note_count; i++) {
    if (new_root && g_notes[i].first_start_like) continue;
    Event_Write("setup", "%s%s", g_notes[i].start_note ? "" : "parameter file ", g_notes[i].text);
    if (Log_Note(LOG_LEVEL_ALARM, g_notes[i].text)) written++;
    else lost++;
  }
  if (lost) V_FAIL("system log: %d parameter file notes not written\n", lost);
  g_note_count = 0;
  return written;
}
