// Camera page (page 6): per channel the title, the PTZ protocol, baud rate
// and address, copying the PTZ and colour settings to another channel or
// to all, and the colour panel. The values are the working records of the
// Camera section (one per channel and one for all channels); Apply and OK
// put the colours on the decoder chips and save the section (save id 7),
// saying whether camera.conf was written;
// leaving otherwise puts the saved colours back on the chips. The page is
// its description below; entered by the menu thread only.
#include "recorder/setup/setup_camera.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "common/dvrsetup.h"
#include "common/settings_table.h"
#include "base/key_code.h"
#include "platform/clock.h"
#include "platform/language.h"
#include "platform/language/text_ids.h"
#include "recorder/core/main_state.h"
#include "recorder/settings/setup_change.h"
#include "recorder/core/state_thread.h"
#include "recorder/core/tw2865.h"
#include "recorder/menus/osd_page.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_images.h"
#include "recorder/osd/osd_msgbox.h"
#include "recorder/osd/osd_tde.h"
#include "recorder/osd/osd_widget.h"
#include "recorder/setup/para_menu.h"
#include "recorder/setup/setup_handlers.h"
#include "recorder/settings/setup_object.h"
#include "recorder/setup/setup_thread.h"
#include "recorder/setup/setup_widget.h"

namespace {

enum CameraCursor : int {
  CAMERA_CHANNEL = 0,
  CAMERA_NAME = 1,
  CAMERA_PROTOCOL = 2,
  CAMERA_BAUD = 3,
  CAMERA_ADDRESS = 4,
  CAMERA_COLOR = 5,
  CAMERA_COPY_TO = 6,
  CAMERA_COPY = 7,
  CAMERA_EXIT = 10,
};

constexpr int kNoticeMs = 1000;
constexpr int kNameMax = SETTING_TITLE_MAX;  // characters of a title kept
constexpr int kAddressDigits = 3;
constexpr int kColourOffset = 128;      // slider brightness and hue: stored + 128

void Show() { (void)OSD_FB_PanDisplay(SetupOsdFd); }
int Channels() { return gp_state_thread->state_main.DevInfo.VideoInNum; }
bool AllChannels(const sp_setup_object *pso) { return pso->cur_ch >= Channels(); }

void SetValue(int item, const char *text) {
  MENU_ITEM &m = camera_setup_menu[item];
  std::snprintf(m.menu_value, sizeof m.menu_value, "%s", text);
}


// The value texts of the channel shown, every table index checked.
void ShowValues(sp_setup_object *pso) {
  const CameraMenuParam &r = Camera_Record(pso);
  SetValue(1, Setup_ChannelText(pso->cur_ch));
  char name[sizeof r.Name + 1] = {};
  std::memcpy(name, r.Name, strnlen(r.Name, sizeof r.Name));
  SetValue(2, name);
  char text[MENU_TEXT_SIZE];
  SetValue(3, OSD_SettingText(&kSettingProtocols, r.PtzProtocol, text));
  SetValue(4, OSD_SettingText(&kSettingBaudRates, r.BaudRate, text));
  char address[8] = {};
  if (!AllChannels(pso)) std::snprintf(address, sizeof address, "%u", (unsigned)r.PtzAddress);
  SetValue(5, address);
  SetValue(7, Setup_ChannelText(r.CopyTo));
}

void StoreChannel(sp_setup_object *pso, int, int choice, const char *) {
  if (choice < 0 || choice > Channels()) return;
  pso->cur_ch = (uint16_t)choice;
  Camera_Record(pso).ChannelNo = (uint8_t)choice;
  std::printf("channel = %d\n", choice);
  ShowValues(pso);
}

void StoreName(sp_setup_object *pso, int, int, const char *text) {
  if (AllChannels(pso) || !text || !text[0]) return;  // an emptied name keeps the old one
  CameraMenuParam &r = Camera_Record(pso);
  std::memset(r.Name, 0, sizeof r.Name);
  std::memcpy(r.Name, text, strnlen(text, kNameMax));
  ShowValues(pso);
}

void StoreProtocol(sp_setup_object *pso, int, int choice, const char *) {
  const SettingChoice *c = Settings_ListChoice(&kSettingProtocols, choice);
  if (!c) return;
  Camera_Record(pso).PtzProtocol = (uint8_t)c->value;
  ShowValues(pso);
}

void StoreBaud(sp_setup_object *pso, int, int choice, const char *) {
  const SettingChoice *c = Settings_ListChoice(&kSettingBaudRates, choice);
  if (!c) return;
  Camera_Record(pso).BaudRate = (uint32_t)c->value;
  ShowValues(pso);
}

// A typed address (the row refuses one above 255 before it gets here).
void StoreAddress(sp_setup_object *pso, int, int, const char *text) {
  if (AllChannels(pso) || !text || !text[0]) return;
  char *end = nullptr;
  const unsigned long n = std::strtoul(text, &end, 10);
  if (!end || *end != 0 || n > SETTING_PTZ_ADDRESS_MAX) return;
  Camera_Record(pso).PtzAddress = (uint8_t)n;
  ShowValues(pso);
}

void StoreCopyTo(sp_setup_object *pso, int, int choice, const char *) {
  if (choice < 0 || choice > Channels()) return;
  Camera_Record(pso).CopyTo = (uint8_t)choice;
  ShowValues(pso);
}

// The PTZ line and colour settings of one record into another.
void CopySettings(const CameraMenuParam &from, CameraMenuParam &to) {
  to.PtzProtocol = from.PtzProtocol;
  to.BaudRate = from.BaudRate;
  to.Brightness = from.Brightness;
  to.Contrast = from.Contrast;
  to.Saturation = from.Saturation;
  to.Hue = from.Hue;
}

// The record's settings into the target, or into every record but itself.
void CopyToTarget(sp_setup_object *pso, int target) {
  const CameraMenuParam &src = Camera_Record(pso);
  if (target < Channels()) {
    if (&pso->CameraCopy[target] != &src) CopySettings(src, pso->CameraCopy[target]);
    return;
  }
  for (int e = 0; e <= Channels(); e++)
    if (&pso->CameraCopy[e] != &src) CopySettings(src, pso->CameraCopy[e]);
}

void Notice(sp_setup_object *pso, int text) {
  (void)OSD_ShowNoticeBox(Language_Text(text));
  Show();
  Clock_SleepMs(kNoticeMs);
  ShowValues(pso);
  Setup_PageShowSub(pso, kCameraPage, 0, pso->cur_loc[SETUP_CAMERA]);
}

void Copy(sp_setup_object *pso, int) {
  CopyToTarget(pso, Camera_Record(pso).CopyTo);
  Notice(pso, kTextCopied);
}

// All channels: the all-channels record's settings to every channel; then
// every channel's colours onto its chip.
void Spread(sp_setup_object *pso) {
  if (AllChannels(pso)) CopyToTarget(pso, Channels());
  for (int c = 0; c < Channels(); c++) Camera_ColoursToChip(c, pso->CameraCopy[c]);
}

// Apply and OK save camera.conf and say whether it was written.
void Apply(sp_setup_object *pso, int cursor) {
  Spread(pso);
  Page_Apply(pso, cursor);
}

void Ok(sp_setup_object *pso, int cursor) {
  Spread(pso);
  Page_Ok(pso, cursor);
}

void Color(sp_setup_object *pso, int) { Setup_EnterColor(pso); }

// Leaving: the saved colours back on the chips (a colour tried on the
// colour panel and not saved is undone), channel 1 at the next entry.
void Leave(sp_setup_object *pso) {
  Setup_CloseAllWidgets();
  for (int c = 0; c < Channels() && c < SETUP_CHANNEL_ENTRIES; c++) {
    const CAMERA_SETUP &s = gp_setup_param->Camera[c];
    CameraMenuParam r{};
    r.Brightness = (uint16_t)(s.Brightness + kColourOffset);
    r.Contrast = (uint16_t)s.Contrast;
    r.Saturation = (uint16_t)s.Saturation;
    r.Hue = (uint16_t)(s.Hue + kColourOffset);
    Camera_ColoursToChip(c, r);
  }
  pso->cur_ch = 0;
  pso->cur_loc[SETUP_CAMERA] = CAMERA_EXIT;
  Setup_ReturnToMainMenu(pso);
}

// Enter on the title or the address with all channels shown does nothing;
// the right arrow does nothing on this page (left moves back).
bool Key(sp_setup_object *pso, uint16_t key) {
  if (key == KEY_RIGHT || key == KEY_RIGHT2) return true;
  const int c = pso->cur_loc[SETUP_CAMERA];
  return key == KEY_ENTER && AllChannels(pso) && (c == CAMERA_NAME || c == CAMERA_ADDRESS);
}

constexpr PageOptions kProtocols{.setting = &kSettingProtocols};
constexpr PageOptions kBauds{.setting = &kSettingBaudRates};

constexpr int kBoxX = 210, kBoxY = 76, kBoxPitch = 39, kCaptionDx = 160, kCaptionDy = 6;
constexpr PagePlace Box(int i) {
  return PagePlace{kBoxX, (int16_t)(kBoxY + kBoxPitch * i), PAGE_BOX_WIDTH, PAGE_BOX_HEIGHT, kBoxX - kCaptionDx,
                   (int16_t)(kBoxY + kBoxPitch * i + kCaptionDy)};
}
constexpr int kColorY = 291, kCopyY = 418, kCopyX = 534;

constexpr PageRow kRows[] = {
    {.kind = ROW_CHANNEL, .item = 1, .place = Box(0), .store = StoreChannel},
    {.kind = ROW_TEXT, .item = 2, .place = Box(1), .edit_type = EDIT_TYPE_TEXT, .max_len = kNameMax,
     .store = StoreName},
    {.kind = ROW_OPTION, .item = 3, .place = Box(2), .options = &kProtocols, .store = StoreProtocol},
    {.kind = ROW_OPTION, .item = 4, .place = Box(3), .options = &kBauds, .store = StoreBaud},
    {.kind = ROW_NUMBER, .item = 5, .place = Box(4), .edit_type = EDIT_TYPE_TEXT, .max_len = kAddressDigits,
     .store = StoreAddress, .high = SETTING_PTZ_ADDRESS_MAX},
    {.kind = ROW_BUTTON, .item = 6, .place = {kBoxX, kColorY}, .act = Color},
    {.kind = ROW_CHANNEL, .item = 7,
     .place = {kBoxX, kCopyY, PAGE_BOX_WIDTH, PAGE_BOX_HEIGHT, kBoxX - kCaptionDx, kCopyY + kCaptionDy},
     .store = StoreCopyTo},
    {.kind = ROW_BUTTON, .item = 8, .place = {kCopyX, kCopyY}, .act = Copy},
    {.kind = ROW_BUTTON, .item = 9, .place = PAGE_FormButton(0, 3), .act = Apply},
    {.kind = ROW_BUTTON, .item = 10, .place = PAGE_FormButton(1, 3), .act = Ok},
    {.kind = ROW_BUTTON, .item = 11, .place = PAGE_FormButton(2, 3), .act = Page_Exit},
};

constexpr PageLook kLook{.rules = {-1, -1}, .background = OSD_IMG_PAGE_BG, .button = OSD_IMG_BUTTON108,
                         .button_focus = OSD_IMG_BUTTON108_FOCUS, .box = OSD_IMG_EDIT_BOX, .clear = true};

constexpr PageSub kSubs[] = {{.rows = kRows, .count = std::size(kRows), .slot = SETUP_CAMERA, .entry = CAMERA_EXIT,
                              .save_id = SAVE_CAMERA, .flags = SUB_CLEAR_ON_CLOSE, .look = &kLook,
                              .key = Key}};

}  // namespace

