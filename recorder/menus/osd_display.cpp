// Display set-up page drawing and working copy: the form of four value
// boxes and three buttons composed once; the option texts of each value
// kept in pFiled_list while the page is shown. Entered by the menu thread
// only. Without a working copy a choice changes nothing.
#include "recorder/menus/osd_display.h"

#include <cstdio>
#include <cstring>

#include "common/dvrsetup.h"
#include "platform/language.h"
#include "platform/language/text_ids.h"
#include "recorder/menus/osd_page.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_images.h"
#include "recorder/osd/osd_widget.h"
#include "recorder/setup/para_menu.h"
#include "recorder/setup/setup_object.h"

namespace {

constexpr int kIntervals = 15;
constexpr int kVgaModeFirst = 7;
constexpr PageFormLayout kForm{1, DISPLAY_VALUES, 0, 3, -1, PAGE_TITLE_Y, true};

DISPLAY_SETUP g_work{};   // the working copy while the page is shown
bool g_have_work = false;

MENU_ITEM *DisplayMenu() { return pdisp_set_menu; }

int Options(int field) {
  switch (field) {
    case DISPLAY_MAIN_INTERVAL: case DISPLAY_SPOT_INTERVAL: return kIntervals;
    case DISPLAY_IGNORE_LOSS: return 2;
    case DISPLAY_VGA_MODE: return VGA_MODE_OPTIONS;
    default: return 0;
  }
}

void SetValueText(int field, int index) {
  if (index < 0 || index >= Options(field)) index = 0;
  std::snprintf(DisplayMenu()[1 + field].menu_value, MENU_TEXT_SIZE, "%.*s", FILED_TEXT, pFiled_list[field][index]);
}

}  // namespace

void OSD_InitDisplaySetupField(sp_setup_object *pso) {
  (void)Init_Para_Menu(pso, PARA_DISPLAY);
  g_work = pso->DisplayCopy;
  g_have_work = true;
  OSD_ClearFiledList();
  for (int i = 0; i < kIntervals; i++) {
    char t[FILED_TEXT];
    std::snprintf(t, sizeof t, "%d%s", Setup_main_Change[i], Language_Text(kTextSecondsUnit));
    OSD_SetFiledEntry(DISPLAY_MAIN_INTERVAL, i, t);
    std::snprintf(t, sizeof t, "%d%s", Setup_Spot_Change[i], Language_Text(kTextSecondsUnit));
    OSD_SetFiledEntry(DISPLAY_SPOT_INTERVAL, i, t);
  }
  OSD_SetFiledEntry(DISPLAY_IGNORE_LOSS, 0, Language_Text(kTextNo));
  OSD_SetFiledEntry(DISPLAY_IGNORE_LOSS, 1, Language_Text(kTextYes));
  for (int i = 0; i < VGA_MODE_OPTIONS; i++) OSD_SetFiledEntry(DISPLAY_VGA_MODE, i, pSETUP_VGA_MODE[i]);
  SetValueText(DISPLAY_MAIN_INTERVAL, (int)g_work.MainInterval);
  SetValueText(DISPLAY_SPOT_INTERVAL, (int)g_work.SpotInterval);
  SetValueText(DISPLAY_IGNORE_LOSS, g_work.IgnoreVideoLoss);
  SetValueText(DISPLAY_VGA_MODE, g_work.VGAMode - kVgaModeFirst);
}

void OSD_ClearDisplaySetupField() { g_have_work = false; }

void OSD_SaveDisplaySetupField(sp_setup_object *pso) {
  if (g_have_work) pso->DisplayCopy = g_work;
}

void OSD_UpdateDisplaySetupField(int index, int field) {
  if (!g_have_work || index < 0 || index >= Options(field)) return;
  switch (field) {
    case DISPLAY_MAIN_INTERVAL: g_work.MainInterval = (uint32_t)index; break;
    case DISPLAY_SPOT_INTERVAL: g_work.SpotInterval = (uint32_t)index; break;
    case DISPLAY_IGNORE_LOSS: g_work.IgnoreVideoLoss = (uint8_t)index; break;
    default: g_work.VGAMode = (uint8_t)(index + kVgaModeFirst); break;
  }
  SetValueText(field, index);
}

int OSD_DisplaySetupVgaMode() { return g_have_work ? g_work.VGAMode : 0; }

int OSD_DisplaySetupOptions(int field, const char **rows, int max) {
  const int n = Options(field);
  int k = 0;
  for (; k < n && k < max; k++) rows[k] = pFiled_list[field][k];
  return k;
}

int OSD_LayoutDisplaySetup() { return DisplayMenu() ? OSD_LayoutFormPage(DisplayMenu(), kForm) : -1; }

int OSD_TDE_CreateDisplaySetupSurface() {
  MENU_ITEM *m = DisplayMenu();
  if (!m) return -1;
  MENU_ITEM &z = m[0];
  const PageImage images[] = {
      {OSD_IMG_PAGE_BG, &z.image[MENU_IMAGE_BACKGROUND]}, {OSD_IMG_BUTTON108, &z.image[MENU_IMAGE_NORMAL]},
      {OSD_IMG_BUTTON108_FOCUS, &z.image[MENU_IMAGE_FOCUS]}, {OSD_IMG_EDIT_BOX, &z.image[MENU_IMAGE_BOX]},
      {OSD_IMG_EDIT_BOX, &z.image[MENU_IMAGE_SECOND]},   {OSD_IMG_SEPARATOR, &z.image[MENU_IMAGE_EXTRA]},
  };
  if (OSD_LoadPageImages(images, (int)(sizeof images / sizeof images[0])) != 0) return -1;
  (void)OSD_LayoutDisplaySetup();
  return OSD_ComposeFormPage(m, kForm);
}

int OSD_DrawDisplaySetup(int *last, int item) {
  return DisplayMenu() ? OSD_DrawPageItems(DisplayMenu(), 1, DISPLAY_NONE, last, item) : -1;
}

int OSD_HitTestDisplaySetup(int x, int y) { return DisplayMenu() ? OSD_HitTestMenuItem(DisplayMenu(), x, y, DISPLAY_NONE) : -1; }
