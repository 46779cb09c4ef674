// CD writer of the simulated board: a drive whose disc is an image file
// under the data root (DIR/board/cdrom/disc.iso) with a settable capacity,
// and the two CD programs the backup runs through the command layer:
//   mkisofs SHMID -J -R -r -V LABEL -o IMAGE -f DIR   builds a real ISO 9660
//       image (Joliet and Rock Ridge) of the files DIR links to;
//   cdrecord SHMID -minfo                             puts the blank disc's
//       capacity in MB (200: no usable disc) into the tool word;
//   cdrecord SHMID -v -dao driveropts=burnfree IMAGE  burns IMAGE onto the disc.
// Both write the percentage done (100 at a good end) into the first 32-bit
// word of the System V segment SHMID while they run; they run as
// background programs, stopped by their process numbers. The board
// console's "cd" inserts and ejects discs, sets the capacity and injects
// "no disc", "the burn fails at N %" and a slow drive (ms per percent). Paths are recorder paths under the
// root; nothing outside the root is read or written.
#pragma once

// Registers the programs and the console command; called at start-up with
// the storage. Result 1, 0 when a table is full.
int Cdrom_Init();
