// CPreAuth: reserves an amount on a card. A payment-style request that always asks for an
// increment ("INCR") of an initial reservation ("IRES"), whatever the host set.
#include "api/financial_traits.h"
#include "api/payment_style_body.h"

struct PreAuthTraits : FinancialRequestTraits, PaymentStyleHooks<PreAuthTraits> {
  TB_REQUEST_TRAITS_TYPES(TALLYBROOK_PREAUTH_FIELDS, PreAuth, CPreAuth, ST_PmtReq)
  static constexpr int kServiceType = 6;  // PreAuth
  static constexpr const char* kServiceContent = "FSPQ";
  static constexpr const char* kReplyLog = "RecvPreauth";
  static constexpr FieldLimit kRequestLimits[] = {kTokenLimit};
  static constexpr PaymentStyleShape kShape{.amountQualifier = "INCR", .serviceAttribute = "IRES"};
  static constexpr auto kPack = PackPreauth;
};

TB_DEFINE_REQUEST_CLASS(TALLYBROOK_PREAUTH_FIELDS, TALLYBROOK_PREAUTH_LISTS, PreAuth, CPreAuth)
TB_DEFINE_REQUEST_COPIES(PreAuth, CPreAuth, TALLYBROOK_PREAUTH_LISTS)
TB_PIN_REQUEST_LAYOUT(PreAuth, CPreAuth, m_totalAmount, 1080)
