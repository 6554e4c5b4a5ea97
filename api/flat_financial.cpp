// The flat families of the financial requests besides the payment, from their field tables.
#include "api/flat_functions.h"
#include "tallybrook/tallybrook_financial.hpp"

extern "C" {
TALLYBROOK_FINANCIAL_FAMILIES(TB_DEFINE_FLAT_FAMILY)
}  // extern "C"
