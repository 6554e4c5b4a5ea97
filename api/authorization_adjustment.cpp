// CAuthorizationAdjustment: replaces ("RPLT") the amount of an earlier authorisation ("URES")
// named by the org* fields. The host's amountQualifier is kept and never sent.
#include "api/financial_traits.h"
#include "api/payment_style_body.h"

struct AuthorizationAdjustmentTraits : FinancialRequestTraits, PaymentStyleHooks<AuthorizationAdjustmentTraits> {
  TB_REQUEST_TRAITS_TYPES(TALLYBROOK_AUTHORIZATION_ADJUSTMENT_FIELDS, AuthorizationAdjustment,
                            CAuthorizationAdjustment, ST_PmtReq)
  static constexpr int kServiceType = 11;  // Auth Adjustment
  static constexpr const char* kServiceContent = "FSPQ";
  static constexpr const char* kReplyLog = "RecvAuthorizationAdjustment";
  static constexpr FieldLimit kRequestLimits[] = {kTokenLimit, kInvoiceLimit};
  static constexpr PaymentStyleShape kShape{.amountQualifier = "RPLT",
                                            .serviceAttribute = "URES",
                                            .sendsOriginalTransaction = true,
                                            .transactionTimeIsCreation = false};
  static constexpr auto kPack = PackAuthorizationAdjustment;
};

TB_DEFINE_REQUEST_CLASS(TALLYBROOK_AUTHORIZATION_ADJUSTMENT_FIELDS, TALLYBROOK_VAT_ITEM_LIST,
                          AuthorizationAdjustment, CAuthorizationAdjustment)
TB_DEFINE_REQUEST_COPIES(AuthorizationAdjustment, CAuthorizationAdjustment, TALLYBROOK_VAT_ITEM_LIST)
TB_PIN_REQUEST_LAYOUT(AuthorizationAdjustment, CAuthorizationAdjustment, m_totalAmount, 840)
