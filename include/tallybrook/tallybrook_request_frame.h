/*
 * What every request family of the flat interface shares: the destination block, and the macros
 * that turn a class's field table into its flat functions. A field table lists a class's own
 * fields in order as
 *   TEXT(Family, Class, name, width)        a text field, set by Family_name(handle, text)
 *   CODE(Family, Class, name, width, Enum)  a field set from a code table, by
 *                                           Family_name(handle, enumerator) and by
 *                                           Family_nameByString(handle, text)
 * and its item sequences as
 *   LIST(Family, Class, adder, Item, name)  Family_adder(handle, const Item*) appends a copy
 *
 * Rules of every flat function: a null handle gives false (a destroy function does nothing);
 * a text is stored only when it fits its field whole (at most the width minus one characters,
 * less for the few fields the request carries narrower, such as a token or an invoice number of
 * at most 32); a longer text or a null text gives false and leaves the field unchanged, and a
 * two-text setter stores both or neither; an argument passed by address (an item, a callback
 * structure) is copied, and the host stays its owner.
 */
#ifndef TALLYBROOK_REQUEST_FRAME_H
#define TALLYBROOK_REQUEST_FRAME_H

#include <stdbool.h>

#include "tallybrook/tallybrook_export.h"

/* The destination block that names the terminal or route of a request, in every request class:
 * serial number, service identification, LAN address and port, USB or UART port name (one field
 * for both), Bluetooth address, then the exchange identification and the chosen terminal's serial
 * number that the library writes back. Widths include the NUL. */
#define TALLYBROOK_DESTINATION_FIELDS(F) \
  F(terminal, 64)                        \
  F(serviceDestination, 64)              \
  F(lanIp, 32)                           \
  F(lanPort, 32)                         \
  F(usbUart, 32)                         \
  F(bluetooth, 32)                       \
  F(exchangeIdentification, 64)          \
  F(targetSN, 64)

#define TALLYBROOK_DECLARE_FLAT_TEXT(Family, Class, name, width) \
  TALLYBROOK_API bool Family##_##name(Class* handle, const char* text);
#define TALLYBROOK_DECLARE_FLAT_CODE(Family, Class, name, width, Enum)      \
  TALLYBROOK_API bool Family##_##name(Class* handle, int value);            \
  TALLYBROOK_API bool Family##_##name##ByString(Class* handle, const char* text);
#define TALLYBROOK_DECLARE_FLAT_LIST(Family, Class, adder, Item, name) \
  TALLYBROOK_API bool Family##_##adder(Class* handle, const Item* item);

/* The item lists of a family that keeps none. */
#define TALLYBROOK_NO_LISTS(LIST, Family, Class)

/* Create and destroy functions of a family. */
#define TALLYBROOK_DECLARE_FLAT_LIFETIME(Family, Class) \
  TALLYBROOK_API Class* Create##Family(void);           \
  TALLYBROOK_API void Destroy##Family(Class* handle);

/* The twelve functions every request family but the abort has, besides its own fields':
 * the exchange trio and the seven destination setters. */
#define TALLYBROOK_DECLARE_FLAT_REQUEST(Family, Class)                                              \
  TALLYBROOK_DECLARE_FLAT_LIFETIME(Family, Class)                                                 \
  TALLYBROOK_API bool Family##_exchangeIdentification(Class* handle, char* out);                  \
  TALLYBROOK_API bool Family##_targetSN(Class* handle, char* out);                                \
  TALLYBROOK_API bool Family##_startAsyncExchange(Class* handle,                                  \
                                                  const ST_##Family##_Callback_Func* callbacks);  \
  TALLYBROOK_API bool Family##_terminal(Class* handle, const char* serialNumber);                  \
  TALLYBROOK_API bool Family##_serviceIdSNDestination(Class* handle, const char* serviceId,       \
                                                      const char* serialNumber);                  \
  TALLYBROOK_API bool Family##_serviceDestination(Class* handle, const char* serviceId);          \
  TALLYBROOK_API bool Family##_terminalOnLan(Class* handle, const char* ip, const char* port);    \
  TALLYBROOK_API bool Family##_terminalOnUsb(Class* handle, const char* portName);                \
  TALLYBROOK_API bool Family##_terminalOnUart(Class* handle, const char* portName);               \
  TALLYBROOK_API bool Family##_terminalOnBluetooth(Class* handle, const char* address);

/* Every function of a request family made from its tables: the twelve above, one setter per
 * field (two for a field set from a code table) and one adder per item list. */
#define TALLYBROOK_DECLARE_FLAT_FAMILY(FIELDS, LISTS, Family, Class)                 \
  TALLYBROOK_DECLARE_FLAT_REQUEST(Family, Class)                                   \
  FIELDS(TALLYBROOK_DECLARE_FLAT_TEXT, TALLYBROOK_DECLARE_FLAT_CODE, Family, Class) \
  LISTS(TALLYBROOK_DECLARE_FLAT_LIST, Family, Class)

#endif
