// Any bytes as a terminal's reply, read as every reply kind. Beyond what the sanitizers catch, it
// checks that every field the tables name is still NUL-terminated inside its width, and that no
// field holds a clear card number but the identifications taken as the terminal sent them (the
// exchange identification, compared with the request's own, and the references the register
// matches to its records).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "exchange/card_number.h"
#include "exchange/casp_reader.h"
#include "exchange/casp_reader_schema.h"

namespace {

using tb::casp_reader::RecordSchema;
using tb::casp_reader::SchemaId;

void CheckFields(const RecordSchema& schema, const void* record) {
  const char* bytes = static_cast<const char*>(record);
  for (const auto& group : schema.groups)
    for (const auto& field : group.fields) {
      const char* value = bytes + group.base + field.offset;
      if (memchr(value, 0, field.width) == nullptr) abort();
      if (!tb::casp_reader::IsTakenUnmasked(field.kind) && !FindCardNumbers(value).empty()) abort();
    }
}

template <typename Record>
void ReadAs(std::string_view text, SchemaId id) {
  static Record record;
  ReadCaspReply(text, record);
  CheckFields(tb::casp_reader::ReplySchema(id), &record);
  CheckFields(tb::casp_reader::RejectionSchema(id), &record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  ReadAs<ST_SvcRspn>(text, SchemaId::kService);
  ReadAs<ST_RcncltnRspn>(text, SchemaId::kReconciliation);
  ReadAs<ST_DvcRspn>(text, SchemaId::kDevice);
  ReadAs<ST_MsgStsRspn>(text, SchemaId::kMessageStatus);
  ReadAs<ST_EvtNtfctn>(text, SchemaId::kEvent);
  return 0;
}
