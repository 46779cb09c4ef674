// Checks of single setting values that more than one place takes from a
// user: the date range the board clock keeps, the rules an IPv4 address,
// subnet mask and gateway must follow together, and the hardware address
// an interface takes. Pure functions,
// entered by any thread; each says only whether a value is taken, the
// caller says why to the user.
#pragma once
#include <cstdint>

// Years the board clock keeps: its chip counts from 2000, and times are
// stored as 32-bit seconds since 1970.
constexpr int SETTING_CLOCK_YEAR_FIRST = 2000;
constexpr int SETTING_CLOCK_YEAR_LAST = 2037;

// 1 when year-month-day is a day of the calendar the board clock can be
// set to (month 1-12, day within its month, leap years counted).
[[nodiscard]] int SettingCheck_ClockDate(int year, int month, int day);

// Addresses are as the Net section stores them: the first number of the
// dotted form in the lowest byte.
// 1 when mask is a subnet mask: ones from the first bit, then only zeros,
// and at least one bit set.
[[nodiscard]] int SettingCheck_SubnetMask(uint32_t mask);
// 1 when gateway is another host of the subnet of ip and mask: inside it,
// neither its network nor its broadcast address, and not ip itself.
[[nodiscard]] int SettingCheck_Gateway(uint32_t ip, uint32_t mask, uint32_t gateway);
// 1 when ip may be a host of the subnet of mask: neither the subnet's
// network address (host bits all zero) nor its broadcast address (all
// one). A mask of 31 or 32 bits has no such addresses; a mask that is no
// mask is judged on its own (1 here).
[[nodiscard]] int SettingCheck_HostOfSubnet(uint32_t ip, uint32_t mask);

// 1 when six bytes are an address an Ethernet interface takes as its own:
// a unicast address (the group bit of the first octet clear; the all-ones
// broadcast has it set) other than all zeros.
[[nodiscard]] int SettingCheck_InterfaceMac(const uint8_t mac[6]);
