// The casp reply reader: one reply document of a terminal, as narrow text, into the response
// record of its kind. Elements are addressed by absolute paths of child steps below
// "/Document/<root>/"; a path that matches several elements takes the first in document order,
// an element with children yields the joined text of its descendants, every card number in a value
// is masked but in the identifications and references the register matches to its records
// (FieldKind::kIdentifier), and a value longer than its field is never cut (CaspReplyShape). A message rejection
// (root "SaleToPOIMsgRjctn" with a creation time) fills the head, the content type and the
// rejection block of whichever record was asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "exchange/casp_response_records.h"

// What became of one reply document.
enum class CaspReplyStatus {
  kReply,      // read as the kind asked for
  kRejection,  // a message rejection: head, content type and rejection block read
  kEmpty,      // no text at all
  kTooLarge,   // longer than kMaxCaspReplyBytes
  kMalformed,  // not a well-formed UTF-8 XML document
  kDoctype,    // carries a document type declaration, which no reply has
  kTooDeep,    // elements nested deeper than kMaxCaspReplyDepth
  kNoMemory,
  kNulByte,        // holds a NUL byte: what follows it may say something else
  kTrailingBytes,  // more after the document than white space (a second document, other text)
};

// The fixed text of a status, for log lines and error reports.
const char* CaspReplyStatusText(CaspReplyStatus status);

// Replies are a few kilobytes and about ten elements deep; anything far beyond is refused unread.
inline constexpr size_t kMaxCaspReplyBytes = 1024 * 1024;
inline constexpr int kMaxCaspReplyDepth = 64;

// The name of a reply's message element, the first element below its Document ("SaleToPOISvcRspn",
// "SaleToPOIMsgRjctn" ...); empty when the document has none, or a name too long for any casp root.
struct CaspReplyRoot {
  char name[32];
};

// What the reader cannot settle by taking the first match and cutting to the field: a reply that
// holds its message element, its exchange identification or its result code more than once, or a
// result code longer than its field, says nothing definite, and no caller takes it as an answer.
//
// A reply whose exchange identification is longer than its field names another exchange, however
// it begins. A field that does not fit (an amount once its leading zeros are gone, any other value
// once its card numbers are masked), or a received message that is not Base64, is left empty and
// named in fieldFault, and where it lies in the record is listed: no field is handed on cut, and a
// reader of the record can tell whether a field it takes is one of them.
//
// The body says which request a reply answers: for a service reply the response block below
// SvcRspn that is not the payment response (a reversal's, a balance inquiry's, a card
// acquisition's), which may carry a payment response beside it, else the payment response; for
// the other kinds their body element below the message element. A reply with no body, with
// blocks of two kinds or with one block twice says nothing definite either.
struct CaspReplyShape {
  static constexpr int kMaxFieldFaults = 8;
  int messageElements = 0;        // elements below Document
  int exchangeIds = 0;            // Hdr/XchgId elements of the message element
  bool exchangeIdTooLong = false;  // the first of them is longer than its field
  int resultCodes = 0;            // the most elements found at any one result-code path of the kind
  bool resultCodeCut = false;     // a result code longer than its field
  char body[16] = {};             // "PmtRspn", "RvslRspn", "DvcRspn" ...; empty when it has none
  bool bodyAmbiguous = false;     // blocks of two kinds, or one block more than once
  char fieldFault[160] = {};      // "SvcRspn/.../TtlAmt is longer than its field"; empty when none
  int fieldFaults = 0;            // how many fields were left empty so, all counted
  uint32_t fieldFaultOffsets[kMaxFieldFaults] = {};  // where the first of them lie in the record
};

// A text every field can hold (Base64, a few bytes), for a reader that marks the fields the reply
// left empty for being too long to see whether what it builds from the record takes any of them.
inline constexpr char kTooLongFieldMark[] = "QUFB";

