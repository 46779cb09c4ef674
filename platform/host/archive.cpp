// Application archives on the host: libarchive reads the gzip-compressed
// tar (through the file layer, so stick faults reach it); every member is
// checked and written by this file into a staging directory, walking each
// path one directory at a time without following links; the staged tree is
// then moved into the target by renames. Entered by the setup thread; one
// extraction at a time. Never writes outside the data root.
#include "platform/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/eventlog.h"
#include "platform/fileio.h"
#include "platform/restart.h"
#include "platform/root.h"

namespace {

// The final renames in MoveIn work within one file system, so the target has to share one with
// this directory. Archive_ExtractTarGz removes it at the end, whether the extraction worked or
// not.
constexpr const char kStagePath[] = "/.archive_stage";  // staging directory under the root
constexpr size_t kReadChunk = 64u << 10;
constexpr size_t kMaxName = 4096;
constexpr mode_t kDirMode = 0755;
constexpr mode_t kPermMask = 0777;  // set-uid, set-gid and sticky are dropped

// Not recursive: code that already holds it removes trees with RemoveRootTree, since
// Archive_RemoveTree would lock it a second time and deadlock.
std::mutex g_archive_mutex;  // one staging, check or move at a time
// Taken before g_archive_mutex, which is released between stage, check and move. Without this
// outer lock a second extraction could clear or refill kStagePath between those steps.
std::mutex g_extract_mutex;  // one whole extraction through the default staging directory at a time

// Empty and "." components vanish, so "a//./b/" gives {"a", "b"}, and "" or "/" gives an empty
// list. A ".." is kept for the callers to judge.
std::vector<std::string> Split(const std::string &path) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string c = path.substr(i, j - i);
    if (!c.empty() && c != ".") out.push_back(c);
    i = j + 1;
  }
  return out;
}

std::string Join(const std::vector<std::string> &parts, size_t n) {
  std::string s;
  for (size_t i = 0; i < n && i < parts.size(); i++) s += (i ? "/" : "") + parts[i];
  return s;
}

// Descriptor of the directory of the first n parts below top, walked one component at a
// time without following links; missing directories are made when make is
// set. -1 with errno (ELOOP or ENOTDIR for a link or file in the way).
int OpenDirBelow(int top, const std::vector<std::string> &parts, size_t n, bool make) {
  // The walk closes each descriptor as it goes down, so it starts on a copy and the caller's top
  // stays open. With n = 0 the copy itself is the result; either way the caller closes it.
  int fd = dup(top);
  for (size_t i = 0; i < n && fd >= 0; i++) {
    int next = openat(fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && make) {
      // EEXIST is accepted because the name may have appeared since the failed open. The second
      // openat then decides whether it is a real directory.
      if (mkdirat(fd, parts[i].c_str(), kDirMode) != 0 && errno != EEXIST) {
        int e = errno;
        close(fd);
        errno = e;
        return -1;
      }
      next = openat(fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    // close may change errno, and callers build their message from the openat error.
    int e = errno;
    close(fd);
    errno = e;
    fd = next;
  }
  return fd;
}

// Removes name in parent, a whole tree for a directory, without following links.
void RemoveTreeAt(int parent, const char *name) {
  // Failures are passed over here: what cannot be removed stays, and so do the directories above
  // it, because AT_REMOVEDIR takes empty directories only.
  struct stat st {};
  if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    (void)unlinkat(parent, name, 0);
    return;
  }
  int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    DIR *d = fdopendir(fd);
    if (d) {
      // Names are gathered before anything is deleted, since readdir need not give a consistent
      // listing while entries disappear from the directory.
      std::vector<std::string> names;
      while (struct dirent *e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
          names.push_back(e->d_name);
      }
      for (const auto &n : names) RemoveTreeAt(dirfd(d), n.c_str());
      closedir(d);
    } else {
      // A failed fdopendir leaves the descriptor with the caller; after a successful one closedir
      // closes it.
      close(fd);
    }
  }
  (void)unlinkat(parent, name, AT_REMOVEDIR);
}

