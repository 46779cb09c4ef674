// Parameter store: the seven section files under /home/param and the
// recorder's configuration record gp_setup_param (common/dvrsetup.h).
// Writers are the setup thread (menu saves) and the save thread (network
// changes); start-up checks and loads. A section file keeps its exact size
// and layout (peers and tools read it); beside it lies its last good copy
// "<file>.good", which lets start-up tell a good file from a damaged one.
//
// Crash assumptions: every file is replaced atomically (temporary file,
// fsync, rename, directory fsync). A save writes the section file first and
// its good copy second, so a cut leaves the old file and copy, the new file
// beside the old copy (not vouched: the old settings are restored), or both
// new. A damaged or missing file costs only its own section: it comes back
// from its good copy, else from its factory values; a file that does not
// match its copy is kept aside as "<file>.damaged", never deleted.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "common/dvrsetup.h"

// ---- Last good copy of a section file ----
// "<file>.good": the section's bytes, then this trailer (little-endian).
constexpr uint32_t PARAM_GOOD_MAGIC = 0x43475356;  // "VSGC"
constexpr uint16_t PARAM_GOOD_VERSION = 1;
struct [[gnu::packed]] PARAM_GOOD_TRAILER {
  uint32_t Magic;    // 0  PARAM_GOOD_MAGIC
  uint16_t SetupID;  // 4  section 0-6
  uint16_t Version;  // 6  PARAM_GOOD_VERSION
  uint32_t Size;     // 8  section bytes before the trailer
  uint32_t Crc;      // 12 CRC-32 of the section bytes and of trailer bytes 0-11
};
static_assert(sizeof(PARAM_GOOD_TRAILER) == 16);
static_assert(offsetof(PARAM_GOOD_TRAILER, SetupID) == 4);
static_assert(offsetof(PARAM_GOOD_TRAILER, Size) == 8);
static_assert(offsetof(PARAM_GOOD_TRAILER, Crc) == 12);
static_assert(std::is_trivially_copyable_v<PARAM_GOOD_TRAILER>);
constexpr size_t PARAM_GOOD_MAX = SETUP_SECTION_MAX + sizeof(PARAM_GOOD_TRAILER);

// Builds the good copy of a section image into out (room for the section's
// size plus the trailer). Result its length, 0 for a bad id.
size_t Setup_BuildGoodCopy(int id, const void *image, uint8_t *out, size_t room);

// How a section file was found.
enum ParamFileVerdict : int {
  PARAM_FILE_VOUCHED = 1,    // the file equals its good copy
  PARAM_FILE_UNCHECKED = 2,  // no usable good copy; the file passes its format's checks
  PARAM_FILE_USE_GOOD = 3,   // the file is missing or damaged; its good copy holds
  PARAM_FILE_USE_FACTORY = 4,  // neither is usable
};
// What was found, and why: texts for messages ("" when nothing is wrong).
struct ParamFileJudgement {
  int verdict;             // ParamFileVerdict
  const char *file_fault;  // "missing", "has a wrong size", "fails its checksum", ...
  const char *good_fault;  // "missing", "damaged (checksum)", ...
  const char *field;       // the field a format check refused
};
// Judges the bytes of a section file (file_len -1: missing) and of its good
// copy (good_len -1: missing); lengths may exceed the section (a longer
// file is damaged). The good copy decides when it holds; without one, the
// file stands on Setup_SectionFault. Pure; reads only the lengths given.
[[nodiscard]] ParamFileJudgement Setup_JudgeParamFile(int id, const uint8_t *file, long file_len,
                                                      const uint8_t *good, long good_len);

// Path of a section's file under the data root ("" for an id without a file).
std::string Setup_ParamFilePath(int id);
// Path of its last good copy.
std::string Setup_GoodCopyPath(int id);

// Writes a section image (kSetupSection[id].size bytes) to its file, then
// its good copy, each replaced atomically with mode 0600. For the Net
// section the e-mail configuration writer (if registered) follows. Result 0
// ok, -1 failure (printed; a failure before the good copy leaves the old
// settings for the next start; no log entry is made).
[[nodiscard]] int Setup_WriteParamFile(const void *image, int id);

// Writes a section's file after a change (menus and network alike): image
// when the change changed the section; else, when an earlier such write
// failed, the section as gp_setup_param holds it, so a second try never
// calls a file saved that still holds the old settings. Under the settings
// lock. Result 1 written or nothing to write, 0 the file could not be
// written (printed).
[[nodiscard]] int Setup_WriteChangedSection(const void *image, int id, int changed);

// Reads up to size bytes (at most the section size) of a section's file.
// Result bytes read (short files give fewer), -1 when it cannot be read.
[[nodiscard]] long Setup_ReadParamFile(int id, void *out, size_t size);

// Checks a section's file against its good copy and puts right what is
// wrong, on disk: a missing or damaged file is restored from its good copy,
// else from its factory values (System: full form), the damaged bytes kept
// as "<file>.damaged"; a valid file without a usable copy gets one. The
// settings to use go to image (the section's size). Each restore is printed,
// noted in the board's event log and kept for the system log
// (Setup_LogParamNotes). Result 1 settings on disk, 0 factory values in
// image only (they could not be written), -1 bad id.
int Setup_CheckParamFile(int id, void *image);

// Loads one section into gp_setup_param through Setup_CheckParamFile; the
// loaded section then passes the range check (Setup_ValidateSection).
// Result 1 loaded from the file, 0 factory image in memory only, -1 bad id
// or no record.
int Setup_LoadParamFile(int id);
// Loads the seven sections in SetupID order. Result 0 when every section
// came from its file, -1 when any fell back to its factory image in memory.
int Setup_LoadAllParamFiles();

// Writes the restores noted since start as common-message items of the
// system log (once it is open) and forgets them. Result the items written.
int Setup_LogParamNotes();
// A note of the start for the system log (a factory reset the start
// completed ...), written with the parameter files' notes.
void Setup_AddStartNote(const char *text);
// A note for the system log of the next start (kept in a file under
// /home/param until then): what a run did just before its restart and
// whose log may not survive it (a disk format).
void Setup_KeepNoteForNextStart(const char *text);

// Writer of the mail program's settings, called after net.conf was written
// (result 1 ok, 0 failure). Registered once at start-up before threads.
using SetupEmailConfFn = int (*)(const NET_SETUP *net);
void Setup_SetEmailConfWriter(SetupEmailConfFn fn);
