/*
 * Finds a service-type name by a linear search of a fixed table and copies out the text of its
 * category. The table stores an index into the name array, not the text, so the enum and the array
 * must keep the same order. Nothing here changes at run time, so calls need no lock.
 */
#include "store/service_category.h"

#include <cstring>

#include "platform/text.h"

const char ServiceCategoryNameTable[kServiceCategoryCount][32] = {
    "FINANCIAL", "ADMINISTRATIVE", "SYSTEM", "DEVICE", "GENERAL", "UNKNOWN"};

namespace {

// Each value is a row of ServiceCategoryNameTable, so kDevice = 3 yields "DEVICE"; reordering the
// names means renumbering here.
enum CategoryIndex { kFinancial = 0, kAdministrative = 1, kSystem = 2, kDevice = 3, kGeneral = 4, kUnknown = 5 };

struct ServiceTypeCategory {
  const char* serviceType;
  CategoryIndex category;
};

// Spaces count in the match: "PreAuth Completion" is found as financial, while "PreAuthCompletion"
// falls through to UNKNOWN.
const ServiceTypeCategory kCategories[] = {
    {"Auth Adjustment", kFinancial},     {"BalanceInquiry", kFinancial},   {"Card Auth", kFinancial},
    {"Message Status", kFinancial},      {"Purchase", kFinancial},         {"PreAuth", kFinancial},
    {"PreAuth Completion", kFinancial},  {"Reconciliation", kFinancial},   {"Refund", kFinancial},
    {"Reversal", kFinancial},            {"Scan Code Purchase", kFinancial}, {"QR Code Purchase", kFinancial},
    {"Cash Purchase", kFinancial},
    {"Display", kDevice},                {"NFCTag", kDevice},              {"Printer", kDevice},
    {"Transmit Message", kDevice},       {"Casting", kDevice},             {"Input", kDevice},
    {"AD Display", kDevice},             {"PassThrough", kDevice},
    {"Abort", kSystem},
    {"Clear Reversal Flag", kAdministrative},
    {"PowerOffCardReader", kGeneral},    {"Scanner", kGeneral},            {"Switch Scanner", kGeneral},
    {"qrcode", kGeneral},                {"MDB", kGeneral},                {"CardReaderAPDU", kGeneral},
    {"Camera", kGeneral},                {"InitCardReader", kGeneral},     {"Vardo payment", kGeneral},
    {"Scan Input", kGeneral},
};

}  // namespace

int GetServiceCategory(const char* serviceTypeName, char* category) {
  if (serviceTypeName == nullptr || serviceTypeName[0] == '\0') return -1;
  // Starting at kUnknown makes an unlisted name a success with a category, not an error.
  CategoryIndex found = kUnknown;
  for (const ServiceTypeCategory& entry : kCategories) {
    if (std::strcmp(entry.serviceType, serviceTypeName) == 0) {
      found = entry.category;
      break;
    }
  }
  // A null category skips the copy and the call still returns 0.
  if (category != nullptr) tb::CopyText(category, 64, ServiceCategoryNameTable[found]);
  return 0;
}
