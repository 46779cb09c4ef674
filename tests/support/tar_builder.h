// Builds gzip-compressed tar archives for tests with libarchive's writer:
// members of every type (files, directories, symbolic and hard links,
// devices, FIFOs) with the names a hostile archive would carry.
#pragma once
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdint>
#include <string>
#include <vector>

struct TarMember {
  std::string name;
  mode_t type = AE_IFREG;   // AE_IFREG, AE_IFDIR, AE_IFLNK, AE_IFCHR, AE_IFIFO ...
  std::string data;         // file contents
  std::string link;         // symbolic link target
  std::string hardlink;     // hard link: the earlier member it names
  mode_t perm = 0644;
  int64_t sparse_size = -1; // >= 0: a sparse file of that size holding data at its end
};

inline TarMember TarFile(const std::string &name, const std::string &data, mode_t perm = 0644) {
  TarMember m;
  m.name = name;
  m.data = data;
  m.perm = perm;
  return m;
}
inline TarMember TarDir(const std::string &name) {
  TarMember m;
  m.name = name;
  m.type = AE_IFDIR;
  m.perm = 0755;
  return m;
}
inline TarMember TarLink(const std::string &name, const std::string &target) {
  TarMember m;
  m.name = name;
  m.type = AE_IFLNK;
  m.link = target;
  return m;
}
inline TarMember TarHardLink(const std::string &name, const std::string &target) {
  TarMember m;
  m.name = name;
  m.hardlink = target;
  return m;
}
inline TarMember TarNode(const std::string &name, mode_t type) {
  TarMember m;
  m.name = name;
  m.type = type;
  return m;
}
inline TarMember TarSparse(const std::string &name, int64_t size, const std::string &tail) {
  TarMember m;
  m.name = name;
  m.data = tail;
  m.sparse_size = size;
  return m;
}

// The archive's bytes; empty when the writer refused a member.
inline std::string TarGz(const std::vector<TarMember> &members) {
  std::string out;
  struct archive *a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  archive_write_open(
      a, &out, nullptr,
      [](struct archive *, void *client, const void *buf, size_t n) -> la_ssize_t {
        static_cast<std::string *>(client)->append(static_cast<const char *>(buf), n);
        return (la_ssize_t)n;
      },
      nullptr);
  bool ok = true;
  for (const TarMember &m : members) {
    struct archive_entry *e = archive_entry_new();
    archive_entry_set_pathname(e, m.name.c_str());
    archive_entry_set_perm(e, m.perm);
    if (!m.hardlink.empty()) {
      archive_entry_set_filetype(e, AE_IFREG);
      archive_entry_set_hardlink(e, m.hardlink.c_str());
      archive_entry_set_size(e, 0);
    } else {
      archive_entry_set_filetype(e, m.type);
      if (m.type == AE_IFLNK) archive_entry_set_symlink(e, m.link.c_str());
      if (m.type == AE_IFCHR) archive_entry_set_rdev(e, makedev(1, 3));
      if (m.type == AE_IFREG && m.sparse_size >= 0) {
        archive_entry_set_size(e, m.sparse_size);
        archive_entry_sparse_add_entry(e, m.sparse_size - (int64_t)m.data.size(), (int64_t)m.data.size());
      } else if (m.type == AE_IFREG) {
        archive_entry_set_size(e, (la_int64_t)m.data.size());
      }
    }
    if (archive_write_header(a, e) < ARCHIVE_WARN) ok = false;
    if (ok && m.type == AE_IFREG && m.hardlink.empty() && !m.data.empty())
      ok = archive_write_data(a, m.data.data(), m.data.size()) == (la_ssize_t)m.data.size();
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
  return ok ? out : std::string();
}
