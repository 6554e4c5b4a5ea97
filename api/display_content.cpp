#include "api/display_content.h"

#include <cstring>
#include <mutex>

#include "api/setter_text.h"
#include "exchange/service_types.h"
#include "runtime/process_objects.h"

void ClearDisplayContent() {
  std::lock_guard<tb::CriticalSection> guard(g_csDisplayContent);
  std::memset(g_displayContent, 0, sizeof g_displayContent);
}

bool SetDisplayContent(std::string_view text) {
  if (text.size() >= sizeof g_displayContent || !tb::IsDocumentText(text)) return false;
  std::lock_guard<tb::CriticalSection> guard(g_csDisplayContent);
  std::memset(g_displayContent, 0, sizeof g_displayContent);
  std::memcpy(g_displayContent, text.data(), text.size());
  return true;
}

bool SetDisplayContent(const char* text) {
  if (text == nullptr) return false;
  // Looks no further than one character past what fits.
  return SetDisplayContent(std::string_view(text, strnlen(text, sizeof g_displayContent)));
}
