// The field tables of the reply reader: which element path fills which field of a record. A record
// is described by groups of fields, each group a block table (paths and offsets relative to the
// block) placed at an offset in the record under a path prefix, so a block that several records
// share (the head, the context, the environment, the payment response) is described once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct _xmlNode;

namespace tb::casp_reader {

// How a field takes its element's text. A value holds text only: an element of any kind but
// kBlockText that holds an element of its own is a fault, its field left empty. A field is never
// cut but where its kind says: a value longer than its field is a fault. Every card number in a
// value is masked first (exchange/card_number.h), the terminal's "masked" card number included,
// but in the identifications and references the register matches to its own records, which are
// taken as the terminal sent them: it decides by the field, never by what the value looks like.
enum class FieldKind : uint8_t {
  kText,        // as it stands
  kAmount,      // an amount: leading zeros go
  kBase64,      // Base64 text that must decode to what the result holds
  kIdentifier,  // an identification or reference naming a transaction, a sale, a reconciliation,
                // a merchant, a terminal or the register: not masked, so a reference whose digits
                // pass the card check still names its transaction (the journal and the log keep it
                // masked)
  kExchangeId,  // the exchange identification, compared whole with the request's own (CaspReplyShape
                // says when it is longer than its field): cut to the field, and not masked, so a
                // request the host named with digits that pass the card check still finds its reply
  kBlockText,   // the joined text of a whole block, which no result carries: cut to the field
};

// True for the kinds whose values are taken as the terminal sent them, card check aside.
inline bool IsTakenUnmasked(FieldKind kind) { return kind == FieldKind::kIdentifier || kind == FieldKind::kExchangeId; }

struct FieldDef {
  const char* path;  // below the group's prefix; empty when the prefix names the element itself
  size_t offset;     // in the block
  size_t width;      // the field's size, terminator included
  FieldKind kind = FieldKind::kText;
};

struct FieldGroup {
  const char* prefix;  // path below the document's root element, ending in "/" unless the table's
                       // only path is empty
  std::span<const FieldDef> fields;
  size_t base;  // offset of the block in the record
};

struct RecordSchema {
  const char* root;          // the root element below Document
  const char* fallbackRoot;  // where a field absent below `root` is looked for next, or null
  std::span<const FieldGroup> groups;
};

// The schemas of the five reply kinds, and of a message rejection read into each of them.
enum class SchemaId { kService, kReconciliation, kDevice, kMessageStatus, kEvent };
const RecordSchema& ReplySchema(SchemaId id);
const RecordSchema& RejectionSchema(SchemaId id);

// The first field a document could not fill as its kind requires: its path below the root
// element and what was wrong, both constant text that lives as long as the process; and where in
// the record every such field lies, the first kMaxFieldFaults of them, counting all.
struct FieldFault {
  static constexpr int kMaxFieldFaults = 8;
  const char* path = nullptr;
  const char* what = nullptr;
  int count = 0;
  uint32_t offsets[kMaxFieldFaults] = {};
};

// Fills the fields of `schema` in `record` from the document whose root element is `documentRoot`;
// fields whose element is absent stay as they are (the caller zeroes the record first). A field
// whose text does not fit its kind is left empty and, when fault is given and holds none yet,
// named there.
void ReadFields(const RecordSchema& schema, const _xmlNode* documentRoot, void* record,
                FieldFault* fault = nullptr);

// The number of elements at `path` (child steps, "A/B/C") below `parent`, the first of them in
// document order (null when there is none) and the length of its joined text.
struct PathCount {
  int elements = 0;
  const _xmlNode* first = nullptr;
  size_t firstTextLength = 0;
};
PathCount CountPath(const _xmlNode* parent, const char* path);

// Copies the joined text of `element` and its descendants into field[width] (see casp_reader.h).
void CopyElementText(const _xmlNode* element, char* field, size_t width);
// The joined text of `element` and its descendants, whole.
std::string ElementText(const _xmlNode* element);
// Copies text into field[width], cut to width-1 bytes on a character boundary.
void CopyTextCut(std::string_view text, char* field, size_t width);

}  // namespace tb::casp_reader
