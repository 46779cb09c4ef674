// Checks of single setting values (see setting_check.h). Pure functions.
#include "common/setting_check.h"

namespace {

bool Leap(int y) { return y % 400 == 0 || (y % 4 == 0 && y % 100 != 0); }

// The address in host order: the first dotted number in the highest byte.
uint32_t HostOrder(uint32_t stored) {
  return (stored & 0xFFu) << 24 | (stored & 0xFF00u) << 8 | (stored >> 8 & 0xFF00u) | stored >> 24;
}

}  // namespace

int SettingCheck_ClockDate(int year, int month, int day) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < SETTING_CLOCK_YEAR_FIRST || year > SETTING_CLOCK_YEAR_LAST || month < 1 || month > 12) return 0;
  const int days = month == 2 && Leap(year) ? 29 : kDays[month - 1];
  return day >= 1 && day <= days;
}

int SettingCheck_SubnetMask(uint32_t mask) {
  const uint32_t m = HostOrder(mask);
  // Contiguous ones from the top: the complement plus one is a power of two.
  return m != 0 && ((~m + 1) & ~m) == 0;
}

int SettingCheck_Gateway(uint32_t ip, uint32_t mask, uint32_t gateway) {
  if (!SettingCheck_SubnetMask(mask)) return 0;
  const uint32_t a = HostOrder(ip), m = HostOrder(mask), g = HostOrder(gateway);
  if ((a & m) != (g & m)) return 0;  // outside the subnet
  const uint32_t host = g & ~m;
  return host != 0 && host != ~m && g != a;
}

int SettingCheck_HostOfSubnet(uint32_t ip, uint32_t mask) {
  if (!SettingCheck_SubnetMask(mask)) return 1;
  const uint32_t m = HostOrder(mask), host = HostOrder(ip) & ~m;
  constexpr uint32_t kPointToPoint = 1;  // host bits of a 31-bit mask: both addresses are hosts
  if (~m <= kPointToPoint) return 1;
  return host != 0 && host != ~m;
}

int SettingCheck_InterfaceMac(const uint8_t mac[6]) {
  constexpr uint8_t kGroupBit = 0x01;
  if (mac[0] & kGroupBit) return 0;
  for (int i = 0; i < 6; i++)
    if (mac[i] != 0) return 1;
  return 0;
}
