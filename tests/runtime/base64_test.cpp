#include "runtime/base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string Encode(const std::string& bytes) {
  char out[256];
  int n = Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()), out);
  EXPECT_EQ(n, static_cast<int>(std::strlen(out)));
  return out;
}

// Decodes; the result is the bytes, or "#<code>" for a failure.
std::string Decode(const std::string& text) {
  unsigned char out[256];
  int n = Base64Decode(text.data(), static_cast<int>(text.size()), out);
  if (n < 0) return "#" + std::to_string(n);
  return std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n));
}

TEST(Base64, Rfc4648Vectors) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(Encode(plain), encoded);
    EXPECT_EQ(Decode(encoded), plain) << encoded;
  }
}

TEST(Base64, EncodeMeasuresAndRejects) {
  const unsigned char bytes[] = {0xFF, 0x00, 0x10, 0x80};
  EXPECT_EQ(Base64Encode(bytes, 4, nullptr), 8);
  EXPECT_EQ(Base64Encode(nullptr, 1, nullptr), -1);
  EXPECT_EQ(Base64Encode(bytes, -1, nullptr), -1);
  char out[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(Base64Encode(bytes, 0, out), 0);
  EXPECT_EQ(out[0], '\0');
}

TEST(Base64, DecodeTrimmingAndErrors) {
  const std::pair<const char*, const char*> cases[] = {
      {" \tZm9v \t\r\n-", "foo"},   // blanks in front, white space and end characters behind
      {"\nZm9v", "#-2"},             // a leading line feed is not white space
      {"Zm9v\nZm9v", "#-2"},         // nor is a line break inside
      {"Zm9vY", "#-2"},              // length not a multiple of four
      {"=m9v", "#-2"},               // padding first in a group
      {"Z===", "#-2"},               // or second
      {"Zm\x80v", "#-2"},            // a byte of 0x80 or more
      {"", ""},
      {"    ", ""},
      {"Zg==Zm9v", "f"},             // the first padding ends the decoding
      {"Zh==", "f"},                 // unused low bits are not checked
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(Decode(text), expected) << text;
  EXPECT_EQ(Base64Decode(nullptr, 4, nullptr), -1);
  EXPECT_EQ(Base64Decode("Zg==", -1, nullptr), -1);
  EXPECT_EQ(Base64Decode("Zg==", 4, nullptr), 3);  // measuring does not deduct the padding
}

}  // namespace
