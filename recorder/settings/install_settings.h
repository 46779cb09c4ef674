// Installation settings: the factory passwords that the factory defaults
// write (user password of every user entry, SMTP password) and the update
// host of each DDNS provider, read from
// /etc/vigil-install.conf under the data root as key=value lines. Entered by
// whichever thread restores factory values. Never prints or logs a value.
#pragma once
#include <cstddef>

constexpr const char *INSTALL_SETTINGS_FILE = "/etc/vigil-install.conf";
constexpr const char *INSTALL_KEY_USER_PASSWORD = "factory_user_password";
constexpr const char *INSTALL_KEY_SMTP_PASSWORD = "factory_smtp_password";
// Update hosts of the DDNS providers by DdnsType 0, 1 and any other value.
constexpr int INSTALL_DDNS_PROVIDERS = 3;
constexpr const char *INSTALL_KEY_DDNS_HOST[INSTALL_DDNS_PROVIDERS] = {"ddns_host_3322", "ddns_host_dyndns",
                                                                       "ddns_host_kestrel"};
constexpr size_t INSTALL_HOST_LEN = 64;  // characters of a host name, NUL included

// Fields as they go into the sections: NUL-padded, no NUL when full.
struct InstallSettings {
  char user_password[8];   // UserRecord.Password
  char smtp_password[16];  // NET_SETUP.SmtpPassword
  char ddns_host[INSTALL_DDNS_PROVIDERS][INSTALL_HOST_LEN];  // NUL-terminated host names
};

// Fills out with the file's values, the built-in defaults for a missing
// file, a missing key or an unusable value (too long; an empty user
// password). Result 1 when the file was read, 0 when only defaults apply.
int Install_ReadSettings(InstallSettings *out);
