// Option tables of the text library that belong to no setting: backup
// devices and file formats, search and log page steps, PTZ speeds, the
// version suffix. (The settings' choices and their texts are the settings
// table's, common/settings_table.h.) Constant data, read by any thread.
#include "platform/language.h"

const char *const p_BACKUP_DEVICE[2] = {"USB", "DVD"};
const char *const p_BACKUP_FILE_FORMAT[2] = {"H264", "AVI"};
const char *const pSEARCH_RECORD_INTERVAL[3] = {"1", "5", "10"};  // pages a page button moves
const char *const pSETUP_PTZ_RATE[PTZ_RATE_OPTIONS] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
const char *const pSEPUP_LOG_PAGE[LOG_PAGE_OPTIONS] = {"1", "10", "100", "1000"};  // pages a turn moves
const char languageString[] = "-CN";
