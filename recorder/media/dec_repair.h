// Record-file repair: a file whose writer stopped before closing it made
// playable again, for the decoder thread and the disk manager.
#pragma once

constexpr int DEC_REPAIR_ITEMS = 1000;  // I-frames a repair can index behind a block

// Record-file repair (decoder thread, and the disk manager for files the
// start found not closed; one at a time; never the file being recorded).
// Result 0 repaired; -1 the file is left as it was (being recorded, cannot
// be opened, more I-frames behind the last good block than one block
// holds, or the block or header could not be written).
[[nodiscard]] int Dec_RepairFile(const char *path);
