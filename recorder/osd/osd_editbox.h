// Text-edit box (widget 5): the single-line entry box opened over a field
// with an input widget 36 pixels below it (keyboard or keypad). The edit
// type decides which characters are taken, the text's length and the
// separators the box inserts itself. Entered by the menu thread only.
#pragma once

constexpr int EDIT_DEFAULT_MAX_LEN = 26;  // max_len when no page set one
constexpr int EDIT_INPUT_DY = 36;         // the input widget below the box
constexpr int EDIT_TEXT_CELLS = 26;       // caret cells of free text

int OSD_TDE_CreateEditBoxSurface(int widget, int x, int y);
int OSD_EditBoxLayout(int widget);
// The initial text (types 0-5 and 7; a password starts empty), bounded by
// the field; max_len 0 becomes 26. Result 0.
int OSD_EditBoxSetText(int widget, const char *text);
int OSD_EditBoxDraw(int widget, int caret);
// Character cell, -1 inside the box on no cell, 999 outside the box.
int OSD_EditBoxHitTest(int widget, int x, int y);
// One key: key[0] the key or a GB2312 first byte, key[1] its second byte
// or 0; key[0] 20 deletes. Drawn with the new caret afterwards.
void OSD_EditBoxInput(int widget, const char key[2]);
// The text shown (a number in its box) gives way to the first character
// typed: until then it is drawn marked, and a delete or a click on a cell
// edits it as it stands instead. Ends at the next opening.
void OSD_EditBoxReplaceOnInput(int widget);
void OSD_EditBoxKeepText(int widget);
void OSD_EditBoxCopyValue(int widget);
void OSD_EditBoxClearMsg(int widget);
// The key rules alone, on a text of the given type (no drawing): the text
// (at most 99 bytes and NUL) and the caret change in place.
void OSD_EditApplyKey(char *text, int *caret, int type, int max_len, const char key[2]);
