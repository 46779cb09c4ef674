// The settings table's choices in the pages' lists: each item says its
// choice in the recorder's own words (the text library's Chinese or
// English text, a label, or a number with its unit), and holds as its data
// the value the page's copy of the section takes (the network form's where
// it differs from the stored one). Dialog thread only.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "common/settings_table.h"

// The text of a choice in the dialogs' language; standard 1 PAL, 0 NTSC
// (frame rates).
std::string Setting_ChoiceText(const SettingOptions &o, const SettingChoice &c, int standard);
// The list cleared and filled with the choices at list places
// first..first+count-1 (count < 0: to the last); with a row, the items'
// data is the network form of each value.
void Setting_FillList(HWND list, const SettingOptions &o, int standard = 1, int first = 0, int count = -1,
                      const SettingRow *row = nullptr);
// Selects the item whose data is v; nothing selected when none is.
void Setting_Select(HWND list, int64_t v);
// The data of the selected item; v when nothing is selected.
int64_t Setting_Selected(HWND list, int64_t v);
// A row of the settings table by name (an unknown name: a row of no kind).
const SettingRow &Setting_Row(int section, const char *name);
