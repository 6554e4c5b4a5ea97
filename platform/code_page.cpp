/*
 * Turns narrow text into UTF-8 with iconv. The source character set is either named by the caller
 * or taken from the calling thread's locale, which is looked up again on each such conversion. The
 * result is built in a local buffer and moved into the caller's string only on full success.
 */
#include "platform/code_page.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>

#include "platform/text.h"

namespace tb {

std::string ThreadCodeSet() {
  // A zero argument only asks. LC_GLOBAL_LOCALE is no real locale object, so nl_langinfo_l must
  // not get it.
  const locale_t current = uselocale(static_cast<locale_t>(0));
  const char* set = current == LC_GLOBAL_LOCALE ? nl_langinfo(CODESET) : nl_langinfo_l(CODESET, current);
  const std::string_view name = set != nullptr ? set : "";
  // The C and POSIX locales name plain ASCII; UTF-8 is its superset.
  if (name.empty() || EqualsIgnoreCase(name, "ANSI_X3.4-1968") || EqualsIgnoreCase(name, "ASCII") ||
      EqualsIgnoreCase(name, "US-ASCII")) {
    return "UTF-8";
  }
  return std::string(name);
}

bool ConvertToUtf8(std::string_view text, const char* fromCodeSet, std::string* out) {
  if (out == nullptr) return false;
  out->clear();
  if (fromCodeSet == nullptr) return false;
  iconv_t converter = iconv_open("UTF-8", fromCodeSet);
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  // A character grows to at most four bytes of UTF-8.
  std::string converted(text.size() * 4, '\0');
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* to = converted.data();
  size_t toLeft = converted.size();
  size_t done = iconv(converter, &in, &inLeft, &to, &toLeft);
  if (done != static_cast<size_t>(-1)) done = iconv(converter, nullptr, nullptr, &to, &toLeft);  // flush state
  iconv_close(converter);
  if (done == static_cast<size_t>(-1) || inLeft != 0) return false;
  // The one ISO-8859-1 byte 0xE9 gets 4 bytes of room, leaves 2 unused and is cut to 2.
  converted.resize(converted.size() - toLeft);
  *out = std::move(converted);
  return true;
}

bool ThreadTextToUtf8(std::string_view text, std::string* out) {
  return ConvertToUtf8(text, ThreadCodeSet().c_str(), out);
}

}  // namespace tb
