// System log (SysLog.log) and event log (EventLog.log) of the recorder on
// its first usable disk: opening or creating, appending items, reading items
// for the log query, closing and deleting. Any thread may write an item; the
// file format and the bounded reader live in common/log_format.h.
// Never holds both logs' mutexes at once; never destroys a mutex.
#pragma once
#include <cstdint>
#include <cstdio>

#include "common/log_format.h"

// Opens or creates the log on the first disk (in disk order below HddNum)
// whose status is not DS_NODISK, DS_ERROR or DS_UNFORMAT and where the file
// can be opened or created. A log already open is closed first. 1 / 0.
[[nodiscard]] int Log_InitLogfile();
[[nodiscard]] int Log_InitEventFile();
// Opens or creates the log on disk number disk (0 = /hdda) and restores the
// writer's positions; a file whose header or last item fail their checks is
// renamed to "<name>.damaged" and a fresh log is created. 1 / 0.
[[nodiscard]] int Log_OpenLogfile(int disk);
[[nodiscard]] int Log_OpenEventfile(int disk);
// Fills a fresh header (Count 0) from the state record and the settings. 1.
int Log_FillLogHeader(LogHeader *h);
// Size of the item's kind written into CurSize (a common message's text is
// cut to 1023 characters first); 0 for a kind with no size.
uint16_t Log_GetItemSize(LogItem *item);
// Appends an item (Level, LogType and payload filled by the caller; Number,
// PrevSize, CurSize and Date are set here). 1 written and synced, 0 not.
int Log_LogPrint(LogItem *item);
int Log_EventPrint(LogItem *item);
// A common message of the recorder's own (no user name) in the system log:
// text cut to 1023 characters. 1 written, 0 not.
int Log_Note(uint8_t level, const char *text);
// A system-log item whose payload is one byte. 1 written, 0 not.
int Log_Item(uint16_t type, uint8_t level, uint8_t value);
// kind 1 system, 2 event: 1 when the log's index is full (message printed).
int Log_IsFull(int kind);
// Category of the log query (system 0-4, event 0-7) the readers filter by;
// kind 1 system, 0 event. Set by the log query page.
void Log_SetQueryCategory(int kind, uint32_t category);
// kind 1 system, 0 event: reads up to 16 items from position first into out
// (room for LOG_ITEMS_PER_READ slots) under the log's mutex. last only
// serves the check against the count. Result the number of items read.
int Log_GetItem(int kind, uint32_t first, uint32_t last, LogItem *out);
// The reader behind Log_GetItem; the caller holds the log's mutex.
int Log_GetLogFileItem(FILE *f, uint32_t first, LogItem *out, int kind);
// Read streams of their own on the open log (kind 1 system, 0 event) for a
// long reader such as the log query (one for the index, one for the items,
// each walked in order), and the item count, all taken under the log's
// mutex; the reader then reads without it, so writers keep their pace. The
// streams are buffered: their reader visits no position above the count
// given here (those items and index entries are complete and never change).
// The caller closes both. 1; 0 when the log is closed (*count still set).
int Log_OpenQueryStreams(int kind, FILE *out[2], uint32_t *count);
// Items in the log now (kind 1 system, 0 event), read under its mutex.
uint32_t Log_ItemCount(int kind);
// Closes both logs (power-off, reset, before a disk format). 1.
int Log_CloseLogfile();
// Removes the log file and starts a fresh one. 1 removed, 0 not.
int Log_DeleteLogfile();
int Log_DeleteEventfile();
