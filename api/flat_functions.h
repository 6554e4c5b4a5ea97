// Expanders that turn a class's field table into its flat functions. A flat function tests its
// handle (null gives false), copies what the member takes by value from the host's address, and
// calls the member; no exception leaves it.
#pragma once

#include <new>

#define TB_FLAT_GUARD(expression) \
  try {                           \
    return (expression);          \
  } catch (...) {                 \
    return false;                 \
  }

#define TB_DEFINE_FLAT_LIFETIME(Family, Class)                 \
  Class* Create##Family(void) {                                \
    try {                                                      \
      return new (std::nothrow) Class();                       \
    } catch (...) {                                            \
      return nullptr;                                          \
    }                                                          \
  }                                                            \
  void Destroy##Family(Class* handle) { delete handle; }

#define TB_DEFINE_FLAT_TEXT(Family, Class, name, width)          \
  bool Family##_##name(Class* handle, const char* text) {        \
    if (handle == nullptr) return false;                         \
    TB_FLAT_GUARD(handle->name(text))                            \
  }
#define TB_DEFINE_FLAT_CODE(Family, Class, name, width, Enum)               \
  bool Family##_##name(Class* handle, int value) {                          \
    if (handle == nullptr) return false;                                    \
    TB_FLAT_GUARD(handle->name(static_cast<Enum>(value)))                   \
  }                                                                         \
  bool Family##_##name##ByString(Class* handle, const char* text) {         \
    if (handle == nullptr) return false;                                    \
    TB_FLAT_GUARD(handle->name(text))                                       \
  }
// The item is copied from the host's address; a null item is refused.
#define TB_DEFINE_FLAT_LIST(Family, Class, adder, Item, name)  \
  bool Family##_##adder(Class* handle, const Item* item) {     \
    if (handle == nullptr || item == nullptr) return false;    \
    TB_FLAT_GUARD(handle->adder(*item))                        \
  }

#define TB_DEFINE_FLAT_REQUEST(Family, Class)                                                           \
  TB_DEFINE_FLAT_LIFETIME(Family, Class)                                                                \
  bool Family##_exchangeIdentification(Class* handle, char* out) {                                      \
    return handle != nullptr && handle->exchangeIdentification(out);                                    \
  }                                                                                                     \
  bool Family##_targetSN(Class* handle, char* out) { return handle != nullptr && handle->targetSN(out); } \
  bool Family##_startAsyncExchange(Class* handle, const ST_##Family##_Callback_Func* callbacks) {        \
    if (handle == nullptr) return false;                                                                \
    ST_##Family##_Callback_Func copy = {nullptr, nullptr};                                              \
    if (callbacks != nullptr) copy = *callbacks;                                                        \
    TB_FLAT_GUARD(handle->startAsyncExchange(copy))                                                     \
  }                                                                                                     \
  bool Family##_terminal(Class* handle, const char* serialNumber) {                                     \
    return handle != nullptr && handle->terminal(serialNumber);                                         \
  }                                                                                                     \
  bool Family##_serviceIdSNDestination(Class* handle, const char* serviceId, const char* serialNumber) { \
    return handle != nullptr && handle->serviceDestination(serviceId, serialNumber);                    \
  }                                                                                                     \
  bool Family##_serviceDestination(Class* handle, const char* serviceId) {                              \
    return handle != nullptr && handle->serviceDestination(serviceId);                                  \
  }                                                                                                     \
  bool Family##_terminalOnLan(Class* handle, const char* ip, const char* port) {                        \
    return handle != nullptr && handle->terminalOnLan(ip, port);                                        \
  }                                                                                                     \
  bool Family##_terminalOnUsb(Class* handle, const char* portName) {                                    \
    return handle != nullptr && handle->terminalOnUsb(portName);                                        \
  }                                                                                                     \
  bool Family##_terminalOnUart(Class* handle, const char* portName) {                                   \
    return handle != nullptr && handle->terminalOnUart(portName);                                       \
  }                                                                                                     \
  bool Family##_terminalOnBluetooth(Class* handle, const char* address) {                               \
    return handle != nullptr && handle->terminalOnBluetooth(address);                                   \
  }

// Every function of a request family made from its tables.
#define TB_DEFINE_FLAT_FAMILY(FIELDS, LISTS, Family, Class)         \
  TB_DEFINE_FLAT_REQUEST(Family, Class)                           \
  FIELDS(TB_DEFINE_FLAT_TEXT, TB_DEFINE_FLAT_CODE, Family, Class) \
  LISTS(TB_DEFINE_FLAT_LIST, Family, Class)
