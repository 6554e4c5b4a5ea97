// Writes an XML document into a caller's fixed buffer. Every write is bounded: a write that would
// not fit marks the document refused and empties the buffer, so a cut document never exists.
// Values are escaped (&, < and > as entity references; every other byte unchanged).
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

class XmlAppender {
 public:
  // capacity counts the terminator; the buffer starts empty.
  XmlAppender(char* buffer, size_t capacity);
  XmlAppender(const XmlAppender&) = delete;
  XmlAppender& operator=(const XmlAppender&) = delete;

  // Discards the text written so far (a refusal stays).
  void Reset();
  // Appends markup as it stands.
  void Append(std::string_view markup);
  // Appends a value with the three escapes.
  void AppendEscaped(std::string_view value);
  // Appends "<name>", the escaped value, "</name>" when the value is non-empty.
  void AppendElement(std::string_view name, std::string_view value);
  // The same for a fixed text field of width bytes. A field with no NUL inside its width is
  // refused: its end is unknown.
  void AppendField(std::string_view name, const char* field, size_t width);
  // "<name>" and "</name>".
  void Open(std::string_view name);
  void Close(std::string_view name);

  // Refuses the document with the reason (the first reason is kept) and empties the buffer.
  void Refuse(const char* reason, std::string_view detail = {});

  bool ok() const { return !refused_; }
  const char* reason() const { return reason_; }
  size_t length() const { return length_; }
  std::string_view text() const { return std::string_view(buffer_, length_); }

 private:
  bool Reserve(size_t count);

  char* buffer_;
  size_t capacity_;
  size_t length_ = 0;
  bool refused_ = false;
  char reason_[128] = {};
};

// True when a fixed field holds text (its first byte is not NUL).
template <size_t N>
inline bool Present(const char (&field)[N]) {
  return field[0] != '\0';
}

// The element primitive: "<name>value</name>" when the field is present, nothing otherwise.
template <size_t N>
inline void AppendXmlElement(std::string_view name, const char (&field)[N], XmlAppender& out) {
  out.AppendField(name, field, N);
}
