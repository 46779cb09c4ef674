// "网络配置" (DlgNetConfig): the Net section: addressing mode, addresses,
// MAC, ports, UPnP, the sub-streams' quality and rate (all 17 entries),
// DDNS and the e-mail alert settings. Texts and ports the recorder would
// refuse are told before sending; a changed media port moves the download
// and login ports with it (media + 1, + 2), as the recorder's own page does.
// Every byte the page does not edit travels back as read. Dialog thread.
#include <cstdio>
#include <cstring>

#include "config/device_pages.h"
#include "config/edit_filter.h"
#include "config/page_rules.h"
#include "config/setting_lists.h"

namespace {

extern const PageLabels kNetLabels;
constexpr PageTexts kNetTexts = {"网络配置", "获取网络参数失败", "设置网络参数失败", "设置网络参数成功",
                                 MB_ICONERROR, false, &kNetLabels};
constexpr int kAllEntry = SETUP_CHANNEL_ENTRIES - 1;
// The providers' sites, by DDNS type (any other type is the third).
const char *const kDdnsServers[] = {"members.3322.org", "members.dyndns.org", "update.kestrel.example"};

// Characters the boxes of each text rule take (the settings table's), made
// when the first page opens.
char g_ruleChars[TEXT_RULE_COUNT][96];
const char *RuleChars(int rule) {
  if (!g_ruleChars[rule][0]) Settings_RuleChars(rule, g_ruleChars[rule]);
  return g_ruleChars[rule];
}

// Guarded boxes: what a box takes comes from the row of the field it edits
// (its characters, its longest text, its range); a MAC group takes two
// hexadecimal digits. Texts stop one byte short of their field, so that
// the recorder finds them terminated.
struct GuardedBox {
  int id;
  const char *field;  // the Net field; null: a MAC group
  bool bounded;       // a number whose top is checked as it is typed
};
constexpr int kPortChars = 5;
constexpr GuardedBox kGuarded[] = {
    {IDC_NET_HTTP_PORT, "WebPort", false},
    {IDC_NET_MEDIA_PORT, "ViewPort", false},
    {IDC_NET_TALK_PORT, "RemoteAudioPort", false},
    {IDC_NET_SMTP_PORT, "SmtpPort", true},
    {IDC_NET_MOBILE_PORT, "MobilePort", true},
    {IDC_NET_DDNS_DOMAIN, "DdnsDomain", false},
    {IDC_NET_DDNS_USER, "DdnsUser", false},
    {IDC_NET_DDNS_PASSWORD, "DdnsPassword", false},
    {IDC_NET_SMTP_SERVER, "SmtpServer", false},
    {IDC_NET_SENDER, "EmailSender", false},
    {IDC_NET_RECEIVER, "EmailReceiver", false},
    {IDC_NET_SENDER_PASSWORD, "SmtpPassword", false},
    {IDC_NET_MAC_FIRST, nullptr, false},
    {IDC_NET_MAC_FIRST + 1, nullptr, false},
    {IDC_NET_MAC_FIRST + 2, nullptr, false},
    {IDC_NET_MAC_FIRST + 3, nullptr, false},
    {IDC_NET_MAC_FIRST + 4, nullptr, false},
    {IDC_NET_MAC_FIRST + 5, nullptr, false},
};
constexpr FilterRule kMacGroup = {kHexChars, 2, 1, true, true, false, "1"};
// The filter of a guarded box.
FilterRule RuleOf(const GuardedBox &b) {
  if (!b.field) return kMacGroup;
  const SettingRow &row = Setting_Row(SETUP_ID_NET, b.field);
  if (row.kind == SETTING_NUMBER) return {kDigitChars, b.bounded ? row.max : 0, 0, b.bounded, false, false, "1"};
  return {RuleChars(row.text_rule), 0, 0, false, false, false, "1"};
}
// The characters a box takes; 0 no limit.
int LimitOf(const GuardedBox &b) {
  if (!b.field) return 0;
  const SettingRow &row = Setting_Row(SETUP_ID_NET, b.field);
  return row.kind == SETTING_NUMBER ? kPortChars : Settings_TextMax(row);
}
// Each guarded box's last accepted text, for the life of the library.
std::string g_remembered[std::size(kGuarded)];

constexpr int kDdnsBoxes[] = {IDC_NET_DDNS_TYPE, IDC_NET_DDNS_DOMAIN, IDC_NET_DDNS_USER, IDC_NET_DDNS_PASSWORD};
constexpr int kEmailBoxes[] = {IDC_NET_SMTP_SERVER, IDC_NET_SENDER, IDC_NET_RECEIVER, IDC_NET_SENDER_PASSWORD,
                               IDC_NET_SMTP_PORT};
constexpr int kAddressBoxes[] = {IDC_NET_IP, IDC_NET_MASK, IDC_NET_GATEWAY};
// Labels that name the boxes in the refusal messages.
constexpr int kLabelHttp = IDC_LABEL_FIRST + 2, kLabelMedia = IDC_LABEL_FIRST + 5, kLabelTalk = IDC_LABEL_FIRST + 7,
              kLabelMobile = IDC_LABEL_FIRST + 8, kLabelSmtpServer = IDC_LABEL_FIRST + 22,
              kLabelSmtpPort = IDC_LABEL_FIRST + 23, kLabelSender = IDC_LABEL_FIRST + 24,
              kLabelReceiver = IDC_LABEL_FIRST + 25;
constexpr int Label(int k) { return IDC_LABEL_FIRST + k; }
// The Net section's fields as the page names them (the port block by its
// media port).
constexpr FieldLabel kNetFields[] = {
    {"DHCP", Label(0)},           {"IpAddr", Label(1)},          {"WebPort", kLabelHttp},
    {"NetMask", Label(3)},        {"GateWay", Label(4)},         {"ViewPort", kLabelMedia},
    {"BackupPort", kLabelMedia},  {"SysPort", kLabelMedia},      {"NtpServer", Label(6)},
    {"RemoteAudioPort", kLabelTalk}, {"MobilePort", kLabelMobile}, {"MacAddrText", Label(9)},
    {"NetStreamSwitch", Label(10)}, {"EncResolution", Label(12)}, {"NetEncQuality", Label(13)},
    {"NetEncRate", Label(14)},    {"Dns1", Label(15)},           {"Dns2", Label(16)},
    {"UPnP", IDC_NET_UPNP},       {"DdnsSwitch", IDC_NET_DDNS},  {"DdnsType", Label(17)},
    {"DdnsDomain", Label(19)},    {"DdnsUser", Label(20)},       {"DdnsPassword", Label(21)},
    {"EmailSwitch", IDC_NET_EMAIL}, {"SmtpServer", kLabelSmtpServer}, {"SmtpPort", kLabelSmtpPort},
    {"EmailSender", kLabelSender}, {"EmailReceiver", kLabelReceiver}, {"SmtpPassword", Label(26)},
};

// Addresses: the section holds the first octet first, the control in the
// most significant byte.
DWORD ControlAddress(uint32_t stored) {
  uint8_t b[4];
  std::memcpy(b, &stored, sizeof b);
  return (DWORD)b[0] << 24 | (DWORD)b[1] << 16 | (DWORD)b[2] << 8 | b[3];
}
uint32_t StoredAddress(DWORD control) {
  const uint8_t b[4] = {(uint8_t)(control >> 24), (uint8_t)(control >> 16), (uint8_t)(control >> 8), (uint8_t)control};
  uint32_t stored;
  std::memcpy(&stored, b, sizeof stored);
  return stored;
}

void EnableAll(const CWnd &page, const int *ids, size_t count, bool on) {
  for (size_t i = 0; i < count; i++) ::EnableWindow(page.GetDlgItem(ids[i]), on);
}

constexpr PageLabels kNetLabels = {kNetFields, std::size(kNetFields)};

}  // namespace