// A directory stream of its own on dir (a dup would share dir's position).
DIR *OpenDirStream(int dir) {
  int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR *d = fdopendir(fd);
  if (!d) close(fd);
  return d;
}

// Archive reads through the file layer.
struct Source {
  // Borrowed from Archive_StageTarGz, which opens and closes it.
  int fd = -1;
  // libarchive reads straight from this buffer after SourceRead returns, so it has to stay
  // unchanged until the next call.
  std::vector<uint8_t> buf = std::vector<uint8_t>(kReadChunk);
};

// Read callback of libarchive: a count of 0 tells it the file has ended, -1 that the read failed
// with the message set here.
la_ssize_t SourceRead(struct archive *a, void *client, const void **out) {
  Source *s = static_cast<Source *>(client);
  ssize_t n = FileIO_Read(s->fd, s->buf.data(), s->buf.size());
  if (n < 0) {
    archive_set_error(a, errno, "read: %s", std::strerror(errno));
    return -1;
  }
  *out = s->buf.data();
  return n;
}

// State of one stage, check or move, passed down through the helpers. The first three fields serve
// staging; why carries the reason of a failure up to Finish.
struct Extraction {
  int stage_fd = -1;
  // Sum of the declared sizes accepted so far. It stays at or below ARCHIVE_MAX_BYTES, which keeps
  // the subtraction in WriteFile from wrapping.
  uint64_t bytes = 0;
  uint32_t members = 0;
  std::string why;
};

// The result is false on every path, so a caller can record the reason and fail in one statement,
// as "return Fail(...)" or "ok = Fail(...)".
bool Fail(Extraction &x, const std::string &member, const std::string &reason) {
  x.why = member.empty() ? reason : "member " + member + ": " + reason;
  return false;
}

// Clears what stands at name in dir (a directory stays: only files and links go).
bool ClearSlot(int dir, const char *name) {
  struct stat st {};
  // A free name counts as success; any other lookup error is a failure with errno left for the
  // caller's message.
  if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  // Removes the name itself: a link goes and its target stays, and a file with other hard links
  // keeps its content under those names.
  return unlinkat(dir, name, 0) == 0;
}

