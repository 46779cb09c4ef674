// Network page (page id 9, table psetup_menu): the address text form the
// page shows and reads back, the checks of typed addresses and ports, and
// the tab strip the network and system pages draw over their composed
// pictures. The page itself is its description (setup_network_page.cpp).
// Entered by the menu thread only.
#pragma once
#include <cstdint>

#include "platform/menu_item.h"

// Set by a check whose value was out of range; never cleared by a check
// (the page clears it after reading it).
extern uint8_t netInputErrFlag;

constexpr int NET_IP_TEXT_LEN = 15;   // "%-3d.%-3d.%-3d.%-3d"
constexpr uint8_t NET_IP_HOST = 1;    // OSD_GetIpValue mode: a host address (first octet 1-223)
constexpr uint8_t NET_IP_GATEWAY = 2; // a gateway: 0.0.0.0 (none) or a host address
constexpr uint8_t NET_IP_MASK = 8;    // a subnet mask

// The address (first octet in the lowest byte) as the page shows it: each
// octet left-aligned in three characters, dots at 3, 7 and 11.
void OSD_FormatIpText(uint32_t addr, char (&out)[MENU_TEXT_SIZE]);
// The four 3-character fields of a typed address text as an address. A
// host address's first octet outside 1-223 becomes 223 (a gateway's too,
// unless all four read 0: no gateway), any other octet
// above 255 becomes 255, and the flag is set; characters past the text's
// end read as empty (0), and a field with a minus sign or another
// character than blanks and digits is out of range (0, the flag set).
uint32_t OSD_GetIpValue(const char *text, uint8_t mode);
// The decimal value of the item's value text; the flag set below 1024 or
// above 65535 (media port), or below 1 or above 65535 (web port).
int OSD_GetPortAbove1024(const MENU_ITEM *item);
int OSD_GetPortAbove0(const MENU_ITEM *item);

// Tab strip of a 650 x 520 page: tab k of count at (8 + 114 k, 40) from
// the page origin in the tab picture, the shown tab raised 4 pixels in the
// lighter one, captions the titles of items tab_items[k]. Composed into
// the base item's kept picture (the page composed first); the pictures go
// past pgTDEVirt1, which then points past them. 0, -1.
int OSD_ComposeTabStrip(MENU_ITEM *table, int base, const int16_t *tab_items, int count, int shown);
// The tab (0..count-1) of the strip on the menu origin under (x, y), or -1.
int OSD_HitTestTabStrip(int x, int y, int count);
