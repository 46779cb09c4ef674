// "通道设置" (DlgVideoInput): per channel record (and the all-channels record
// 16) the channel name, the PTZ protocol, baud rate index and address, and
// brightness, contrast, saturation and hue on sliders with their share in
// percent. Bytes 36-39 of a record travel back as read. Dialog thread.
#include <cstdio>

#include "config/device_pages.h"
#include "config/edit_filter.h"
#include "config/page_rules.h"
#include "config/quvo_dialogs.h"
#include "config/setting_lists.h"

namespace {

constexpr int Label(int k) { return IDC_LABEL_FIRST + k; }
constexpr FieldLabel kVideoInputFields[] = {
    {"PTZName", Label(0)},    {"PTZProtocol", Label(1)}, {"BaudRate", Label(2)}, {"PTZAddress", Label(3)},
    {"Brightness", Label(4)}, {"Contrast", Label(5)},    {"Saturation", Label(6)}, {"Hue", Label(7)},
};
constexpr PageLabels kVideoInputLabels = {kVideoInputFields, std::size(kVideoInputFields), nullptr,
                                          IDC_REC_LABEL_CHANNEL};
constexpr PageTexts kVideoInputTexts = {"通道设置", "获取通道参数失败", "设置通道参数失败", "设置通道参数成功",
                                        MB_ICONERROR, false, &kVideoInputLabels};
constexpr int kRecords = SETUP_CHANNEL_ENTRIES;
const char *const kAllItem[] = {"全部"};
constexpr int kAddressLength = 5;
constexpr int kSliderMax = 255;  // the colour sliders run 0..255 whatever the stored range

// A colour on its slider: the stored value less the field's lowest.
int SliderOf(const char *field, int stored) { return stored - Setting_Row(SETUP_ID_CAMERA, field).min; }
int16_t StoredOf(const char *field, int slider) { return (int16_t)(slider + Setting_Row(SETUP_ID_CAMERA, field).min); }
int AddressMax() { return Setting_Row(SETUP_ID_CAMERA, "PTZAddress").max; }
// The name's bytes in the recorder's code page (a Chinese character takes
// two), as the settings table bounds the title: the box takes no more, so
// no name is cut on its way.
size_t NameBytes() { return (size_t)Settings_TextMax(Setting_Row(SETUP_ID_CAMERA, "PTZName")); }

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
                     true) {}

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
  // The title takes what the recorder keeps of it; protocols and baud
  // rates are the recorder's (a baud rate travels as its place in the list).
  SendDlgItemMessageW(m_hWnd, IDC_CAM_NAME, EM_LIMITTEXT, NameBytes(), 0);
  SendDlgItemMessageW(m_hWnd, IDC_CAM_ADDRESS, EM_LIMITTEXT, kAddressLength, 0);
  Page_AddNumbers(*this, IDC_CAM_CHANNEL, kRecords - 1, kAllItem, std::size(kAllItem));
  Page_SelectList(*this, IDC_CAM_CHANNEL, 0);
  Setting_FillList(GetDlgItem(IDC_CAM_PROTOCOL), kSettingProtocols);
  Setting_FillList(GetDlgItem(IDC_CAM_BAUD), kSettingBaudRates, 1, 0, -1, &Setting_Row(SETUP_ID_CAMERA, "BaudRate"));
  Page_SelectList(*this, IDC_CAM_PROTOCOL, 0);
  Page_SelectList(*this, IDC_CAM_BAUD, 0);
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
    // The address travels as one byte: a larger number is stored (and shown) as the highest.
    if (m_address > AddressMax()) m_address = AddressMax();
    if (m_address < 0) m_address = 0;
    k.PTZAddress = (uint32_t)m_address;
    k.BaudRate = (uint32_t)Setting_Selected(GetDlgItem(IDC_CAM_BAUD), k.BaudRate);
    k.PTZProtocol = (uint32_t)Setting_Selected(GetDlgItem(IDC_CAM_PROTOCOL), k.PTZProtocol);
    Field_Put(k.PTZName, sizeof k.PTZName, m_name);
    k.Brightness = StoredOf("Brightness", m_brightness.GetPos());
    k.Hue = StoredOf("Hue", m_hue.GetPos());
    k.Saturation = StoredOf("Saturation", m_saturation.GetPos());
    k.Contrast = StoredOf("Contrast", m_contrast.GetPos());
  } else {
    m_address = (int)(k.PTZAddress > (uint32_t)AddressMax() ? (uint32_t)AddressMax() : k.PTZAddress);
    m_name = Field_Text(k.PTZName, sizeof k.PTZName);
    Setting_Select(GetDlgItem(IDC_CAM_PROTOCOL), k.PTZProtocol);
    Setting_Select(GetDlgItem(IDC_CAM_BAUD), k.BaudRate);
    m_brightness.SetPos(SliderOf("Brightness", k.Brightness));
    m_hue.SetPos(SliderOf("Hue", k.Hue));
    m_saturation.SetPos(SliderOf("Saturation", k.Saturation));
    m_contrast.SetPos(SliderOf("Contrast", k.Contrast));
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
  const FilterRule rule = {kDigitChars, AddressMax(), 0, true, false, false, "0"};
  Page_FilterEditChange(this, IDC_CAM_ADDRESS, rule, g_addressRemembered);
}

// A change that would make the name longer than its field is refused as it
// is typed: the box goes back to the text before it, the caret where it was.
void DlgVideoInput::OnNameChanged() {
  HWND edit = GetDlgItem(IDC_CAM_NAME);
  const std::string text = Text_OfWindow(edit);
  if (text.size() <= NameBytes()) {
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
