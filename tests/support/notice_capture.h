// The client library's notice callback (DVRMessCallBack) captured for a
// test: the arguments of the last call and the number of calls. The
// callback has no context pointer, so a test program has one record; the
// callback thread writes the fields before it counts the call, and the test
// reads them once it saw the count.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

#include "sdk/vemosdk.h"

struct NoticeCapture {
  std::atomic<int> calls{0};
  int code = 0, len = 0, port = 0, user = 0;
  int32_t record[4] = {};  // the first 16 bytes of the record (as many as len gives)
  std::string address;
  LoginHandle *login = nullptr;
};

inline NoticeCapture g_notice;

inline void Notice_Capture(int code, LoginHandle *login, char *record, int len, char *address, int port, int user) {
  g_notice.code = code;
  g_notice.login = login;
  g_notice.len = len;
  std::memset(g_notice.record, 0, sizeof g_notice.record);
  if (record && len > 0) std::memcpy(g_notice.record, record, std::min(sizeof g_notice.record, (size_t)len));
  g_notice.address = address ? address : "";
  g_notice.port = port;
  g_notice.user = user;
  g_notice.calls.fetch_add(1);
}
