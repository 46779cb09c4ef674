// Whole-file replacement that survives power loss: settings files (parameter
// files, name-server file) are written to a temporary file beside the
// target, flushed, renamed over it and the directory flushed, so a reader
// sees the old file or the new one, never a mixture. Entered by any thread;
// never writes in place and never leaves the target half written.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <string>

// Replaces path with len bytes of data, file mode `mode` exactly.
// Result 0 ok, -1 failure (printed with the step and reason; errno kept);
// on failure the target is untouched and no temporary file is left behind.
[[nodiscard]] int File_WriteAtomic(const std::string &path, const void *data, size_t len,
                                   mode_t mode = 0600);

// The two halves of File_WriteAtomic. File_WriteTemp writes and flushes a
// new temporary file beside path and gives its name; File_CommitTemp renames
// it over path and flushes the directory (removing the temporary file when
// the rename fails). Both 0 ok, -1 failure.
[[nodiscard]] int File_WriteTemp(const std::string &path, const void *data, size_t len,
                                 mode_t mode, std::string *tmp_path);
[[nodiscard]] int File_CommitTemp(const std::string &tmp_path, const std::string &path);

// Whole-file read, bounded: reads at most max bytes into buf. Result the
// number of bytes read (a short file gives fewer), -1 when the file cannot
// be opened or read (errno kept).
[[nodiscard]] long File_ReadBounded(const std::string &path, void *buf, size_t max);

// Crash injection for tests: the process ends with _exit(FILE_FAULT_EXIT_CODE)
// at the chosen point of an atomic write, as a power cut would stop it; the
// first `skip` writes from now pass that point unharmed (a cut at a later
// file of a sequence).
enum FileFault {
  FILE_FAULT_NONE = 0,
  FILE_FAULT_CRASH_MID_WRITE = 1,     // half the data written to the temporary file
  FILE_FAULT_CRASH_BEFORE_RENAME = 2, // temporary file complete and flushed, not renamed
};
constexpr int FILE_FAULT_EXIT_CODE = 86;
void File_InjectFault(FileFault fault, int skip = 0);
