// Configuration sections for people: every field of a section (in the
// network form the client protocol carries) has a name as the records spell
// it (the settings table's rows) ("RecBasic[2].Resolution", "Net.DdnsUser" is "DdnsUser"), and reads and
// writes as one "name = value" line. Used by the command-line client to
// print a section and to change fields of it from a text file. Pure
// functions over constant tables; entered by any thread. Password fields
// are never shown: they read "********", and that text keeps the value.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// How a field's bytes read as text.
enum SetupFieldKind : uint8_t {
  SF_UNSIGNED,     // little-endian unsigned integer of 1, 2 or 4 bytes, decimal
  SF_SIGNED,       // little-endian signed integer of 2 bytes
  SF_MASK,         // u32 bit mask, hexadecimal 0x...
  SF_TEXT,         // fixed text field, quoted with \" \\ \xNN escapes
  SF_PASSWORD,     // fixed text field never shown
  SF_IPV4,         // u32 address in network byte order, dotted
  SF_DIGITS,       // bytes 0-9 as a row of digits (a day of a schedule)
  SF_BAUD,         // a choice's place in the network form, shown as the stored value (baud rate)
  SF_SENSOR_TYPE,  // inverted in the network form, shown as stored (sensor type)
  SF_TIME,         // u32 seconds since 1970
};

struct SettingRow;
struct SetupField {
  std::string name;
  uint32_t offset;  // in the section image
  uint32_t size;    // bytes
  SetupFieldKind kind;
  const SettingRow *row;  // its row of the settings table
};

// Fields of SetupID id (0-7, in offset order); empty for other ids.
const std::vector<SetupField> &SetupFields_Of(uint32_t id);
// The section image (size bytes, at least the section's size) as
// "name = value" lines; empty for an unknown id or a short image.
std::string SetupFields_Format(uint32_t id, const uint8_t *image, size_t size);
// Applies "name = value" lines to the image (blank lines and lines starting
// with '#' are skipped; names are matched exactly). Result 1 when every
// line was taken; 0 with *error naming the line and the reason, the image
// then unchanged.
int SetupFields_Apply(uint32_t id, uint8_t *image, size_t size, const std::string &text, std::string *error);

constexpr char SETUP_FIELD_MASK[] = "********";  // what a password reads as
