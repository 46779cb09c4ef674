// "通道设置" (DlgVideoInput): per channel record (and the all-channels record
// 16) the channel name, the PTZ protocol, baud rate index and address, and
// brightness, contrast, saturation and hue on sliders with their share in
// percent. Bytes 36-39 of a record travel back as read. Dialog thread.
#include <cstdio>

#include "config/device_pages.h"
#include "config/edit_filter.h"
#include "config/page_rules.h"
#include "config/quvo_dialogs.h"

namespace {

constexpr PageTexts kVideoInputTexts = {"通道设置", "获取通道参数失败", "设置通道参数失败", "设置通道参数成功"};
constexpr int kRecords = SETUP_CHANNEL_ENTRIES;
const char *const kAllItem[] = {"全部"};
// Protocol names by protocol number (items of the template).
const char *const kProtocols[] = {"PTZ-NULL",         "LG LPT-A100L",         "DRX-502A(Dome)",   "PELCO-D",
                                  "NK-97CHE",         "SamSung SCC-641",      "PELCO-P",          "SJ2819RX",
                                  "Samsung MRX-1000", "Techwin SPD1600/2500", "WonWoo Eng:SB0-201P1",
                                  "Panasonic WV-CS850"};
constexpr DlgInitItems kVideoInputInit[] = {{IDC_CAM_PROTOCOL, kProtocols, std::size(kProtocols)}};
const char *const kBaudRates[] = {"1200", "2400", "4800", "9600"};  // the stored index
// The name field's bytes in the recorder's code page (a Chinese character
// takes two): the box takes no more, so no name is cut on its way.
constexpr size_t kNameBytes = sizeof(CAMERA_SETUP::PTZName);
constexpr int kAddressLength = 5;
constexpr int kSliderMax = 255;
constexpr int kSignedBias = 128;  // brightness and hue are stored -128..127
constexpr int kAddressMax = 255;  // the camera's address is one byte on the line
constexpr FilterRule kAddressRule = {kDigitChars, kAddressMax, 0, true, false, false, "0"};

// Each slider with its percentage label.
struct SliderLabel {
  int slider, label;
};
constexpr SliderLabel kSliderLabels[] = {{IDC_CAM_BRIGHTNESS, IDC_CAM_PERCENT_BRIGHTNESS},
                                         {IDC_CAM_CONTRAST, IDC_CAM_PERCENT_CONTRAST},
                                         {IDC_CAM_SATURATION, IDC_CAM_PERCENT_SATURATION},
                                         {IDC_CAM_HUE, IDC_CAM_PERCENT_HUE}};

std::string g_addressRemembered;  // the address box's last accepted text

}  // namespace

const MsgMapEntry DlgVideoInput::messageEntries[] = {
    Msg_Command<&DlgVideoInput::OnSave>(BN_CLICKED, IDC_SAVE),
    Msg_Command<&DlgVideoInput::OnChannelChanged>(CBN_SELCHANGE, IDC_CAM_CHANNEL),
    Msg_Command<&DlgVideoInput::OnAddressChanged>(EN_CHANGE, IDC_CAM_ADDRESS),
    Msg_Command<&DlgVideoInput::OnNameChanged>(EN_CHANGE, IDC_CAM_NAME),
    Msg_Command<&DlgVideoInput::OnCopyTo>(BN_CLICKED, IDC_CAM_COPY),
    Msg_Notify<&DlgVideoInput::OnSliderDraw>(NM_CUSTOMDRAW, IDC_CAM_BRIGHTNESS),
    Msg_Notify<&DlgVideoInput::OnSliderDraw>(NM_CUSTOMDRAW, IDC_CAM_HUE),
    Msg_Notify<&DlgVideoInput::OnSliderDraw>(NM_CUSTOMDRAW, IDC_CAM_CONTRAST),
    Msg_Notify<&DlgVideoInput::OnSliderDraw>(NM_CUSTOMDRAW, IDC_CAM_SATURATION),
};
IMPLEMENT_MESSAGE_MAP(DlgVideoInput, DlgSectionPage)

DlgVideoInput::DlgVideoInput(DlgConfigMain *parent, LoginHandle *login)
    : DlgSectionPage(IDD_VIDEO_INPUT, parent, login, SETUP_ID_CAMERA, m_camera, sizeof m_camera, kVideoInputTexts,
                     true) {
  m_dlgInit = kVideoInputInit;
  m_dlgInitCount = std::size(kVideoInputInit);
}

void DlgVideoInput::DoDataExchange(CDataExchange *dx) {
  DDX_Control(dx, IDC_CAM_BRIGHTNESS, m_brightness);
  DDX_Control(dx, IDC_CAM_CONTRAST, m_contrast);
  DDX_Control(dx, IDC_CAM_SATURATION, m_saturation);
  DDX_Control(dx, IDC_CAM_HUE, m_hue);
  DDX_Text(dx, IDC_CAM_ADDRESS, m_address);
  DDX_Text(dx, IDC_CAM_NAME, m_name);
}

