#include "card_judge.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace cardjudge {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool JoinsGroups(char c) { return c == ' ' || c == '\t' || c == '-'; }

bool Luhn(const std::string& digits) {
  int sum = 0;
  for (size_t i = 0; i < digits.size(); ++i) {
    int d = digits[digits.size() - 1 - i] - '0';
    if (i % 2 == 1) d = d * 2 > 9 ? d * 2 - 9 : d * 2;
    sum += d;
  }
  return sum % 10 == 0;
}

// Numeric character references as the characters they stand for ("?" past ASCII).
std::string DecodeReferences(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "&#") == 0) {
      size_t j = i + 2;
      const bool hex = j < text.size() && (text[j] == 'x' || text[j] == 'X');
      if (hex) ++j;
      unsigned long value = 0;
      size_t digits = 0;
      while (j < text.size() && (hex ? std::isxdigit(static_cast<unsigned char>(text[j])) : IsDigit(text[j]))) {
        if (value < 0x110000) value = value * (hex ? 16 : 10) + std::stoul(std::string(1, text[j]), nullptr, 16);
        ++j;
        ++digits;
      }
      if (digits > 0 && j < text.size() && text[j] == ';') {
        out += value < 0x80 ? static_cast<char>(value) : '?';
        i = j;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// The text with each open ... close markup replaced: by its inside, or by nothing.
std::string Unwrap(const std::string& text, const std::string& open, const std::string& close, bool keepInside) {
  std::string out;
  size_t at = 0;
  for (;;) {
    const size_t start = text.find(open, at);
    if (start == std::string::npos) break;
    out += text.substr(at, start - at);
    size_t end = text.find(close, start + open.size());
    if (end == std::string::npos) end = text.size();
    if (keepInside) out += text.substr(start + open.size(), end - start - open.size());
    at = end == text.size() ? end : end + close.size();
  }
  out += text.substr(std::min(at, text.size()));
  return out;
}

void Search(const std::string& reading, const std::string& where, std::vector<Finding>* found) {
  // The rows of digit groups, each group's digits, and where the row begins.
  std::vector<std::string> row;
  size_t rowAt = 0;
  auto judgeRow = [&] {
    for (size_t first = 0; first < row.size(); ++first) {
      std::string digits;
      for (size_t last = first; last < row.size(); ++last) {
        digits += row[last];
        if (digits.size() > 19) break;
        if (digits.size() >= 13 && Luhn(digits)) {
          const size_t from = rowAt < 60 ? 0 : rowAt - 60;
          found->push_back({where, digits, reading.substr(from, 140)});
        }
      }
    }
    row.clear();
  };
  size_t i = 0;
  while (i < reading.size()) {
    if (!IsDigit(reading[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < reading.size() && IsDigit(reading[end])) ++end;
    const bool joined = !row.empty() && i >= 2 && JoinsGroups(reading[i - 1]) && IsDigit(reading[i - 2]);
    if (!joined) {
      judgeRow();
      rowAt = i;
    }
    row.push_back(reading.substr(i, end - i));
    i = end;
  }
  judgeRow();
}

bool IsBlankText(const xmlChar* text) {
  for (; *text != 0; ++text)
    if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n') return false;
  return true;
}

void AddText(const xmlChar* text, std::string* reading) {
  if (text != nullptr) *reading += std::string(reinterpret_cast<const char*>(text)) + "\n";
}

// The nodes below parent as a reader of values reads them, each piece on a line of its own.
void ReadNodes(const xmlNode* parent, std::string* reading) {
  std::string value;
  for (const xmlNode* node = parent->children; node != nullptr; node = node->next) {
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
      if (node->content != nullptr && !IsBlankText(node->content))
        value += reinterpret_cast<const char*>(node->content);
      continue;
    }
    if (node->type == XML_COMMENT_NODE || node->type == XML_PI_NODE) {
      AddText(node->name, reading);
      AddText(node->content, reading);
      continue;
    }
    if (node->type != XML_ELEMENT_NODE) continue;
    AddText(reinterpret_cast<const xmlChar*>(value.c_str()), reading);
    value.clear();
    AddText(node->name, reading);
    for (const xmlAttr* attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
      AddText(attribute->name, reading);
      for (const xmlNode* part = attribute->children; part != nullptr; part = part->next)
        AddText(part->content, reading);
    }
    ReadNodes(node, reading);
  }
  AddText(reinterpret_cast<const xmlChar*>(value.c_str()), reading);
}

// The text as a reader of its values reads it, when it parses as a document; empty otherwise.
std::string ReadAsDocument(std::string_view text) {
  std::string reading;
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (doc != nullptr) ReadNodes(reinterpret_cast<const xmlNode*>(doc), &reading);
  xmlFreeDoc(doc);
  return reading;
}

}  // namespace

std::vector<Finding> InText(std::string_view text, const std::string& where) {
  std::vector<Finding> found;
  const std::string decoded = DecodeReferences(text);
  const std::string noCdata = Unwrap(decoded, "<![CDATA[", "]]>", true);
  Search(std::string(text), where, &found);
  Search(Unwrap(noCdata, "<!--", "-->", true), where + " (read through comments)", &found);
  Search(Unwrap(Unwrap(noCdata, "<!--", "-->", false), "<?", "?>", false),
         where + " (read without comments and processing instructions)", &found);
  Search(ReadAsDocument(text), where + " (read as a reader of its values)", &found);
  return found;
}

std::vector<Finding> InRecord(const void* record, size_t size, const std::string& where) {
  std::string bytes(static_cast<const char*>(record), size);
  for (char& c : bytes)
    if (c == '\0') c = '\n';
  return InText(bytes, where);
}

std::vector<Finding> InDatabase(const std::string& path) {
  std::vector<Finding> found;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    found.push_back({path, "(cannot be opened)"});
    return found;
  }
  sqlite3_busy_timeout(db, 10000);
  std::vector<std::string> tables;
  sqlite3_stmt* list = nullptr;
  sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &list, nullptr);
  while (list != nullptr && sqlite3_step(list) == SQLITE_ROW)
    tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
  sqlite3_finalize(list);
  for (const std::string& table : tables) {
    sqlite3_stmt* rows = nullptr;
    if (sqlite3_prepare_v2(db, ("SELECT * FROM \"" + table + "\"").c_str(), -1, &rows, nullptr) != SQLITE_OK) {
      found.push_back({table, "(cannot be read)"});
      continue;
    }
    while (sqlite3_step(rows) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(rows); ++c) {
        const std::string column = sqlite3_column_name(rows, c);
        if (column.size() >= 4 && (column.compare(column.size() - 4, 4, "Time") == 0 ||
                                   column.compare(column.size() - 4, 4, "time") == 0))
          continue;
        const unsigned char* value = sqlite3_column_text(rows, c);
        if (value == nullptr) continue;
        const std::vector<Finding> cell = InText(reinterpret_cast<const char*>(value), table + "." + column);
        found.insert(found.end(), cell.begin(), cell.end());
      }
    }
    sqlite3_finalize(rows);
  }
  sqlite3_close(db);
  return found;
}

