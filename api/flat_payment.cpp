// The flat families of the payment, the sale item and the tax item, from their field tables.
#include "api/flat_functions.h"
#include "tallybrook/tallybrook_payment.hpp"

extern "C" {

TB_DEFINE_FLAT_LIFETIME(RetailerSaleItem, CRetailerSaleItem)
TALLYBROOK_SALE_ITEM_FIELDS(TB_DEFINE_FLAT_TEXT, RetailerSaleItem, CRetailerSaleItem)

TB_DEFINE_FLAT_LIFETIME(ValAddedTaxItem, CValAddedTaxItem)
TALLYBROOK_VAT_ITEM_FIELDS(TB_DEFINE_FLAT_TEXT, ValAddedTaxItem, CValAddedTaxItem)

TB_DEFINE_FLAT_REQUEST(Payment, CPayment)
TALLYBROOK_PAYMENT_FIELDS(TB_DEFINE_FLAT_TEXT, TB_DEFINE_FLAT_CODE, Payment, CPayment)
TALLYBROOK_PAYMENT_LISTS(TB_DEFINE_FLAT_LIST, Payment, CPayment)

}  // extern "C"
