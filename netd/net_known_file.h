// The file of the addresses that logged in lately on the command port
// (<root>/home/param/netknown.dat, beside the parameter files, so it lives
// as long as they do and survives a restart or a power cut): one pinned
// record, replaced whole (temporary file, flush, rename), so a reader sees
// the old list or the new one. A cut write loses at most the last change;
// a missing, cut or damaged file reads as no address, never more. Entered
// by the login threads (a success) and the netsys listener (its start);
// keeps no state between calls.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

constexpr const char NET_KNOWN_FILE[] = "/home/param/netknown.dat";
constexpr int NET_KNOWN_FILE_ADDRESSES = 16;  // addresses the record holds at most

// Layout, little-endian, packed.
struct [[gnu::packed]] NetKnownRecord {
  char Magic[4];                             // 0: "VNKA"
  uint8_t Count;                             // 4: addresses held, 0-16
  uint8_t Reserved[3];                       // 5: zero
  uint8_t Address[NET_KNOWN_FILE_ADDRESSES][4];  // 8: IPv4, network order, the latest login first; unused zero
  uint32_t Crc;                              // 72: CRC-32 of bytes 0-71
};
static_assert(sizeof(NetKnownRecord) == 76);
static_assert(offsetof(NetKnownRecord, Count) == 4);
static_assert(offsetof(NetKnownRecord, Address) == 8);
static_assert(offsetof(NetKnownRecord, Crc) == 72);
static_assert(std::is_trivially_copyable_v<NetKnownRecord>);

// Reads the record in len bytes into out (addresses as in_addr.s_addr, the
// latest login first; at most max). The number of addresses, or -1 when the
// bytes are no whole record: another size, a wrong magic or check sum, a
// count above 16, an address 0 or twice, bytes set where none belong.
int NetKnownFile_Parse(const uint8_t *bytes, size_t len, uint32_t *out, int max);
// Reads the file at path: the number of addresses (0 when there is none),
// or -1 when it is damaged or unreadable (*why says how).
int NetKnownFile_Read(const std::string &path, uint32_t *out, int max, const char **why);
// The record of the n addresses of ips (distinct, not 0, the latest login
// first; at most 16 are kept, the first ones).
void NetKnownFile_Encode(const uint32_t *ips, int n, NetKnownRecord *out);
// Replaces the file at path with that record. 1 written; 0 not (printed by
// the writer).
[[nodiscard]] int NetKnownFile_Write(const std::string &path, const uint32_t *ips, int n);
