// Start cache of the host (format and rules in platform/cache.h). Entered by
// any thread; entries of different keys are read and written side by side,
// several processes may write the same entry (the last rename wins, both
// hold the same bytes). Never trusts an entry: the length, checksum and key
// text are checked before the body is handed out.
#include "platform/cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "base/vlog.h"

namespace fs = std::filesystem;

namespace {

// The standard start value and prime of 64-bit FNV-1a. Entry names and checksums both depend on
// them, so other values would make all existing entries unusable.
constexpr uint64_t kFnvOffset = 0xCBF29CE484222325ull, kFnvPrime = 0x100000001B3ull;
constexpr int64_t kStaleTempSeconds = 600;  // a temporary file older than this is an orphan
constexpr const char *kEntrySuffix = ".cache";
// Cache_Save puts this after the full entry name, so a temporary file does not end in the entry
// suffix and Trim can tell the two apart.
constexpr const char *kTempMark = ".tmp.";

struct CacheConfig {
  std::mutex mutex;              // guards everything below
  bool known = false;            // base taken from the environment or set
  std::string base;              // "" off
  uint64_t budget = CACHE_BUDGET;
  std::vector<std::string> reported;  // directories found unusable (reported once)
};
CacheConfig &g_cache = *new CacheConfig;  // never destroyed: worker threads outlive main

// The first usable variable wins, and an empty one counts as unset. XDG_CACHE_HOME and HOME are
// taken only as absolute paths. An empty result, also given by the value "off", switches the cache
// off.
std::string DefaultBase() {
  const char *env = std::getenv("VIGIL_CACHE_DIR");
  if (env && *env) return std::strcmp(env, "off") == 0 ? std::string() : std::string(env);
  const char *xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && *xdg == '/') return std::string(xdg) + "/vigil";
  const char *home = std::getenv("HOME");
  if (home && *home == '/') return std::string(home) + "/.cache/vigil";
  return std::string();
}

// Taking the running hash as h lets calls be chained: hashing the key text and then the body gives
// the same sum as one pass over both. Cache_BuildEntry uses the single pass, CheckSum the chain.
uint64_t Fnv(uint64_t h, const uint8_t *p, size_t n) {
  for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * kFnvPrime;
  return h;
}

bool EndsWith(const std::string &s, const char *tail) {
  const size_t n = std::strlen(tail);
  // The strict comparison means a file named just ".cache" is not taken for an entry.
  return s.size() > n && s.compare(s.size() - n, n, tail) == 0;
}

// Removes orphaned temporary files and, beyond the budget, the least
// recently used entries of one directory.
void Trim(const std::string &dir, uint64_t budget) {
  struct Entry {
    fs::path path;
    fs::file_time_type used;
    uint64_t size;
  };
  std::vector<Entry> entries;
  uint64_t total = 0;
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  // The error_code forms end the walk on a failure instead of throwing.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code e2;
    const auto used = fs::last_write_time(it->path(), e2);
    const uint64_t size = it->is_regular_file(e2) ? it->file_size(e2) : 0;
    // Other processes work in the same directory, so a file can vanish between being listed and
    // being examined; it is then passed over.
    if (e2) continue;
    if (name.find(kTempMark) != std::string::npos) {
      // A younger temporary file may belong to a writer still at work. Temporary files do not
      // count towards the budget.
      if (now - used > std::chrono::seconds(kStaleTempSeconds)) fs::remove(it->path(), e2);
      continue;
    }
    if (!EndsWith(name, kEntrySuffix)) continue;
    entries.push_back(Entry{it->path(), used, size});
    total += size;
  }
  if (total <= budget) return;
  // The file time stands for last use because Cache_Load renews it on every hit.
  std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.used < b.used; });
  // With a budget of 100 and entries of 40, 50 and 30 from oldest to newest, the total is 120;
  // removing the 40 leaves 80 and the loop stops.
  for (const Entry &e : entries) {
    if (total <= budget) break;
    std::error_code e2;
    // Only a removal that worked lowers the total, so an entry that cannot be removed makes the
    // next one go instead.
    if (fs::remove(e.path, e2)) total -= e.size;
  }
}

// An empty path means there is no usable directory; callers treat that as a miss or do nothing.
std::string EntryPath(const char *kind, const std::string &key_text) {
  const std::string dir = Cache_Dir(kind);
  return dir.empty() ? dir : dir + "/" + Cache_EntryName(key_text);
}

int Fail(std::string *why, const char *text) {
  if (why) *why = text;
  return 0;
}

