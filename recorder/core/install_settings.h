// Installation settings: the factory passwords that the factory defaults
// write (user password of every user entry, SMTP password), read from
// /etc/vigil-install.conf under the data root as key=value lines. Entered by
// whichever thread restores factory values. Never prints or logs a value.
#pragma once

constexpr const char *INSTALL_SETTINGS_FILE = "/etc/vigil-install.conf";
constexpr const char *INSTALL_KEY_USER_PASSWORD = "factory_user_password";
constexpr const char *INSTALL_KEY_SMTP_PASSWORD = "factory_smtp_password";

// Fields as they go into the sections: NUL-padded, no NUL when full.
struct InstallSettings {
  char user_password[8];   // UserRecord.Password
  char smtp_password[16];  // NET_SETUP.SmtpPassword
};

// Fills out with the file's values, the built-in defaults for a missing
// file, a missing key or an unusable value (too long; an empty user
// password). Result 1 when the file was read, 0 when only defaults apply.
int Install_ReadSettings(InstallSettings *out);
