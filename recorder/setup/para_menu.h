// Working copies of the configuration sections in the setup object and the
// way back: Init_Para_Menu fills a page's copy from DVRSETUP; Save_Para_Menu
// turns a copy into a section image, lets the section's change routine copy
// what differs into DVRSETUP and apply it, writes the section's file when
// something changed and adds system-log item 45. Entered by the menu
// thread; the change routines are shared with the network path.
#pragma once

struct sp_setup_object;
struct EventMenuParam;

// Page ids of Init_Para_Menu.
enum ParaMenuId : int {
  PARA_RECORD_CHANNELS = 0,  // Quality, rates, Resolution, AudioChannel of entries 0..VideoInNum
  PARA_RECORD_OPTIONS = 1,   // Overwrite, TimeStamp
  PARA_RECORD_SCHEDULE = 2,  // the schedules of every entry
  PARA_CAMERA = 6,
  PARA_EVENT = 8,
  PARA_DISPLAY = 27,
  PARA_NET = 29,
  PARA_SYSTEM = 36,
  PARA_USER = 39,
};

// Fills the copy of a page id (other ids: nothing). Result 1.
int Init_Para_Menu(sp_setup_object *pso, int id);
// Saves the copy of a save id (SetupSaveId; other ids: only the log item).
// Result 1, 0 when the section's file could not be written.
int Save_Para_Menu(sp_setup_object *pso, int save_id);

// The save routines: copy -> section image -> change routine -> file.
int Setup_SaveRecord(sp_setup_object *pso, int save_id);
int Setup_SaveCamera(sp_setup_object *pso, int save_id);
int Setup_SaveEvent(sp_setup_object *pso, int save_id);
int Setup_SaveDisplay(sp_setup_object *pso, int save_id);
int Setup_SaveNet(sp_setup_object *pso, int save_id);
int Setup_SaveSystem(sp_setup_object *pso, int save_id);
int Setup_SaveUser(sp_setup_object *pso, int save_id);

// The alarm page's Apply and OK: the fields save_id stores go from the
// page's working records (work) into the setup object's copy, for the
// input and the channel shown (the all-inputs or all-channels record goes
// to every input or channel).
void Para_CommitEvent(sp_setup_object *pso, const EventMenuParam &work, int save_id, int input, int channel);
