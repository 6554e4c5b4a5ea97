// The frame every request class shares, written once. A class supplies a traits structure named
// after its family (PaymentTraits, PreAuthTraits ...):
//
//   struct PaymentTraits {
//     using Request = CPayment;                   // the exported class
//     using Callback = ST_Payment_Callback_Func;  // its callback structure
//     using Result = ST_Payment_Result;           // its result record
//     using Record = ST_PmtReq;                   // its casp request record
//     using Response = ST_SvcRspn;                // the response record its reply is read into
//     struct Fields;                              // its own fields, as the worker's snapshot
//     static constexpr int kServiceType;          // ServiceTypes number
//     static constexpr const char* kName;         // "Payment": log lines
//     static constexpr const char* kMsgFctn, *kServiceContent;
//     static constexpr const char* kReplyLog;     // "RecvPayment": the LAN reply's log line ...
//     static constexpr bool kReplyLogLength;      // ... with the reply's length before the text
//     static constexpr bool kLogsLifetime;        // "CPayment\n" / "~CPayment\n" on construction
//     static constexpr bool kDeviceRoutes;        // USB/UART/Bluetooth routes reach the header
//     static constexpr bool kHeaderServiceTypeFromChoice;  // header serviceType := the choice's
//     static constexpr bool kEchoesTransactionReference;  // a LAN result's transactionReference
//                                                          // is the request's own
//     static void Fill(const Fields&, Record&);   // own fields and fixed codes into the body
//     static bool Pack(Record&, char* xml, size_t capacity);
//     // Optional: fields the request carries narrower than the object holds them; their setters
//     // refuse what the request could not carry whole.
//     static constexpr FieldLimit kRequestLimits[] = {{"tokenIdentification", 33}};
//   };
//
// TB_DEFINE_REQUEST_MEMBERS(Family, Class, Traits) defines the members every request class has,
// TB_DEFINE_REQUEST_COPIES its copy constructor and assignment, and the class's field table with
// TB_DEFINE_TEXT_SETTER / TB_DEFINE_CODE_SETTER / TB_DEFINE_LIST_ADDER its own setters.
//
// Every text setter, of the request classes and of the items, stores its text only when it fits
// its field whole; a longer text or a null pointer returns false and leaves the field unchanged.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "exchange/target_choice.h"
#include "api/code_tables.h"
#include "api/exchange_worker.h"
#include "api/request_registry.h"
#include "api/simulated_serial_ports.h"
#include "platform/text.h"
#include "runtime/log.h"

// A field the request carries narrower than the object holds it: the element's width, NUL
// included.
struct FieldLimit {
  std::string_view field;
  size_t width;
};

// The width a setter of the class may fill: the field's own, or the request element's when that
// is narrower.
template <class Traits>
constexpr size_t SettableWidth(std::string_view field, size_t width) {
  if constexpr (requires { Traits::kRequestLimits; }) {
    for (const FieldLimit& limit : Traits::kRequestLimits) {
      if (limit.field == field && limit.width < width) return limit.width;
    }
  }
  return width;
}

class TallybrookRequestAccess {
 public:
  // The head fields and the destination block are zeroed; item sequences start empty.
  template <class Request>
  static void Construct(Request& request) {
    std::memset(FixedBegin(request), 0, FixedSize(request));
    request.m_instanceId = tb::RegisterLiveRequest(&request);
  }
  template <class Traits>
  static void ConstructLogged(typename Traits::Request& request) {
    Construct(request);
    if constexpr (Traits::kLogsLifetime) LogPrintf("C%s\n", Traits::kName);
  }

  template <class Traits>
  static void Destruct(typename Traits::Request& request) {
    tb::UnregisterLiveRequest(&request);
    if constexpr (Traits::kLogsLifetime) LogPrintf("~C%s\n", Traits::kName);
  }

  // A copy gets a number of its own and copies of the source's item sequences; it writes no log
  // line. Out of memory, the copy keeps empty sequences rather than throw into the host.
  template <class Request, class... Lists>
  static void CopyConstruct(Request& request, const Request& source, Lists Request::*... lists) {
    Construct(request);
    CopyFixedFields(request, source);
    try {
      ((request.*lists = source.*lists), ...);
    } catch (...) {
      ((request.*lists).clear(), ...);
    }
  }

  template <class Request, class... Lists>
  static Request& Assign(Request& target, const Request& source, Lists Request::*... lists) {
    if (&target == &source) return target;
    CopyFixedFields(target, source);
    try {
      ((target.*lists = source.*lists), ...);
    } catch (...) {
      // Out of memory: the fixed fields are copied; the item sequences keep what they could.
    }
    return target;
  }