// Creates the file afresh, writes each data block at its own offset, then fixes the length and
// syncs. A failed member leaves its partial file behind; Archive_StageTarGz then removes the whole
// staging tree.
bool WriteFile(Extraction &x, struct archive *a, struct archive_entry *e, int dir,
               const std::string &base, const std::string &member) {
  // The declared size counts, holes of a sparse member too.
  const la_int64_t want = archive_entry_size(e);
  // Compares with the room left instead of adding first, so a huge declared size cannot overflow
  // the sum. The size is charged before any data is written.
  if (want < 0 || (uint64_t)want > ARCHIVE_MAX_BYTES - x.bytes)
    return Fail(x, member, "archive larger than the limit");
  x.bytes += (uint64_t)want;
  if (!ClearSlot(dir, base.c_str())) return Fail(x, member, std::strerror(errno));
  // The owner can read and write whatever the archive says: 04555 loses its set-uid bit to give
  // 0555, then becomes 0755. The process umask still applies at openat.
  mode_t mode = (archive_entry_perm(e) & kPermMask) | S_IRUSR | S_IWUSR;
  // With the slot cleared, O_EXCL makes this a new file. A repeated member therefore replaces the
  // earlier one without writing through a link or into a file that shares hard links.
  int fd = openat(dir, base.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return Fail(x, member, std::strerror(errno));
  const void *block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  bool ok = true;
  for (;;) {
    int r = archive_read_data_block(a, &block, &size, &offset);
    if (r == ARCHIVE_EOF) break;
    // Warnings pass, worse results stop the member. A block reaching past the declared size is
    // refused too, otherwise the total charged above would not bound what lands on the disk.
    if (r < ARCHIVE_WARN || offset < 0 || (uint64_t)offset + size > (uint64_t)want) {
      ok = Fail(x, member, archive_error_string(a) ? archive_error_string(a) : "damaged data");
      break;
    }
    if (size > 0 && pwrite(fd, block, size, (off_t)offset) != (ssize_t)size) {
      ok = Fail(x, member, std::strerror(errno));
      break;
    }
  }
  // A sparse member may end in a hole that no block covers: with want = 8192 and one block of 4096
  // bytes at offset 0, this extends the file to 8192.
  if (ok && ftruncate(fd, want) != 0) ok = Fail(x, member, std::strerror(errno));
  if (ok && fsync(fd) != 0) ok = Fail(x, member, std::strerror(errno));  // staged means on the disk
  // The descriptor is closed after a failure as well, but a close error is reported only when
  // nothing failed before it, which keeps the first reason.
  if (close(fd) != 0 && ok) ok = Fail(x, member, std::strerror(errno));
  return ok;
}

// Writes one checked member into the staging directory.
bool StageMember(Extraction &x, struct archive *a, struct archive_entry *e) {
  const char *raw = archive_entry_pathname(e);
  std::string member = raw ? raw : "";
  // Checked before the name is split or logged; the message carries just the first 64 bytes.
  if (member.size() > kMaxName) return Fail(x, member.substr(0, 64) + "...", "name too long");
  std::string clean, why;
  if (!Archive_CheckName(member, &clean, &why)) return Fail(x, member, why);
  const mode_t type = archive_entry_filetype(e);
  const char *hard = archive_entry_hardlink(e);
  std::string hard_clean;
  // A hard link names another member from the top of the archive, so it obeys the member-name
  // rules. A symbolic link is relative to its own place and goes through Archive_CheckLink
  // instead.
  if (hard && !Archive_CheckName(hard, &hard_clean, &why)) return Fail(x, member, "hard link: " + why);
  // A name such as "./" passes the check but cleans to nothing; the code below needs at least one
  // component for tp.back() and tp.size() - 1.
  if (hard && hard_clean.empty()) return Fail(x, member, "hard link to the top directory");
  if (!hard && type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
    return Fail(x, member, "special file (device, FIFO or socket)");
  std::printf("%s\n", member.c_str());  // as tar -v lists what it unpacks
  std::vector<std::string> parts = Split(clean);
  if (parts.empty()) {
    // Archives made from "." begin with the entry "./", which cleans to no parts. The staging
    // directory already stands for it.
    if (type == AE_IFDIR && !hard) return true;  // the top directory itself
    return Fail(x, member, "no name");
  }
  // Parents the archive did not list are made with kDirMode. The walk refuses links, so after a
  // member "a" that is a symbolic link, a member "a/b" fails here.
  int dir = OpenDirBelow(x.stage_fd, parts, parts.size() - 1, true);
  if (dir < 0) return Fail(x, member, std::string("path through a link or file: ") + std::strerror(errno));
  const std::string &base = parts.back();
  bool ok = true;
  // Tested before the type, as the type check above exempts hard links and the entry's type says
  // nothing about the link's target.
  if (hard) {
    std::vector<std::string> tp = Split(hard_clean);
    // Nothing is created on the way to the target: it must have been staged by an earlier member,
    // and as a regular file.
    int tdir = OpenDirBelow(x.stage_fd, tp, tp.size() - 1, false);
    struct stat st {};
    if (tdir < 0 || fstatat(tdir, tp.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode)) {
      ok = Fail(x, member, "hard link to " + hard_clean + ", not an unpacked file");
    } else if (!ClearSlot(dir, base.c_str()) ||
               linkat(tdir, tp.back().c_str(), dir, base.c_str(), 0) != 0) {
      ok = Fail(x, member, std::strerror(errno));
    }
    if (tdir >= 0) close(tdir);
  } else if (type == AE_IFDIR) {
    // Owner access is forced on, so that later members can be created inside: 0555 becomes 0755.
    mode_t mode = (archive_entry_perm(e) & kPermMask) | S_IRWXU;
    struct stat st {};
    // A file or link of that name gives way to the directory. A directory already there is kept
    // with its mode, as mkdirat's EEXIST is accepted.
    if (fstatat(dir, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode) &&
        unlinkat(dir, base.c_str(), 0) != 0)
      ok = Fail(x, member, std::strerror(errno));
    else if (mkdirat(dir, base.c_str(), mode) != 0 && errno != EEXIST)
      ok = Fail(x, member, std::strerror(errno));
  } else if (type == AE_IFLNK) {
    const char *target = archive_entry_symlink(e);
    if (!Archive_CheckLink(clean, target ? target : "", &why)) ok = Fail(x, member, why);
    else if (!ClearSlot(dir, base.c_str()) || symlinkat(target, dir, base.c_str()) != 0)
      ok = Fail(x, member, std::strerror(errno));
  } else {
    ok = WriteFile(x, a, e, dir, base, member);
  }
  // The file's own fsync does not cover its name; syncing the directory makes the new entry last
  // through a power cut.
  if (ok && fsync(dir) != 0) ok = Fail(x, member, std::strerror(errno));
  close(dir);
  return ok;
}

// The whole gzip stream is checked first (every member's length and CRC):
// the tar reader takes a stream cut at a member boundary for a short archive.
bool CheckGzip(Extraction &x, int fd) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer and verify the CRC
  // and length in the trailer.
  if (inflateInit2(&z, MAX_WBITS + 16) != Z_OK) return Fail(x, "", "no memory");
  // The unpacked bytes are thrown away: out is overwritten by each inflate call, and this pass
  // only proves the stream whole.
  std::vector<uint8_t> in(kReadChunk), out(kReadChunk);
  // Kept across reads, so a gzip member that ends exactly at the end of a chunk is still known to
  // be finished when the next chunk arrives.
  int r = Z_OK;
  bool seen = false;
  for (;;) {
    ssize_t n = FileIO_Read(fd, in.data(), in.size());
    if (n < 0) {
      inflateEnd(&z);
      return Fail(x, "", std::string("read: ") + std::strerror(errno));
    }
    if (n == 0) break;
    z.next_in = in.data();
    z.avail_in = (uInt)n;
    while (z.avail_in > 0) {
      if (r == Z_STREAM_END) {
        // Writers may pad the last block with zeros; anything else must be
        // another gzip member.
        while (z.avail_in > 0 && *z.next_in == 0) {
          z.next_in++;
          z.avail_in--;
        }
        if (z.avail_in == 0) break;
        // Input remains after a finished member, so it must open another one. The reset keeps
        // next_in and avail_in; bytes that are no gzip header make the inflate below fail.
        inflateReset(&z);
      }
      z.next_out = out.data();
      z.avail_out = (uInt)out.size();
      r = inflate(&z, Z_NO_FLUSH);
      seen = true;
      if (r != Z_OK && r != Z_STREAM_END) {
        inflateEnd(&z);
        return Fail(x, "", std::string("damaged gzip data: ") + (z.msg ? z.msg : "?"));
      }
    }
  }
  inflateEnd(&z);
  // At the end of the file the last result must be Z_STREAM_END. Zero padding does not disturb it,
  // while a file that stops inside a member leaves Z_OK.
  if (!seen || r != Z_STREAM_END) return Fail(x, "", "gzip data cut short");
  // StageAll reads the same descriptor a second time through libarchive, which has to start at
  // byte 0.
  return FileIO_Lseek(fd, 0, SEEK_SET) == 0 ? true : Fail(x, "", "archive cannot be read again");
}

// Reads the archive twice: CheckGzip over the whole stream, then libarchive member by member,
// stopping at the first one refused.
bool StageAll(Extraction &x, int archive_fd) {
  if (!CheckGzip(x, archive_fd)) return false;
  struct archive *a = archive_read_new();
  if (!a) return Fail(x, "", "no memory");
  // With just this filter and the tar format enabled, libarchive does not recognise other archive
  // formats.
  archive_read_support_filter_gzip(a);
  archive_read_support_format_tar(a);
  Source src;
  src.fd = archive_fd;
  bool ok = true;
  if (archive_read_open(a, &src, nullptr, SourceRead, nullptr) != ARCHIVE_OK) {
    ok = Fail(x, "", std::string("not a gzip-compressed tar archive: ") +
                         (archive_error_string(a) ? archive_error_string(a) : "?"));
  }
  while (ok) {
    struct archive_entry *e = nullptr;
    int r = archive_read_next_header(a, &e);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) {
      ok = Fail(x, "", std::string("damaged archive: ") +
                           (archive_error_string(a) ? archive_error_string(a) : "?"));
      break;
    }
    // Counts every header, the top directory's too. Exactly ARCHIVE_MAX_MEMBERS are accepted; the
    // next one is refused.
    if (++x.members > ARCHIVE_MAX_MEMBERS) {
      ok = Fail(x, "", "too many members");
      break;
    }
    ok = StageMember(x, a, e);
  }
  // Must come before src goes out of scope, as libarchive holds a pointer to it. No close callback
  // was given, so the archive descriptor stays open for the caller.
  archive_read_free(a);
  return ok;
}