// Reads one reply into a record of the caller. The record is zeroed first whatever the outcome,
// so a refused or rejecting document never leaves the result of an earlier one behind. The text
// is taken as UTF-8 whatever its XML declaration says; a NUL byte in it, or anything but white
// space after the document, refuses it unread. When
// root is given it receives the reply's message element (empty unless the document loaded); when
// shape is given, what the document holds more than once (zero unless the document loaded).
CaspReplyStatus ReadCaspReply(std::string_view text, ST_SvcRspn& record, CaspReplyRoot* root = nullptr,
                              CaspReplyShape* shape = nullptr);
CaspReplyStatus ReadCaspReply(std::string_view text, ST_RcncltnRspn& record, CaspReplyRoot* root = nullptr,
                              CaspReplyShape* shape = nullptr);
CaspReplyStatus ReadCaspReply(std::string_view text, ST_DvcRspn& record, CaspReplyRoot* root = nullptr,
                              CaspReplyShape* shape = nullptr);
CaspReplyStatus ReadCaspReply(std::string_view text, ST_MsgStsRspn& record, CaspReplyRoot* root = nullptr,
                              CaspReplyShape* shape = nullptr);
CaspReplyStatus ReadCaspReply(std::string_view text, ST_EvtNtfctn& record, CaspReplyRoot* root = nullptr,
                              CaspReplyShape* shape = nullptr);

// Whether a header's endFlag says more documents follow. A document that does not say it is final
// is never taken as the final one: only no endFlag, an empty one or "true" (blanks around it
// aside) is final.
bool EndFlagSaysInterim(std::string_view endFlag);

// What is decided about a document before it is read as any record: whose exchange it names,
// whether it is interim, whether it is the terminal's event notification. Read by the parser from
// the message element (the first element below Document) and its header, as the record readers
// read them (references decoded, comments left out, CDATA as text), on every channel alike.
inline constexpr size_t kMaxHeadingExchangeId = 255;
struct CaspReplyHeading {
  CaspReplyStatus status = CaspReplyStatus::kEmpty;  // kReply when the document loaded
  // The joined text of the message element's first Hdr/XchgId; empty when there is none, or it is
  // longer than kMaxHeadingExchangeId bytes.
  char exchangeId[kMaxHeadingExchangeId + 1] = {};
  bool interim = false;  // its Hdr/endFlag says more documents follow (EndFlagSaysInterim)
  // An interim document whose header gives the terminal's own party type ("OPOI") to its
  // initiating or recipient party: an event notification, not a reply.
  bool event = false;
};
// Reads the heading of one document; a document that does not load has an empty one.
CaspReplyStatus ReadCaspReplyHeading(std::string_view text, CaspReplyHeading* heading);

// Reads a NUL-terminated reply into the process-wide record of `kind` (a ResponseRecordKind; any
// other value reads as a service response). A document that cannot be read leaves the record
// zeroed and is logged with the reason.
void ParseCaspResponse(const char* text, int kind);

// A reply document loaded with no network access, no DTD and no entity expansion.
struct _xmlDoc;
class CaspDocument {
 public:
  CaspDocument() = default;
  ~CaspDocument();
  CaspDocument(const CaspDocument&) = delete;
  CaspDocument& operator=(const CaspDocument&) = delete;

  // Loads `text`, replacing any document held before; kReply when it loaded.
  CaspReplyStatus load(std::string_view text);
  _xmlDoc* get() const { return doc_; }

 private:
  _xmlDoc* doc_ = nullptr;
};

// Copies the text of the first element at `path` (absolute, "/Document/Root/A/B") into
// field[width], cut to width-1 bytes on a character boundary. When no element is there, the path
// with "SaleToPOISvcRspn" replaced by "SaleToPOIMsgRjctn" is tried. 0 when an element was found,
// -1 (the field empty) when none was.
int GetXmlNodeText(const CaspDocument& document, std::string_view path, char* field, size_t width);