BOOL DlgVideoInput::OnInitDialog() {
  CDialog::OnInitDialog();
  TranslatePage("DlgVideoInput");
  SendDlgItemMessageW(m_hWnd, IDC_CAM_NAME, EM_LIMITTEXT, kNameBytes, 0);
  SendDlgItemMessageW(m_hWnd, IDC_CAM_ADDRESS, EM_LIMITTEXT, kAddressLength, 0);
  Page_AddNumbers(*this, IDC_CAM_CHANNEL, kRecords - 1, kAllItem, std::size(kAllItem));
  Page_SelectList(*this, IDC_CAM_CHANNEL, 0);
  CComboBox baud;
  baud.Attach(GetDlgItem(IDC_CAM_BAUD));
  AddItems(baud, kBaudRates, std::size(kBaudRates));
  baud.SetCurSel(0);
  for (CSliderCtrl *s : {&m_brightness, &m_contrast, &m_saturation, &m_hue}) s->SetRange(0, kSliderMax);
  if (!LoadSection()) return FALSE;
  m_current = 0;
  FillControls();
  return TRUE;
}

void DlgVideoInput::FillControls() { ExchangeChannel(m_current, false); }

void DlgVideoInput::ExchangeChannel(int c, bool save) {
  if (c < 0 || c >= kRecords) return;
  CAMERA_SETUP &k = m_camera[c];
  if (save) {
    UpdateData(TRUE);  // an unreadable address keeps the one held before, and the name too
    // The address travels as one byte: a larger number is stored (and shown) as 255.
    if (m_address > kAddressMax) m_address = kAddressMax;
    if (m_address < 0) m_address = 0;
    k.PTZAddress = (uint32_t)m_address;
    k.BaudRate = Page_ListValue(*this, IDC_CAM_BAUD, k.BaudRate);
    k.PTZProtocol = Page_ListValue(*this, IDC_CAM_PROTOCOL, k.PTZProtocol);
    Field_Put(k.PTZName, sizeof k.PTZName, m_name);
    k.Brightness = (int16_t)(m_brightness.GetPos() - kSignedBias);
    k.Hue = (int16_t)(m_hue.GetPos() - kSignedBias);
    k.Saturation = (int16_t)m_saturation.GetPos();
    k.Contrast = (int16_t)m_contrast.GetPos();
  } else {
    m_address = (int)(k.PTZAddress > (uint32_t)kAddressMax ? kAddressMax : k.PTZAddress);
    m_name = Field_Text(k.PTZName, sizeof k.PTZName);
    Page_SelectList(*this, IDC_CAM_PROTOCOL, (int)k.PTZProtocol);
    Page_SelectList(*this, IDC_CAM_BAUD, (int)k.BaudRate);
    m_brightness.SetPos(k.Brightness + kSignedBias);
    m_hue.SetPos(k.Hue + kSignedBias);
    m_saturation.SetPos(k.Saturation);
    m_contrast.SetPos(k.Contrast);
  }
  UpdateData(FALSE);
}

void DlgVideoInput::OnSliderDraw(NMHDR *hdr, LRESULT *result) {
  *result = 0;  // the trackbar draws itself
  for (const SliderLabel &s : kSliderLabels) {
    if ((int)hdr->idFrom != s.slider) continue;
    const int pos = (int)SendDlgItemMessageW(m_hWnd, s.slider, TBM_GETPOS, 0, 0);
    char text[32];
    snprintf(text, sizeof text, Tr("%.0f ").c_str(), pos * 100.0 / (kSliderMax + 1));
    SetDlgItemText(s.label, (std::string(text) + "%").c_str());
  }
}

void DlgVideoInput::OnAddressChanged() {
  Page_FilterEditChange(this, IDC_CAM_ADDRESS, kAddressRule, g_addressRemembered);
}

// A change that would make the name longer than its field is refused as it
// is typed: the box goes back to the text before it, the caret where it was.
void DlgVideoInput::OnNameChanged() {
  HWND edit = GetDlgItem(IDC_CAM_NAME);
  const std::string text = Text_OfWindow(edit);
  if (text.size() <= kNameBytes) {
    m_nameKept = text;
    return;
  }
  DWORD caret = 0;
  SendMessageW(edit, EM_GETSEL, 0, reinterpret_cast<LPARAM>(&caret));
  const int added = GetWindowTextLengthW(edit) - (int)Text_Widen(m_nameKept).size();
  Text_SetWindow(edit, m_nameKept.c_str());
  const int back = (int)caret - added > 0 ? (int)caret - added : 0;
  SendMessageW(edit, EM_SETSEL, back, back);
  MessageBeep(MB_OK);
}

void DlgVideoInput::OnChannelChanged() {
  ExchangeChannel(m_current, true);
  m_current = Page_ListIndex(*this, IDC_CAM_CHANNEL);
  ExchangeChannel(m_current, false);
}

void DlgVideoInput::OnCopyTo() {
  ExchangeChannel(m_current, true);
  Page_CopyRecord(m_camera, kRecords, m_current);
}

void DlgVideoInput::OnSave() {
  ExchangeChannel(Page_ListIndex(*this, IDC_CAM_CHANNEL), true);
  (void)SaveSection();
}

void DlgVideoInput::OnRestore() {
  const int shown = Page_ListIndex(*this, IDC_CAM_CHANNEL);
  if (!LoadSection()) return;
  m_current = shown;
  ExchangeChannel(m_current, false);
  PageBox("获取通道参数成功", MB_OK | MB_ICONINFORMATION);
}
