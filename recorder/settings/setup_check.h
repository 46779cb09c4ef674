// Range check of configuration sections: one table of rows (field place,
// width, documented range or value set) and one generic walker. A loaded
// field outside its range takes the factory value of the same place, with a
// console line; a file without a checksum is judged by the same rows.
// Entered by start-up (and by whoever loads a section). Never changes a
// field that is in range, and checks no text fields.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/settings_table.h"

// Checks a section image of section id in place. Result the number of
// fields reset to factory values (-1 for a bad id).
int Setup_ValidateSection(int id, uint8_t *section);

// Faults of a section image that make it no parameter file at all.
enum SectionFault : int {
  SECTION_OK = 0,
  SECTION_FAULT_SIZE = 1,   // not exactly the section's size (or a bad id)
  SECTION_FAULT_RANGE = 2,  // a checked field outside its range
  SECTION_FAULT_MAGIC = 3,  // System: a cleared magic word
  SECTION_FAULT_USERS = 4,  // User: an enable flag other than 0/1, or nobody who can log in
};
// Whether len bytes can be taken as section id's settings on their own
// (a file with no checksum beside it): exact size, every checked field in
// range (the language excepted: start-up restores an unavailable one
// itself), System a magic word, User flags 0/1 and someone who can log in.
// Result SECTION_OK or the first fault, *what naming the field ("" when
// none). Reads only len bytes.
[[nodiscard]] int Setup_SectionFault(int id, const uint8_t *image, size_t len, const char **what);

// The board as the settings table judges a section: the recorder's
// languages, the record frame budget (DevInfo) and the video standard running.
SettingBoard Setup_Board();

// The judgement of a save: the section held now (`current`) with what the
// save takes from `image` (the values save_id stores, or those of every
// save id of the section for SAVE_NONE; records 0..records-1 of repeated
// rows, all when negative), judged by the settings table with the
// recorder's languages. A refusal counts when the save brings it: a value
// it changes, or a rule between fields (port block, address and mask, a
// user who may change the settings) that `current` keeps, or the frame
// budget passed further than `current` is. Each counted
// refusal is one line in *reasons when given ("SysPort = 99999: out of
// range"); result their number. Never writes a text's value.
int Setup_JudgeSave(int id, int save_id, const uint8_t *current, const uint8_t *image, int records,
                    std::string *reasons);
