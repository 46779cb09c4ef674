// Network set-up page (page 9) on the page engine: the base and advanced
// tabs share one frame with a tab strip; the advanced tab opens the e-mail,
// DDNS, DNS and mobile-service sub-pages. Every sub-page edits the Net
// working copy and saves only its own save id (30-35). Typed addresses are
// checked (a refused one keeps the old value and says why; a mask must be
// a subnet mask, the gateway none, 0.0.0.0, or a host of the address's
// subnet), ports are
// corrected into their ranges, DHCP greys the address rows, and texts that
// reach the DDNS client or the mail program pass the recorder's own checks
// at entry. Every sub-page opens with a button lit (the base tab its OK,
// the others their exit). Entered by the menu thread only; never shows a
// password.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "common/dvrsetup.h"
#include "base/key_code.h"
#include "common/setting_check.h"
#include "common/settings_table.h"
#include "platform/language.h"
#include "platform/language/text_ids.h"
#include "recorder/alarm/mail_conf.h"
#include "recorder/settings/setup_change.h"
#include "recorder/settings/setup_default.h"
#include "recorder/settings/service/setup_network.h"
#include "recorder/core/state_thread.h"
#include "recorder/menus/osd_network.h"
#include "recorder/menus/osd_page.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_images.h"
#include "recorder/osd/osd_widget.h"
#include "recorder/setup/para_menu.h"
#include "recorder/setup/setup_handlers.h"
#include "recorder/settings/setup_object.h"
#include "recorder/setup/setup_page.h"

