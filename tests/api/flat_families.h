// Every family of the flat interface as the tests see it, made from the same field tables as the
// library: its functions, its text setters with the fields they fill, and a call of every member
// form with a null handle.
#pragma once

#include <string>
#include <vector>

#include "api_probe.h"

namespace apitest {

struct TextSetterCall {
  std::string function;  // "Payment_totalAmount"
  std::string field;     // the field it fills
  bool (*set)(void* handle, const char* text);
};

struct CodeSetterCall {
  std::string function;  // "Payment_currency"
  std::string field;
  bool (*byValue)(void* handle, int value);
  bool (*byString)(void* handle, const char* text);
};

struct NullHandleCall {
  std::string function;
  bool (*call)();
};

struct FlatFamily {
  std::string name;                // "Payment"
  bool isRequest;
  void* (*create)();
  void (*destroy)(void* handle);
  std::vector<Probe::Field> fields;
  std::vector<TextSetterCall> textSetters;   // the one-text setters, text forms of codes included
  std::vector<CodeSetterCall> codeSetters;   // the enumerated setters with their text forms
  std::vector<NullHandleCall> memberForms;   // every function but create and destroy
  // The two-text destination setters of a request family (null for the items).
  bool (*terminalOnLan)(void* handle, const char* ip, const char* port);
  bool (*serviceIdSNDestination)(void* handle, const char* serviceId, const char* serialNumber);

  std::string fieldText(const void* handle, const std::string& field) const;
};

// The sixteen families of this shape: the payment, the seven other financial requests, the four
// device requests, reconciliation, message status, and the two items. (The abort, the display's
// parameter object and the event registration are of other shapes; their own tests cover them.)
const std::vector<FlatFamily>& FlatFamilies();
const FlatFamily& FamilyNamed(const std::string& name);

}  // namespace apitest