  // Appends a copy; false, sequence unchanged, when there is no memory for it.
  template <class Item>
  static bool Append(std::vector<Item>& items, const Item& item) {
    try {
      items.push_back(item);
    } catch (...) {
      return false;
    }
    return true;
  }

  template <class Traits, size_t N>
  static bool StoreText(char (&field)[N], std::string_view name, const char* text) {
    return tb::StoreWholeText(field, N, SettableWidth<Traits>(name, N), text);
  }

  // Copies every fixed field but the object's own number, which stays with the object.
  template <class Request>
  static void CopyFixedFields(Request& target, const Request& source) {
    if (&target == &source) return;
    const int ownId = target.m_instanceId;
    std::memcpy(FixedBegin(target), FixedBegin(source), FixedSize(target));
    target.m_instanceId = ownId;
  }

  template <size_t N>
  static bool FitsWhole(const char (&)[N], const char* text) {
    return text != nullptr && strnlen(text, N) < N;
  }

  template <size_t N>
  static bool CopyOut(const char (&field)[N], char* out) {
    if (out == nullptr) return false;
    std::memcpy(out, field, N);
    out[N - 1] = '\0';
    return true;
  }

  template <class Enum, size_t N>
  static bool StoreCode(char (&field)[N], Enum value) {
    return LookupCode(value, field, N);
  }

  template <class Traits>
  static bool Start(typename Traits::Request& request, const typename Traits::Callback& callbacks) {
    ServiceCallbackTable.Store(callbacks);
    InstallSimulatedSerialPorts();
    if (!PrepareExchangeTarget(Traits::kServiceType, request.m_lanIp, request.m_lanPort, request.m_usbUart,
                               request.m_bluetooth, request.m_terminal, request.m_serviceDestination,
                               request.m_exchangeIdentification, request.m_targetSN)) {
      return false;
    }
    std::shared_ptr<ExchangeJob<Traits>> job(new (std::nothrow) ExchangeJob<Traits>);
    if (!job) return false;
    job->callbacks = callbacks;
    request.m_instanceId = tb::EnsureLiveRequest(&request, request.m_instanceId);
    job->origin = &request;
    job->originId = request.m_instanceId;
    CopyOwnFields(request, job->fields);
    TB_COPY_DESTINATION(job->destination, request);
    TakeStartSnapshot(job->terminal, job->remembered, job->currentServiceType);
    void* worker = tb::StartRequestWorker([job] { Traits::Request::ProcessThreadProc(job.get()); });
    if (worker == nullptr) return false;
    request.m_pThread = worker;
    return true;
  }

  // The worker writes the identification it sent under back to its object, if that still lives.
  template <class Request>
  static void WriteBackExchangeId(Request* request, int id, const char* exchangeId) {
    tb::WithLiveRequest(request, id, [&] { tb::CopyText(request->m_exchangeIdentification, exchangeId); });
  }

  // A class's own fields are fixed-width texts between the head fields and the destination
  // block; its traits' Fields declares the same texts in the same order (pinned in
  // layout_checks.cpp), so the snapshot is one copy.
  template <class Request, class Fields>
  static void CopyOwnFields(const Request& request, Fields& fields) {
    const char* begin = reinterpret_cast<const char*>(&request.m_instanceId) + sizeof request.m_instanceId;
    const char* end = reinterpret_cast<const char*>(&request.m_terminal);
    std::memcpy(&fields, begin, std::min(sizeof fields, static_cast<size_t>(end - begin)));
  }

 // Specialised beside each exported class to pin its layout with static_asserts.
  template <class Class>
  struct Layout;

 private:
  template <class Request>
  static char* FixedBegin(Request& request) {
    return reinterpret_cast<char*>(&request.m_reservedCallbacks);
  }
  template <class Request>
  static const char* FixedBegin(const Request& request) {
    return reinterpret_cast<const char*>(&request.m_reservedCallbacks);
  }
  template <class Request>
  static size_t FixedSize(const Request& request) {
    return static_cast<size_t>(reinterpret_cast<const char*>(&request.m_targetSN) + sizeof request.m_targetSN -
                               FixedBegin(request));
  }
};

