// The flat families of the financial requests besides the payment, from their field tables.
#include "api/flat_functions.h"
#include "tallybrook/tallybrook_financial.hpp"

#define TB_DEFINE_FLAT_FINANCIAL_FAMILY(FIELDS, LISTS, Family, Class) \
  TB_DEFINE_FLAT_REQUEST(Family, Class)                               \
  FIELDS(TB_DEFINE_FLAT_TEXT, TB_DEFINE_FLAT_CODE, Family, Class)     \
  LISTS(TB_DEFINE_FLAT_LIST, Family, Class)

extern "C" {
TALLYBROOK_FINANCIAL_FAMILIES(TB_DEFINE_FLAT_FINANCIAL_FAMILY)
}  // extern "C"