constinit const PageDesc kCameraPage{.id = SETUP_CAMERA, .table = &camera_setup_menu, .subs = kSubs,
                                     .sub_count = std::size(kSubs), .enter = ShowValues, .leave = Leave};

CameraMenuParam &Camera_Record(sp_setup_object *pso) {
  const int n = Channels() < SETUP_CHANNEL_ENTRIES ? Channels() : SETUP_CHANNEL_ENTRIES - 1;
  return pso->CameraCopy[pso->cur_ch < n ? pso->cur_ch : n];
}

void Camera_Channels(const sp_setup_object *pso, int *first, int *end) {
  const int n = Channels() < SETUP_CHANNEL_ENTRIES ? Channels() : SETUP_CHANNEL_ENTRIES - 1;
  *first = pso->cur_ch < n ? pso->cur_ch : 0;
  *end = pso->cur_ch < n ? pso->cur_ch + 1 : n;
}

const char *Setup_ChannelText(int c) {
  return Language_Text(c >= 0 && c < Channels() ? kTextChannelNumber1 + c : kTextAllChannels);
}

uint8_t Camera_ChipValue(uint16_t v) { return (uint8_t)(v > 255 ? 255 : v); }

void Camera_ColoursToChip(int channel, const CameraMenuParam &r) {
  (void)Tw2865_SetBrightness(channel, Camera_ChipValue(r.Brightness));
  (void)Tw2865_SetContrast(channel, Camera_ChipValue(r.Contrast));
  (void)Tw2865_SetSaturation(channel, Camera_ChipValue(r.Saturation));
  (void)Tw2865_SetHue(channel, Camera_ChipValue(r.Hue));
}

void Setup_EnterCamera(sp_setup_object *pso, int, int) {
  (void)Init_Para_Menu(pso, PARA_CAMERA);
  pso->cur_ch = 0;
  gp_state_thread->state_main.MainState.store(MAIN_MENU);
  Setup_EnterDescribedPage(pso, kCameraPage, CAMERA_EXIT);
}

void Setup_ReturnToCamera(sp_setup_object *pso) {
  gp_state_thread->state_main.MainState.store(MAIN_MENU);
  Setup_EnterDescribedPage(pso, kCameraPage, CAMERA_EXIT);
}
