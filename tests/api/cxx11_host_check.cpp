// The class interface as a C++11 host sees it: compiled with -std=c++11 and the tree's warnings,
// and linked with the library, so every public member of every exported class (copy constructors
// and assignment operators included) is defined by the library under the name the header gives it.
#include <cstddef>

#include "host_interfaces.h"
#include "tallybrook/tallybrook.hpp"

namespace {

// Volatile makes each byte store a side effect the compiler has to keep, so the addresses written
// here stay in the object file and the linker has to resolve them. Nothing reads the bytes back.
volatile unsigned char g_sink[64];

// Keeps the address of a member, so the link needs its definition.
template <class Member>
void Keep(Member member) {
  // The loop below writes sizeof(Member) bytes with no run-time bound, so the size is settled at
  // compile time. The message is required here: C++11 has no static_assert without one.
  static_assert(sizeof(Member) <= sizeof(g_sink), "a member pointer fits the sink");
  // A pointer to member converts neither to void* nor to an integer, but any object may be read as
  // unsigned char, so its bytes are copied instead.
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&member);
  for (std::size_t i = 0; i < sizeof(Member); ++i) g_sink[i] = bytes[i];
}

// The cast picks the const char* overload and stops the build if the header declares another
// signature. Family and width go unused; they are there because the field tables pass them.
#define CXX_TEXT(Family, Class, name, width) Keep(static_cast<bool (Class::*)(const char*)>(&Class::name));
// A coded field has two overloads under one name, one for text and one for its enumeration. A
// plain &Class::name would be ambiguous, so each is cast and kept separately.
#define CXX_CODE(Family, Class, name, width, Enum) \
  CXX_TEXT(Family, Class, name, width)             \
  Keep(static_cast<bool (Class::*)(Enum)>(&Class::name));
// No cast here, so this works only while an adder has a single overload.
#define CXX_LIST(Family, Class, adder, Item, name) Keep(&Class::adder);
// The members every request class but the abort has, its own setters and adders, and a copy.
#define CXX_REQUEST(FIELDS, LISTS, Family, Class)                                                 \
  void Use##Family() {                                                                            \
    Keep(&Class::DestroyParameters);                                                              \
    Keep(&Class::terminal);                                                                       \
    Keep(static_cast<bool (Class::*)(const char*)>(&Class::serviceDestination));                  \
    Keep(static_cast<bool (Class::*)(const char*, const char*)>(&Class::serviceDestination));     \
    Keep(&Class::terminalOnLan);                                                                  \
    Keep(&Class::terminalOnUsb);                                                                  \
    Keep(&Class::terminalOnUart);                                                                 \
    Keep(&Class::terminalOnBluetooth);                                                            \
    Keep(&Class::exchangeIdentification);                                                         \
    Keep(&Class::targetSN);                                                                       \
    Keep(&Class::startAsyncExchange);                                                             \
    Keep(&Class::operator=);                                                                      \
    FIELDS(CXX_TEXT, CXX_CODE, Family, Class)                                                     \
    LISTS(CXX_LIST, Family, Class)                                                                \
    Class made;                                                                                   \
    Class copy(made);                                                                             \
    copy = made;                                                                                  \
  }
// Defines UsePayment(). The family lists below call the same macro once for each of their families
// with the same four arguments.
CXX_REQUEST(TALLYBROOK_PAYMENT_FIELDS, TALLYBROOK_PAYMENT_LISTS, Payment, CPayment)
TALLYBROOK_FINANCIAL_FAMILIES(CXX_REQUEST)
TALLYBROOK_DEVICE_FAMILIES(CXX_REQUEST)
TALLYBROOK_ADMINISTRATION_FAMILIES(CXX_REQUEST)

void UseTheOtherClasses() {
  // These three content members are outside the field tables, so the generated UseDisplay and
  // UsePrint do not reach them.
  Keep(&CDisplay::messageContent);
  Keep(&CDisplay::displayContents);
  Keep(&CPrint::image);
  // The item, parameter and abort tables take just a text macro, which is why these classes cannot
  // go through CXX_REQUEST and have their common members written out.
  TALLYBROOK_SALE_ITEM_FIELDS(CXX_TEXT, RetailerSaleItem, CRetailerSaleItem)
  TALLYBROOK_VAT_ITEM_FIELDS(CXX_TEXT, ValAddedTaxItem, CValAddedTaxItem)
  TALLYBROOK_ACTION_MESSAGE_PARAM_FIELDS(CXX_TEXT, ActionMessageParam, CActionMessageParam)
  TALLYBROOK_ABORT_FIELDS(CXX_TEXT, Abort, CAbort)
  Keep(&CRetailerSaleItem::operator=);
  Keep(&CValAddedTaxItem::operator=);
  Keep(&CActionMessageParam::operator=);
  Keep(&CAbort::DestroyParameters);
  Keep(&CAbort::terminal);
  // Both overloads of serviceDestination need their own cast, one text or two.
  Keep(static_cast<bool (CAbort::*)(const char*)>(&CAbort::serviceDestination));
  Keep(static_cast<bool (CAbort::*)(const char*, const char*)>(&CAbort::serviceDestination));
  Keep(&CAbort::terminalOnLan);
  Keep(&CAbort::terminalOnUsb);
  Keep(&CAbort::terminalOnUart);
  Keep(&CAbort::terminalOnBluetooth);
  Keep(&CAbort::exchangeIdentification);
  Keep(&CAbort::targetSN);
  Keep(&CAbort::startAsyncExchange);
  Keep(&CAbort::operator=);
  Keep(&CEventToNotify::startAsyncExchange);
  Keep(&CEventToNotify::operator=);
  // A constructor has no address to take, so copy constructors are referenced by making a copy,
  // while Keep covers the assignment operators.
  CRetailerSaleItem item;
  CRetailerSaleItem itemCopy(item);
  CValAddedTaxItem tax;
  CValAddedTaxItem taxCopy(tax);
  CActionMessageParam texts;
  CActionMessageParam textsCopy(texts);
  CAbort abort;
  CAbort abortCopy(abort);
  CEventToNotify events;
  CEventToNotify eventsCopy(events);
  eventsCopy = events;
}

// The interfaces' copy members, through a host's classes built on them.
void UseTheInterfaces() {
  HostService service;
  HostService serviceCopy(service);
  // Construction and assignment are different members: the line above copies into a new object,
  // this one into an existing object.
  serviceCopy = service;
  HostReceiver receiver;
  HostReceiver receiverCopy(receiver);
  receiverCopy = receiver;
}

}  // namespace

// Linked, never run: the link is the check.
int main(int argc, char**) {
  // The compiler cannot know argc, so it has to keep the branch and all the references behind it.
  // With an ordinary argument count the program goes straight to return 0.
  if (argc > 1000) {
// Takes the same four parameters as CXX_REQUEST so that the same lists drive it; Payment becomes
// the call UsePayment();.
#define CXX_CALL(FIELDS, LISTS, Family, Class) Use##Family();
    CXX_CALL(, , Payment, )
    TALLYBROOK_FINANCIAL_FAMILIES(CXX_CALL)
    TALLYBROOK_DEVICE_FAMILIES(CXX_CALL)
    TALLYBROOK_ADMINISTRATION_FAMILIES(CXX_CALL)
    UseTheOtherClasses();
    UseTheInterfaces();
  }
  return 0;
}
