// What the financial requests besides the payment share in the request frame: all are service
// requests ("SFSQ") answered by a service response, log their construction and destruction, know
// only the LAN routes in their header, and over LAN report their own transaction reference in
// the result. Each class's source adds its own table: service type, service content, receive
// log line, body and packer.
#pragma once

#include <cstddef>

#include "api/request_frame.h"
#include "exchange/casp_request_records.h"
#include "exchange/casp_response_records.h"
#include "exchange/casp_writer.h"
#include "tallybrook/tallybrook_financial.hpp"

struct FinancialRequestTraits {
  using Response = ST_SvcRspn;
  static constexpr const char* kMsgFctn = "SFSQ";
  static constexpr bool kReplyLogLength = false;
  static constexpr bool kLogsLifetime = true;
  static constexpr bool kDeviceRoutes = false;
  static constexpr bool kHeaderServiceTypeFromChoice = false;
  static constexpr bool kEchoesTransactionReference = true;
};

// The types and the field snapshot of one family's traits.
#define TB_FINANCIAL_TRAITS_TYPES(FIELDS, Family, Class, RecordType)  \
  using Request = Class;                                              \
  using Callback = ST_##Family##_Callback_Func;                       \
  using Result = ST_##Family##_Result;                                \
  using Record = RecordType;                                          \
  struct Fields {                                                     \
    FIELDS(TALLYBROOK_MEMBER_TEXT, TALLYBROOK_MEMBER_CODE, , )        \
  };                                                                  \
  static constexpr const char* kName = #Family;

// The members of one class: the frame's, its copies, its setters and adders.
#define TB_DEFINE_FINANCIAL_CLASS(FIELDS, LISTS, Family, Class)             \
  TB_DEFINE_REQUEST_MEMBERS(Family, Class, Family##Traits)                  \
  FIELDS(TB_DEFINE_TEXT_SETTER, TB_DEFINE_CODE_SETTER, Family, Class)       \
  LISTS(TB_DEFINE_LIST_ADDER, Family, Class)

// The request elements narrower than the object's fields of the same text.
inline constexpr FieldLimit kTokenLimit{"tokenIdentification", sizeof(ST_PmtTx::Tkn)};
inline constexpr FieldLimit kInvoiceLimit{"invoiceNumber", sizeof(ST_Cntxt::InvcNb)};

// The classes have private fields of one access and no virtual member; offsetof is what pins
// their exported layout.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

// Pins what the worker's one-copy snapshot relies on: the own fields start right after the head
// fields, the traits' Fields has their size, and the destination block follows them.
#define TB_PIN_FINANCIAL_LAYOUT(Family, Class, firstField, size)                                       \
  template <>                                                                                         \
  struct TallybrookRequestAccess::Layout<Class> {                                                     \
    static_assert(offsetof(Class, m_reservedCallbacks) == 0);                                         \
    static_assert(offsetof(Class, m_pThread) == 16);                                                  \
    static_assert(offsetof(Class, m_instanceId) == 24);                                               \
    static_assert(offsetof(Class, firstField) == 28);                                                 \
    static_assert(sizeof(Family##Traits::Fields) == offsetof(Class, m_terminal) - 28);                 \
    static_assert(offsetof(Class, m_targetSN) + 64 <= sizeof(Class));                                 \
    static_assert(sizeof(Class) == (size));                                                           \
  };
