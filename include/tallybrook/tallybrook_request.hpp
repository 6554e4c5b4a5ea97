// The members every request class shares, declared once. A request class is a plain object of
// fixed-width text fields: the host fills it through setters, names the terminal or route through
// the destination setters and starts it with its pair of callbacks. A start that returns true
// ends with one callback, later, on another thread; keep the object alive until it has run. A
// start that returns false started nothing; the terminal choice may already have reported -501
// or -601 to onError on the calling thread, before the return.
#ifndef TALLYBROOK_REQUEST_HPP
#define TALLYBROOK_REQUEST_HPP

#include "tallybrook/tallybrook_codes.h"
#include "tallybrook/tallybrook_export.h"
#include "tallybrook/tallybrook_request_frame.h"
#include "tallybrook/tallybrook_results.h"

// The library's own access to the fields of its request and item classes.
class TallybrookRequestAccess;

// Expanders for the field tables of tallybrook_request_frame.h and the class headers.
#define TALLYBROOK_MEMBER_TEXT(Family, Class, name, width) char m_##name[width];
#define TALLYBROOK_MEMBER_CODE(Family, Class, name, width, Enum) char m_##name[width];
#define TALLYBROOK_MEMBER_DESTINATION(name, width) char m_##name[width];
// Each text setter stores its text when it fits its field whole (at most width-1 characters) and
// returns true; a longer text, or a null pointer, returns false and leaves the field unchanged.
// Some fields take less than their width: the part the request can carry (a pre-authorisation's
// token, for one, holds at most 32 characters).
#define TALLYBROOK_SETTER_TEXT(Family, Class, name, width) bool name(const char* text);
// The enumerated form stores the code of its value: false, field unchanged, for a value outside
// the table. The text form stores any text that fits, code or not.
#define TALLYBROOK_SETTER_CODE(Family, Class, name, width, Enum) \
  bool name(const char* text);                                   \
  bool name(Enum value);
// Each adder appends a copy of the item; the request owns its copies.
#define TALLYBROOK_SETTER_LIST(Family, Class, adder, Item, name) bool adder(Item item);

// Public members of every request class but the abort, and the two private ones of its worker.
#define TALLYBROOK_REQUEST_MEMBERS(Family, Class)                                   \
 public:                                                                           \
  Class();                                                                         \
  ~Class();                                                                        \
  /* Copies every field and item of other; the object keeps its own identity.      \
     When memory runs out, the items keep what could be copied. */                 \
  Class& operator=(const Class& other);                                            \
  /* Kept for hosts that call it; the object holds nothing its destructor leaves. */ \
  void DestroyParameters();                                                        \
  /* The destination setters follow the text rule: a text that does not fit, or a \
     null, is refused (false) and nothing changes; the two-text forms store both   \
     texts or neither. */                                                          \
  bool terminal(const char* serialNumber);                                         \
  bool serviceDestination(const char* serviceId);                                  \
  bool serviceDestination(const char* serviceId, const char* serialNumber);        \
  bool terminalOnLan(const char* ip, const char* port);                            \
  bool terminalOnUsb(const char* portName);                                        \
  bool terminalOnUart(const char* portName);                                       \
  bool terminalOnBluetooth(const char* address);                                   \
  /* Copy out the exchange identification sent and the chosen terminal's serial    \
     number; out must hold 64 bytes. */                                            \
  bool exchangeIdentification(char* out);                                          \
  bool targetSN(char* out);                                                        \
  /* Chooses the terminal on this thread (possibly showing the selection window),  \
     then starts the exchange; false when nothing was started. */                  \
  bool startAsyncExchange(ST_##Family##_Callback_Func callbacks);                  \
                                                                                   \
 private:                                                                          \
  static unsigned int ProcessThreadProc(void* request);                            \
  bool Processing(ST_##Family##_Callback_Func callbacks);                          \
  friend class ::TallybrookRequestAccess;

// The three frame fields every request object begins with: a callback slot kept for the layout
// (the callbacks live in the library), the handle of the worker started last, and the number the
// library gave this object when it was made.
#define TALLYBROOK_REQUEST_HEAD_FIELDS(Family)   \
  ST_##Family##_Callback_Func m_reservedCallbacks; \
  void* m_pThread;                                 \
  int m_instanceId;

// One request class: its members and setters, then, in its private part, its fields in order.
#define TALLYBROOK_REQUEST_CLASS_BODY(FIELDS, LISTS, Family, Class)        \
  TALLYBROOK_REQUEST_MEMBERS(Family, Class)                                  \
                                                                             \
 public:                                                                     \
  /* The setters of the request's own fields (the class's C header gives     \
     their widths). A text is stored when it fits its field whole; a longer  \
     text or a null is refused (false) and the field is unchanged. The        \
     enumerated form stores the code of its value (false for a value outside \
     its table). An adder appends a copy of the item. */                      \
  FIELDS(TALLYBROOK_SETTER_TEXT, TALLYBROOK_SETTER_CODE, Family, Class)      \
  LISTS(TALLYBROOK_SETTER_LIST, Family, Class)                               \
                                                                             \
 private:                                                                    \
  TALLYBROOK_REQUEST_HEAD_FIELDS(Family)                                     \
  FIELDS(TALLYBROOK_MEMBER_TEXT, TALLYBROOK_MEMBER_CODE, Family, Class)      \
  TALLYBROOK_DESTINATION_FIELDS(TALLYBROOK_MEMBER_DESTINATION)
// A class without item sequences: a plain copy of every field, made in the host's own code.
#define TALLYBROOK_REQUEST_CLASS(FIELDS, Family, Class)                  \
  TALLYBROOK_REQUEST_CLASS_BODY(FIELDS, TALLYBROOK_NO_LISTS, Family, Class) \
                                                                            \
 public:                                                                    \
  /* Copies every field of other. */                                         \
  Class(const Class& other) = default;


#endif