const MsgMapEntry DlgNetConfig::messageEntries[] = {
    Msg_Command<&DlgNetConfig::OnSave>(BN_CLICKED, IDC_SAVE),
    Msg_Command<&DlgNetConfig::OnDdnsClicked>(BN_CLICKED, IDC_NET_DDNS),
    Msg_Command<&DlgNetConfig::OnEmailClicked>(BN_CLICKED, IDC_NET_EMAIL),
    Msg_Command<&DlgNetConfig::OnModeChanged>(CBN_SELCHANGE, IDC_NET_MODE),
    Msg_Command<&DlgNetConfig::OnDdnsTypeChanged>(CBN_SELCHANGE, IDC_NET_DDNS_TYPE),
    Msg_Command<&DlgNetConfig::OnQualityChanged>(CBN_SELCHANGE, IDC_NET_QUALITY),
    Msg_CommandRange<&DlgNetConfig::OnEditChanged>(EN_CHANGE, IDC_NET_HTTP_PORT, IDC_NET_MAC_LAST),
};
IMPLEMENT_MESSAGE_MAP(DlgNetConfig, DlgSectionPage)

DlgNetConfig::DlgNetConfig(DlgConfigMain *parent, LoginHandle *login)
    : DlgSectionPage(IDD_NET_CONFIG, parent, login, SETUP_ID_NET, &m_net, sizeof m_net, kNetTexts, true) {}

