// Disk manager: finds, mounts and watches the disks and USB sticks.
#pragma once

// Attach check at start-up and after a format: 1 / 0.
int Diskm_CheckDiskAttached();
