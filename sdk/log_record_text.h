// Log record texts of the client library: the one-line text the log query
// gives for each system or event log item of the recorder, built from the
// item's LogType and payload. English is the library's language; the same
// forms in Chinese (UTF-8) serve the command-line client. Pure functions,
// any thread. Never reads outside the item's slot, never writes more than
// the caller's buffer holds.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/log_format.h"

// Languages of the texts.
enum LogTextLanguage : int {
  LOG_TEXT_ENGLISH = 0,
  LOG_TEXT_CHINESE = 1,  // UTF-8
};

// Writes the text of item (a whole 1047-byte slot as a log reply carries
// it) into out (out_size bytes, terminated when out_size > 0). An item of
// kind 51 writes nothing: out keeps what it held.
void FormatLogItem(const LogItem &item, char *out, size_t out_size, int language = LOG_TEXT_ENGLISH);
