// System and event log files.
// Entered by any thread that logs; start-up opens, power commands close.
// Stand-in until the log files land: items go to the board event log only.
#include "recorder/media/log.h"

#include "platform/eventlog.h"

int Log_InitLogfile() {  // stand-in until the log files land
  Event_Write("log", "init system log");
  return 0;
}

int Log_InitEventFile() {  // stand-in until the log files land
  Event_Write("log", "init event log");
  return 0;
}

int Log_LogPrint(const LogItemIn &item) {  // stand-in until the log files land
  unsigned first = item.DataLen ? item.Data[0] : 0;
  Event_Write("log", "system type=%u level=%u len=%u first=%u", item.LogType, item.Level,
              item.DataLen, first);
  return 1;
}

int Log_CloseLogfile() {  // stand-in until the log files land
  Event_Write("log", "close logs");
  return 1;
}
