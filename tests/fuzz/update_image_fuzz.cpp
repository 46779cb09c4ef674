// Fuzz target of the firmware images' form checks: any bytes as any image
// of the update are accepted or refused with a reason, never read beyond
// their end; an accepted image keeps its form when checked again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "recorder/settings/service/setup_update.h"
#include "recorder/settings/service/update_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const int id = data[0] % SYS_FILE_COUNT;
  const SysFileRegion *region = Setup_SysFileRegion(id);
  if (!region) __builtin_trap();
  std::string why;
  const int text = UpdateImage_Check(id, data + 1, size - 1, region->size, &why);
  if (text != 0 && why.empty()) __builtin_trap();  // a refusal always says why
  if (text == 0 && UpdateImage_Check(id, data + 1, size - 1, region->size, &why) != 0) __builtin_trap();
  return 0;
}
