// System and event log files on the first usable disk.
#pragma once
#include <cstdint>

// Log kinds written by start-up and the power commands.
enum LogType : uint8_t {
  LOG_SYSTEM_START = 21,
  LOG_SYSTEM_SHUTDOWN = 22,
  LOG_SYSTEM_RESTART = 23,
  LOG_HDD_CHECK = 53,
};

// One log item as the writers take it: kind, level and payload bytes.
struct LogItemIn {
  uint8_t LogType;      // kind of item
  uint8_t Level;        // 1 info, 3 warning ...
  uint8_t Data[32];     // payload of the kind
  uint8_t DataLen;      // payload bytes used
};

// Opens or creates SysLog.log / EventLog.log; 1 opened, 0 not.
int Log_InitLogfile();
int Log_InitEventFile();
// Appends an item to the system log; 1 written, 0 not.
int Log_LogPrint(const LogItemIn &item);
// Closes both logs (power-off, reset, format); 1.
int Log_CloseLogfile();
