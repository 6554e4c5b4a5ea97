#include "api/display_content.h"

#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "api/setter_text.h"
#include "exchange/service_types.h"
#include "runtime/library_residence.h"
#include "runtime/process_objects.h"

namespace {

struct RequestContents {
  std::mutex lock;  // guards byRequest
  std::unordered_map<const void*, std::shared_ptr<const std::string>> byRequest;
};

tb::ProcessWide<RequestContents> g_requestContents;

const std::shared_ptr<const std::string>& NoContent() {
  static const std::shared_ptr<const std::string> empty = std::make_shared<const std::string>();
  return empty;
}

}  // namespace

bool SetRequestContent(const void* request, std::string_view text) {
  if (request == nullptr || text.size() >= sizeof g_displayContent || !tb::IsDocumentText(text)) return false;
  try {
    auto content = std::make_shared<const std::string>(text);
    RequestContents& contents = *g_requestContents;
    std::lock_guard<std::mutex> hold(contents.lock);
    contents.byRequest[request] = std::move(content);
  } catch (...) {
    return false;  // out of memory: the content stays as it was
  }
  return true;
}

bool SetRequestContent(const void* request, const char* text) {
  if (text == nullptr) return false;
  // Looks no further than one character past what fits.
  return SetRequestContent(request, std::string_view(text, strnlen(text, sizeof g_displayContent)));
}

std::shared_ptr<const std::string> RequestContent(const void* request) {
  RequestContents& contents = *g_requestContents;
  std::lock_guard<std::mutex> hold(contents.lock);
  const auto found = contents.byRequest.find(request);
  return found != contents.byRequest.end() ? found->second : NoContent();
}

void ForgetRequestContent(const void* request) {
  RequestContents& contents = *g_requestContents;
  std::lock_guard<std::mutex> hold(contents.lock);
  contents.byRequest.erase(request);
}

void CopyRequestContent(const void* to, const void* from) {
  if (to == from) return;
  RequestContents& contents = *g_requestContents;
  std::lock_guard<std::mutex> hold(contents.lock);
  const auto found = contents.byRequest.find(from);
  if (found == contents.byRequest.end()) {
    contents.byRequest.erase(to);
    return;
  }
  try {
    contents.byRequest[to] = found->second;  // shared: neither is ever changed in place
  } catch (...) {
    // out of memory: the target keeps what it had
  }
}

void ClearDisplayContent() {
  std::lock_guard<tb::CriticalSection> guard(g_csDisplayContent);
  std::memset(g_displayContent, 0, sizeof g_displayContent);
}

bool SetDisplayContent(std::string_view text) {
  if (text.size() >= sizeof g_displayContent) return false;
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
