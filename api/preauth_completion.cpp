// CPreAuthCompletion: completes an earlier pre-authorisation ("PRES"), named by the org* fields.
// Its transaction carries the time the message is built, not a copy of the header's.
#include "api/financial_traits.h"
#include "api/payment_style_body.h"

struct PreAuthCompletionTraits : FinancialRequestTraits, PaymentStyleHooks<PreAuthCompletionTraits> {
  TB_REQUEST_TRAITS_TYPES(TALLYBROOK_PREAUTH_COMPLETION_FIELDS, PreAuthCompletion, CPreAuthCompletion, ST_PmtReq)
  static constexpr int kServiceType = 7;  // PreAuth Completion
  static constexpr const char* kServiceContent = "FSPQ";
  static constexpr const char* kReplyLog = "RecvPreauthCompletion";
  static constexpr FieldLimit kRequestLimits[] = {kTokenLimit, kInvoiceLimit};
  static constexpr PaymentStyleShape kShape{
      .serviceAttribute = "PRES", .sendsOriginalTransaction = true, .transactionTimeIsCreation = false};
  static constexpr auto kPack = PackPreauthCompletion;
};

TB_DEFINE_REQUEST_CLASS(TALLYBROOK_PREAUTH_COMPLETION_FIELDS, TALLYBROOK_VAT_ITEM_LIST, PreAuthCompletion,
                          CPreAuthCompletion)
TB_DEFINE_REQUEST_COPIES(PreAuthCompletion, CPreAuthCompletion, TALLYBROOK_VAT_ITEM_LIST)
TB_PIN_REQUEST_LAYOUT(PreAuthCompletion, CPreAuthCompletion, m_totalAmount, 808)
