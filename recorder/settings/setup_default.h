// Factory defaults of the seven configuration sections and the language
// set-up. The Recover routines write a section's factory values to its file
// and leave gp_setup_param alone (the values take effect when the files are
// read again). Entered by start-up, the setup thread and the queue thread.
#pragma once
#include <cstddef>

// Each prints its name, writes the section's file; 0 written, -1 failure.
[[nodiscard]] int Setup_RecoverRecordCfg();
[[nodiscard]] int Setup_RecoverCameraCfg();
[[nodiscard]] int Setup_RecoverEventCfg();
[[nodiscard]] int Setup_RecoverVgaCfg();
[[nodiscard]] int Setup_RecoverNetCfg();
// System section, full: every field factory, language = the first language.
[[nodiscard]] int Setup_RecoverSystemCfg();
// System section, user level: reads system.conf (writing the full form
// first when it cannot be read) and keeps what belongs to the unit: bytes
// 24-35 of DeviceName, Language, byte 52 and VideoStandard.
[[nodiscard]] int Setup_RecoverUsrSystemCfg();
[[nodiscard]] int Setup_RecoverUserCfg();

// The factory settings of the maintenance tab: every section's factory file
// (the System section at user level), all or nothing across a power cut. A
// mark (FACTORY_RESET_MARK) is written first and removed once every section
// is written; a start that finds the mark writes them all again
// (Setup_FinishFactoryReset). The system log gets its note. 0 every section
// written, -1 one failed (the mark stays: the next start tries again).
// Power-cut point for tests: "factory.section" after each section.
constexpr const char FACTORY_RESET_MARK[] = "/home/param/factory.reset";
[[nodiscard]] int Setup_FactoryReset();
// At start, before the sections are loaded: a factory reset a cut left is
// completed; its note waits for the system log with the start's notes.
// Result 1 when there was one.
int Setup_FinishFactoryReset();

// Factory image of a section (System: full form) into image, which holds
// at least the section's size. Result 1, 0 for a bad id or a small buffer.
int Setup_BuildFactoryImage(int id, void *image, size_t size);

// Board console "factory": the login a new root or a factory reset gives,
// "user NAME password PASSWORD" (entry 0's name and the installation's user
// password, as the factory image takes them), for the person at the board
// (scripts/run.sh tells it). Registered by start-up.
void Setup_RegisterFactoryConsole();

// Applies the System section's language to the text library: font cell,
// page titles, current text list (the pages name frame rates by the
// run-time video standard themselves). Result 1.
int Setup_LanguageInit();
