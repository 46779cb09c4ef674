// Reader of the mobile-message record: a request is copied
// into a zeroed record after a length check, names are cut at their field
// and terminated. Pure code.
#include "base/mobile_msg.h"

#include <cstring>

int MobileMsg_Parse(const uint8_t *bytes, size_t len, MobileRequest *out) {
  *out = MobileRequest{};
  if (!bytes || len < sizeof(uint32_t)) return MOBILE_IGNORE;
  std::memcpy(&out->record, bytes, len < sizeof out->record ? len : sizeof out->record);
  out->kind = out->record.Kind;
  switch (out->kind) {
    case MOBILE_MSG_PTZ:
      if (len < sizeof(MobileMsg)) return MOBILE_IGNORE;
      out->channel = out->record.Word[0];
      out->command = out->record.Word[1];
      out->param = out->record.Word[2];
      return MOBILE_DO_PTZ;
    case MOBILE_MSG_STATUS_ASK:
      return MOBILE_DO_STATUS;
    case MOBILE_MSG_LOGIN: {
      MobileLogin login;
      std::memcpy(&login, &out->record, sizeof login);
      std::memcpy(out->name, login.UserName, MOBILE_NAME_LEN);
      std::memcpy(out->password, login.Password, MOBILE_NAME_LEN);
      out->name[MOBILE_NAME_LEN] = '\0';
      out->password[MOBILE_NAME_LEN] = '\0';
      return MOBILE_DO_LOGIN;
    }
    default:
      return MOBILE_IGNORE;
  }
}
