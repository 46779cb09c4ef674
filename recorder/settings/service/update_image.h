// The forms of the firmware images an update writes into the flash, checked
// before anything is written: what the flash layout and the board's parts
// let the recorder know of each image. Pure functions over the image's
// bytes; any thread. A refusal names its reason in a short text of the
// recorder's language list and in a line for the console and the state.
//
//   boot loaders      ARM code: the first word (the reset vector) is a
//                     branch or a load of the program counter
//   environment       at most 1024 bytes (all the block keeps); entries
//                     "name=value" of printable characters, each ended by
//                     a NUL byte, then only NUL bytes
//   logos             JPEG pictures: start of image (FF D8 FF) first, end
//                     of image (FF D9) last (zero bytes may follow)
//   kernels           boot-loader images: the 64-byte header's magic
//                     27 05 19 56, header CRC-32 and data CRC-32 hold and
//                     the data fits the file
//   root file system  JFFS2: the first node's magic 0x1985 and header CRC
//   slave root fs     no form known: its size only
// Every image also needs a size of 1 byte to its region's size.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Why an image is refused: 0 accepted; otherwise a language text id
// (kText... of the wording table) and a line for the console in *why.
[[nodiscard]] int UpdateImage_Check(int id, const uint8_t *data, size_t size, uint32_t region_size,
                                    std::string *why);

// Layout of a boot-loader image header (big-endian, 64 bytes).
constexpr size_t UPDATE_UIMAGE_HEADER = 64;
constexpr uint32_t UPDATE_UIMAGE_MAGIC = 0x27051956;
