// Language files of the configuration dialogs: lines in memory and the
// section / key lookups (see language_file.h). No Windows calls.
#include "config/language_file.h"

#include <cstring>

namespace {

// Holds a language file as lines and answers each lookup by scanning them from the top; there is
// no index. LoadText fills the lines, FindKeyLine finds an entry and GetValue cuts out its value.
// Language_TranslateText writes line feeds as a two-character mark to build its key and turns the
// mark back in the result; Language_SplitList cuts list values at the same mark.
constexpr char kLineBreakKey[] = "\\n";  // how a line feed is written in the file
constexpr char kStringTable[] = "StringTable";

std::string TrimLeft(const std::string &s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++;
  return s.substr(i);
}

bool IsHeaderLine(const std::string &trimmed) { return !trimmed.empty() && trimmed[0] == '['; }

bool IsHeaderOf(const std::string &trimmed, const std::string &section) {
  // Matches the name as a prefix; the check for "]" then keeps "[Main2]" from passing as "Main".
  if (!IsHeaderLine(trimmed) || trimmed.compare(1, section.size(), section) != 0) return false;
  size_t i = 1 + section.size();
  if (i >= trimmed.size() || trimmed[i] != ']') return false;
  for (i++; i < trimmed.size(); i++) {
    if (trimmed[i] != ' ' && trimmed[i] != '\t') return false;
  }
  return true;
}

std::string ReplaceAll(std::string s, const std::string &from, const std::string &to) {
  // Goes on behind the inserted text, so a replacement that contains from is not replaced again.
  // from must not be empty, or the loop would not end.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

}  // namespace

void CIniFile::Clear() {
  m_lines.clear();
  m_loaded = false;
}

bool CIniFile::LoadText(const char *data, size_t size) {
  Clear();
  bool cut = false;
  if (size > kLanguageFileMaxBytes) {
    size = kLanguageFileMaxBytes;
    cut = true;
  }
  size_t start = 0;
  while (start < size) {
    const void *nl = memchr(data + start, '\n', size - start);
    const size_t end = nl ? (size_t)(static_cast<const char *>(nl) - data) : size;
    // Half a line could pass for a whole entry. In an uncut file a last line without a line feed
    // is kept.
    if (!nl && cut) break;  // the line the limit cut through
    size_t len = end - start;
    if (len > 0 && data[start + len - 1] == '\r') len--;
    m_lines.emplace_back(data + start, len);
    start = end + 1;
  }
  m_loaded = true;
  return true;
}

int CIniFile::FindKeyLine(const std::string &section, const std::string &key) const {
  size_t i = 0;
  while (i < m_lines.size() && !IsHeaderOf(TrimLeft(m_lines[i]), section)) i++;
  if (i == m_lines.size()) return -1;
  for (i++; i < m_lines.size(); i++) {
    const std::string line = TrimLeft(m_lines[i]);
    if (line.compare(0, 2, "//") == 0) continue;
    if (IsHeaderLine(line)) return -2;
    const size_t eq = line.find('=');
    // A line without "=", or starting with it, is its own key as a whole. Blanks before "=" belong
    // to the key: "12 =OK" is not found as "12".
    const std::string lineKey = (eq != std::string::npos && eq != 0) ? line.substr(0, eq) : line;
    if (lineKey == key) return (int)i + 1;
  }
  return -1;
}

bool CIniFile::GetValue(const std::string &section, const std::string &key, std::string &value) const {
  if (!m_loaded) return false;
  const int n = FindKeyLine(section, key);
  if (n < 1) return false;
  const std::string &line = m_lines[(size_t)n - 1];
  const size_t eq = line.find('=');
  value = eq == std::string::npos ? line : line.substr(eq + 1);
  return true;
}

std::string Language_TranslateText(const CIniFile &file, const std::string &text) {
  const std::string key = ReplaceAll(text, "\n", kLineBreakKey);
  std::string value;
  if (file.GetValue(kStringTable, key, value) && !value.empty()) {
    return ReplaceAll(value, kLineBreakKey, "\n");
  }
  // Even without a translation, breaks written as the mark come back as line feeds.
  return ReplaceAll(key, kLineBreakKey, "\n");
}

std::vector<std::string> Language_SplitList(const std::string &value, bool afterFirstBreak) {
  std::vector<std::string> items;
  size_t pos = 2;
  if (afterFirstBreak) {
    const size_t first = value.find(kLineBreakKey);
    if (first == std::string::npos) return items;
    pos = first + 2;
  }
  // The "<=" lets a mark at the very end give an empty last item: "\nA\n" yields "A" and "".
  while (pos <= value.size()) {
    const size_t next = value.find(kLineBreakKey, pos);
    if (next == std::string::npos) {
      items.push_back(value.substr(pos));
      break;
    }
    items.push_back(value.substr(pos, next - pos));
    pos = next + 2;
  }
  return items;
}