// The members of TALLYBROOK_REQUEST_MEMBERS, for one class.
// A two-text destination setter stores both texts or neither.
#define TB_DEFINE_REQUEST_MEMBERS(Family, Class, Traits)                                        \
  Class::Class() { TallybrookRequestAccess::ConstructLogged<Traits>(*this); }                   \
  Class::~Class() { TallybrookRequestAccess::Destruct<Traits>(*this); }                         \
  void Class::DestroyParameters() {}                                                            \
  bool Class::terminal(const char* serialNumber) { return tb::StoreWholeText(m_terminal, serialNumber); } \
  bool Class::serviceDestination(const char* serviceId) {                                       \
    return tb::StoreWholeText(m_serviceDestination, serviceId);                                 \
  }                                                                                             \
  bool Class::serviceDestination(const char* serviceId, const char* serialNumber) {             \
    if (!TallybrookRequestAccess::FitsWhole(m_serviceDestination, serviceId)) return false;     \
    return tb::StoreWholeText(m_terminal, serialNumber) &&                                      \
           tb::StoreWholeText(m_serviceDestination, serviceId);                                 \
  }                                                                                             \
  bool Class::terminalOnLan(const char* ip, const char* port) {                                 \
    if (!TallybrookRequestAccess::FitsWhole(m_lanPort, port)) return false;                     \
    return tb::StoreWholeText(m_lanIp, ip) && tb::StoreWholeText(m_lanPort, port);              \
  }                                                                                             \
  bool Class::terminalOnUsb(const char* portName) { return tb::StoreWholeText(m_usbUart, portName); } \
  bool Class::terminalOnUart(const char* portName) { return tb::StoreWholeText(m_usbUart, portName); } \
  bool Class::terminalOnBluetooth(const char* address) { return tb::StoreWholeText(m_bluetooth, address); } \
  bool Class::exchangeIdentification(char* out) {                                               \
    return TallybrookRequestAccess::CopyOut(m_exchangeIdentification, out);                     \
  }                                                                                             \
  bool Class::targetSN(char* out) { return TallybrookRequestAccess::CopyOut(m_targetSN, out); } \
  bool Class::startAsyncExchange(ST_##Family##_Callback_Func callbacks) {                       \
    try {                                                                                       \
      return TallybrookRequestAccess::Start<Traits>(*this, callbacks);                          \
    } catch (...) {                                                                             \
      return false;                                                                             \
    }                                                                                           \
  }                                                                                             \
  /* The worker's entry gets the snapshot the start took, never the host's object.            */ \
  unsigned int Class::ProcessThreadProc(void* job) {                                            \
    RunExchange<Traits>(*static_cast<ExchangeJob<Traits>*>(job));                               \
    return 0;                                                                                   \
  }                                                                                             \
  /* Kept for the class's members; the exchange runs in ProcessThreadProc.                   */ \
  bool Class::Processing(ST_##Family##_Callback_Func) { return false; }

// Field-table expanders of the class sources.
#define TB_DEFINE_TEXT_SETTER(Family, Class, name, width)                                  \
  bool Class::name(const char* text) {                                                    \
    return TallybrookRequestAccess::StoreText<Family##Traits>(m_##name, #name, text);     \
  }
#define TB_DEFINE_CODE_SETTER(Family, Class, name, width, Enum)                                       \
  TB_DEFINE_TEXT_SETTER(Family, Class, name, width)                                                   \
  bool Class::name(Enum value) { return TallybrookRequestAccess::StoreCode(m_##name, value); }
#define TB_DEFINE_LIST_ADDER(Family, Class, adder, Item, name) \
  bool Class::adder(Item item) { return TallybrookRequestAccess::Append(m_##name, item); }

// The copy constructor and assignment of a class with item sequences (the members named after
// the class's list table), and the assignment of one without.
#define TB_MEMBER_POINTER_OF_LIST(Family, Class, adder, Item, name) , &Class::m_##name
#define TB_DEFINE_REQUEST_COPIES(Family, Class, LISTS)                                              \
  Class::Class(const Class& other) {                                                                \
    TallybrookRequestAccess::CopyConstruct(*this, other LISTS(TB_MEMBER_POINTER_OF_LIST, Family, Class)); \
  }                                                                                                 \
  Class& Class::operator=(const Class& other) {                                                     \
    return TallybrookRequestAccess::Assign(*this, other LISTS(TB_MEMBER_POINTER_OF_LIST, Family, Class)); \
  }
#define TB_DEFINE_REQUEST_ASSIGNMENT(Class) \
  Class& Class::operator=(const Class& other) { return TallybrookRequestAccess::Assign(*this, other); }

template <class Request>
void WriteBackExchangeId(Request* request, int id, const char* exchangeId) {
  TallybrookRequestAccess::WriteBackExchangeId(request, id, exchangeId);
}