// ENOENT is no failure here: another process may have removed the same entry first.
void Remove(const std::string &path, const char *why) {
  std::printf("start cache: %s damaged (%s): removed, made again\n", path.c_str(), why);
  if (unlink(path.c_str()) != 0 && errno != ENOENT)
    V_FAIL("start cache: remove %s: %s\n", path.c_str(), std::strerror(errno));
}

}  // namespace

// The base is settled on the first call, under the mutex; after Cache_Configure the environment is
// no longer asked. The directory is created on demand, and a kind containing '/' is refused
// because it must name a single level.
std::string Cache_Dir(const char *kind) {
  std::lock_guard<std::mutex> lock(g_cache.mutex);
  if (!g_cache.known) {
    g_cache.base = DefaultBase();
    g_cache.known = true;
  }
  if (g_cache.base.empty() || !kind || !*kind || std::strchr(kind, '/')) return std::string();
  const std::string dir = g_cache.base + "/" + kind;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir, ec)) {
    // Each unusable directory is reported once, as this runs on every load and save.
    if (std::find(g_cache.reported.begin(), g_cache.reported.end(), dir) == g_cache.reported.end()) {
      V_FAIL("start cache %s not usable: made again at every start\n", dir.c_str());
      g_cache.reported.push_back(dir);
    }
    return std::string();
  }
  return dir;
}

// An empty base switches the cache off. Forgetting the reported directories lets a failure under
// the new settings be reported again.
void Cache_Configure(const std::string &base, uint64_t budget_bytes) {
  std::lock_guard<std::mutex> lock(g_cache.mutex);
  g_cache.base = base;
  g_cache.known = true;
  g_cache.budget = budget_bytes;
  g_cache.reported.clear();
}

std::string Cache_EntryName(const std::string &key_text) {
  char name[40];
  // Sixteen hex digits and the suffix make 22 characters, well within the buffer. Two keys can
  // hash to one name, which is why the entry also holds the key text.
  std::snprintf(name, sizeof name, "%016llx%s",
                (unsigned long long)Fnv(kFnvOffset, reinterpret_cast<const uint8_t *>(key_text.data()),
                                        key_text.size()),
                kEntrySuffix);
  return name;
}

// The layout is head, key text, body. The head is copied in last because it carries the checksum
// over the two parts behind it.
std::vector<uint8_t> Cache_BuildEntry(const std::string &key_text, const void *body, size_t body_len) {
  CacheFileHead h{};
  std::memcpy(h.magic, CACHE_FILE_MAGIC, sizeof h.magic);
  h.key_len = (uint32_t)key_text.size();
  h.body_len = body_len;
  std::vector<uint8_t> out(sizeof h + key_text.size() + body_len);
  std::memcpy(out.data() + sizeof h, key_text.data(), key_text.size());
  if (body_len) std::memcpy(out.data() + sizeof h + key_text.size(), body, body_len);
  h.body_sum = Fnv(kFnvOffset, out.data() + sizeof h, out.size() - sizeof h);
  std::memcpy(out.data(), &h, sizeof h);
  return out;
}

namespace {

// Checks a head against the entry's size and the key text wanted. 1 ok.
int CheckHead(const CacheFileHead &h, uint64_t n, const std::string &key_text, std::string *why) {
  // n must be at least the size of the head, which both callers test first; otherwise the
  // subtractions below would wrap.
  if (std::memcmp(h.magic, CACHE_FILE_MAGIC, sizeof h.magic) != 0) return Fail(why, "not a cache entry");
  if (h.key_len > CACHE_MAX_KEY_LEN || h.key_len > n - sizeof h) return Fail(why, "key text cut");
  // The key length was bounded just above, so this cannot wrap. With 30 bytes behind the head and
  // a key of 10, body_len must be exactly 20.
  if (h.body_len != n - sizeof h - h.key_len) return Fail(why, "length differs from the file");
  // Only the lengths are compared here; CheckSum compares the text, and its memcmp relies on the
  // lengths being equal.
  if (h.key_len != key_text.size()) return Fail(why, "entry of another key");
  return 1;
}

// Checks the key text and the checksum over it and the body. 1 ok.
int CheckSum(const CacheFileHead &h, const uint8_t *key, const uint8_t *body, size_t body_len,
             const std::string &key_text, std::string *why) {
  const uint64_t sum = Fnv(Fnv(kFnvOffset, key, h.key_len), body, body_len);
  if (sum != h.body_sum) return Fail(why, "checksum differs");
  if (std::memcmp(key, key_text.data(), h.key_len) != 0) return Fail(why, "entry of another key");
  return 1;
}

// Reads exactly n bytes; 1 ok.
int ReadFull(int fd, void *buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = read(fd, static_cast<uint8_t *>(buf) + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    // End of file before n bytes counts as a failure, for instance when the file got shorter after
    // its size was taken.
    if (r <= 0) return 0;
    got += (size_t)r;
  }
  return 1;
}

}  // namespace