void DlgNetConfig::DoDataExchange(CDataExchange *dx) {
  DDX_Control(dx, IDC_NET_IP, m_ip);
  DDX_Control(dx, IDC_NET_MASK, m_mask);
  DDX_Control(dx, IDC_NET_GATEWAY, m_gateway);
  DDX_Control(dx, IDC_NET_NTP, m_ntp);
  DDX_Control(dx, IDC_NET_DNS1, m_dns1);
  DDX_Control(dx, IDC_NET_DNS2, m_dns2);
  DDX_Text(dx, IDC_NET_HTTP_PORT, m_webPort);
  DDX_Text(dx, IDC_NET_TALK_PORT, m_talkPort);
  DDX_Text(dx, IDC_NET_MEDIA_PORT, m_mediaPort);
  DDX_Text(dx, IDC_NET_SMTP_PORT, m_smtpPort);
  DDX_Text(dx, IDC_NET_MOBILE_PORT, m_mobilePort);
  DDX_Text(dx, IDC_NET_DDNS_SERVER, m_ddnsServer);
  DDX_Text(dx, IDC_NET_DDNS_DOMAIN, m_ddnsDomain);
  DDX_Text(dx, IDC_NET_DDNS_PASSWORD, m_ddnsPassword);
  DDX_Text(dx, IDC_NET_DDNS_USER, m_ddnsUser);
}

BOOL DlgNetConfig::OnInitDialog() {
  CDialog::OnInitDialog();
  TranslatePage("DlgNetConfig");
  // The recorder's choices: addressing, the sub-stream switch, qualities
  // (the highest first), the DDNS providers, the sub-stream resolutions.
  struct ListItems {
    int id;
    const SettingOptions &options;
  };
  const ListItems lists[] = {{IDC_NET_MODE, kSettingAddressing},
                             {IDC_NET_SUB_STREAM, kSettingOffOn},
                             {IDC_NET_QUALITY, kSettingQualities},
                             {IDC_NET_DDNS_TYPE, kSettingDdnsProviders},
                             {IDC_NET_RESOLUTION, kSettingNetResolutions}};
  for (const ListItems &l : lists) {
    Setting_FillList(GetDlgItem(l.id), l.options);
    Page_SelectList(*this, l.id, 0);
  }
  const char *const kAllChannels[] = {"全部"};
  Page_AddNumbers(*this, IDC_NET_CHANNEL, kAllEntry, kAllChannels, std::size(kAllChannels));
  Page_SelectList(*this, IDC_NET_CHANNEL, kAllEntry);
  for (const GuardedBox &b : kGuarded) {
    if (LimitOf(b)) SendDlgItemMessageW(m_hWnd, b.id, EM_LIMITTEXT, LimitOf(b), 0);
  }
  if (!LoadSection()) return FALSE;
  SYSTEM_SETUP system{};
  (void)QUVO_GetConfig(m_login, SETUP_ID_SYSTEM, &system, sizeof system, 0);
  m_videoStandard = system.VideoStandard;
  FillFrameRates((int)m_net.NetEncQuality[kAllEntry], m_videoStandard);
  FillControls();
  return TRUE;
}

