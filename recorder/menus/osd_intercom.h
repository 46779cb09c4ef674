// Intercom page (page id 42, table intercom_setup_menu): the box of the
// online user to talk with and the Start, Stop and Exit buttons. Its
// drawing is derived from its description (recorder/setup/setup_intercom.cpp);
// here are the user box's own value helpers. Entered by the menu thread only.
#pragma once
#include "common/intercom_user_list.h"

// Elements (cursor positions): element k is item k + 1.
enum IntercomElement : int {
  INTERCOM_USER = 0,
  INTERCOM_START = 1,
  INTERCOM_STOP = 2,
  INTERCOM_EXIT = 3,
};

// The user box takes name number `index` of the list (nothing for an index
// outside the list's names). 0, -1.
int OSD_UpdateIntercomField(const IntercomUserList &list, int index);
// The chosen name (8 bytes, NUL-padded) and clearing it.
void OSD_IntercomChosenName(char out[INTERCOM_NAME_LEN]);
void OSD_ClearIntercomName();
