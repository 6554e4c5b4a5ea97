/*
 * Formats one log message by walking the format itself instead of handing it whole to vsnprintf,
 * so that text values can be escaped on the way. Plain characters go straight to a Sink; each
 * conversion is parsed into a Spec and then printed with the next argument. Numbers and pointers
 * still go through snprintf, one rebuilt conversion at a time, while narrow text is padded and
 * escaped here. The Sink stores what fits and counts the rest, so the caller learns the full
 * length. The first conversion that is not understood ends the walk.
 */
#include "runtime/log_format.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "platform/text.h"

namespace {

// Writes into the caller's buffer, counting what did not fit.
class Sink {
 public:
  // Needs size of at least 1, since the terminator is written at once; FormatLogMessage turns away
  // a zero size before it gets here.
  Sink(char* buffer, size_t size) : buffer_(buffer), size_(size) { buffer_[0] = '\0'; }
  void put(char c) {
    // With size 8, characters 0 to 6 are stored and index 7 is kept for the terminator; later ones
    // only raise length_.
    if (length_ + 1 < size_) buffer_[length_] = c;
    ++length_;
    terminate();
  }
  void putEscaped(char c) {
    if (!tb::IsControlCharacter(c)) return put(c);
    for (char e : tb::EscapeControlCharacters(std::string_view(&c, 1))) put(e);
  }
  // spec is one conversion ReadSpec rebuilt from the caller's format, which the compiler checked
  // against its arguments at the LogPrintf call.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  template <typename T>
  bool print(const char* spec, T value) {
    // Once the buffer is full this points at its last byte: snprintf then has room for the
    // terminator only, but still returns the whole length to be counted.
    const size_t at = length_ + 1 < size_ ? length_ : size_ - 1;
    const int n = std::snprintf(buffer_ + at, size_ - at, spec, value);
    if (n < 0) return false;
    length_ += static_cast<size_t>(n);
    terminate();
    return true;
  }
#pragma GCC diagnostic pop
  size_t length() const { return length_; }

 private:
  void terminate() { buffer_[length_ + 1 < size_ ? length_ : size_ - 1] = '\0'; }

