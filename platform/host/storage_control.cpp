// Simulator controls of the board's storage: plugging and pulling sticks,
// connecting and disconnecting internal disks, capacity, injected device
// errors and format outcomes, and the device list. Entered by the console
// server thread (and tests); each change is committed to the state files and
// the event log under g_storage_mutex. Never touches a host device.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/eventlog.h"
#include "platform/storage.h"
#include "platform/host/storage_internal.h"

// Returns copies, so callers can use them without the lock. g_storage_mutex isn't recursive: code
// that already holds it must not call this or the other Storage_ functions here.
std::vector<StorageDeviceInfo> Storage_ListDevices() {
  std::lock_guard<std::mutex> lock(g_storage_mutex);
  std::vector<StorageDeviceInfo> out;
  if (!St_EnsureLoaded()) return out;
  for (auto &d : g_st.devs) {
    StorageDeviceInfo i;
    i.id = d.id;
    i.usb = d.usb;
    i.slot = d.slot;
    i.port = d.port;
    i.attached = d.attached;
    i.kernel_name = d.kname;
    i.scsi_host = d.host;
    i.capacity = d.capacity;
    i.error = d.error;
    // Layout "whole" has its file system on the device itself, index 0; otherwise data partition 1
    // is looked up. When there is none, fs stays empty and capacity is the device's own.
    StPart *p = St_FindPart(d, d.layout == "whole" ? 0 : 1);
    if (p) {
      i.fs = p->fs;
      // Walks the partition's directory and refreshes its cached count, so a listing does file
      // work with the lock held.
      i.used = (uint64_t)St_RefreshUsed(d, *p);
      i.capacity = p->bytes;
      // The values are unsigned and the capacity can be set below what is stored: 4096 with 8192
      // used must give 0, not a wrapped huge number.
      i.free = i.capacity > i.used ? i.capacity - i.used : 0;
    }
    for (const auto &m : g_st.mounts) {
      if (m.dev_id == d.id) i.mounts.push_back(m.target);
    }
    out.push_back(i);
  }
  return out;
}

// Plugs in the stick known by that id, or creates it. The checks that refuse come before a device
// is added or changed, so a failure leaves no half-made stick. fs_name counts only for a new
// stick; a known one keeps its layout.
int Storage_InsertUsb(const std::string &port, uint64_t bytes, const std::string &id,
                      const std::string &fs_name, std::string &why) {
  std::lock_guard<std::mutex> lock(g_storage_mutex);
  if (!St_EnsureLoaded()) {
    why = "no data root";
    return 0;
  }
  if (port != "back1" && port != "back2" && port != "front") {
    why = "port must be back1, back2 or front";
    return 0;
  }
  for (const auto &d : g_st.devs) {
    if (d.usb && d.attached && d.port == port) {
      why = "port " + port + " holds " + d.id;
      return 0;
    }
  }
  // The default name depends on the port alone, so inserting there again without an id finds the
  // same stick.
  std::string name = id.empty() ? "usb-" + port : id;
  // Sticks and internal disks share one table looked up by id, so a stick called "disk0" would be
  // taken for the disk of slot 0 in Storage_AddDisk.
  if (name.find_first_of("/. |") != std::string::npos || name.compare(0, 4, "disk") == 0) {
    why = "bad stick name " + name;
    return 0;
  }
  int attached = 0;
  for (const auto &d : g_st.devs) attached += d.attached ? 1 : 0;
  if (attached >= kStMaxDevices) {
    why = "too many devices";
    return 0;
  }
  StDevice *d = St_FindById(name);
  if (d && d->attached) {
    why = name + " is plugged in already";
    return 0;
  }
  if (!d) {
    if ((int)g_st.devs.size() >= kStMaxKnown) {
      why = "too many sticks";
      return 0;
    }
    StDevice n;
    n.id = name;
    n.usb = true;
    n.capacity = St_Round(bytes ? bytes : kStDefaultUsbBytes);
    if (fs_name.empty() || fs_name == "vfat" || fs_name == "ext3") {
      St_MakeLayout(n, "usb", fs_name.empty() ? "vfat" : fs_name);
    } else if (fs_name == "superfloppy") {
      St_MakeLayout(n, "whole", "vfat");
    } else if (fs_name == "raw") {
      St_MakeLayout(n, "raw", "");
    } else {
      why = "fs must be vfat, ext3, superfloppy or raw";
      return 0;
    }
    g_st.devs.push_back(n);
    // push_back may move the vector's elements, so the pointer is taken only afterwards.
    d = &g_st.devs.back();
  } else if (bytes) {
    d->capacity = St_Round(bytes);
    // Partition and device size have to change together, since Storage_ListDevices reports the
    // partition's.
    if (StPart *p = St_FindPart(*d, d->layout == "whole" ? 0 : 1)) p->bytes = d->capacity;
  }
  d->port = port;
  // Attaching sets the kernel name and host number, so it comes before the state is written and
  // the event quotes both.
  St_Attach(*d);
  St_RetargetMounts(*d);
  St_Commit();
  Event_Write("disk", "insert %s port %s %s host %d %lluMB", d->id.c_str(), port.c_str(),
              d->kname.c_str(), d->host, (unsigned long long)(d->capacity / kStMiB));
  return 1;
}

namespace {
// The caller holds the mutex. The device isn't erased from g_st.devs here, so a later insert or
// add can find it by id.
int DetachDevice(StDevice &d, const char *verb, std::string &why) {
  if (!d.attached) {
    why = d.id + " is not attached";
    return 0;
  }
  // Copied first because the kernel name belongs to an attached device, and the event is written
  // after St_Detach.
  std::string kname = d.kname;
  St_Detach(d);
  St_RetargetMounts(d);
  St_Commit();
  Event_Write("disk", "%s %s %s", verb, d.id.c_str(), kname.c_str());
  return 1;
}
}  // namespace

