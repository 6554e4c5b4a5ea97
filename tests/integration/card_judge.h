// A judge of what the library let out of a terminal's card numbers, written apart from the
// library's own masking: it reads a text as a person or a program reading the document would, and
// reports every clear card number it finds there.
//
// A text is read three ways: as its bytes stand; with character references decoded and the
// markers of comments and CDATA sections dropped (their content read where it stands); and the
// same with comments and processing instructions dropped whole, so text that they split meets. A
// text that parses as an XML document is also read as a reader of its values reads it: each
// element's text and CDATA joined across comments and processing instructions, pieces of blanks
// only left out, its declared entities expanded, and its names, attribute values, comments and
// instructions each on their own. A text is also read with the entities it declares expanded, and
// in other encodings: without its NUL bytes, as UTF-16 and UTF-32 in either byte order, and as
// EBCDIC (cp037), a NUL written "\0" (as rows and log lines write one) taken for the byte. In each
// reading, runs of digits joined by one to four blanks (no-break spaces too) and line ends, one of
// them a hyphen at most, make one row, and every run of whole groups of a row that holds 13 to 19
// digits and passes the Luhn check is a card number.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace cardjudge {

// What was found: where it was, the digits as the reading showed them and the text around them.
struct Finding {
  std::string where;
  std::string digits;
  std::string around;
};

// The card numbers in a text, each named with where.
std::vector<Finding> InText(std::string_view text, const std::string& where);

// In a record of fixed text fields (a result handed to a callback): its bytes, each field ending at
// its NUL.
std::vector<Finding> InRecord(const void* record, size_t size, const std::string& where);

// In every row and column of every table of a database file, but for the columns named "...Time"
// or "...time", which hold the library's own clock readings.
std::vector<Finding> InDatabase(const std::string& path);

// In every log file (Log*.txt) of a folder: each line without the time stamps in front of it (the
// log's own clock), and the bytes of a hex dump read back from its hex.
std::vector<Finding> InLogFolder(const std::string& folder);

// The findings as lines, for a test's failure message.
std::string Describe(const std::vector<Finding>& findings);

}  // namespace cardjudge
