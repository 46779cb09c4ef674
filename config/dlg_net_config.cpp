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

namespace {

constexpr PageTexts kNetTexts = {"网络配置", "获取网络参数失败", "设置网络参数失败", "设置网络参数成功"};
const char *const kModes[] = {"固定IP", "动态IP"};
const char *const kOffOn[] = {"关", "开"};
const char *const kQualities[] = {"超低", "低", "普通", "高", "超高"};
const char *const kDdnsTypes[] = {"CN3322", "DYNDNS"};
const char *const kResolutions[] = {"D1", "CIF", "HalfD1", "QCIF"};
const char *const kAllChannels[] = {"全部"};
constexpr int kModeDhcp = 1;
constexpr int kAllEntry = SETUP_CHANNEL_ENTRIES - 1;
constexpr int kShownResolution = 1, kShownSubStream = 1;  // "CIF", "开": shown only
// The providers' sites, by DDNS type (any other type is the third).
const char *const kDdnsServers[] = {"members.3322.org", "members.dyndns.org", "update.kestrel.example"};

// Frame rates of the sub-streams: text and rate code.
struct RateItem {
  const char *text;
  uint32_t code;
};
constexpr RateItem kRatesLowPal[] = {{"2", 2}, {"6", 3}, {"12", 4}};
constexpr RateItem kRatesLowNtsc[] = {{"2", 2}, {"6", 3}, {"15", 4}};
constexpr RateItem kRatesHigh[] = {{"2", 2}, {"6", 3}};
constexpr int kLowLevels = 2, kTopLevel = 4;

// Guarded boxes: the filter and the length a box takes. Texts stop one byte
// short of their field, so that the recorder finds them terminated (it
// refuses a DDNS or mail text that fills its field).
constexpr FilterRule kDigits = {kDigitChars, 0, 0, false, false, false, "1"};
constexpr FilterRule kPort = {kDigitChars, kServicePorts.high, kServicePorts.low, true, false, false, "1"};
constexpr FilterRule kDdns = {kDdnsChars, 0, 0, false, false, false, "1"};
constexpr FilterRule kHost = {kHostChars, 0, 0, false, false, false, "1"};
constexpr FilterRule kMailAddress = {kAddressChars, 0, 0, false, false, false, "1"};
constexpr FilterRule kMailPassword = {kMailPasswordChars, 0, 0, false, false, false, "1"};
constexpr FilterRule kServer = {kGeneralChars, 0, 0, false, false, false, "1"};
constexpr FilterRule kMacGroup = {kHexChars, 2, 1, true, true, false, "1"};
struct GuardedBox {
  int id;
  const FilterRule *rule;
  int limit;  // characters; 0 none
};
constexpr int kPortChars = 5;
constexpr GuardedBox kGuarded[] = {
    {IDC_NET_HTTP_PORT, &kDigits, kPortChars},
    {IDC_NET_MEDIA_PORT, &kDigits, kPortChars},
    {IDC_NET_TALK_PORT, &kDigits, kPortChars},
    {IDC_NET_SMTP_PORT, &kPort, kPortChars},
    {IDC_NET_MOBILE_PORT, &kPort, 0},
    {IDC_NET_DDNS_SERVER, &kServer, 16},
    {IDC_NET_DDNS_DOMAIN, &kDdns, sizeof(NET_SETUP::DdnsDomain) - 1},
    {IDC_NET_DDNS_USER, &kDdns, sizeof(NET_SETUP::DdnsUser) - 1},
    {IDC_NET_DDNS_PASSWORD, &kDdns, sizeof(NET_SETUP::DdnsPassword) - 1},
    {IDC_NET_SMTP_SERVER, &kHost, sizeof(NET_SETUP::SmtpServer) - 1},
    {IDC_NET_SENDER, &kMailAddress, sizeof(NET_SETUP::EmailSender) - 1},
    {IDC_NET_RECEIVER, &kMailAddress, sizeof(NET_SETUP::EmailReceiver) - 1},
    {IDC_NET_SENDER_PASSWORD, &kMailPassword, sizeof(NET_SETUP::SmtpPassword) - 1},
    {IDC_NET_MAC_FIRST, &kMacGroup, 0},
    {IDC_NET_MAC_FIRST + 1, &kMacGroup, 0},
    {IDC_NET_MAC_FIRST + 2, &kMacGroup, 0},
    {IDC_NET_MAC_FIRST + 3, &kMacGroup, 0},
    {IDC_NET_MAC_FIRST + 4, &kMacGroup, 0},
    {IDC_NET_MAC_FIRST + 5, &kMacGroup, 0},
};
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
  struct ListItems {
    int id;
    const char *const *items;
    size_t count;
  };
  const ListItems lists[] = {{IDC_NET_MODE, kModes, std::size(kModes)},
                             {IDC_NET_SUB_STREAM, kOffOn, std::size(kOffOn)},
                             {IDC_NET_QUALITY, kQualities, std::size(kQualities)},
                             {IDC_NET_DDNS_TYPE, kDdnsTypes, std::size(kDdnsTypes)},
                             {IDC_NET_RESOLUTION, kResolutions, std::size(kResolutions)}};
  for (const ListItems &l : lists) {
    CComboBox list;
    list.Attach(GetDlgItem(l.id));
    AddItems(list, l.items, l.count);
    list.SetCurSel(0);
  }
  Page_AddNumbers(*this, IDC_NET_CHANNEL, kAllEntry, kAllChannels, std::size(kAllChannels));
  Page_SelectList(*this, IDC_NET_CHANNEL, kAllEntry);
  for (const GuardedBox &b : kGuarded) {
    if (b.limit) SendDlgItemMessageW(m_hWnd, b.id, EM_LIMITTEXT, b.limit, 0);
  }
  if (!LoadSection()) return FALSE;
  SYSTEM_SETUP system{};
  (void)QUVO_GetConfig(m_login, SETUP_ID_SYSTEM, &system, sizeof system, 0);
  m_videoStandard = system.VideoStandard;
  FillFrameRates(m_net.EncResolution[kAllEntry], m_videoStandard);
  FillControls();
  return TRUE;
}

