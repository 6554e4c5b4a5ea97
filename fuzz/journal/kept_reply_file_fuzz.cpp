// The kept reply file: whatever its bytes, reading one back either refuses it or gives a reply
// whose file, written again, reads back the same; and taking it in as input either refuses it or
// gives a reply that, taken in again, stays as it is.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "exchange/kept_reply_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  KeptReply reply;
  if (!DecodeKeptReply(text, &reply)) return 0;
  KeptReply again;
  if (!DecodeKeptReply(EncodeKeptReply(reply), &again)) std::abort();
  if (memcmp(&reply.row, &again.row, sizeof reply.row) != 0 || reply.text != again.text ||
      reply.kind != again.kind)
    std::abort();
  if (!TakeKeptReplyAsInput(&reply)) return 0;
  again = reply;
  if (!TakeKeptReplyAsInput(&again) || memcmp(&reply.row, &again.row, sizeof reply.row) != 0 ||
      reply.text != again.text)
    std::abort();
  return 0;
}