std::vector<Finding> InLogFolder(const std::string& folder) {
  std::string log;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("Log", 0) != 0 || entry.path().extension() != ".txt") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // "[YYYYMMDDhhmmss]" in front of every entry is the log's own clock; an entry may open
      // with one more of its own ("[...]pts/1 success open").
      while (line.size() >= 16 && line[0] == '[' && line[15] == ']' &&
             std::all_of(line.begin() + 1, line.begin() + 15, IsDigit))
        line.erase(0, 16);
      // "label:4C 6F ..." is a hex dump: judged as the bytes it shows.
      const size_t colon = line.find(':');
      std::string bytes;
      bool dump = colon != std::string::npos && colon + 1 < line.size();
      for (size_t i = colon + 1; dump && i < line.size(); i += 3) {
        dump = i + 2 < line.size() + 1 && std::isxdigit(static_cast<unsigned char>(line[i])) &&
               std::isxdigit(static_cast<unsigned char>(line[i + 1])) && (i + 2 == line.size() || line[i + 2] == ' ');
        if (dump) bytes += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
      }
      log += (dump ? line.substr(0, colon + 1) + bytes : line) + "\n";
    }
  }
  return InText(log, "the log");
}

std::string Describe(const std::vector<Finding>& findings) {
  std::ostringstream out;
  for (const Finding& f : findings) {
    out << "card number " << f.digits << " in " << f.where << ": ...";
    for (char c : f.around) {
      if (static_cast<unsigned char>(c) < 0x20) out << "\\x" << std::hex << static_cast<int>(c) << std::dec;
      else out << c;
    }
    out << "...\n";
  }
  return out.str();
}

}  // namespace cardjudge
