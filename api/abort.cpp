// CAbort: its fields and its start. The abort makes no terminal choice (api/abort_worker.h).
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "api/abort_worker.h"
#include "api/request_frame.h"
#include "runtime/host_config.h"
#include "runtime/log.h"
#include "tallybrook/tallybrook_administration.hpp"


// The abort's setters take their fields whole, as every class's do; it writes no lifetime lines.
struct AbortTraits {
  using Request = CAbort;
  static constexpr const char* kName = "Abort";
  static constexpr bool kLogsLifetime = false;
};

namespace {
// Copies a text into a field only when it fits whole; otherwise empties the field, so a later run
// never uses a cut address or port name.
template <size_t N>
void StoreWhole(char (&field)[N], const char* text) {
  const size_t length = strnlen(text, N);
  if (length < N) {
    tb::CopyText(field, std::string_view(text, length));
  } else {
    std::memset(field, 0, N);
  }
}
}  // namespace

// The whole object is zeroed, its journal row included; the channel starts as LAN.
CAbort::CAbort() {
  TallybrookRequestAccess::Construct(*this);
  m_commType = COMM_TYPE_LAN;
}

CAbort::~CAbort() { TallybrookRequestAccess::Destruct<AbortTraits>(*this); }

TB_DEFINE_REQUEST_ASSIGNMENT(CAbort)

void CAbort::DestroyParameters() {}

// Accepted and not used: the abort goes where the aborted exchange went. They follow the text
// rule of every setter (a text that does not fit, or a null one, is refused).
bool CAbort::terminal(const char* serialNumber) { return tb::StoreSetterText(m_terminal, serialNumber); }
bool CAbort::serviceDestination(const char* serviceId) { return tb::StoreSetterText(m_serviceDestination, serviceId); }
bool CAbort::serviceDestination(const char* serviceId, const char* serialNumber) {
  if (!TallybrookRequestAccess::FitsWhole(m_serviceDestination, serviceId)) return false;
  return tb::StoreSetterText(m_terminal, serialNumber) && tb::StoreSetterText(m_serviceDestination, serviceId);
}
bool CAbort::terminalOnLan(const char* ip, const char* port) {
  if (!TallybrookRequestAccess::FitsWhole(m_lanPort, port)) return false;
  return tb::StoreSetterText(m_lanIp, ip) && tb::StoreSetterText(m_lanPort, port);
}
bool CAbort::terminalOnUsb(const char* portName) { return tb::StoreSetterText(m_usbUart, portName); }
bool CAbort::terminalOnUart(const char* portName) { return tb::StoreSetterText(m_usbUart, portName); }
bool CAbort::terminalOnBluetooth(const char* address) { return tb::StoreSetterText(m_bluetooth, address); }

TALLYBROOK_ABORT_FIELDS(TB_DEFINE_TEXT_SETTER, Abort, CAbort)

bool CAbort::exchangeIdentification(char* out) {
  return TallybrookRequestAccess::CopyOut(m_exchangeIdentification, out);
}
bool CAbort::targetSN(char* out) { return TallybrookRequestAccess::CopyOut(m_targetSN, out); }

// Records "Abort" as the current service type (setting.ini is not written) and starts the
// worker on a copy of the object's fields. Like every request object, an abort carries one
// exchange at a time.
bool CAbort::startAsyncExchange(ST_Abort_Callback_Func callbacks) {
  int id = 0;  // the object's number, settled under the registry's lock (a plain copy gets its own)
  if (!tb::BeginRequestExchange(this, &m_instanceId, &id)) {
    LogPrintf("Abort: start refused, the exchange this object started before is still running\n");
    return false;
  }
  const auto start = [&]() -> bool {
    ServiceCallbackTable.Store(callbacks);
    SetCurrentServiceType("Abort");
    InstallSimulatedSerialPorts();
    std::shared_ptr<AbortJob> job(new (std::nothrow) AbortJob);
    if (!job) return false;
    job->outcome = std::make_shared<AbortOutcome>(callbacks, this, id);
    AbortState& state = job->state;
    tb::CopyText(state.orgExchangeIdentification, tb::FieldView(m_orgExchangeIdentification));
    tb::CopyText(state.exchangeIdentification, tb::FieldView(m_exchangeIdentification));
    tb::CopyText(state.targetSN, tb::FieldView(m_targetSN));
    state.commType = m_commType;
    tb::CopyText(state.lanAddress, tb::FieldView(m_lanAddress));
    tb::CopyText(state.serialPort, tb::FieldView(m_serialPort));
    std::memcpy(&state.row, stCaspExchange, sizeof state.row);
    tb::CopyText(job->abortReason, tb::FieldView(m_abortReason));
    job->writeBack = [this, id](const AbortState& outcome) {
      tb::WithLiveRequest(this, id, [&] {
        tb::CopyText(m_orgExchangeIdentification, tb::FieldView(outcome.orgExchangeIdentification));
        tb::CopyText(m_exchangeIdentification, tb::FieldView(outcome.exchangeIdentification));
        tb::CopyText(m_targetSN, tb::FieldView(outcome.targetSN));
        m_commType = outcome.commType;
        StoreWhole(m_lanAddress, outcome.lanAddress);
        StoreWhole(m_serialPort, outcome.serialPort);
        std::memcpy(stCaspExchange, &outcome.row, sizeof stCaspExchange);
      });
    };
    // Nothing is written to the object once the worker has its job: it may call back at once,
    // and the host may destroy the object inside the callback.
    return tb::StartRequestWorker([job] { AbortProcessThreadProc(job.get()); }) != nullptr;
  };
  bool started = false;
  try {
    started = start();
  } catch (...) {
    started = false;
  }
  if (!started) tb::EndRequestExchange(this, id);
  return started;
}

unsigned int CAbort::AbortProcessThreadProc(void* job) {
  RunAbort(*static_cast<AbortJob*>(job));
  return 0;
}

// Kept for the class's members; the abort runs in AbortProcessThreadProc.
bool CAbort::Processing(ST_Abort_Callback_Func) { return false; }

#pragma GCC diagnostic ignored "-Winvalid-offsetof"
template <>
struct TallybrookRequestAccess::Layout<CAbort> {
  static_assert(sizeof(ST_CaspExchange) == sizeof(CAbort::stCaspExchange));
  static_assert(alignof(ST_CaspExchange) == 1);
  static_assert(offsetof(CAbort, m_instanceId) == 24);
  static_assert(offsetof(CAbort, m_commType) == 28);
  static_assert(offsetof(CAbort, m_lanAddress) == 32);
  static_assert(offsetof(CAbort, m_serialPort) == 64);
  static_assert(offsetof(CAbort, stCaspExchange) == 72);
  static_assert(offsetof(CAbort, m_orgExchangeIdentification) == 792);
  static_assert(offsetof(CAbort, m_abortReason) == 856);
  static_assert(offsetof(CAbort, m_terminal) == 920);
  static_assert(sizeof(CAbort) == 1304);
};
