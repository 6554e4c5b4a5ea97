/*
 * Builds a table of the flat functions, one record per family, so that tests can loop over
 * families instead of naming each function. Macros expand the library's field tables into
 * captureless lambdas that cast a void* handle back to its class and call the flat function; a
 * second set of lambdas makes the same calls with a null handle. FlatFamilies builds the table on
 * its first call, and FamilyNamed and fieldText search it by name. The casts are unchecked, so a
 * handle may be passed only to the record whose create made it.
 */
#include "flat_families.h"

#include <gtest/gtest.h>

#include <cstring>

namespace apitest {
namespace {

// FAMILY_LIST forms these names by pasting g_ to the list's name, so a new list in a field table
// needs an object here named to match. They give the adders a real item, leaving the handle as the
// only null argument.
CRetailerSaleItem g_saleItems;  // the items the adders are called with, named after the lists
CValAddedTaxItem g_vatItems;
// Output buffer for the null-handle calls of exchangeIdentification and targetSN, shared by all
// families.
char g_out[64];

// A one-text setter and the field it fills.
#define FAMILY_ONE_TEXT(Family, Class, function, field)                                          \
  family.textSetters.push_back({#Family "_" #function, field, [](void* h, const char* t) {       \
                                  return Family##_##function(static_cast<Class*>(h), t);         \
                                }});                                                             \
  family.memberForms.push_back({#Family "_" #function, [] { return Family##_##function(nullptr, "x"); }});
// For table fields the setter and the field share a name. The destination setters do not always,
// so FAMILY_REQUEST names their fields explicitly.
#define FAMILY_TEXT(Family, Class, name, width) FAMILY_ONE_TEXT(Family, Class, name, #name)
// The ByString form is also listed as a text setter, so a test that fills every field with text
// reaches coded fields too. The codeSetters entry pairs both forms for one field, which lets a
// test compare what a code and a text store. Each form gets its own null-handle call.
#define FAMILY_CODE(Family, Class, name, width, Enum)                                            \
  family.textSetters.push_back({#Family "_" #name "ByString", #name, [](void* h, const char* t) { \
                                  return Family##_##name##ByString(static_cast<Class*>(h), t);   \
                                }});                                                             \
  family.codeSetters.push_back({#Family "_" #name, #name,                                        \
                                [](void* h, int v) { return Family##_##name(static_cast<Class*>(h), v); }, \
                                [](void* h, const char* t) {                                     \
                                  return Family##_##name##ByString(static_cast<Class*>(h), t);   \
                                }});                                                             \
  family.memberForms.push_back({#Family "_" #name, [] { return Family##_##name(nullptr, 0); }}); \
  family.memberForms.push_back({#Family "_" #name "ByString", [] { return Family##_##name##ByString(nullptr, "EUR"); }});
// An adder takes an item rather than a text, so it is recorded only as a null-handle call and
// never among the text setters.
#define FAMILY_LIST(Family, Class, adder, Item, name) \
  family.memberForms.push_back({#Family "_" #adder, [] { return Family##_##adder(nullptr, &g_##name); }});


// The braces give each expansion its own local family, so the macro can be repeated in one
// function. The USB and UART setters both name the field usbUart: after running all text setters
// in order, the UART text is the one to expect there. The LAN and service-with-SN functions take
// two texts, which does not fit textSetters, so they have members of their own. The expansion
// needs a local vector called families.
#define FAMILY_REQUEST(FIELDS, LISTS, Family, Class)                                                          \
  {                                                                                                           \
    FlatFamily family;                                                                                        \
    family.name = #Family;                                                                                    \
    family.isRequest = true;                                                                                  \
    family.create = [] { return static_cast<void*>(Create##Family()); };                                      \
    family.destroy = [](void* h) { Destroy##Family(static_cast<Class*>(h)); };                                \
    family.fields = Probe::TextFields<Class>();                                                               \
    FIELDS(FAMILY_TEXT, FAMILY_CODE, Family, Class)                                                           \
    LISTS(FAMILY_LIST, Family, Class)                                                                         \
    FAMILY_ONE_TEXT(Family, Class, terminal, "terminal")                                          \
    FAMILY_ONE_TEXT(Family, Class, serviceDestination, "serviceDestination")                      \
    FAMILY_ONE_TEXT(Family, Class, terminalOnUsb, "usbUart")                                      \
    FAMILY_ONE_TEXT(Family, Class, terminalOnUart, "usbUart")                                     \
    FAMILY_ONE_TEXT(Family, Class, terminalOnBluetooth, "bluetooth")                              \
    family.terminalOnLan = [](void* h, const char* ip, const char* port) {                                    \
      return Family##_terminalOnLan(static_cast<Class*>(h), ip, port);                                        \
    };                                                                                                        \
    family.serviceIdSNDestination = [](void* h, const char* service, const char* sn) {                        \
      return Family##_serviceIdSNDestination(static_cast<Class*>(h), service, sn);                            \
    };                                                                                                        \
    family.memberForms.push_back({#Family "_terminalOnLan", [] { return Family##_terminalOnLan(nullptr, "127.0.0.1", "1"); }}); \
    family.memberForms.push_back({#Family "_serviceIdSNDestination",                                          \
                                  [] { return Family##_serviceIdSNDestination(nullptr, "s", "SN"); }});       \
    family.memberForms.push_back({#Family "_exchangeIdentification",                                          \
                                  [] { return Family##_exchangeIdentification(nullptr, g_out); }});           \
    family.memberForms.push_back({#Family "_targetSN", [] { return Family##_targetSN(nullptr, g_out); }});    \
    family.memberForms.push_back({#Family "_startAsyncExchange", [] {                                         \
      const ST_##Family##_Callback_Func callbacks{};                                                          \
      return Family##_startAsyncExchange(nullptr, &callbacks);                                                \
    }});                                                                                                      \
    families.push_back(family);                                                                               \
  }

// Items have no destination, so both two-text pointers are set to null; check isRequest before
// calling them. The item tables take a single macro because they hold neither coded fields nor
// lists.
#define FAMILY_ITEM(FIELDS, Family, Class)                                             \
  {                                                                                    \
    FlatFamily family;                                                                 \
    family.name = #Family;                                                             \
    family.isRequest = false;                                                          \
    family.create = [] { return static_cast<void*>(Create##Family()); };               \
    family.destroy = [](void* h) { Destroy##Family(static_cast<Class*>(h)); };         \
    family.fields = Probe::TextFields<Class>();                                        \
    FIELDS(FAMILY_TEXT, Family, Class)                                                 \
    family.terminalOnLan = nullptr;                                                    \
    family.serviceIdSNDestination = nullptr;                                           \
    families.push_back(family);                                                        \
  }

// The order matters in one place: Payment goes in first and is what FamilyNamed falls back to. The
// abort, the event registration and the display's parameter object are not in the table, so
// looking them up by name fails.
std::vector<FlatFamily> MakeFamilies() {
  std::vector<FlatFamily> families;
  FAMILY_REQUEST(TALLYBROOK_PAYMENT_FIELDS, TALLYBROOK_PAYMENT_LISTS, Payment, CPayment)
  TALLYBROOK_FINANCIAL_FAMILIES(FAMILY_REQUEST)
  TALLYBROOK_DEVICE_FAMILIES(FAMILY_REQUEST)
  TALLYBROOK_ADMINISTRATION_FAMILIES(FAMILY_REQUEST)
  // The content setters of the display and the print fill the shared display content, not a
  // field of the object: they are member forms here and tested with the content.
  for (FlatFamily& family : families) {
    // The loop variable is a reference, so the added forms land in the stored records; on a copy
    // they would be lost.
    if (family.name == "Display") {
      family.memberForms.push_back({"Display_messageContent", [] { return Display_messageContent(nullptr, "x"); }});
      family.memberForms.push_back({"Display_displayContents", [] {
                                      // A real parameter object leaves the null handle as the only
                                      // reason for the call to be refused.
                                      const CActionMessageParam param;
                                      return Display_displayContents(nullptr, &param);
                                    }});
    } else if (family.name == "Print") {
      family.memberForms.push_back({"Print_image", [] { return Print_image(nullptr, "x"); }});
    }
  }
  // Items are added last, after the loop that completes the display and the print.
  FAMILY_ITEM(TALLYBROOK_SALE_ITEM_FIELDS, RetailerSaleItem, CRetailerSaleItem)
  FAMILY_ITEM(TALLYBROOK_VAT_ITEM_FIELDS, ValAddedTaxItem, CValAddedTaxItem)
  return families;
}

}  // namespace

// Reads the object's memory directly at the offset the probe recorded, so it sees what a setter
// stored without a getter. The handle must belong to this family, or the offset points into an
// unrelated layout.
std::string FlatFamily::fieldText(const void* handle, const std::string& field) const {
  for (const Probe::Field& f : fields) {
    if (f.name == field) {
      const char* text = static_cast<const char*>(handle) + f.offset;
      // The length is capped at the field's width, so a text that fills its field with no
      // terminator does not run on into the next one.
      return std::string(text, strnlen(text, f.width));
    }
  }
  // An unknown name gives a readable text instead of stopping the test, so the wrong field name
  // appears in the failed comparison.
  return "(no field " + field + ")";
}

const std::vector<FlatFamily>& FlatFamilies() {
  // Built on the first call and kept until the program ends, so references to its records stay
  // valid between tests. Initialisation of a local static is thread-safe.
  static const std::vector<FlatFamily> families = MakeFamilies();
  return families;
}

// Names must match exactly, capitals included, as in "NFCTag".
const FlatFamily& FamilyNamed(const std::string& name) {
  for (const FlatFamily& family : FlatFamilies()) {
    if (family.name == name) return family;
  }
  // ADD_FAILURE marks the test as failed but lets it run on, and a reference has to be returned,
  // so the caller gets the first record. The table is never empty, so front() is valid.
  ADD_FAILURE() << "no family " << name;
  return FlatFamilies().front();
}

}  // namespace apitest
