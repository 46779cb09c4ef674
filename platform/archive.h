// Application archives: gzip-compressed tar files unpacked in-process (the
// board's "tar -zxf ARCHIVE -C DIR", without a shell or an outside program).
// An archive is refused whole, before anything under the target changes,
// when a member has an absolute name or a ".." component, is a device,
// FIFO or socket, is a link whose target leaves the target directory, or
// would be written through a link. Members are unpacked into a staging
// directory under the root and moved into the target only once every one
// of them succeeded. Set-uid, set-gid and sticky bits are dropped. A move
// passes the power-cut point "archive.move" before each rename.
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
// and the target unchanged. The three steps below, in one.
[[nodiscard]] int Archive_ExtractTarGz(const char *archive_path, const char *target_dir,
                                       std::string *why);

// The steps, for an update that must survive a power cut (all recorder
// paths, made below the root without following links):
// checks and unpacks every member into stage_dir (made afresh; anything
// there before goes), each file and directory flushed to the disk. 1
// staged whole; 0 refused (reason in why) and stage_dir removed.
[[nodiscard]] int Archive_StageTarGz(const char *archive_path, const char *stage_dir, std::string *why);
// 1 when what stage_dir holds can be moved into target_dir (nothing staged
// that is no directory stands where target_dir has a directory); 0 with
// the reason.
[[nodiscard]] int Archive_CheckMoveIn(const char *stage_dir, const char *target_dir, std::string *why);
// Moves what is still staged into target_dir (new directories and files by
// one rename each, into existing directories entry by entry), flushes the
// directories and removes stage_dir. Cut short, it is called again and
// moves the rest; without a stage_dir there is nothing left to move (1).
[[nodiscard]] int Archive_MoveIn(const char *stage_dir, const char *target_dir, std::string *why);
// Removes a recorder path and everything below it.
void Archive_RemoveTree(const char *path);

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
