// CPayment: the payment's own fields and how they fill the payment request; the rest is the frame.
#include "api/payment_style_body.h"
#include "api/payment_traits.h"
#include "api/request_frame.h"
#include "exchange/casp_writer.h"

TB_DEFINE_REQUEST_MEMBERS(Payment, CPayment, PaymentTraits)
TB_DEFINE_REQUEST_COPIES(Payment, CPayment, TALLYBROOK_PAYMENT_LISTS)
TALLYBROOK_PAYMENT_FIELDS(TB_DEFINE_TEXT_SETTER, TB_DEFINE_CODE_SETTER, Payment, CPayment)
TALLYBROOK_PAYMENT_LISTS(TB_DEFINE_LIST_ADDER, Payment, CPayment)

// The payment's transaction carries the creation time of its message.
void PaymentTraits::Fill(const Fields& fields, ST_PmtReq& record) {
  FillPaymentStyleBody(fields, PaymentStyleShape{}, record);
}

bool PaymentTraits::Pack(ST_PmtReq& record, char* xml, size_t capacity) {
  return PackPayment(record, xml, capacity);
}