// The body is not copied: the pointer leads into p and is good only as long as that buffer. Both
// outputs are set only when the result is 1.
int Cache_ParseEntry(const uint8_t *p, size_t n, const std::string &key_text, const uint8_t **body,
                     size_t *body_len, std::string *why) {
  CacheFileHead h{};
  if (n < sizeof h) return Fail(why, "head cut");
  std::memcpy(&h, p, sizeof h);
  if (!CheckHead(h, n, key_text, why)) return 0;
  const uint8_t *key = p + sizeof h, *b = key + h.key_len;
  if (!CheckSum(h, key, b, (size_t)h.body_len, key_text, why)) return 0;
  *body = b;
  *body_len = (size_t)h.body_len;
  return 1;
}

// The body is read straight into its buffer: the head and key text first,
// each checked before the next read is sized from it.
int Cache_Load(const char *kind, const std::string &key_text, std::vector<uint8_t> *body) {
  const std::string path = EntryPath(kind, key_text);
  if (path.empty()) return CACHE_MISSING;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A file that cannot be opened for whatever reason is a miss and is left in place; only an
  // opened entry that fails a check is removed.
  if (fd < 0) return CACHE_MISSING;
  struct stat st{};
  std::string why;
  CacheFileHead h{};
  std::vector<uint8_t> key;
  // Asks the open descriptor, not the path, so the size belongs to the file being read even if a
  // writer renames a new one into place.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (uint64_t)st.st_size > CACHE_MAX_ENTRY_BYTES) {
    why = "not a regular file of an entry's size";
  } else if ((uint64_t)st.st_size < sizeof h || !ReadFull(fd, &h, sizeof h)) {
    why = "head cut";
  } else if (CheckHead(h, (uint64_t)st.st_size, key_text, &why)) {
    key.resize(h.key_len);
    // CheckHead has tied both lengths to the real file size, so a damaged head cannot demand an
    // oversized buffer.
    body->resize((size_t)h.body_len);
    if (!ReadFull(fd, key.data(), key.size()) || !ReadFull(fd, body->data(), body->size()))
      why = "cut while reading";
    else
      (void)CheckSum(h, key.data(), body->data(), body->size(), key_text, &why);
  }
  close(fd);
  // Every failing branch above sets why, so an empty text is the sign of success. A new check must
  // set it too.
  if (why.empty()) {
    (void)utimensat(AT_FDCWD, path.c_str(), nullptr, 0);  // recently used: kept by the trim
    return CACHE_LOADED;
  }
  // The buffer may hold a partly read or refused body, which the caller must not get to see.
  body->clear();
  Remove(path, why.c_str());
  return CACHE_DAMAGED;
}

int Cache_Save(const char *kind, const std::string &key_text, const void *body, size_t body_len) {
  const std::string path = EntryPath(kind, key_text);
  if (path.empty()) return 0;
  const std::vector<uint8_t> bytes = Cache_BuildEntry(key_text, body, body_len);
  static std::atomic<uint32_t> serial{0};
  // Process, thread and a running number keep writers apart; O_EXCL makes the open fail rather
  // than share a file should a name still be taken.
  const std::string temp = path + kTempMark + std::to_string(getpid()) + "." +
                           std::to_string((long)syscall(SYS_gettid)) + "." + std::to_string(serial++);
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    V_FAIL("start cache: create %s: %s\n", temp.c_str(), std::strerror(errno));
    return 0;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += (size_t)w;
  }
  // Worked out before close, which may change errno.
  const int err = done == bytes.size() ? 0 : (errno ? errno : EIO);
  const bool closed = close(fd) == 0;
  // The entry gets its real name only after a complete write and a good close, so readers do not
  // find a half-written one.
  if (err || !closed || rename(temp.c_str(), path.c_str()) != 0) {
    V_FAIL("start cache: write %s: %s\n", path.c_str(), std::strerror(err ? err : errno));
    unlink(temp.c_str());
    return 0;
  }
  uint64_t budget;
  {
    std::lock_guard<std::mutex> lock(g_cache.mutex);
    // Copied out so that the directory walk in Trim runs without the lock.
    budget = g_cache.budget;
  }
  // Runs after the rename so the new entry is counted. As the newest it normally goes last, but an
  // entry larger than the whole budget is removed again here.
  Trim(path.substr(0, path.rfind('/')), budget);
  return 1;
}

// Removes an entry on the caller's word, without checking it; why goes into the printed message
// and must not be null.
void Cache_Discard(const char *kind, const std::string &key_text, const char *why) {
  const std::string path = EntryPath(kind, key_text);
  if (!path.empty()) Remove(path, why);
}