void DlgNetConfig::FillControls() {
  FillScope fill(this);
  EnableAll(*this, kAddressBoxes, std::size(kAddressBoxes), m_net.DHCP == 0);
  Setting_Select(GetDlgItem(IDC_NET_MODE), m_net.DHCP);
  m_ip.SetAddress(ControlAddress(m_net.IpAddr));
  m_gateway.SetAddress(ControlAddress(m_net.GateWay));
  m_mask.SetAddress(ControlAddress(m_net.NetMask));
  m_ntp.SetAddress(ControlAddress(m_net.NtpServer));
  m_webPort = (int)m_net.WebPort;
  m_talkPort = (int)m_net.RemoteAudioPort;
  m_mediaPort = (int)m_net.ViewPort;
  m_mobilePort = (int)m_net.MobilePort;
  m_smtpPort = (int)m_net.SmtpPort;
  CheckDlgButton(m_hWnd, IDC_NET_UPNP, m_net.UPnP ? BST_CHECKED : BST_UNCHECKED);
  ExchangeSubStream(false);
  UpdateData(FALSE);
  CheckDlgButton(m_hWnd, IDC_NET_DDNS, m_net.DdnsSwitch ? BST_CHECKED : BST_UNCHECKED);
  EnableDdns(m_net.DdnsSwitch != 0);
  Setting_Select(GetDlgItem(IDC_NET_DDNS_TYPE), m_net.DdnsType);
  ShowDdnsServer((int)m_net.DdnsType);
  m_ddnsDomain = Field_Text(m_net.DdnsDomain, sizeof m_net.DdnsDomain);
  m_ddnsUser = Field_Text(m_net.DdnsUser, sizeof m_net.DdnsUser);
  m_ddnsPassword = Field_Text(m_net.DdnsPassword, sizeof m_net.DdnsPassword);
  CheckDlgButton(m_hWnd, IDC_NET_EMAIL, m_net.EmailSwitch ? BST_CHECKED : BST_UNCHECKED);
  EnableEmail(m_net.EmailSwitch != 0);
  SetDlgItemText(IDC_NET_SMTP_SERVER, Field_Text(m_net.SmtpServer, sizeof m_net.SmtpServer).c_str());
  SetDlgItemText(IDC_NET_SENDER, Field_Text(m_net.EmailSender, sizeof m_net.EmailSender).c_str());
  SetDlgItemText(IDC_NET_SENDER_PASSWORD, Field_Text(m_net.SmtpPassword, sizeof m_net.SmtpPassword).c_str());
  SetDlgItemText(IDC_NET_RECEIVER, Field_Text(m_net.EmailReceiver, sizeof m_net.EmailReceiver).c_str());
  SetDlgItemText(IDC_NET_SMTP_PORT, std::to_string(m_net.SmtpPort).c_str());
  std::string groups[kMacGroups];
  for (int i = 0; i < kMacGroups; i++) groups[i] = GetDlgItemText(IDC_NET_MAC_FIRST + i);
  Mac_Split(Field_Text(m_net.MacAddrText, sizeof m_net.MacAddrText), groups);
  for (int i = 0; i < kMacGroups; i++) SetDlgItemText(IDC_NET_MAC_FIRST + i, groups[i].c_str());
  m_dns1.SetAddress(ControlAddress(m_net.Dns1));
  m_dns2.SetAddress(ControlAddress(m_net.Dns2));
  UpdateData(FALSE);
}

void DlgNetConfig::ExchangeSubStream(bool save) {
  // The switch and the resolution are shown only (the recorder's page shows them so too).
  Setting_Select(GetDlgItem(IDC_NET_RESOLUTION), m_net.EncResolution[kAllEntry]);
  Setting_Select(GetDlgItem(IDC_NET_SUB_STREAM), m_net.NetStreamSwitch);
  HWND rates = GetDlgItem(IDC_NET_FRAME_RATE);
  if (save) {
    UpdateData(TRUE);
    // Without a selection the entries keep what they held (never -1).
    const uint32_t quality = (uint32_t)Setting_Selected(GetDlgItem(IDC_NET_QUALITY), m_net.NetEncQuality[kAllEntry]);
    const int64_t rate = Setting_Selected(rates, -1);
    for (int i = 0; i < SETUP_CHANNEL_ENTRIES; i++) {
      m_net.NetEncQuality[i] = quality;
      if (rate >= 0) m_net.NetEncRate[i] = (uint32_t)rate;
    }
    return;
  }
  Setting_Select(GetDlgItem(IDC_NET_QUALITY), m_net.NetEncQuality[kAllEntry]);
  Setting_Select(rates, m_net.NetEncRate[kAllEntry] == 1 ? RATE_LEVEL_FIRST : m_net.NetEncRate[kAllEntry]);
}