  char* buffer_;
  size_t size_;
  size_t length_ = 0;
};

struct Spec {
  char text[32];   // the conversion as snprintf takes it, widths written out
  bool left = false;
  int width = 0;
  // Negative means no precision was given, which differs from 0, where a text prints nothing.
  int precision = -1;
  char length[3] = {};
  char conversion = '\0';
};

bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

// True for an empty rest as well, so a "%s" that ends the format keeps its value's closing line
// breaks.
bool OnlyLineBreaks(const char* p) {
  for (; *p != '\0'; ++p)
    if (!IsLineBreak(*p)) return false;
  return true;
}

// Reads the conversion that follows a '%' at p; returns the character after it, or null for
// one it does not know.
const char* ReadSpec(const char* p, va_list& args, Spec* spec) {
  char flags[8] = {};
  size_t flagCount = 0;
  while (*p != '\0' && std::strchr("-+ #0'", *p) != nullptr) {
    if (*p == '-') spec->left = true;
    // Flags beyond the seventh are skipped, not stored; a '-' among them still sets left.
    if (flagCount + 1 < sizeof flags) flags[flagCount++] = *p;
    ++p;
  }
  bool widthGiven = false;
  if (*p == '*') {
    const int width = va_arg(args, int);
    spec->left = spec->left || width < 0;
    // A negative '*' width means left-aligned: -8 becomes left with width 8. INT32_MIN has no
    // positive counterpart, so it becomes 0 to avoid overflow.
    spec->width = width < 0 ? (width == INT32_MIN ? 0 : -width) : width;
    widthGiven = true;
    ++p;
  } else {
    // The limit keeps the product from overflowing. In "%1234567d" reading stops at 123456, and
    // the 7 is then taken for the conversion and refused.
    while (*p >= '0' && *p <= '9' && spec->width < 100000) {
      spec->width = spec->width * 10 + (*p++ - '0');
      widthGiven = true;
    }
  }
  if (*p == '.') {
    ++p;
    // A '.' without digits means precision 0, as in printf; a negative '*' value counts as none
    // given.
    spec->precision = 0;
    if (*p == '*') {
      spec->precision = va_arg(args, int);
      ++p;
    } else {
      while (*p >= '0' && *p <= '9' && spec->precision < 100000) spec->precision = spec->precision * 10 + (*p++ - '0');
    }
  }
  size_t lengthChars = 0;
  while (*p != '\0' && std::strchr("hlLjzt", *p) != nullptr && lengthChars < 2) spec->length[lengthChars++] = *p++;
  spec->conversion = *p;
  // The end of the format is tested first because strchr also finds the terminating zero and would
  // accept it.
  if (*p == '\0' || std::strchr("diouxXeEfFgGaAcspn%", *p) == nullptr) return nullptr;
  char width[16] = {}, precision[16] = {};
  if (widthGiven) std::snprintf(width, sizeof width, "%s%d", spec->left ? "-" : "", spec->width);
  if (spec->precision >= 0) std::snprintf(precision, sizeof precision, ".%d", spec->precision);
  const int n = std::snprintf(spec->text, sizeof spec->text, "%%%s%s%s%s%c", flags, width, precision, spec->length, *p);
  // A conversion cut short would no longer match its argument, so one that does not fit is
  // refused.
  if (n < 0 || static_cast<size_t>(n) >= sizeof spec->text) return nullptr;
  return p + 1;
}

bool Is(const Spec& s, const char* length) { return std::strcmp(s.length, length) == 0; }

bool PrintInteger(Sink& sink, const Spec& s, va_list& args) {
  const bool isSigned = s.conversion == 'd' || s.conversion == 'i';
  // Arguments of type char and short arrive promoted to int, so all three are fetched alike; the
  // "hh" or "h" kept in the text makes snprintf narrow them.
  if (Is(s, "hh") || Is(s, "h") || Is(s, "")) {
    return isSigned ? sink.print(s.text, va_arg(args, int)) : sink.print(s.text, va_arg(args, unsigned));
  }
  if (Is(s, "l")) return isSigned ? sink.print(s.text, va_arg(args, long)) : sink.print(s.text, va_arg(args, unsigned long));
  if (Is(s, "ll"))
    return isSigned ? sink.print(s.text, va_arg(args, long long)) : sink.print(s.text, va_arg(args, unsigned long long));
  if (Is(s, "j")) return isSigned ? sink.print(s.text, va_arg(args, intmax_t)) : sink.print(s.text, va_arg(args, uintmax_t));
  if (Is(s, "z")) return isSigned ? sink.print(s.text, va_arg(args, ptrdiff_t)) : sink.print(s.text, va_arg(args, size_t));
  if (Is(s, "t")) return sink.print(s.text, va_arg(args, ptrdiff_t));
  return false;
}

// A text value, its control characters written out; trailing line breaks stay when keepEnd.
void PrintText(Sink& sink, const Spec& s, const char* text, bool keepEnd) {
  if (text == nullptr) text = "(null)";
  // With a precision, no more than that many characters are read, so the text may then lack a
  // terminator.
  const size_t n = s.precision >= 0 ? strnlen(text, static_cast<size_t>(s.precision)) : std::strlen(text);
  size_t body = n;
  if (keepEnd)
    while (body > 0 && IsLineBreak(text[body - 1])) --body;
  size_t shown = n - body;
  // The width counts characters as written: "a\n" under "%5s", with its line feed escaped, takes 3
  // places and gets 2 blanks.
  for (size_t i = 0; i < body; ++i) shown += tb::IsControlCharacter(text[i]) ? tb::EscapeControlCharacters({&text[i], 1}).size() : 1;
  const size_t pad = static_cast<size_t>(s.width) > shown ? static_cast<size_t>(s.width) - shown : 0;
  if (!s.left)
    for (size_t i = 0; i < pad; ++i) sink.put(' ');
  for (size_t i = 0; i < body; ++i) sink.putEscaped(text[i]);
  for (size_t i = body; i < n; ++i) sink.put(text[i]);
  if (s.left)
    for (size_t i = 0; i < pad; ++i) sink.put(' ');
}

bool PrintValue(Sink& sink, const Spec& s, const char* rest, va_list& args) {
  switch (s.conversion) {
    case '%': sink.put('%'); return true;
    case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': return PrintInteger(sink, s, args);
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
      return Is(s, "L") ? sink.print(s.text, va_arg(args, long double)) : sink.print(s.text, va_arg(args, double));
    case 'p': return sink.print(s.text, va_arg(args, void*));
    case 'c': {
      if (Is(s, "l")) return sink.print(s.text, va_arg(args, wint_t));
      const char c = static_cast<char>(va_arg(args, int));
      // Goes the way of a text without precision, so width and escaping work alike; a zero
      // character makes an empty text and leaves only the padding. A line break is escaped even at
      // the end of the format.
      PrintText(sink, Spec{{}, s.left, s.width, -1, {}, 's'}, std::string(1, c).c_str(), false);
      return true;
    }
    case 's':
      if (Is(s, "l")) return sink.print(s.text, va_arg(args, const wchar_t*));
      PrintText(sink, s, va_arg(args, const char*), OnlyLineBreaks(rest));
      return true;
    default: return false;  // %n writes through a pointer: never from a log line
  }
}

}  // namespace

int FormatLogMessage(char* buffer, size_t size, const char* format, va_list args) {
  if (buffer == nullptr || size == 0) return -1;
  Sink sink(buffer, size);
  va_list walk;
  // The caller's list stays untouched. The helpers take the copy by reference, so each argument
  // fetched moves the same list on, in the order of the format.
  va_copy(walk, args);
  int result = 0;
  for (const char* p = format != nullptr ? format : ""; *p != '\0';) {
    if (*p != '%') {
      sink.put(*p++);
      continue;
    }
    Spec spec;
    const char* next = ReadSpec(p + 1, walk, &spec);
    // After an unknown conversion the type of the next argument is unknown too, so nothing more is
    // read. What was formatted so far stays in the buffer, terminated, and LogPrintf still writes
    // it.
    if (next == nullptr || !PrintValue(sink, spec, next, walk)) {
      result = -1;
      break;
    }
    p = next;
  }
  va_end(walk);
  // May exceed what the buffer holds: LogAtMostOnceASecond detects a cut message by comparing this
  // with its buffer size.
  return result < 0 ? -1 : static_cast<int>(sink.length());
}
