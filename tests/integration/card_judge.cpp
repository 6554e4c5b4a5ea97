#include "card_judge.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <utility>

namespace cardjudge {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

constexpr std::string_view kNoBreakSpace = "\xC2\xA0";

// True when the bytes between two groups of digits join them as a receipt breaks and pads a number:
// one to four blanks (space, tab, no-break space) and line ends (CR LF counted once), one of them
// a hyphen at most.
bool JoinsGroups(std::string_view between) {
  size_t characters = 0;
  int hyphens = 0;
  for (size_t i = 0; i < between.size(); ++characters) {
    if (between.compare(i, kNoBreakSpace.size(), kNoBreakSpace) == 0 || between.compare(i, 2, "\r\n") == 0) {
      i += 2;
      continue;
    }
    const char c = between[i++];
    if (c == '-') ++hyphens;
    else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return characters >= 1 && characters <= 4 && hyphens <= 1;
}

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
        out += value < 0x80     ? std::string(1, static_cast<char>(value))
               : value == 0xA0 ? std::string(kNoBreakSpace)
                               : "?";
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
  size_t rowEnd = 0;  // past the last group of the row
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
    const bool joined = !row.empty() && JoinsGroups(std::string_view(reading).substr(rowEnd, i - rowEnd));
    if (!joined) {
      judgeRow();
      rowAt = i;
    }
    row.push_back(reading.substr(i, end - i));
    rowEnd = end;
    i = end;
  }
  judgeRow();
}

// The text with what a journal row and a log line write for a NUL byte ("\0") as the byte again.
std::string WithNuls(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\\0") == 0) {
      out += '\0';
      ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

// The characters of text read in units of `unit` bytes, in either byte order, from the byte at
// `skip` on: ASCII as it stands, a no-break space as one, anything else "?".
std::string DecodeUnits(std::string_view text, size_t unit, bool little, size_t skip) {
  std::string out;
  for (size_t i = skip; i + unit <= text.size(); i += unit) {
    uint32_t code = 0;
    for (size_t b = 0; b < unit; ++b)
      code = code << 8 | static_cast<unsigned char>(text[i + (little ? unit - 1 - b : b)]);
    out += code < 0x80 ? std::string(1, static_cast<char>(code)) : code == 0xA0 ? std::string(kNoBreakSpace) : "?";
  }
  return out;
}

// The text read as EBCDIC (cp037): its digits, blanks, line ends and hyphens; anything else "?".
std::string DecodeCp037(std::string_view text) {
  std::string out;
  for (char byte : text) {
    const unsigned char c = static_cast<unsigned char>(byte);
    if (c >= 0xF0 && c <= 0xF9) out += static_cast<char>('0' + (c - 0xF0));
    else if (c == 0x40) out += ' ';
    else if (c == 0x05) out += '\t';
    else if (c == 0x0D) out += '\r';
    else if (c == 0x25 || c == 0x15) out += '\n';
    else if (c == 0x60) out += '-';
    else out += '?';
  }
  return out;
}

// The text with the internal entities it declares (<!ENTITY name "value">) expanded where it
// names them, as a reader that expands them reads it; entities naming others expanded in turn.
std::string ExpandEntities(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> entities;
  for (size_t at = text.find("<!ENTITY"); at != std::string::npos; at = text.find("<!ENTITY", at + 1)) {
    size_t name = at + 8;
    while (name < text.size() && (text[name] == ' ' || text[name] == '\t' || text[name] == '\r' || text[name] == '\n'))
      ++name;
    const size_t nameEnd = text.find_first_of(" \t\r\n", name);
    if (nameEnd == std::string::npos) break;
    const size_t open = text.find_first_of("\"'", nameEnd);
    if (open == std::string::npos) break;
    const size_t close = text.find(text[open], open + 1);
    if (close == std::string::npos) break;
    entities.emplace_back("&" + text.substr(name, nameEnd - name) + ";", text.substr(open + 1, close - open - 1));
  }
  std::string out = text;
  for (int round = 0; round < 4 && !entities.empty(); ++round) {
    for (const auto& [reference, value] : entities)
      for (size_t at = out.find(reference); at != std::string::npos; at = out.find(reference, at + value.size()))
        out.replace(at, reference.size(), value);
  }
  return out;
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
  // The entities it declares are expanded, as a reader that expands them reads it.
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOENT | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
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
  Search(ExpandEntities(decoded), where + " (read with the entities it declares expanded)", &found);
  // Read in another encoding, as a text that is not UTF-8 may have been written: its NUL bytes
  // (which a row or a line writes "\0") dropped, as UTF-16 or UTF-32 in either byte order from
  // any of its bytes, and as EBCDIC.
  const std::string bytes = WithNuls(text);
  std::string noNuls = bytes;
  std::erase(noNuls, '\0');
  Search(noNuls, where + " (read without its NUL bytes)", &found);
  for (size_t unit : {size_t{2}, size_t{4}})
    for (bool little : {true, false})
      for (size_t skip = 0; skip < unit; ++skip)
        Search(DecodeUnits(bytes, unit, little, skip),
               where + " (read as UTF-" + std::to_string(unit * 8) + (little ? "LE" : "BE") + ")", &found);
  Search(DecodeCp037(bytes), where + " (read as EBCDIC)", &found);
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