void DlgNetConfig::FillFrameRates(int quality, int standard) {
  // Levels 2 up to the top the stream's resolution and quality allow, the top selected.
  HWND list = GetDlgItem(IDC_NET_FRAME_RATE);
  if (quality < 0) return;
  const uint32_t top = Settings_NetRateTop(m_net.EncResolution[kAllEntry], (uint32_t)quality);
  Setting_FillList(list, kSettingNetRates, standard, 0, (int)(top - RATE_LEVEL_FIRST + 1));
  SendMessageW(list, CB_SETCURSEL, SendMessageW(list, CB_GETCOUNT, 0, 0) - 1, 0);
}

void DlgNetConfig::ShowDdnsServer(int type) {
  m_ddnsServer = kDdnsServers[type == 0 || type == 1 ? type : 2];
  SetDlgItemText(IDC_NET_DDNS_SERVER, m_ddnsServer.c_str());
}

void DlgNetConfig::EnableDdns(bool on) { EnableAll(*this, kDdnsBoxes, std::size(kDdnsBoxes), on); }

void DlgNetConfig::EnableEmail(bool on) { EnableAll(*this, kEmailBoxes, std::size(kEmailBoxes), on); }

int DlgNetConfig::CheckBeforeSend() {
  // Each port within its field's range (the media port leaves room for the
  // two ports of its block).
  struct PortCheck {
    int value;
    const char *field;
    int label, box;
  };
  const PortCheck ports[] = {{m_webPort, "WebPort", kLabelHttp, IDC_NET_HTTP_PORT},
                             {m_mediaPort, "ViewPort", kLabelMedia, IDC_NET_MEDIA_PORT},
                             {m_talkPort, "RemoteAudioPort", kLabelTalk, IDC_NET_TALK_PORT},
                             {m_mobilePort, "MobilePort", kLabelMobile, IDC_NET_MOBILE_PORT},
                             {m_smtpPort, "SmtpPort", kLabelSmtpPort, IDC_NET_SMTP_PORT}};
  for (const PortCheck &p : ports) {
    const SettingRow &row = Setting_Row(SETUP_ID_NET, p.field);
    if (Settings_Accepts(row, p.value, 0)) continue;
    char text[256];
    snprintf(text, sizeof text, Tr("%s须在%d-%d之间").c_str(), GetDlgItemText(p.label).c_str(), row.min, row.max);
    MessageBox(text, Tr(kNetTexts.caption).c_str(), MB_OK | MB_ICONERROR);
    ::SetFocus(GetDlgItem(p.box));
    return 0;
  }
  // The mail program takes no address or server its rule refuses (one that
  // starts like an option, for one).
  struct TextCheck {
    int box, label;
    const char *field;
  };
  const TextCheck texts[] = {{IDC_NET_SMTP_SERVER, kLabelSmtpServer, "SmtpServer"},
                             {IDC_NET_SENDER, kLabelSender, "EmailSender"},
                             {IDC_NET_RECEIVER, kLabelReceiver, "EmailReceiver"}};
  for (const TextCheck &t : texts) {
    const SettingRow &row = Setting_Row(SETUP_ID_NET, t.field);
    char field[64] = {};
    Field_Put(field, row.width < sizeof field ? row.width : sizeof field, GetDlgItemText(t.box));
    if (Settings_TextAccepted(row.text_rule, field, row.width < sizeof field ? row.width : sizeof field)) continue;
    char message[256];
    snprintf(message, sizeof message, Tr("%s无效").c_str(), GetDlgItemText(t.label).c_str());
    MessageBox(message, Tr(kNetTexts.caption).c_str(), MB_OK | MB_ICONERROR);
    ::SetFocus(GetDlgItem(t.box));
    return 0;
  }
  return 1;
}

