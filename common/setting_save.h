// What a save of a section brings and what became of it, by the settings
// table: the refusals a save would bring (the recorder's judgement of a
// save, and the reasons a client gives for one refused), and, from the
// section before a save, as sent and as read back after it, whether the
// recorder took it. Pure functions on section images; entered by any
// thread. Never prints or keeps a value (the User and Net sections hold
// passwords).
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/settings_table.h"

// The judgement of a save: the section held now (`current`, stored form)
// with what the save takes from `image` (the values save_id stores, or
// those of every save id of the section for SAVE_NONE; records
// 0..records-1 of repeated rows, all when negative), judged by
// Settings_Judge with the board given. A refusal counts when the save
// brings it: a value it changes, or a rule between fields (frame-rate
// tops, port block, address and mask, a user who may change the settings)
// that `current` keeps; a measured rule (the frame budget) when the save
// leaves the image further past it than `current`. fault(ctx, f) for each
// counted one when given; result their number.
int Settings_JudgeSave(int id, int save_id, const uint8_t *current, const uint8_t *image, int records,
                       const SettingBoard &board, SettingFaultFn fault, void *ctx);

// Each copy of a row (a record's, an element's whole run) of section id
// where images a and b (the same form) differ: fn(ctx, f) with the row,
// copy and offset (why null, no value); rows of the recorder's own
// (SETTING_KEPT) left out. Result their number.
int Settings_Differences(int id, const uint8_t *a, const uint8_t *b, SettingFaultFn fn, void *ctx);

// What the recorder did with a section sent, from the section before the
// save, as sent, and as read back after it (one form): the fields the save
// changed (sent differs from before), and of those the ones kept (read
// back as before). The recorder takes a section whole or not at all: a
// save that changed fields and had every one kept was refused. What was
// sent counts in the form the recorder holds it (Settings_ToHeldForm): a
// right sent as some channels that the section held as every channel is no
// change. A field taken with a correction (read back neither as sent nor
// as before) counts as taken.
struct SettingSaveResult {
  int changed = 0;  // fields the save changed
  int kept = 0;     // of them, read back as before
  bool Refused() const { return changed > 0 && kept == changed; }
};
SettingSaveResult Settings_SaveResult(int id, const uint8_t *before, const uint8_t *sent, const uint8_t *after);
