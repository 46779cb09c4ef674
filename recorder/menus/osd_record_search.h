// Record search page (page 78) drawing: the search form (record type and
// search; date, time and play) and the result list (16 date rows, 16 file
// rows with select boxes, page-interval box, previous, next, exit and
// multi-file backup), both captured as templates; the moving highlight,
// hit tests and field updates. Entered by the menu thread only.
#pragma once
#include "platform/menu_item.h"

struct sp_setup_object;

// Form items (the form cursor holds the item number).
enum SearchFormItem : int {
  SEARCH_TYPE_BOX = 1,
  SEARCH_TIME_LABEL = 2,
  SEARCH_DATE_BOX = 4,
  SEARCH_TIME_BOX = 5,
  SEARCH_PLAY_BUTTON = 6,
  SEARCH_SEARCH_BUTTON = 9,
  SEARCH_FORM_EXIT = 10,
};
// List indexes (the list cursor holds item number - 53).
enum SearchListIndex : int {
  SEARCH_IDX_DATE = 0,        // 0-15 date rows
  SEARCH_IDX_FILE = 16,       // 16-31 file rows
  SEARCH_IDX_INTERVAL = 32,
  SEARCH_IDX_PREVIOUS = 33,
  SEARCH_IDX_NEXT = 34,
  SEARCH_IDX_EXIT = 35,
  SEARCH_IDX_BACKUP = 36,
  SEARCH_IDX_SELECT = 37,     // 37-52 select boxes
  SEARCH_LIST_INDEXES = 53,
};
constexpr int SEARCH_LIST_FIRST_ITEM = 53;
constexpr int SEARCH_RECORD_TYPES = 5;         // option texts 106-110

// The row item of a list index.
MENU_ITEM &SearchListItem(int index);

// Sets pSearch_filed to the page's condition, the record-type options and
// the form's values (type, today's date in the date format, "00:00:00").
void OSD_InitRecordSearchField(sp_setup_object *pso);
// Pictures, layout and both templates. 0, -1.
int OSD_TDE_CreateRecordSearchSurface();
// The form with `item` highlighted; the list with `index` highlighted
// (*last 5000: the whole screen). 0, -1.
int OSD_DrawRecordSearch(int *last, int item);
int OSD_DrawRecordSearchList(int *last, int index);
// Form item (1, 4, 5, 6, 9, 10) or list index (0-52) under a point, -1.
int OSD_HitTestRecordSearch(int x, int y);
int OSD_HitTestRecordSearchList(int x, int y);
// Stores a pop-up's answer into the form (substate 0): the record type
// (answer byte 1), or the edit box's text for the date or time box. 0, -1.
int OSD_UpdateRecordSearchField(const char *answer, int item, int substate);
// The select box under the list cursor ticked (1) or not (0). 1, 0, -1.
int OSD_UpdateRecordSearchFileSelect(sp_setup_object *pso, int selected);