void DlgNetConfig::OnSave() {
  ExchangeSubStream(true);
  UpdateData(TRUE);  // an unreadable port keeps the number held before
  std::string groups[kMacGroups];
  for (int i = 0; i < kMacGroups; i++) {
    groups[i] = GetDlgItemText(IDC_NET_MAC_FIRST + i);
    if (groups[i].empty()) {
      PageBox("Mac地址不能为空", MB_OK | MB_ICONERROR);
      return;
    }
  }
  if (!CheckBeforeSend()) return;
  Field_Put(m_net.MacAddrText, sizeof m_net.MacAddrText, Mac_Join(groups));
  m_net.DHCP = (uint8_t)Setting_Selected(GetDlgItem(IDC_NET_MODE), m_net.DHCP);
  m_net.IpAddr = StoredAddress(m_ip.GetAddress());
  m_net.GateWay = StoredAddress(m_gateway.GetAddress());
  m_net.NetMask = StoredAddress(m_mask.GetAddress());
  m_net.NtpServer = StoredAddress(m_ntp.GetAddress());
  if ((uint32_t)m_mediaPort != m_net.ViewPort) {
    m_net.BackupPort = PortBlock_Backup((uint32_t)m_mediaPort);
    m_net.SysPort = PortBlock_Command((uint32_t)m_mediaPort);
  }
  m_net.UPnP = IsDlgButtonChecked(m_hWnd, IDC_NET_UPNP) == BST_CHECKED ? 1 : 0;
  m_net.DdnsSwitch = IsDlgButtonChecked(m_hWnd, IDC_NET_DDNS) == BST_CHECKED ? 1 : 0;
  m_net.DdnsType = (uint32_t)Setting_Selected(GetDlgItem(IDC_NET_DDNS_TYPE), m_net.DdnsType);
  Field_Put(m_net.DdnsDomain, sizeof m_net.DdnsDomain, m_ddnsDomain);
  Field_Put(m_net.DdnsUser, sizeof m_net.DdnsUser, m_ddnsUser);
  Field_Put(m_net.DdnsPassword, sizeof m_net.DdnsPassword, m_ddnsPassword);
  m_net.EmailSwitch = IsDlgButtonChecked(m_hWnd, IDC_NET_EMAIL) == BST_CHECKED ? 1 : 0;
  EnableEmail(m_net.EmailSwitch != 0);
  Field_Put(m_net.SmtpServer, sizeof m_net.SmtpServer, GetDlgItemText(IDC_NET_SMTP_SERVER));
  Field_Put(m_net.EmailSender, sizeof m_net.EmailSender, GetDlgItemText(IDC_NET_SENDER));
  Field_Put(m_net.SmtpPassword, sizeof m_net.SmtpPassword, GetDlgItemText(IDC_NET_SENDER_PASSWORD));
  Field_Put(m_net.EmailReceiver, sizeof m_net.EmailReceiver, GetDlgItemText(IDC_NET_RECEIVER));
  m_net.ViewPort = (uint32_t)m_mediaPort;
  m_net.WebPort = (uint32_t)m_webPort;
  m_net.MobilePort = (uint32_t)m_mobilePort;
  m_net.RemoteAudioPort = (uint32_t)m_talkPort;
  m_net.SmtpPort = (uint32_t)m_smtpPort;
  m_net.Dns1 = StoredAddress(m_dns1.GetAddress());
  m_net.Dns2 = StoredAddress(m_dns2.GetAddress());
  (void)SaveSection();
}

void DlgNetConfig::OnDdnsClicked() { EnableDdns(IsDlgButtonChecked(m_hWnd, IDC_NET_DDNS) == BST_CHECKED); }

void DlgNetConfig::OnEmailClicked() { EnableEmail(IsDlgButtonChecked(m_hWnd, IDC_NET_EMAIL) == BST_CHECKED); }

void DlgNetConfig::OnModeChanged() {
  // The addresses are the DHCP server's while DHCP is chosen.
  EnableAll(*this, kAddressBoxes, std::size(kAddressBoxes), Setting_Selected(GetDlgItem(IDC_NET_MODE), 0) == 0);
}

void DlgNetConfig::OnDdnsTypeChanged() { ShowDdnsServer((int)Setting_Selected(GetDlgItem(IDC_NET_DDNS_TYPE), 0)); }

void DlgNetConfig::OnQualityChanged() {
  FillFrameRates((int)Setting_Selected(GetDlgItem(IDC_NET_QUALITY), -1), m_videoStandard);
}

void DlgNetConfig::OnEditChanged(UINT id) {
  for (size_t i = 0; i < std::size(kGuarded); i++) {
    if (kGuarded[i].id == (int)id) Page_FilterEditChange(this, (int)id, RuleOf(kGuarded[i]), g_remembered[i]);
  }
}
