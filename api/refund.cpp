// CRefund: refunds (at most, "MAXI") an earlier payment named by the org* fields.
#include "api/financial_traits.h"
#include "api/payment_style_body.h"

struct RefundTraits : FinancialRequestTraits, PaymentStyleHooks<RefundTraits> {
  TB_REQUEST_TRAITS_TYPES(TALLYBROOK_REFUND_FIELDS, Refund, CRefund, ST_PmtReq)
  static constexpr int kServiceType = 4;  // Refund
  static constexpr const char* kServiceContent = "FSPQ";
  static constexpr const char* kReplyLog = "RecvRefund";
  static constexpr FieldLimit kRequestLimits[] = {kInvoiceLimit};
  static constexpr PaymentStyleShape kShape{
      .amountQualifier = "MAXI", .sendsOriginalTransaction = true, .transactionTimeIsCreation = false};
  static constexpr auto kPack = PackRefund;
};

TB_DEFINE_REQUEST_CLASS(TALLYBROOK_REFUND_FIELDS, TALLYBROOK_VAT_ITEM_LIST, Refund, CRefund)
TB_DEFINE_REQUEST_COPIES(Refund, CRefund, TALLYBROOK_VAT_ITEM_LIST)
TB_PIN_REQUEST_LAYOUT(Refund, CRefund, m_totalAmount, 728)