// A staged non-directory over an existing directory cannot be moved in: found before anything moves.
bool FindConflicts(Extraction &x, int from, int to, const std::string &prefix) {
  DIR *d = OpenDirStream(from);
  if (!d) return Fail(x, "", "staging directory unreadable");
  bool ok = true;
  while (struct dirent *e = readdir(d)) {
    if (!ok) break;
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat s {}, t {};
    if (fstatat(from, e->d_name, &s, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (fstatat(to, e->d_name, &t, AT_SYMLINK_NOFOLLOW) != 0) continue;  // nothing there
    std::string path = prefix + e->d_name;
    // The opposite case, a staged directory over a file or link, is no conflict: MoveIn unlinks
    // what is there first.
    if (!S_ISDIR(s.st_mode) && S_ISDIR(t.st_mode)) {
      ok = Fail(x, path, "a directory of that name is in the way");
    } else if (S_ISDIR(s.st_mode) && S_ISDIR(t.st_mode)) {
      int sf = openat(from, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      int tf = openat(to, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sf < 0 || tf < 0) ok = Fail(x, path, "directory unreadable");
      else ok = FindConflicts(x, sf, tf, path + "/");
      if (sf >= 0) close(sf);
      if (tf >= 0) close(tf);
    }
  }
  closedir(d);
  return ok;
}

// Moves the staged tree into the target: whole new directories and files by
// one rename each, into existing directories entry by entry.
bool MoveIn(Extraction &x, int from, int to, const std::string &prefix) {
  DIR *d = OpenDirStream(from);
  if (!d) return Fail(x, "", "staging directory unreadable");
  // The listing is completed before the first rename, because each rename takes an entry out of
  // the directory being read.
  std::vector<std::string> names;
  while (struct dirent *e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  }
  closedir(d);
  for (const auto &n : names) {
    struct stat s {}, t {};
    if (fstatat(from, n.c_str(), &s, AT_SYMLINK_NOFOLLOW) != 0) continue;
    bool there = fstatat(to, n.c_str(), &t, AT_SYMLINK_NOFOLLOW) == 0;
    if (there && S_ISDIR(s.st_mode) && S_ISDIR(t.st_mode)) {
      int sf = openat(from, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      int tf = openat(to, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      // Directories on both sides are merged by descending; prefix serves the messages alone. The
      // emptied staged directory stays behind until Archive_MoveIn removes the staging tree.
      bool ok = sf >= 0 && tf >= 0 && MoveIn(x, sf, tf, prefix + n + "/");
      if (sf >= 0) close(sf);
      if (tf >= 0) close(tf);
      // A reason set deeper down is kept; an empty one means that one of the two opens failed.
      if (!ok) return x.why.empty() ? Fail(x, prefix + n, "directory unreadable") : false;
      continue;
    }
    // A link or file where a directory comes is replaced, as tar does.
    if (there && S_ISDIR(s.st_mode) && unlinkat(to, n.c_str(), 0) != 0)
      return Fail(x, prefix + n, std::strerror(errno));
    PowerCut_Point("archive.move");
    // Replaces an existing file in one step, and a directory takes its whole content along. After
    // an interruption the entries not yet moved are still staged, so a repeated move carries on
    // with them.
    if (renameat(from, n.c_str(), to, n.c_str()) != 0) return Fail(x, prefix + n, std::strerror(errno));
  }
  if (fsync(to) != 0) return Fail(x, prefix, std::strerror(errno));
  return true;
}

// The result is 0 on every path, to be returned directly. Unlike Finish, it needs a why that is
// not null.
int Refuse(std::string *why, const std::string &reason) {
  *why = reason;
  return 0;
}

}  // namespace

// On success clean holds the name without "." and empty components: "./a//b/" becomes "a/b". It
// may be empty, as for "./", which callers must handle; on refusal it is left untouched.
int Archive_CheckName(const std::string &name, std::string *clean, std::string *why) {
  if (name.empty()) return Refuse(why, "empty name");
  if (name[0] == '/') return Refuse(why, "absolute name");
  if (name.find('\0') != std::string::npos) return Refuse(why, "name with a NUL byte");
  std::vector<std::string> parts = Split(name);
  for (const auto &p : parts) {
    if (p == "..") return Refuse(why, "name with a \"..\" component");
  }
  *clean = Join(parts, parts.size());
  return 1;
}

// Judges the target by its text alone, against the link's own cleaned name, so the target need not
// exist yet.
int Archive_CheckLink(const std::string &clean, const std::string &target, std::string *why) {
  if (target.empty()) return Refuse(why, "link without a target");
  if (target[0] == '/') return Refuse(why, "link to an absolute path " + target);
  std::vector<std::string> parts = Split(target);
  size_t up = 0;
  while (up < parts.size() && parts[up] == "..") up++;
  // After a named component ".." cannot be judged from the text: in "x/..", x may itself be a
  // link, and the climb would start from wherever that leads.
  for (size_t i = up; i < parts.size(); i++) {
    if (parts[i] == "..") return Refuse(why, "link " + target + " climbs after descending");
  }
  size_t depth = Split(clean).size();
  // The link's directory lies depth - 1 levels below the top. For "a/b/link" depth is 3, so
  // "../../x" (up = 2) is allowed and "../../../x" (up = 3) refused. Testing for 0 first keeps
  // depth - 1 from wrapping.
  if (depth == 0 || up > depth - 1) return Refuse(why, "link " + target + " points outside the directory");
  return 1;
}

namespace {

// Opens (made when missing, below the root, links not followed) the
// directory of a recorder path; -1 with errno.
int OpenRootDir(const char *path, bool make) {
  int root_fd = open(Root_Dir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root_fd < 0) return -1;
  std::vector<std::string> parts = Split(path ? path : "");
  // A path with no components would mean the data root itself, which is refused with EINVAL.
  int fd = parts.empty() ? -1 : OpenDirBelow(root_fd, parts, parts.size(), make);
  if (parts.empty()) errno = EINVAL;
  int e = errno;
  close(root_fd);
  errno = e;
  return fd;
}

// Removes a recorder path's tree (the parent is walked without following links).
void RemoveRootTree(const char *path) {
  std::vector<std::string> parts = Split(path ? path : "");
  // Without this, "/" or an empty path would name the data root itself as the tree to remove.
  if (parts.empty()) return;
  int root_fd = open(Root_Dir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root_fd < 0) return;
  int parent = OpenDirBelow(root_fd, parts, parts.size() - 1, false);
  if (parent >= 0) {
    RemoveTreeAt(parent, parts.back().c_str());
    (void)fsync(parent);
    close(parent);
  }
  close(root_fd);
}

// Common exit of the public steps: success clears the caller's reason, while a refusal is logged
// and copied out. Here why may be null.
int Finish(bool ok, const Extraction &x, std::string *why, const char *what, const char *from, const char *to) {
  if (ok) {
    if (why) why->clear();
    return 1;
  }
  Event_Write("archive", "%s %s -> %s refused: %s", what, from ? from : "?", to ? to : "?", x.why.c_str());
  if (why) *why = x.why;
  return 0;
}

}  // namespace

int Archive_StageTarGz(const char *archive_path, const char *stage_dir, std::string *why) {
  std::lock_guard<std::mutex> lock(g_archive_mutex);
  Extraction x;
  // Staging starts from an empty directory, so members of an earlier archive cannot mix with this
  // one's.
  RemoveRootTree(stage_dir);  // left over from an update cut short
  x.stage_fd = archive_path ? OpenRootDir(stage_dir, true) : -1;
  if (x.stage_fd < 0) {
    Fail(x, "", std::string("staging directory: ") + std::strerror(errno));
    return Finish(false, x, why, "stage", archive_path, stage_dir);
  }
  int afd = FileIO_Open(archive_path, O_RDONLY);
  bool ok = afd >= 0 ? StageAll(x, afd) : Fail(x, "", std::string("open: ") + std::strerror(errno));
  if (afd >= 0) FileIO_Close(afd);
  if (ok && fsync(x.stage_fd) != 0) ok = Fail(x, "", std::string("sync: ") + std::strerror(errno));
  close(x.stage_fd);
  // A refused archive leaves no partly staged tree that a later Archive_MoveIn could take for a
  // complete one.
  if (!ok) RemoveRootTree(stage_dir);
  if (ok) Event_Write("archive", "staged %s in %s: %u members", archive_path, stage_dir, x.members);
  return Finish(ok, x, why, "stage", archive_path, stage_dir);
}

int Archive_CheckMoveIn(const char *stage_dir, const char *target_dir, std::string *why) {
  std::lock_guard<std::mutex> lock(g_archive_mutex);
  Extraction x;
  int from = OpenRootDir(stage_dir, false);
  // The target is created when missing, so even this check can leave a new empty directory behind.
  int to = from >= 0 ? OpenRootDir(target_dir, true) : -1;
  bool ok = from >= 0 && to >= 0 ? FindConflicts(x, from, to, "")
                                 : Fail(x, "", std::string(from < 0 ? "staging" : "target") +
                                                   " directory: " + std::strerror(errno));
  if (from >= 0) close(from);
  if (to >= 0) close(to);
  return Finish(ok, x, why, "check", stage_dir, target_dir);
}

int Archive_MoveIn(const char *stage_dir, const char *target_dir, std::string *why) {
  std::lock_guard<std::mutex> lock(g_archive_mutex);
  Extraction x;
  int from = OpenRootDir(stage_dir, false);
  // A missing staging directory counts as success, so a caller may repeat a move that had already
  // finished before an interruption.
  if (from < 0 && errno == ENOENT) return Finish(true, x, why, "move", stage_dir, target_dir);  // all moved
  int to = from >= 0 ? OpenRootDir(target_dir, true) : -1;
  bool ok = from >= 0 && to >= 0 ? MoveIn(x, from, to, "")
                                 : Fail(x, "", std::string(from < 0 ? "staging" : "target") +
                                                   " directory: " + std::strerror(errno));
  if (from >= 0) close(from);
  if (to >= 0) close(to);
  if (ok) {
    // What remains here are the directories that were merged into existing ones, now without their
    // entries.
    RemoveRootTree(stage_dir);
    Event_Write("archive", "moved %s into %s", stage_dir, target_dir);
  }
  return Finish(ok, x, why, "move", stage_dir, target_dir);
}

void Archive_RemoveTree(const char *path) {
  std::lock_guard<std::mutex> lock(g_archive_mutex);
  RemoveRootTree(path);
}

int Archive_ExtractTarGz(const char *archive_path, const char *target_dir, std::string *why) {
  std::lock_guard<std::mutex> lock(g_extract_mutex);
  std::string dummy;
  std::string &reason = why ? *why : dummy;
  if (!archive_path || !target_dir || Root_Dir().empty()) {
    reason = "bad path";
    return 0;
  }
  // Each step runs only if the one before succeeded, so a damaged archive or a name conflict is
  // found before any target entry is replaced.
  const int ok = Archive_StageTarGz(archive_path, kStagePath, &reason) &&
                 Archive_CheckMoveIn(kStagePath, target_dir, &reason) && Archive_MoveIn(kStagePath, target_dir, &reason);
  // Runs after failures too, for example when the check refuses and the staged tree is still
  // complete.
  Archive_RemoveTree(kStagePath);
  if (ok) Event_Write("archive", "extract %s -> %s", archive_path, target_dir);
  return ok;
}