namespace {

// Sub-pages (sub_state), each 16 items of the table from 16 x sub.
enum NetSub : int16_t { NET_BASE = 0, NET_ADVANCED, NET_EMAIL, NET_DDNS, NET_DNS, NET_MOBILE, NET_SUBS };
constexpr int16_t kSubItems = MENU_SUB_ITEMS_NETWORK;
constexpr int16_t kSlotTab = 9, kSlotFirst = 10;  // cur_loc: the tab, then one cursor per sub-page
constexpr int16_t kBaseOk = 10, kBaseExit = 11;   // base tab rows

constexpr int kPortDigits = 5;

constexpr int16_t kBoxX = 210, kRowY = 96, kPitch = 36, kCaptionX = 36, kCaptionDy = 5;
constexpr int16_t kCheckX = 213, kCheckDy = 5;
constexpr int16_t kRuleBottom = 464;

constexpr uint16_t At(size_t net_offset) { return (uint16_t)(offsetof(sp_setup_object, NetCopy) + net_offset); }
constexpr PagePlace Box(int k) {
  return PagePlace{kBoxX, (int16_t)(kRowY + kPitch * k), PAGE_BOX_WIDTH, PAGE_BOX_HEIGHT, kCaptionX,
                   (int16_t)(kRowY + kPitch * k + kCaptionDy)};
}
constexpr PagePlace Check(int k) {
  return PagePlace{kCheckX, (int16_t)(kRowY + kPitch * k + kCheckDy), 0, 0, kCaptionX,
                   (int16_t)(kRowY + kPitch * k + kCaptionDy)};
}
constexpr int16_t Item(int sub, int i) { return (int16_t)(kSubItems * sub + i); }

NET_SETUP &Net(sp_setup_object *pso) { return pso->NetCopy; }

// The advanced tab's stream rows: switch, channel and resolution shown
// only, then quality and frame rate of the all-channels entry.
constexpr int kAdvChannelRow = 1, kAdvRateRow = 4;
constexpr int kAllEntry = SETUP_CHANNEL_ENTRIES - 1;  // the all-channels entry of the stream arrays
extern const PageSub kSubs[NET_SUBS];
const PageDesc &Page();

// ---- values -------------------------------------------------------------------

bool IsAddressRow(const PageRow &r) { return r.kind == ROW_NUMBER && r.edit_type == EDIT_TYPE_IP; }

uint8_t *FieldOf(sp_setup_object *pso, const PageRow &r) { return reinterpret_cast<uint8_t *>(pso) + r.field.at; }
uint32_t U32Of(sp_setup_object *pso, const PageRow &r) {
  uint32_t v = 0;
  std::memcpy(&v, FieldOf(pso, r), sizeof v);
  return v;
}

// Rows the keys and the mouse pass over: the addresses while DHCP is on,
// the e-mail and DDNS fields while their switch is off.
bool Greyed(const sp_setup_object *pso, int sub, int k) {
  const NET_SETUP &n = pso->NetCopy;
  switch (sub) {
    case NET_BASE: return n.DHCP == 1 && k >= 1 && k <= 3;
    case NET_ADVANCED: return k <= kAdvChannelRow + 1 || (!n.NetStreamSwitch && k <= kAdvRateRow);
    case NET_EMAIL: return !n.EmailSwitch && k >= 1 && k <= 5;
    case NET_DDNS: return k == 2 || (!n.DdnsSwitch && k >= 1 && k <= 5);
    default: return false;
  }
}

// Every value text of a sub-page from the working copy.
void FillSub(sp_setup_object *pso, int s) {
  MENU_ITEM *table = psetup_menu;
  const PageSub &sub = kSubs[s];
  NET_SETUP &n = Net(pso);
  char text[MENU_TEXT_SIZE];
  for (int k = 0; k < sub.count; k++) {
    const PageRow &r = sub.rows[k];
    MENU_ITEM &m = table[r.item];
    if (IsAddressRow(r)) OSD_FormatIpText(U32Of(pso, r), m.menu_value);
    else OSD_ShowRowValue(pso, table, r);
    m.value_fg_color = Greyed(pso, s, k) ? OSD_COLOR_GREY : OSD_COLOR_WHITE;
  }
  if (s == NET_BASE) {
    std::snprintf(table[Item(NET_BASE, 10)].menu_value, MENU_TEXT_SIZE, "%u (%u, %u)", (unsigned)n.ViewPort,
                  (unsigned)n.BackupPort, (unsigned)n.SysPort);
  } else if (s == NET_DDNS) {
    std::snprintf(table[Item(NET_DDNS, 3)].menu_value, MENU_TEXT_SIZE, "http://www.%s",
                  OSD_SettingText(&kSettingDdnsProviders, n.DdnsType, text));
  } else if (s == NET_ADVANCED) {
    for (int i = 8; i <= 11; i++) std::snprintf(table[Item(NET_ADVANCED, i)].menu_value, MENU_TEXT_SIZE, ">>");
    std::snprintf(table[Item(NET_ADVANCED, 3)].menu_value, MENU_TEXT_SIZE, "%s",
                  Language_Text(kTextDisabled + (n.NetStreamSwitch ? 1 : 0)));
    std::snprintf(table[Item(NET_ADVANCED, 4)].menu_value, MENU_TEXT_SIZE, "%s", Language_Text(kTextAllChannels));
    if (Settings_ChoiceOf(&kSettingNetResolutions, n.EncResolution[kAllEntry]))
      std::snprintf(table[Item(NET_ADVANCED, 5)].menu_value, MENU_TEXT_SIZE, "%s",
                    OSD_SettingText(&kSettingNetResolutions, n.EncResolution[kAllEntry], text));
  } else if (s == NET_EMAIL) {
    std::snprintf(table[Item(NET_EMAIL, 7)].menu_value, MENU_TEXT_SIZE, ">>");
  }
}

// A closed or cancelled widget: the values shown again from the working
// copy (an entry that opened empty shows its value again).
bool Refill(sp_setup_object *pso, uint16_t, uint16_t) {
  FillSub(pso, pso->sub_state);
  return false;
}

// ---- checks and stores ------------------------------------------------------------

void Refuse(sp_setup_object *pso, int text) {
  Setup_PageShowSub(pso, Page(), pso->sub_state, pso->cur_loc[kSubs[pso->sub_state].slot]);
  Setup_ShowMessage(pso, kSubs[0].message_x, kSubs[0].message_y, Language_Text(text));
}

// The refusal text of an address row by its item.
int AddressText(int item) {
  switch (item % kSubItems) {
    case 5: return kTextBadSubnetMask;
    case 6: return kTextBadGateway;
    case 8: return kTextBadNtpServer;
    default: return kTextBadIpAddress;
  }
}

// The refusal text of the static address, mask and gateway together (the
// settings table's rule: the address not its subnet's network or broadcast
// address, the gateway none or a host of the subnet), or 0 when they agree
// or DHCP gives them.
int StaticAddressText(const NET_SETUP &n) {
  SettingNetRule first[1];
  return Settings_StaticAddressFaults(n, first, 1) > 0 ? first[0].text : 0;
}

// How an address row's text reads: the mask as a mask, the gateway as a
// gateway (0.0.0.0 none), every other address as a host's.
uint8_t AddressMode(const sp_setup_object *pso, const PageRow &r) {
  if (pso->sub_state != NET_BASE) return NET_IP_HOST;
  return r.item == Item(NET_BASE, 5) ? NET_IP_MASK : r.item == Item(NET_BASE, 6) ? NET_IP_GATEWAY : NET_IP_HOST;
}

// A typed address: its numbers in range; a mask a subnet mask; a gateway
// none or a host of the subnet of the address and mask shown (the settings
// table's rule).
bool AcceptAddress(sp_setup_object *pso, int k, const char *text) {
  const PageRow &r = kSubs[pso->sub_state].rows[k];
  netInputErrFlag = 0;
  const uint8_t mode = AddressMode(pso, r);
  const uint32_t v = OSD_GetIpValue(text, mode);
  bool bad = netInputErrFlag != 0;
  netInputErrFlag = 0;
  const NET_SETUP &n = Net(pso);
  if (mode == NET_IP_MASK) bad = bad || !SettingCheck_SubnetMask(v);
  if (mode == NET_IP_GATEWAY) bad = bad || !Settings_GatewayTaken(n.IpAddr, n.NetMask, v);
  if (bad) Refuse(pso, AddressText(r.item));
  return !bad;
}

// Apply and OK of the base tab: a static address that is its subnet's
// network or broadcast address, or whose gateway is not in its subnet (the
// address or mask changed after it), is refused and nothing is saved.
bool AddressesAgree(sp_setup_object *pso) {
  const int text = StaticAddressText(Net(pso));
  if (text) Refuse(pso, text);
  return text == 0;
}
void ApplyBase(sp_setup_object *pso, int k) {
  if (AddressesAgree(pso)) Page_Apply(pso, k);
}
void OkBase(sp_setup_object *pso, int k) {
  if (AddressesAgree(pso)) Page_Ok(pso, k);
}

void StoreAddress(sp_setup_object *pso, int k, int, const char *text) {
  const PageRow &r = kSubs[pso->sub_state].rows[k];
  const uint32_t v = OSD_GetIpValue(text, AddressMode(pso, r));
  netInputErrFlag = 0;
  std::memcpy(FieldOf(pso, r), &v, sizeof v);
  FillSub(pso, pso->sub_state);
}

// Ports come within their rows' ranges, the settings table's (one outside
// is refused before it gets here); the media port's download and login
// ports follow it (the port block).
void StorePort(sp_setup_object *pso, int k, int, const char *text) {
  if (!text || !text[0]) return;
  const PageRow &r = kSubs[pso->sub_state].rows[k];
  NET_SETUP &n = Net(pso);
  const uint32_t v = (uint32_t)std::strtoul(text, nullptr, 10);
  switch (r.item) {
    case Item(NET_BASE, 9): n.WebPort = v; break;
    case Item(NET_BASE, 10):
      n.ViewPort = v;
      n.BackupPort = PortBlock_Backup(n.ViewPort);
      n.SysPort = PortBlock_Command(n.ViewPort);
      break;
    case Item(NET_BASE, 11): n.RemoteAudioPort = v; break;
    case Item(NET_MOBILE, 2): n.MobilePort = v; break;
    default: break;
  }
  FillSub(pso, pso->sub_state);
}

// Port and text entries open empty: the keys type a new value (the edit
// box would type over the old one); the MAC template keeps its value.
void ClearEntry(sp_setup_object *pso, int k) {
  psetup_menu[kSubs[pso->sub_state].rows[k].item].menu_value[0] = 0;
}

// A fixed text field takes at most its size - 1 characters and stays terminated.
void StoreText(sp_setup_object *pso, int k, int, const char *text) {
  if (!text || !text[0]) return;
  const PageRow &r = kSubs[pso->sub_state].rows[k];
  char *p = reinterpret_cast<char *>(FieldOf(pso, r));
  std::memset(p, 0, r.field.size);
  std::memcpy(p, text, strnlen(text, (size_t)r.field.size - 1));
  FillSub(pso, pso->sub_state);
}

// Texts that reach the DDNS client, the mail program or eth0 pass the
// recorder's own checks here, at entry (quotes, shell characters and a
// leading '-' are refused with a message).
bool AcceptChecked(sp_setup_object *pso, int k, const char *text) {
  if (!text || !text[0]) return true;
  const PageRow &r = kSubs[pso->sub_state].rows[k];
  char field[MENU_TEXT_SIZE] = {};
  std::memcpy(field, text, strnlen(text, (size_t)r.field.size - 1));
  const size_t size = r.field.size;
  int ok = 0;
  switch (r.item) {
    case Item(NET_BASE, 7): {
      // The settings table's reason: a well-formed group or zero address is not one eth0 takes.
      const SettingRow *row = Settings_Find(SETUP_ID_NET, "MacAddrText");
      const int why = row ? Settings_TextRefusal(*row, field) : kTextInvalidInput;
      explicit_bzero(field, sizeof field);
      if (why >= 0) Refuse(pso, why);
      return why < 0;
    }
    case Item(NET_EMAIL, 3): ok = Setup_CheckHostText(field, size); break;
    case Item(NET_EMAIL, 4): case Item(NET_EMAIL, 6): ok = Setup_CheckMailAddress(field, size); break;
    case Item(NET_EMAIL, 5): ok = Setup_CheckMailText(field, size); break;
    default: ok = Setup_CheckDdnsText(field, size); break;
  }
  explicit_bzero(field, sizeof field);
  if (!ok) Refuse(pso, kTextInvalidInput);
  return ok != 0;
}

void StoreDhcp(sp_setup_object *pso, int, int choice, const char *) {
  if (choice >= 0 && choice <= 1) Net(pso).DHCP = (uint8_t)choice;
  FillSub(pso, NET_BASE);
}

// A new quality; a quality that caps the frame rate lowers it to its top.
void StoreQuality(sp_setup_object *pso, int, int choice, const char *) {
  NET_SETUP &n = Net(pso);
  const SettingChoice *c = Settings_ListChoice(&kSettingQualities, choice);
  if (c && (uint32_t)c->value != n.NetEncQuality[kAllEntry]) {
    n.NetEncQuality[kAllEntry] = (uint32_t)c->value;
    const uint32_t top = Settings_NetRateTop(n.EncResolution[kAllEntry], n.NetEncQuality[kAllEntry]);
    if (n.NetEncRate[kAllEntry] > top || n.NetEncQuality[kAllEntry] >= kSettingNetCapQuality)
      n.NetEncRate[kAllEntry] = top;
  }
  FillSub(pso, NET_ADVANCED);
}

// Frame-rate levels 2 up to the top the stream's resolution and quality allow.
int Rates(const sp_setup_object *pso, const char **rows, int max) {
  const NET_SETUP &n = pso->NetCopy;
  const uint32_t top = Settings_NetRateTop(n.EncResolution[kAllEntry], n.NetEncQuality[kAllEntry]);
  return OSD_SettingRows(&kSettingNetRates, rows, max, 0, (int)(top + 1 - RATE_LEVEL_FIRST));
}

// The all-channels stream settings go to every channel before the save.
void CopyStreams(sp_setup_object *pso) {
  NET_SETUP &n = Net(pso);
  const int channels = gp_state_thread ? gp_state_thread->state_main.DevInfo.VideoInNum : 0;
  for (int c = 0; c < channels && c < kAllEntry; c++) {
    n.EncResolution[c] = n.EncResolution[kAllEntry];
    n.NetEncQuality[c] = n.NetEncQuality[kAllEntry];
    n.NetEncRate[c] = n.NetEncRate[kAllEntry];
  }
}
void ApplyStreams(sp_setup_object *pso, int k) {
  CopyStreams(pso);
  Page_Apply(pso, k);
}
void OkStreams(sp_setup_object *pso, int k) {
  CopyStreams(pso);
  Page_Ok(pso, k);
}

void StoreProvider(sp_setup_object *pso, int, int choice, const char *) {
  const SettingChoice *c = Settings_ListChoice(&kSettingDdnsProviders, choice);
  if (c) Net(pso).DdnsType = (uint32_t)c->value;
  FillSub(pso, NET_DDNS);
}

// A switch turned: the fields it governs grey or white.
void Switched(sp_setup_object *pso, int) { FillSub(pso, pso->sub_state); }

// The e-mail settings of the factory section (the first receiver cleared).
void RestoreMail(sp_setup_object *pso, int) {
  NET_SETUP &n = Net(pso);
  if (n.EmailSwitch) {
    NET_SETUP f{};
    if (Setup_BuildFactoryImage(SETUP_ID_NET, &f, sizeof f) == 1) {
      std::memcpy(n.EmailSender, f.EmailSender, sizeof n.EmailSender);
      std::memcpy(n.SmtpPassword, f.SmtpPassword, sizeof n.SmtpPassword);
      std::memcpy(n.EmailReceiver, f.EmailReceiver, sizeof n.EmailReceiver);
      std::memcpy(n.SmtpServer, f.SmtpServer, sizeof n.SmtpServer);
      n.SmtpPort = f.SmtpPort;
      std::memset(n.EmailAddr2, 0, sizeof n.EmailAddr2);
    }
    explicit_bzero(&f, sizeof f);
  }
  Setup_PageShowSub(pso, Page(), NET_EMAIL, pso->cur_loc[kSubs[NET_EMAIL].slot]);
}

void Open(sp_setup_object *pso, int sub) { Setup_PageShowSub(pso, Page(), sub, -1); }
void OpenEmail(sp_setup_object *pso, int) { Open(pso, NET_EMAIL); }
void OpenDdns(sp_setup_object *pso, int) { Open(pso, NET_DDNS); }
void OpenDns(sp_setup_object *pso, int) { Open(pso, NET_DNS); }
void OpenMobile(sp_setup_object *pso, int) { Open(pso, NET_MOBILE); }

// ---- keys and mouse ---------------------------------------------------------------

bool SkipGreyed(const sp_setup_object *pso, int k) { return Greyed(pso, pso->sub_state, k); }

// A click on a greyed row does nothing.
bool MouseGreyed(sp_setup_object *pso, uint16_t &key, int x, int y) {
  if (key != MOUSE_LEFT_KEY) return false;
  const PageSub &sub = kSubs[pso->sub_state];
  const int hit = OSD_HitTestDescribedPage(psetup_menu, sub.rows, sub.count, x, y);
  return hit >= 0 && Greyed(pso, pso->sub_state, hit);
}

int TabHit(int x, int y) { return OSD_HitTestTabStrip(x, y, 2); }

// Each sub-page is composed when shown (the sub-pages share the picture
// memory): its rows, then the tab strip on the two tabs.
void Compose(sp_setup_object *pso, int s) {
  const PageSub &sub = kSubs[s];
  // The base tab opens on OK when the page is entered, on Exit from the advanced tab.
  if (s == NET_BASE && pso->cur_loc[kSlotTab] == 1) pso->cur_loc[sub.slot] = kBaseExit;
  FillSub(pso, s);
  if (OSD_CreateDescribedPage(psetup_menu, *sub.look, sub.rows, sub.count) != 0) return;
  if (s == NET_BASE || s == NET_ADVANCED) {
    constexpr int16_t kTabItems[2] = {Item(NET_BASE, 1), Item(NET_BASE, 2)};
    (void)OSD_ComposeTabStrip(psetup_menu, sub.look->base, kTabItems, 2, s);
  }
  pso->cur_loc[kSlotTab] = s == NET_ADVANCED ? 1 : 0;
  pso->sub_page = (uint16_t)s;
}

// ---- the description ---------------------------------------------------------------

constexpr PageOptions kAccess{.setting = &kSettingAddressing};
constexpr PageOptions kProviders{.setting = &kSettingDdnsProviders};

constexpr PageRow Address(int sub, int i, int k, size_t at) {
  return PageRow{.kind = ROW_NUMBER, .item = Item(sub, i), .place = Box(k), .field = {At(at), FIELD_U32},
                 .edit_type = EDIT_TYPE_IP, .max_len = NET_IP_TEXT_LEN, .store = StoreAddress, .accept = AcceptAddress};
}
constexpr PageRow PortRow(int sub, int i, int k, size_t at, uint32_t low, uint32_t high) {
  return PageRow{.kind = ROW_NUMBER, .item = Item(sub, i), .place = Box(k), .field = {At(at), FIELD_U32},
                 .max_len = kPortDigits, .act = ClearEntry, .store = StorePort, .low = low, .high = high};
}
constexpr PageRow Text(int sub, int i, int k, size_t at, uint8_t size, uint8_t max_len, uint8_t type = EDIT_TYPE_TEXT) {
  return PageRow{.kind = ROW_TEXT, .item = Item(sub, i), .place = Box(k), .field = {At(at), FIELD_TEXT, size},
                 .edit_type = type, .max_len = max_len, .act = type == EDIT_TYPE_MAC ? nullptr : ClearEntry,
                 .store = StoreText, .accept = AcceptChecked};
}
constexpr PageRow Button(int sub, int i, int j, PageAct act) {
  return PageRow{.kind = ROW_BUTTON, .item = Item(sub, i), .place = PAGE_FormButton(j, 3), .act = act};
}
constexpr PageRow Link(int i, int k, PageAct act) {
  return PageRow{.kind = ROW_LIST, .item = Item(NET_ADVANCED, i), .place = Box(k), .act = act};
}

constexpr PageRow kBaseRows[] = {
    {.kind = ROW_OPTION, .item = Item(NET_BASE, 3), .place = Box(0),
     .field = {At(offsetof(NET_SETUP, DHCP)), FIELD_U8}, .options = &kAccess, .store = StoreDhcp},
    Address(NET_BASE, 4, 1, offsetof(NET_SETUP, IpAddr)),
    Address(NET_BASE, 5, 2, offsetof(NET_SETUP, NetMask)),
    Address(NET_BASE, 6, 3, offsetof(NET_SETUP, GateWay)),
    Text(NET_BASE, 7, 4, offsetof(NET_SETUP, MacAddrText), sizeof(NET_SETUP::MacAddrText), 17, EDIT_TYPE_MAC),
    Address(NET_BASE, 8, 5, offsetof(NET_SETUP, NtpServer)),
    PortRow(NET_BASE, 9, 6, offsetof(NET_SETUP, WebPort), SETTING_PORT_SERVER_MIN, SETTING_PORT_MAX),
    PortRow(NET_BASE, 10, 7, offsetof(NET_SETUP, ViewPort), PORT_BLOCK_MEDIA_MIN, PORT_BLOCK_MEDIA_MAX),
    PortRow(NET_BASE, 11, 8, offsetof(NET_SETUP, RemoteAudioPort), SETTING_PORT_SERVICE_MIN, SETTING_PORT_MAX),
    Button(NET_BASE, 12, 0, ApplyBase),
    Button(NET_BASE, 13, 1, OkBase),
    Button(NET_BASE, 14, 2, Page_Exit),
};

constexpr PageOptions kQualities{.setting = &kSettingQualities};
// The list offers the levels up to the stream's top; the value reads as the table's.
constexpr PageOptions kRates{.rows = Rates, .setting = &kSettingNetRates};

constexpr PageRow kAdvancedRows[] = {
    {.kind = ROW_LIST, .item = Item(NET_ADVANCED, 3), .place = Box(0)},  // shown only
    {.kind = ROW_LIST, .item = Item(NET_ADVANCED, 4), .place = Box(1)},
    {.kind = ROW_LIST, .item = Item(NET_ADVANCED, 5), .place = Box(2)},
    {.kind = ROW_OPTION, .item = Item(NET_ADVANCED, 6), .place = Box(3),
     .field = {At(offsetof(NET_SETUP, NetEncQuality) + 4 * kAllEntry), FIELD_U32}, .options = &kQualities,
     .store = StoreQuality},
    {.kind = ROW_OPTION, .item = Item(NET_ADVANCED, 7), .place = Box(4),
     .field = {At(offsetof(NET_SETUP, NetEncRate) + 4 * kAllEntry), FIELD_U32}, .options = &kRates},
    Link(8, 5, OpenEmail),
    Link(9, 6, OpenDdns),
    Link(10, 7, OpenDns),
    Link(11, 8, OpenMobile),
    {.kind = ROW_CHECK, .item = Item(NET_ADVANCED, 12), .place = Check(9),
     .field = {At(offsetof(NET_SETUP, UPnP)), FIELD_U8}},
    Button(NET_ADVANCED, 13, 0, ApplyStreams),
    Button(NET_ADVANCED, 14, 1, OkStreams),
    Button(NET_ADVANCED, 15, 2, Page_Exit),
};
constexpr int16_t kAdvancedExit = 12;

constexpr PageRow kEmailRows[] = {
    {.kind = ROW_CHECK, .item = Item(NET_EMAIL, 1), .place = Check(0),
     .field = {At(offsetof(NET_SETUP, EmailSwitch)), FIELD_U8}, .act = Switched},
    {.kind = ROW_NUMBER, .item = Item(NET_EMAIL, 2), .place = Box(1),
     .field = {At(offsetof(NET_SETUP, SmtpPort)), FIELD_U32}, .max_len = kPortDigits, .act = ClearEntry,
     .low = SETTING_PORT_SERVER_MIN, .high = SETTING_PORT_MAX},
    Text(NET_EMAIL, 3, 2, offsetof(NET_SETUP, SmtpServer), sizeof(NET_SETUP::SmtpServer), 25),
    Text(NET_EMAIL, 4, 3, offsetof(NET_SETUP, EmailSender), sizeof(NET_SETUP::EmailSender), 25),
    Text(NET_EMAIL, 5, 4, offsetof(NET_SETUP, SmtpPassword), sizeof(NET_SETUP::SmtpPassword), 15, EDIT_TYPE_PASSWORD),
    Text(NET_EMAIL, 6, 5, offsetof(NET_SETUP, EmailReceiver), sizeof(NET_SETUP::EmailReceiver), 25),
    {.kind = ROW_LIST, .item = Item(NET_EMAIL, 7), .place = Box(6), .act = RestoreMail},
    Button(NET_EMAIL, 8, 0, Page_Apply),
    Button(NET_EMAIL, 9, 1, Page_Ok),
    Button(NET_EMAIL, 10, 2, Page_Exit),
};
constexpr uint32_t kEmailMasked = 1u << 4;

constexpr PageRow kDdnsRows[] = {
    {.kind = ROW_CHECK, .item = Item(NET_DDNS, 1), .place = Check(0),
     .field = {At(offsetof(NET_SETUP, DdnsSwitch)), FIELD_U8}, .act = Switched},
    {.kind = ROW_OPTION, .item = Item(NET_DDNS, 2), .place = Box(1),
     .field = {At(offsetof(NET_SETUP, DdnsType)), FIELD_U32}, .options = &kProviders, .store = StoreProvider},
    {.kind = ROW_LIST, .item = Item(NET_DDNS, 3), .place = Box(2)},  // the provider's server, shown only
    Text(NET_DDNS, 4, 3, offsetof(NET_SETUP, DdnsDomain), sizeof(NET_SETUP::DdnsDomain), 25),
    Text(NET_DDNS, 5, 4, offsetof(NET_SETUP, DdnsUser), sizeof(NET_SETUP::DdnsUser), 15),
    Text(NET_DDNS, 6, 5, offsetof(NET_SETUP, DdnsPassword), sizeof(NET_SETUP::DdnsPassword), 7, EDIT_TYPE_PASSWORD),
    Button(NET_DDNS, 7, 0, Page_Apply),
    Button(NET_DDNS, 8, 1, Page_Ok),
    Button(NET_DDNS, 9, 2, Page_Exit),
};
constexpr uint32_t kDdnsMasked = 1u << 5;

constexpr PageRow kDnsRows[] = {
    Address(NET_DNS, 1, 0, offsetof(NET_SETUP, Dns1)),
    Address(NET_DNS, 2, 1, offsetof(NET_SETUP, Dns2)),
    Button(NET_DNS, 3, 0, Page_Apply),
    Button(NET_DNS, 4, 1, Page_Ok),
    Button(NET_DNS, 5, 2, Page_Exit),
};

constexpr PageRow kMobileRows[] = {
    {.kind = ROW_LABEL, .item = Item(NET_MOBILE, 1), .place = {0, 0, 0, 0, kCaptionX, kRowY + kCaptionDy}},
    PortRow(NET_MOBILE, 2, 1, offsetof(NET_SETUP, MobilePort), SETTING_PORT_SERVICE_MIN, SETTING_PORT_MAX),
    Button(NET_MOBILE, 3, 0, Page_Apply),
    Button(NET_MOBILE, 4, 1, Page_Ok),
    Button(NET_MOBILE, 5, 2, Page_Exit),
};

constexpr PageLook Look(int sub, uint32_t masked, bool tabs) {
  return PageLook{.base = Item(sub, 0), .rules = {(int16_t)(tabs ? PAGE_RULE_TOP_Y : -1), kRuleBottom},
                  .background = OSD_IMG_PAGE_BG, .button = OSD_IMG_BUTTON108, .button_focus = OSD_IMG_BUTTON108_FOCUS,
                  .box = OSD_IMG_EDIT_BOX, .rule = OSD_IMG_SEPARATOR, .masked = masked};
}
constexpr PageLook kLooks[NET_SUBS] = {Look(NET_BASE, 0, true),         Look(NET_ADVANCED, 0, true),
                                       Look(NET_EMAIL, kEmailMasked, false), Look(NET_DDNS, kDdnsMasked, false),
                                       Look(NET_DNS, 0, false),          Look(NET_MOBILE, 0, false)};

constexpr PageTabs kTabs{.first = NET_BASE, .count = 2, .hit = TabHit};

constexpr PageSub Sub(int s, const PageRow *rows, int16_t count, int16_t entry, int16_t parent, int16_t save) {
  return PageSub{.rows = rows, .count = count, .slot = (int16_t)(kSlotFirst + s), .entry = entry, .parent = parent,
                 .save_id = save, .flags = SUB_CLEAR_ON_CLOSE, .look = &kLooks[s],
                 .tabs = s <= NET_ADVANCED ? &kTabs : nullptr, .skip = SkipGreyed, .mouse = MouseGreyed,
                 .widget = Refill};
}

constexpr PageSub kSubs[NET_SUBS] = {
    Sub(NET_BASE, kBaseRows, std::size(kBaseRows), kBaseOk, PAGE_LEAVE, SAVE_NET_ADDRESS),
    Sub(NET_ADVANCED, kAdvancedRows, std::size(kAdvancedRows), kAdvancedExit, PAGE_LEAVE, SAVE_NET_ADVANCED),
    Sub(NET_EMAIL, kEmailRows, std::size(kEmailRows), std::size(kEmailRows) - 1, NET_ADVANCED, SAVE_NET_EMAIL),
    Sub(NET_DDNS, kDdnsRows, std::size(kDdnsRows), std::size(kDdnsRows) - 1, NET_ADVANCED, SAVE_NET_DDNS),
    Sub(NET_DNS, kDnsRows, std::size(kDnsRows), std::size(kDnsRows) - 1, NET_ADVANCED, SAVE_NET_DNS),
    Sub(NET_MOBILE, kMobileRows, std::size(kMobileRows), std::size(kMobileRows) - 1, NET_ADVANCED, SAVE_NET_MOBILE),
};

const PageDesc &Page() { return kNetworkPage; }

// The page edits the all-channels entry of the network streams.
void Enter(sp_setup_object *pso) {
  pso->cur_ch = gp_state_thread ? gp_state_thread->state_main.DevInfo.VideoInNum : 0;
  pso->sub_page = NET_BASE;
  pso->cur_loc[kSlotTab] = 0;
}

}  // namespace

constinit const PageDesc kNetworkPage{.id = SETUP_NETWORK, .table = &psetup_menu, .subs = kSubs,
                                      .sub_count = std::size(kSubs), .para_id = PARA_NET, .enter = Enter,
                                      .compose = Compose};
