// Start cache of the host: what every recorder start would otherwise make
// again at a cost and is the same for every data root (the coded camera
// clips of the simulated cameras, the rendered font tables) is kept in one
// directory shared by all roots, tests and users of the build's programs.
// It is the one place the host build writes outside a data root:
// $VIGIL_CACHE_DIR, else $XDG_CACHE_HOME/vigil, else $HOME/.cache/vigil,
// one subdirectory per kind ("clips", "fonts"), made on first use;
// VIGIL_CACHE_DIR=off keeps everything in memory.
//
// An entry is one file, named after a digest of its key text, which names
// everything that shapes the entry. It is written to a temporary name and
// renamed, so a reader never sees half an entry; a cut or changed entry, or
// one of another key, is found by its length, checksum and key text,
// removed and made again. A kind's directory is trimmed to its budget,
// least recently used entries first. Entered by any thread.
//
// Entry file, little-endian: CacheFileHead | key text | body. body_sum is
// FNV-1a 64 over the key text and the body.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

struct [[gnu::packed]] CacheFileHead {
  char magic[8];      // 0: CACHE_FILE_MAGIC
  uint32_t key_len;   // 8: bytes of the key text that follows the head
  uint32_t reserved;  // 12: 0
  uint64_t body_len;  // 16: bytes after the key text
  uint64_t body_sum;  // 24: FNV-1a 64 of the key text and the body
};
static_assert(sizeof(CacheFileHead) == 32);
static_assert(offsetof(CacheFileHead, key_len) == 8);
static_assert(offsetof(CacheFileHead, body_len) == 16);
static_assert(offsetof(CacheFileHead, body_sum) == 24);
static_assert(std::is_trivially_copyable_v<CacheFileHead>);

constexpr char CACHE_FILE_MAGIC[8] = {'V', 'G', 'C', 'A', 'C', 'H', 'E', '1'};
constexpr uint32_t CACHE_MAX_KEY_LEN = 1024;
constexpr uint64_t CACHE_MAX_ENTRY_BYTES = 256ull << 20;
constexpr uint64_t CACHE_BUDGET = 512ull << 20;  // default size of each kind's directory

// Result of Cache_Load.
enum : int { CACHE_DAMAGED = -1, CACHE_MISSING = 0, CACHE_LOADED = 1 };

// Directory of a kind ("" when the cache is off or unusable; reported once).
std::string Cache_Dir(const char *kind);
// Test control: another base directory ("" turns the cache off) and the
// budget of each kind's directory.
void Cache_Configure(const std::string &base, uint64_t budget_bytes);
// File name of the entry for a key text.
std::string Cache_EntryName(const std::string &key_text);

// The entry's bytes (the writer's half of the format).
std::vector<uint8_t> Cache_BuildEntry(const std::string &key_text, const void *body, size_t body_len);
// Checks an entry's bytes (the reader's half): 1 with *body / *body_len
// pointing into p; 0 with *why. Never reads outside p[0, n).
[[nodiscard]] int Cache_ParseEntry(const uint8_t *p, size_t n, const std::string &key_text,
                                   const uint8_t **body, size_t *body_len, std::string *why);

// Loads the body of the entry for key_text: CACHE_LOADED (*body filled),
// CACHE_MISSING, or CACHE_DAMAGED (the file is removed, a line printed).
int Cache_Load(const char *kind, const std::string &key_text, std::vector<uint8_t> *body);
// Writes the entry and trims the kind's directory. 1 written; 0 not (the
// cache is off, or a write failed: printed).
int Cache_Save(const char *kind, const std::string &key_text, const void *body, size_t body_len);
// Removes an entry whose body its reader refused (printed with why).
void Cache_Discard(const char *kind, const std::string &key_text, const char *why);
