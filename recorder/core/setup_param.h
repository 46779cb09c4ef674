// Parameter store: the seven section files under /home/param and the
// recorder's configuration record gp_setup_param (common/dvrsetup.h).
// Writers are the setup thread (menu saves) and the queue thread (network
// changes); start-up loads. A section file is always replaced atomically.
#pragma once
#include <cstddef>
#include <string>

#include "common/dvrsetup.h"

// Path of a section's file under the data root ("" for an id without a file).
std::string Setup_ParamFilePath(int id);

// Writes a section image (kSetupSection[id].size bytes) to its file,
// replacing the file atomically with mode 0600. For the Net section the
// e-mail configuration writer (if registered) follows. Result 0 ok, -1
// failure (printed; the old file stays; no log entry is made).
[[nodiscard]] int Setup_WriteParamFile(const void *image, int id);

// Reads up to size bytes (at most the section size) of a section's file.
// Result bytes read (short files give fewer), -1 when it cannot be read.
[[nodiscard]] long Setup_ReadParamFile(int id, void *out, size_t size);

// Loads one section into gp_setup_param: the file's bytes over the section
// (a short file leaves the rest as it was); a missing or unreadable file is
// first recreated with factory values (System: full form) and read again.
// When the file can neither be read nor created, the section's factory
// image is put into memory and the caller goes on with the next section.
// Every loaded section then passes the range check (Setup_ValidateSection).
// Result 1 loaded from the file, 0 factory image in memory only, -1 bad id
// or no record.
int Setup_LoadParamFile(int id);
// Loads the seven sections in SetupID order. Result 0 when every section
// came from its file, -1 when any fell back to its factory image in memory.
int Setup_LoadAllParamFiles();

// Writer of the mail program's settings, called after net.conf was written
// (result 1 ok, 0 failure). Registered once at start-up before threads.
using SetupEmailConfFn = int (*)(const NET_SETUP *net);
void Setup_SetEmailConfWriter(SetupEmailConfFn fn);
