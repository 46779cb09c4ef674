// Page handlers of the menu controller and their entries: one module per
// page (recorder/setup/setup_<page>.cpp), its row in kSetupPageModules. A
// handler takes one key of the visit's setup object and returns 1; an
// entry prepares the object, draws its page and shows it (x, y: where the
// visit started; most pages ignore it). Entered by the menu thread only.
#pragma once

struct sp_setup_object;

// Short-cut list (page 0): right click or menu key in live view.
int Setup_ShortCut(sp_setup_object *pso);
void Setup_EnterShortCut(sp_setup_object *pso, int x, int y);

// Main menu (page 1), opened from the short-cut list; the setup pages come
// back to it with Setup_ReturnToMainMenu (its cursor kept).
int Setup_MainMenu(sp_setup_object *pso);
void Setup_EnterMainMenu(sp_setup_object *pso, int x, int y);
void Setup_ReturnToMainMenu(sp_setup_object *pso);

// Login (page 43): a visit in MAIN_LOGIN, or a locked short-cut entry.
int Setup_Login(sp_setup_object *pso);
void Setup_EnterLogin(sp_setup_object *pso, int x, int y);

// Intercom (page 42), from the short-cut list.
int Setup_Intercom(sp_setup_object *pso);
void Setup_EnterIntercom(sp_setup_object *pso, int x, int y);

// System information (page 68): MAIN_SYSINFO or the short-cut list.
int Setup_SysInfo(sp_setup_object *pso);
void Setup_EnterSysInfo(sp_setup_object *pso, int x, int y);

// Display set-up (page 32), from the main menu.
int Setup_Display(sp_setup_object *pso);
void Setup_EnterDisplay(sp_setup_object *pso, int x, int y);

// User management (page 20) and its rights sub-pages, from the main menu.
int Setup_UserManage(sp_setup_object *pso);
void Setup_EnterUserManage(sp_setup_object *pso, int x, int y);