void DlgNetConfig::FillControls() {
  FillScope fill(this);
  EnableAll(*this, kAddressBoxes, std::size(kAddressBoxes), m_net.DHCP == 0);
  Page_SelectList(*this, IDC_NET_MODE, m_net.DHCP);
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
  Page_SelectList(*this, IDC_NET_DDNS_TYPE, m_net.DdnsType <= 1 ? (int)m_net.DdnsType : -1);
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
  Page_SelectList(*this, IDC_NET_RESOLUTION, kShownResolution);
  Page_SelectList(*this, IDC_NET_SUB_STREAM, kShownSubStream);
  HWND rates = GetDlgItem(IDC_NET_FRAME_RATE);
  if (save) {
    UpdateData(TRUE);
    // Without a selection the entries keep what they held (never -1).
    const uint32_t quality = Page_ListValue(*this, IDC_NET_QUALITY, m_net.NetEncQuality[kAllEntry]);
    const int sel = (int)SendMessageW(rates, CB_GETCURSEL, 0, 0);
    for (int i = 0; i < SETUP_CHANNEL_ENTRIES; i++) {
      m_net.NetEncQuality[i] = quality;
      if (sel >= 0) m_net.NetEncRate[i] = (uint32_t)SendMessageW(rates, CB_GETITEMDATA, sel, 0);
    }
    return;
  }
  Page_SelectList(*this, IDC_NET_QUALITY, (int)m_net.NetEncQuality[kAllEntry]);
  const int n = (int)SendMessageW(rates, CB_GETCOUNT, 0, 0);
  for (int i = 0; i < n; i++) {
    if ((uint32_t)SendMessageW(rates, CB_GETITEMDATA, i, 0) == m_net.NetEncRate[kAllEntry]) {
      SendMessageW(rates, CB_SETCURSEL, i, 0);
      break;
    }
  }
}

void DlgNetConfig::FillFrameRates(int level, int standard) {
  HWND list = GetDlgItem(IDC_NET_FRAME_RATE);
  while (SendMessageW(list, CB_GETCOUNT, 0, 0) > 0) SendMessageW(list, CB_DELETESTRING, 0, 0);
  if (level < 0 || level > kTopLevel) return;
  const RateItem *items = level <= kLowLevels ? (standard == 1 ? kRatesLowPal : kRatesLowNtsc) : kRatesHigh;
  const size_t count = level <= kLowLevels ? std::size(kRatesLowPal) : std::size(kRatesHigh);
  for (size_t i = 0; i < count; i++) {
    const int at = (int)SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Text_Ptr(Text_Widen(items[i].text))));
    SendMessageW(list, CB_SETITEMDATA, at, items[i].code);
  }
  SendMessageW(list, CB_SETCURSEL, count - 1, 0);
}

