// The mail program's settings file: nine lines from the Net section's
// SMTP fields, replaced atomically with mode 0600 (it holds the SMTP
// password, wiped from memory once written). A field with a quote,
// backslash or control character is refused before anything is written.
#include "recorder/alarm/mail_conf.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/atomic_file.h"
#include "common/settings_table.h"
#include "platform/root.h"
#include "recorder/alarm/manager_email.h"

int Setup_CheckMailText(const char *field, size_t size) { return Settings_TextAccepted(TEXT_MAIL, field, size) ? 1 : 0; }

int Setup_WriteEmailConf(const char *server, int port, const char *sender, const char *password) {
  const std::string path = Root_Path(MAIL_CONF_PATH);
  // Every field arrives NUL-terminated within its section field; these
  // bounds only stop a caller that passed something longer.
  constexpr size_t kFieldMax = 64;
  if (!server || !sender || !password || !Setup_CheckMailText(server, kFieldMax) ||
      !Setup_CheckMailText(sender, kFieldMax) || !Setup_CheckMailText(password, kFieldMax)) {
    std::printf("EMAIL create %s failed: a field holds a quote, backslash or control character\n", path.c_str());
    return -1;
  }
  const char *at = std::strchr(sender, '@');
  const std::string local = at ? std::string(sender, (size_t)(at - sender)) : std::string(sender);
  std::string text = "SMTP_SERVER = '" + std::string(server) + "'\n";
  text += "SMTP_PORT = '" + std::to_string(port) + "'\n";
  text += "MY_NAME = '" + local + "'\n";
  text += "MY_EMAIL = '" + std::string(sender) + "'\n";
  text += "TEMP_DIR = '/tmp'\n";
  text += "GPG_BIN = '/usr/bin/gpg'\n";
  text += "SMTP_AUTH = 'LOGIN'\n";
  text += "SMTP_AUTH_USER = " + local + "\n";
  text += "SMTP_AUTH_PASS = " + std::string(password) + "\n";
  int r = File_WriteAtomic(path, text.data(), text.size(), 0600);
  explicit_bzero(text.data(), text.size());
  if (r != 0) {
    std::printf("EMAIL create %s failed\n", path.c_str());
    return -1;
  }
  return 0;
}

int Setup_EmailConfWriter(const NET_SETUP *net) {
  if (!Setup_CheckMailText(net->SmtpServer, sizeof net->SmtpServer) ||
      !Setup_CheckMailText(net->EmailSender, sizeof net->EmailSender) ||
      !Setup_CheckMailText(net->SmtpPassword, sizeof net->SmtpPassword)) {
    std::printf("EMAIL create %s failed: a field holds a quote, backslash or control character\n", MAIL_CONF_PATH);
    return 0;
  }
  return Setup_WriteEmailConf(net->SmtpServer, (int)net->SmtpPort, net->EmailSender, net->SmtpPassword) == 0;
}
