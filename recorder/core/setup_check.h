// Range check of loaded configuration sections: one table of rows (field
// place, width, documented range or value set) and one generic checker. A
// field outside its range takes the factory value of the same place, with a
// console line. Entered by start-up (and by whoever loads a section).
// Never changes a field that is in range, and checks no text fields.
#pragma once
#include <cstdint>

// Checks a section image of section id in place. Result the number of
// fields reset to factory values (-1 for a bad id).
int Setup_ValidateSection(int id, uint8_t *section);