void DlgNetConfig::ShowDdnsServer(int type) {
  m_ddnsServer = kDdnsServers[type == 0 || type == 1 ? type : 2];
  SetDlgItemText(IDC_NET_DDNS_SERVER, m_ddnsServer.c_str());
}

void DlgNetConfig::EnableDdns(bool on) { EnableAll(*this, kDdnsBoxes, std::size(kDdnsBoxes), on); }

void DlgNetConfig::EnableEmail(bool on) { EnableAll(*this, kEmailBoxes, std::size(kEmailBoxes), on); }

int DlgNetConfig::CheckBeforeSend() {
  struct PortCheck {
    int value;
    PortRange range;
    int label, box;
  };
  const PortCheck ports[] = {{m_webPort, kServicePorts, kLabelHttp, IDC_NET_HTTP_PORT},
                             {m_mediaPort, kMediaPorts, kLabelMedia, IDC_NET_MEDIA_PORT},
                             {m_talkPort, kServicePorts, kLabelTalk, IDC_NET_TALK_PORT},
                             {m_mobilePort, kServicePorts, kLabelMobile, IDC_NET_MOBILE_PORT},
                             {m_smtpPort, kServicePorts, kLabelSmtpPort, IDC_NET_SMTP_PORT}};
  for (const PortCheck &p : ports) {
    if (Port_InRange(p.value, p.range)) continue;
    char text[256];
    snprintf(text, sizeof text, Tr("%s须在%d-%d之间").c_str(), GetDlgItemText(p.label).c_str(), p.range.low,
             p.range.high);
    MessageBox(text, Tr(kNetTexts.caption).c_str(), MB_OK | MB_ICONERROR);
    ::SetFocus(GetDlgItem(p.box));
    return 0;
  }
  // The mail program takes no address or server that starts like an option.
  struct TextCheck {
    int box, label;
    const char *refusedFirst;
  };
  const TextCheck texts[] = {{IDC_NET_SMTP_SERVER, kLabelSmtpServer, "-."},
                             {IDC_NET_SENDER, kLabelSender, "-"},
                             {IDC_NET_RECEIVER, kLabelReceiver, "-"}};
  for (const TextCheck &t : texts) {
    const std::string text = GetDlgItemText(t.box);
    if (text.empty() || !strchr(t.refusedFirst, text[0])) continue;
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
  m_net.DHCP = Page_ListValue(*this, IDC_NET_MODE, m_net.DHCP);
  m_net.IpAddr = StoredAddress(m_ip.GetAddress());
  m_net.GateWay = StoredAddress(m_gateway.GetAddress());
  m_net.NetMask = StoredAddress(m_mask.GetAddress());
  m_net.NtpServer = StoredAddress(m_ntp.GetAddress());
  if ((uint32_t)m_mediaPort != m_net.ViewPort) {
    m_net.BackupPort = (uint32_t)m_mediaPort + kMediaBackupOffset;
    m_net.SysPort = (uint32_t)m_mediaPort + kMediaLoginOffset;
  }
  m_net.UPnP = IsDlgButtonChecked(m_hWnd, IDC_NET_UPNP) == BST_CHECKED ? 1 : 0;
  m_net.DdnsSwitch = IsDlgButtonChecked(m_hWnd, IDC_NET_DDNS) == BST_CHECKED ? 1 : 0;
  m_net.DdnsType = Page_ListValue(*this, IDC_NET_DDNS_TYPE, m_net.DdnsType);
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
  EnableAll(*this, kAddressBoxes, std::size(kAddressBoxes), Page_ListIndex(*this, IDC_NET_MODE) != kModeDhcp);
}

void DlgNetConfig::OnDdnsTypeChanged() { ShowDdnsServer(Page_ListIndex(*this, IDC_NET_DDNS_TYPE) != 0 ? 1 : 0); }

void DlgNetConfig::OnQualityChanged() { FillFrameRates(Page_ListIndex(*this, IDC_NET_QUALITY), m_videoStandard); }

void DlgNetConfig::OnEditChanged(UINT id) {
  for (size_t i = 0; i < std::size(kGuarded); i++) {
    if (kGuarded[i].id == (int)id) Page_FilterEditChange(this, (int)id, *kGuarded[i].rule, g_remembered[i]);
  }
}