int Storage_PullUsb(const std::string &dev, std::string &why) {
  std::lock_guard<std::mutex> lock(g_storage_mutex);
  StDevice *d = St_EnsureLoaded() ? St_FindDevice(dev) : nullptr;
  if (!d || !d->usb) {
    why = "no stick " + dev;
    return 0;
  }
  return DetachDevice(*d, "pull", why);
}

int Storage_AddDisk(int slot, uint64_t bytes, const std::string &fs_name, std::string &why) {
  std::lock_guard<std::mutex> lock(g_storage_mutex);
  if (!St_EnsureLoaded()) {
    why = "no data root";
    return 0;
  }
  if (slot < 0 || slot >= STORAGE_HDD_SLOTS) {
    why = "slot must be 0 or 1";
    return 0;
  }
  if (fs_name != "" && fs_name != "ext3" && fs_name != "raw") {
    why = "fs must be ext3 or raw";
    return 0;
  }
  StDevice *d = St_FindById("disk" + std::to_string(slot));
  if (d && d->attached) {
    why = d->id + " is connected already";
    return 0;
  }
  if (!d) {
    g_st.devs.push_back(St_NewDisk(slot));
    d = &g_st.devs.back();
  }
  // For a disk just made, this overrides the size St_NewDisk took from board.conf; 0 leaves the
  // size as it is.
  if (bytes) {
    d->capacity = St_Round(bytes);
    if (StPart *p = St_FindPart(*d, 1)) p->bytes = d->capacity;
  }
  // Unlike a known stick, a known disk gets a new layout when fs_name is given; without one it is
  // reconnected with the layout it had.
  if (fs_name == "raw") St_MakeLayout(*d, "raw", "");
  if (fs_name == "ext3") St_MakeLayout(*d, "hdd", "ext3");
  St_Attach(*d);
  St_RetargetMounts(*d);
  St_Commit();
  Event_Write("disk", "add %s %s host %d %lluMB", d->id.c_str(), d->kname.c_str(), d->host,
              (unsigned long long)(d->capacity / kStMiB));
  return 1;
}

int Storage_RemoveDisk(int slot, std::string &why) {
  std::lock_guard<std::mutex> lock(g_storage_mutex);
  StDevice *d = St_EnsureLoaded() ? St_FindById("disk" + std::to_string(slot)) : nullptr;
  if (!d) {
    why = "no disk in slot " + std::to_string(slot);
    return 0;
  }
  return DetachDevice(*d, "remove", why);
}

int Storage_SetCapacity(const std::string &dev, uint64_t bytes, std::string &why) {
  std::lock_guard<std::mutex> lock(g_storage_mutex);
  StDevice *d = St_EnsureLoaded() ? St_FindDevice(dev) : nullptr;
  if (!d) {
    why = "no device " + dev;
    return 0;
  }
  // Tested before rounding, which would lift even 1 byte to 4096. Larger sizes round up to whole
  // blocks: 5000 becomes 8192.
  if (bytes < kStBlock) {
    why = "capacity below one block";
    return 0;
  }
  d->capacity = St_Round(bytes);
  if (StPart *p = St_FindPart(*d, d->layout == "whole" ? 0 : 1)) p->bytes = d->capacity;
  St_Commit();
  Event_Write("disk", "capacity %s %llu bytes", d->id.c_str(), (unsigned long long)d->capacity);
  return 1;
}

int Storage_SetError(const std::string &dev, const std::string &error, std::string &why) {
  static constexpr const char *kErrors[] = {"none", "busy",     "unformatted", "nomedium",
                                            "nodev", "readonly", "io",          "nosys"};
  std::lock_guard<std::mutex> lock(g_storage_mutex);
  StDevice *d = St_EnsureLoaded() ? St_FindDevice(dev) : nullptr;
  if (!d) {
    why = "no device " + dev;
    return 0;
  }
  bool known = false;
  for (const char *e : kErrors) known |= error == e;
  if (!known) {
    why = "error must be none, busy, unformatted, nomedium, nodev, readonly, io or nosys";
    return 0;
  }
  d->error = error;
  // A file system that fails goes read-only at once, as ext3 does on errors.
  if (error == "readonly") {
    // Setting the error back to "none" later changes only d->error; this function doesn't clear
    // the ro marks made here.
    for (auto &m : g_st.mounts) {
      if (m.dev_id == d->id) m.ro = true;
    }
  }
  St_Commit();
  Event_Write("disk", "error %s %s", d->id.c_str(), error.c_str());
  return 1;
}

int Storage_SetFormatResult(const std::string &dev, int exit_status, int signal,
                            std::string &why) {
  std::lock_guard<std::mutex> lock(g_storage_mutex);
  StDevice *d = St_EnsureLoaded() ? St_FindDevice(dev) : nullptr;
  if (!d) {
    why = "no device " + dev;
    return 0;
  }
  // An exit status fits one byte and Linux signal numbers end at 64. The console's "ok" arrives as
  // 0 for both.
  if (exit_status < 0 || exit_status > 255 || signal < 0 || signal > 64) {
    why = "exit status 0-255, signal 0-64";
    return 0;
  }
  d->format_exit = exit_status;
  d->format_signal = signal;
  St_Commit();
  Event_Write("disk", "format-result %s exit %d signal %d", d->id.c_str(), exit_status, signal);
  return 1;
}
