/*
 * Looks up and changes single values in ini text held as a list of lines. Each read or write of a
 * file loads it anew, with no cache or lock. Lookups share one search, whether the lines come from
 * a file or a string. A write makes its own pass, because it also needs the place for a new key,
 * then replaces the file through a temporary one.
 */
#include "platform/ini.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/text.h"

namespace tb {
namespace {

std::vector<std::string> SplitLines(std::istream& in) {
  std::vector<std::string> lines;
  std::string line;
  while (in && std::getline(in, line)) {
    // getline removes only the \n; a \r left here would be doubled by the line ends IniWriteString
    // adds.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> ReadLines(const std::string& path, bool* exists) {
  std::ifstream in(path, std::ios::binary);
  *exists = static_cast<bool>(in);
  return SplitLines(in);
}

// "[name]" gives name; anything else gives false.
bool SectionName(std::string_view line, std::string_view* name) {
  line = TrimBlanks(line);
  if (line.size() < 2 || line.front() != '[') return false;
  size_t close = line.find(']');
  if (close == std::string_view::npos) return false;
  *name = TrimBlanks(line.substr(1, close - 1));
  return true;
}

// Splits at the first '=', so a=b=c gives key a and value b=c. Both results are views into line
// and must not outlive it.
bool KeyValue(std::string_view line, std::string_view* key, std::string_view* value) {
  std::string_view trimmed = TrimBlanks(line);
  if (trimmed.empty() || trimmed.front() == ';') return false;
  size_t eq = trimmed.find('=');
  if (eq == std::string_view::npos) return false;
  *key = TrimBlanks(trimmed.substr(0, eq));
  *value = TrimBlanks(trimmed.substr(eq + 1));
  return true;
}

// Walks the lines once, switching inSection at every header, and stops at the first match. Keys
// before the first header are never found.
bool FindValue(const std::vector<std::string>& lines, const std::string& section, const std::string& key,
               std::string* value) {
  bool inSection = false;
  for (const auto& line : lines) {
    std::string_view name, k, v;
    if (SectionName(line, &name)) {
      inSection = EqualsIgnoreCase(name, section);
    } else if (inSection && KeyValue(line, &k, &v) && EqualsIgnoreCase(k, key)) {
      // A value in matching quotes loses them, as the profile functions do.
      if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
      value->assign(v);
      return true;
    }
  }
  return false;
}

}  // namespace

std::string IniReadString(const std::string& path, const std::string& section, const std::string& key,
                          const std::string& defaultValue) {
  bool exists = false;
  auto lines = ReadLines(path, &exists);
  std::string value;
  return exists && FindValue(lines, section, key, &value) ? value : defaultValue;
}

bool IniTextFind(const std::string& text, const std::string& section, const std::string& key, std::string* value) {
  std::istringstream in(text);
  return FindValue(SplitLines(in), section, key, value);
}

int IniReadInt(const std::string& path, const std::string& section, const std::string& key, int defaultValue) {
  bool exists = false;
  auto lines = ReadLines(path, &exists);
  std::string value;
  if (!exists || !FindValue(lines, section, key, &value)) return defaultValue;
  return static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
}

bool IniWriteString(const std::string& path, const std::string& section, const std::string& key,
                    const std::string& value) {
  bool exists = false;
  auto lines = ReadLines(path, &exists);
  bool inSection = false, sectionSeen = false, written = false;
  size_t insertAt = lines.size();
  for (size_t i = 0; i < lines.size() && !written; ++i) {
    std::string_view name, k, v;
    if (SectionName(lines[i], &name)) {
      if (inSection) { insertAt = i; break; }
      inSection = EqualsIgnoreCase(name, section);
      if (inSection) { sectionSeen = true; insertAt = i + 1; }
    } else if (inSection) {
      if (KeyValue(lines[i], &k, &v) && EqualsIgnoreCase(k, key)) {
        if (v == value) return true;  // already holds it: the file is left as it is
        lines[i] = key + "=" + value;
        written = true;
      } else if (!TrimBlanks(lines[i]).empty()) {
        // Blank lines that end the file stay below a new key: [A], x=1 and a blank line give 2.
        insertAt = i + 1;
      }
    }
  }
  if (!written) {
    // A section not found goes at the end; for a missing file these two lines become its whole
    // content.
    if (!sectionSeen) {
      lines.push_back("[" + section + "]");
      lines.push_back(key + "=" + value);
    } else {
      lines.insert(lines.begin() + static_cast<long>(insertAt), key + "=" + value);
    }
  }
  // The new text goes to a temporary file beside the original, and rename swaps it in whole. A
  // failed write returns before that and leaves the original as it was.
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    for (const auto& line : lines) out << line << "\r\n";
    if (!out.flush()) return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace tb
