// libFuzzer target over a parameter file and its last good copy as start-up
// reads them: the first byte picks the section, the second where the file's
// bytes end and the copy's begin; the judgement follows, and a section it
// would take passes the range check of a load.
#include <cstdint>
#include <cstring>
#include <vector>

#include "recorder/settings/setup_check.h"
#include "recorder/settings/setup_param.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  const int id = data[0] % (SETUP_SECTION_COUNT + 1);  // one id without a file
  const size_t rest = size - 2;
  const size_t split = rest * data[1] / 255;
  // Each part in a buffer of its own size, so a read past it is seen.
  const std::vector<uint8_t> file(data + 2, data + 2 + split), good(data + 2 + split, data + size);
  const ParamFileJudgement j = Setup_JudgeParamFile(id, file.data(), (long)file.size(), good.data(), (long)good.size());
  if (id >= SETUP_SECTION_COUNT || (j.verdict != PARAM_FILE_VOUCHED && j.verdict != PARAM_FILE_UNCHECKED)) return 0;
  std::vector<uint8_t> section(file.begin(), file.end());
  (void)Setup_ValidateSection(id, section.data());
  return 0;
}
