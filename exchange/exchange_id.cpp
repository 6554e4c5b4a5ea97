#include "exchange/exchange_id.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/random.h"

void CreateExchangeId(char* out, size_t outSize) {
  unsigned char bytes[16];
  if (out == nullptr || outSize < kExchangeIdSize || !tb::RandomBytes(bytes, sizeof bytes)) {
    tb::DebugOutput("create guid error\n");
    return;
  }
  // A GUID's fields as it prints them: a 32-bit and two 16-bit numbers, then eight bytes. The
  // version (4, random) sits in the top nibble of the third field, the variant in the top bits
  // of the first of the eight bytes.
  uint32_t data1 = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
  unsigned data2 = (unsigned{bytes[4]} << 8) | bytes[5];
  unsigned data3 = ((unsigned{bytes[6]} << 8) | bytes[7]) & 0x0FFFu;
  data3 |= 0x4000u;
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  std::snprintf(out, outSize, "%08x%04x%04x%02x%02x%02x%02x%02x%02x%02x%02x", static_cast<unsigned>(data1), data2,
                data3, bytes[8], bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
}

void GetIsoDateTime(char* out, size_t outSize) {
  if (out == nullptr || outSize < kIsoDateTimeSize) return;
  tb::LocalTime now = tb::LocalNow();
  int offset = now.utcOffsetMinutes;
  char sign = offset < 0 ? '-' : '+';
  offset = std::abs(offset);
  std::snprintf(out, outSize, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d%02d", now.year, now.month, now.day, now.hour,
                now.minute, now.second, now.millisecond, sign, offset / 60, offset % 60);
}
