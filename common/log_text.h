// Texts of the log items: the one line the recorder shows for a system or
// event log item (its time is shown apart), in Chinese, English or Russian,
// from the table built out of common/log_texts.tsv. Shared by the
// recorder's log query page and the log tools; any thread may call it.
// Never writes more than LOG_TEXT_SIZE bytes and never reads a payload
// byte beyond the item's slot.
#pragma once
#include "common/log_format.h"

constexpr int LOG_TEXT_SIZE = 100;  // the caller's buffer; texts are cut to 99 bytes

// Languages of the texts (the System section's Language).
enum LogItemLanguage : int {
  LOG_ITEM_CHINESE = 0,
  LOG_ITEM_ENGLISH = 1,
  LOG_ITEM_RUSSIAN = 2,
};

// Writes the item's text in the language into text (LOG_TEXT_SIZE bytes,
// cleared by the caller). A language other than 0, 1, 2 writes nothing. A
// kind without a text of its own (LOG_DAMAGED included) gets the language's
// default text and *unknown = 1 (0 otherwise) when unknown is given.
// Result 1.
int LogText_Format(const LogItem &item, int language, char *text, int *unknown = nullptr);
// Console line printed for a kind without a text ("%d": the kind); "" for a
// language without texts.
const char *LogText_WrongTypeLine(int language);
