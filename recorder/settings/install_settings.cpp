// Installation settings file reader (key=value lines, '#' comments). Entered
// by the factory-default writers of any thread; reads the file afresh each
// time and keeps nothing. Messages name the key, never the value.
#include "recorder/settings/install_settings.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "common/atomic_file.h"
#include "platform/root.h"

namespace {
// Defaults of an installation without its own settings.
constexpr char kDefaultUserPassword[] = "24681357";
constexpr char kDefaultSmtpPassword[] = "~~~~~~";
constexpr const char *kDefaultDdnsHost[INSTALL_DDNS_PROVIDERS] = {"members.3322.org", "members.dyndns.org",
                                                                   "update.kestrel.example"};
constexpr size_t kInstallFileMax = 4096;  // larger files are cut here

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Copies value into a fixed field (NUL-padded) when it fits; 1 ok, 0 refused.
int SetField(char *field, size_t size, std::string_view value, bool allow_empty, std::string_view key) {
  if (value.size() > size || (!allow_empty && value.empty())) {
    std::printf("Install_ReadSettings(), %.*s: value unusable (%s), default kept\n", (int)key.size(),
                key.data(), value.empty() ? "empty" : "too long");
    return 0;
  }
  std::memset(field, 0, size);
  std::memcpy(field, value.data(), value.size());
  return 1;
}
}  // namespace

int Install_ReadSettings(InstallSettings *out) {
  std::memset(out, 0, sizeof *out);
  std::memcpy(out->user_password, kDefaultUserPassword, sizeof out->user_password);
  std::memcpy(out->smtp_password, kDefaultSmtpPassword, sizeof kDefaultSmtpPassword - 1);
  for (int i = 0; i < INSTALL_DDNS_PROVIDERS; i++)
    std::memcpy(out->ddns_host[i], kDefaultDdnsHost[i], std::strlen(kDefaultDdnsHost[i]));

  char buf[kInstallFileMax];
  long got = File_ReadBounded(Root_Path(INSTALL_SETTINGS_FILE), buf, sizeof buf);
  if (got < 0) return 0;
  std::string_view text(buf, (size_t)got);
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    line = Trim(line);
    if (line.empty() || line.front() == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = Trim(line.substr(0, eq));
    std::string_view value = Trim(line.substr(eq + 1));
    if (key == INSTALL_KEY_USER_PASSWORD) {
      SetField(out->user_password, sizeof out->user_password, value, false, key);
    } else if (key == INSTALL_KEY_SMTP_PASSWORD) {
      SetField(out->smtp_password, sizeof out->smtp_password, value, true, key);
    }
    for (int i = 0; i < INSTALL_DDNS_PROVIDERS; i++) {
      // A host name keeps its NUL: one character less than the field.
      if (key == INSTALL_KEY_DDNS_HOST[i]) SetField(out->ddns_host[i], INSTALL_HOST_LEN - 1, value, false, key);
    }
  }
  explicit_bzero(buf, sizeof buf);
  return 1;
}
