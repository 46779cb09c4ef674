// The order of the shared folders, read from the sources themselves: base/
// includes nothing of the project, platform/ only base/, common/ only
// platform/ and base/ (so common/ and platform/ include each other in one
// direction only), the simulated outside world only the platform's
// interfaces, and the class library only itself. A new include against the
// order fails here with the file, the line and what it included.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct FolderRule {
  const char *folder;                   // the folder whose files are read, from the source root
  std::vector<const char *> allowed;    // what their includes may start with
  std::vector<const char *> refused;    // refused even where an allowed prefix matches
};

const FolderRule kRules[] = {
    {"base/", {"base/"}, {}},
    {"platform/", {"base/", "platform/"}, {}},
    {"platform/sim/", {"base/", "platform/"}, {"platform/host/"}},
    {"common/", {"base/", "platform/", "common/"}, {}},
    {"classlib/", {"classlib/"}, {}},
};

bool StartsWith(const std::string &text, const char *prefix) { return text.rfind(prefix, 0) == 0; }

bool IsSource(const fs::path &path) {
  const std::string ext = path.extension().string();
  return ext == ".h" || ext == ".cpp" || ext == ".c";
}

// The project's includes of one file: quoted paths with a folder (a bare
// name is a neighbour or a generated file of the same folder).
std::vector<std::pair<int, std::string>> ProjectIncludes(const fs::path &file) {
  std::vector<std::pair<int, std::string>> out;
  std::ifstream in(file);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const size_t hash = line.find_first_not_of(" \t");
    if (hash == std::string::npos || line.compare(hash, 8, "#include") != 0) continue;
    const size_t open = line.find('"', hash);
    const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
    if (close == std::string::npos) continue;
    std::string target = line.substr(open + 1, close - open - 1);
    if (target.find('/') != std::string::npos) out.emplace_back(number, std::move(target));
  }
  return out;
}

TEST(IncludeOrder, SharedFoldersIncludeOnlyWhatIsBelowThem) {
  const fs::path root = VIGIL_SOURCE_DIR;
  int files = 0;
  for (const FolderRule &rule : kRules) {
    const fs::path folder = root / rule.folder;
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    for (const auto &entry : fs::recursive_directory_iterator(folder)) {
      if (!entry.is_regular_file() || !IsSource(entry.path())) continue;
      ++files;
      for (const auto &[number, target] : ProjectIncludes(entry.path())) {
        bool ok = false;
        for (const char *prefix : rule.allowed) ok = ok || StartsWith(target, prefix);
        for (const char *prefix : rule.refused) ok = ok && !StartsWith(target, prefix);
        EXPECT_TRUE(ok) << fs::relative(entry.path(), root).string() << ":" << number << " includes \"" << target
                        << "\", which " << rule.folder << " may not include";
      }
    }
  }
  EXPECT_GT(files, 100);  // the folders were read, not found empty
}

}  // namespace
