// The payment request of the class interface.
#ifndef TALLYBROOK_PAYMENT_HPP
#define TALLYBROOK_PAYMENT_HPP

#include <vector>

#include "tallybrook/tallybrook_items.hpp"
#include "tallybrook/tallybrook_payment.h"
#include "tallybrook/tallybrook_request.hpp"

// A purchase on the chosen terminal; the result arrives as ST_Payment_Result.
class TALLYBROOK_API CPayment {
  TALLYBROOK_REQUEST_MEMBERS(Payment, CPayment)

 public:
  // Copies every field and item of other; when memory runs out, the copy has no items.
  CPayment(const CPayment& other);
  // The setters of the payment's own fields (tallybrook_payment.h gives their widths). A text is
  // stored when it fits its field whole; a longer text or a null is refused (false) and the field
  // is unchanged. The enumerated form stores the code of its value (false for a value outside its
  // table). An adder appends a copy of the item.
  TALLYBROOK_PAYMENT_FIELDS(TALLYBROOK_SETTER_TEXT, TALLYBROOK_SETTER_CODE, Payment, CPayment)
  TALLYBROOK_PAYMENT_LISTS(TALLYBROOK_SETTER_LIST, Payment, CPayment)

 private:
  TALLYBROOK_REQUEST_HEAD_FIELDS(Payment)
  TALLYBROOK_PAYMENT_FIELDS(TALLYBROOK_MEMBER_TEXT, TALLYBROOK_MEMBER_CODE, Payment, CPayment)
  TALLYBROOK_DESTINATION_FIELDS(TALLYBROOK_MEMBER_DESTINATION)
  std::vector<CRetailerSaleItem> m_saleItems;
  std::vector<CValAddedTaxItem> m_vatItems;
};

#endif
