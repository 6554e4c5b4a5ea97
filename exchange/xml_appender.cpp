#include "exchange/xml_appender.h"

#include <algorithm>
#include <cstdio>

XmlAppender::XmlAppender(char* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {
  if (buffer_ == nullptr || capacity_ == 0) {
    buffer_ = nullptr;
    capacity_ = 0;
    Refuse("no output buffer");
    return;
  }
  buffer_[0] = '\0';
}

void XmlAppender::Reset() {
  length_ = 0;
  if (buffer_ != nullptr) buffer_[0] = '\0';
}

void XmlAppender::Refuse(const char* reason, std::string_view detail) {
  if (!refused_) {
    refused_ = true;
    size_t used = 0;
    auto put = [this, &used](std::string_view text) {
      size_t n = std::min(text.size(), sizeof reason_ - 1 - used);
      std::memcpy(reason_ + used, text.data(), n);
      used += n;
    };
    put(reason);
    if (!detail.empty()) {
      put(" ");
      put(detail);
    }
    reason_[used] = '\0';
  }
  Reset();
}

bool XmlAppender::Reserve(size_t count) {
  if (refused_) return false;
  if (count >= capacity_ - length_) {  // the terminator needs one byte more
    char reason[64];
    std::snprintf(reason, sizeof reason, "the message does not fit its %zu-byte buffer", capacity_);
    Refuse(reason);
    return false;
  }
  return true;
}

void XmlAppender::Append(std::string_view markup) {
  if (!Reserve(markup.size())) return;
  std::memcpy(buffer_ + length_, markup.data(), markup.size());
  length_ += markup.size();
  buffer_[length_] = '\0';
}

void XmlAppender::AppendEscaped(std::string_view value) {
  size_t start = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    std::string_view entity;
    switch (value[i]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      default: continue;
    }
    Append(value.substr(start, i - start));
    Append(entity);
    start = i + 1;
  }
  Append(value.substr(start));
}

void XmlAppender::Open(std::string_view name) {
  Append("<");
  Append(name);
  Append(">");
}

void XmlAppender::Close(std::string_view name) {
  Append("</");
  Append(name);
  Append(">");
}

void XmlAppender::AppendElement(std::string_view name, std::string_view value) {
  if (value.empty()) return;
  Open(name);
  AppendEscaped(value);
  Close(name);
}

void XmlAppender::AppendField(std::string_view name, const char* field, size_t width) {
  const void* end = std::memchr(field, '\0', width);
  if (end == nullptr) {
    Refuse("a field has no terminator inside its width:", name);
    return;
  }
  AppendElement(name, std::string_view(field, static_cast<const char*>(end) - field));
}
