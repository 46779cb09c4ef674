// libFuzzer target over the text form of the configuration sections: the
// first byte picks the SetupID, the rest is a "name = value" file as
// vigilcli reads it; what was taken is formatted again.
#include <cstdint>
#include <string>
#include <vector>

#include "common/dvr_config.h"
#include "common/dvrsetup_fields.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const uint32_t id = data[0] % (SETUP_ID_TIME + 2);  // one id without fields
  std::vector<uint8_t> image(DvrConfig_SectionSize(id), 0);
  const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  std::string error;
  if (SetupFields_Apply(id, image.data(), image.size(), text, &error) == 1)
    (void)SetupFields_Format(id, image.data(), image.size());
  return 0;
}
