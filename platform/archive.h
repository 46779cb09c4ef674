// Application archives: gzip-compressed tar files unpacked in-process (the
// board's "tar -zxf ARCHIVE -C DIR", without a shell or an outside program).
// An archive is refused whole, before anything under the target changes,
// when a member has an absolute name or a ".." component, is a device,
// FIFO or socket, is a link whose target leaves the target directory, or
// would be written through a link. Members are unpacked into a staging
// directory under the root and moved into the target only once every one
// of them succeeded. Set-uid, set-gid and sticky bits are dropped.
// Entered by the setup thread (one extraction at a time); reads the archive
// through the file layer; never writes outside the data root.
#pragma once
#include <cstdint>
#include <string>

// Limits of one archive (the board's flash is far smaller).
constexpr uint64_t ARCHIVE_MAX_BYTES = 256ull << 20;  // bytes unpacked
constexpr uint32_t ARCHIVE_MAX_MEMBERS = 65536;

// Unpacks archive_path (a recorder path on a stick, "/usba/mobile.bin")
// into target_dir (a recorder path, "/home/app", created when missing).
// Each member name is printed as it is unpacked. Result 1 unpacked and in
// place; 0 refused or failed, with the reason (naming the member) in why
// and the target unchanged.
[[nodiscard]] int Archive_ExtractTarGz(const char *archive_path, const char *target_dir,
                                       std::string *why);

// Checks of one member, used by the extraction (result 1 accepted, 0
// refused with the reason in why):
// a member name: relative, no ".." component, not empty; *clean gets it
// without "." components and repeated slashes ("" for the top directory).
[[nodiscard]] int Archive_CheckName(const std::string &name, std::string *clean, std::string *why);
// a symbolic link at member path `clean` (as above) pointing at `target`:
// relative, its ".." components only at its start and no more of them than
// the directories above the link, so it stays inside the target directory.
[[nodiscard]] int Archive_CheckLink(const std::string &clean, const std::string &target,
                                    std::string *why);
