// A transmission's message from any host text: stored only as Base64 of the text's UTF-8 form
// (the thread's character set is the C locale's here, so the text itself when it is valid UTF-8),
// within its field; anything else leaves the field as it was.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "api/request_frame.h"
#include "platform/code_page.h"
#include "runtime/base64.h"
#include "tallybrook/tallybrook.hpp"

struct TransmissionFuzzProbe {};
template <>
struct TallybrookRequestAccess::Layout<TransmissionFuzzProbe> {
  static const char (&Message(const CTransmission& transmission))[256] { return transmission.m_messageToSend; }
};
using Probe = TallybrookRequestAccess::Layout<TransmissionFuzzProbe>;

namespace {
void Check(bool condition) {
  if (!condition) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);  // a host's text ends at its NUL
  const char* hostText = text.c_str();
  CTransmission transmission;
  const bool stored = transmission.messageToSend(hostText);
  const char(&field)[256] = Probe::Message(transmission);
  const size_t length = strnlen(field, sizeof field);
  Check(length < sizeof field);
  if (!stored) {
    Check(length == 0);
    return 0;
  }
  std::string utf8;
  Check(tb::ThreadTextToUtf8(hostText, &utf8));
  unsigned char decoded[sizeof field];
  const int count = Base64Decode(field, static_cast<int>(length), decoded);
  Check(count >= 0 && static_cast<size_t>(count) == utf8.size());
  Check(std::memcmp(decoded, utf8.data(), utf8.size()) == 0);
  return 0;
}
