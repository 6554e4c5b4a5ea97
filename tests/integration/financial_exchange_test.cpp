// The financial requests besides the payment against the simulated terminal, each over LAN and
// over the serial line: the fixed codes and body fields it sends, and every field of its result
// record as the reply fixture fills it. Fields the class keeps and never sends are set to marked
// texts ("KEPT-...") that no document may carry.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "api/request_registry.h"
#include "request_exchange_harness.h"
#include "runtime/log.h"
#include "store/terminal_db.h"
#include "test_support.h"

namespace {

using exchangetest::CheckBothChannels;
using exchangetest::ClassCase;
using exchangetest::SentElement;

const std::string kToken(32, 'T');     // the longest token a request carries
const std::string kInvoice(32, 'I');  // the longest invoice number

// The header every one of these classes sends: a service request that names no service type and,
// with no LAN route of its own or remembered, no remote access of the recipient (device routes
// are the payment's alone).
std::vector<SentElement> ServiceHeader(const std::string& serviceContent) {
  // The texts in parentheses ask whether the element is there and are not its content. XchgId and
  // the initiating party's Id are checked that way because their values are not known when the
  // table is written.
  return {{"//Hdr/MsgFctn", "SFSQ"},
          {"//Hdr/PrtcolVrsn", "5.0"},
          {"//Hdr/InitgPty/Tp", "MERC"},
          {"//Hdr/InitgPty/Id", "(present)"},
          {"//Hdr/XchgId", "(present)"},
          {"//Hdr/serviceType", "(absent)"},
          {"//RmotDvcAccs", "(absent)"},
          {"//SctyTrlr/CnttTp", "DATA"},
          {"//SvcReq/SvcCntt", serviceContent}};
}

// The first list is taken by value, so the shared constants passed in stay as they are and can
// serve several tests. Calls nest: With(With(header, amounts), extras) gives the header's
// elements, then the amounts, then the extras.
std::vector<SentElement> With(std::vector<SentElement> a, const std::vector<SentElement>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The body of the four payment-style requests, as far as they share it.
const std::vector<SentElement> kPaymentStyleAmounts = {
    {"//PmtTx/TxDtls/TtlAmt", "30.00"},       {"//PmtTx/TxDtls/Ccy", "EUR"},
    {"//PmtTx/TxDtls/AcctTp", "CHCK"},        {"//PmtTx/TxDtls/DtldAmt/Grtty", "1.50"},
    {"//PmtTx/SaleRefId", "REQ-REF-1"},       {"//PmtTx/TxId/TxRef", "REQ-REF-1"},
    {"//PmtTx/TxTp", "CRDP"},                 {"//SaleCntxt/CshrId", "CSH-7"},
    {"//SaleItm", "(absent)"},                {"//ValAddedTax", "(absent)"}};

// Points at the earlier transaction through OrgnlTx, issuer reference data sent twice.
const std::vector<SentElement> kOriginalTransaction = {
    {"//OrgnlTx/SaleRefId", "ORG-7"},
    {"//OrgnlTx/TxId/TxRef", "ORG-7"},
    {"//OrgnlTx/TxId/TxDtTm", "2024-05-01T10:00:00.000+0200"},
    {"//PmtTx/IssrRefData", "ISSR-5"},
    {"//OrgnlTx/IssrRefData", "ISSR-5"},
    {"//PmtTx/TxId/TxDtTm", "(present)"}};

// Takes one family's C functions as pointers. Class is deduced from the object and from each
// pointer, so a setter of another family does not compile. The ASSERT_TRUE lines return from this
// helper alone: after a refused value the remaining setters are skipped, the test is marked
// failed, and the caller's fill goes on with its next statement.
template <class Class>
void FillPaymentStyle(Class* object, bool (*total)(Class*, const char*), bool (*reference)(Class*, const char*),
                      bool (*currency)(Class*, int), bool (*gratuity)(Class*, const char*),
                      bool (*type)(Class*, int), bool (*account)(Class*, int), bool (*cashier)(Class*, const char*)) {
  // These values are the ones kPaymentStyleAmounts expects, so the two change together. The one
  // reference "REQ-REF-1" is expected in two places, SaleRefId and TxId/TxRef, and the enumerated
  // codes are expected as text, CURRENCY_EUR as "EUR".
  ASSERT_TRUE(total(object, "30.00"));
  ASSERT_TRUE(reference(object, "REQ-REF-1"));
  ASSERT_TRUE(currency(object, CURRENCY_EUR));
  ASSERT_TRUE(gratuity(object, "1.50"));
  ASSERT_TRUE(type(object, TRANSACTION_TYPE_CRDP));
  ASSERT_TRUE(account(object, ACCOUNT_TYPE_CHCK));
  ASSERT_TRUE(cashier(object, "CSH-7"));
}
// Pastes the family name onto seven function names, so Refund gives Refund_totalAmount,
// Refund_currency and so on. The order must be that of FillPaymentStyle's parameters: total,
// reference, gratuity and cashier share one pointer type, as do currency, type and account, and
// the compiler would accept two of them swapped.
#define FILL_PAYMENT_STYLE(Family, object)                                                                  \
  FillPaymentStyle(object, Family##_totalAmount, Family##_transactionReference, Family##_currency,        \
                   Family##_gratuity, Family##_transactionType, Family##_accountType,                    \
                   Family##_cashierIdentification)
// Expands to three statements in the caller's own body, so a failed assertion leaves the fill
// itself, unlike in FillPaymentStyle. It needs a function returning void, and braces if it is ever
// put under an if. The values are those of kOriginalTransaction.
#define FILL_ORIGINAL(Family, object)                                                          \
  ASSERT_TRUE(Family##_orgTransactionReference(object, "ORG-7"));                             \
  ASSERT_TRUE(Family##_orgTransactionDateTime(object, "2024-05-01T10:00:00.000+0200"));      \
  ASSERT_TRUE(Family##_orgIssuerReferenceData(object, "ISSR-5"))

// The result fields the payment-style records share with the reply fixture payment_style.xml;
// over LAN the first one is the request's own transaction reference.
#define PAYMENT_STYLE_HEAD                                                   \
  RESULT_FIELD(transactionReference, "REQ-REF-1", "TERM-REF-1"),             \
      RESULT_SAME(recipientPartyIdentification, "REG-9"),                    \
      RESULT_SAME(response, "SUCC"), RESULT_SAME(responseReason, "OK-RSN"),  \
      RESULT_SAME(additionalInformation, "AUTH-INFO"),                       \
      RESULT_SAME(exchangeIdentification, "{{XchgId}}"),                     \
      RESULT_SAME(totalAmount, "30.00"),                                     \
      RESULT_SAME(transactionDateTime, "2026-12-14T15:00:01.000+0000"),      \
      RESULT_SAME(currency, "EUR")
// This and the lists below are comma-separated without a trailing comma, so they can stand between
// other entries of a braced list. The masked number shows the first six and last four digits of
// 4761739001010119, the card number the requests here use.
#define SALE_ENVIRONMENT                                                                              \
  RESULT_SAME(merchantIdentification, "MERCH-1"), RESULT_SAME(merchantCommonName, "Corner Cafe"),    \
      RESULT_SAME(poiIdentification, "POI-7"), RESULT_SAME(maskedPan, "476173******0119")
// The three amounts of the reply differ on purpose of checking: total 30.00, requested 31.00,
// authorised 29.00. A field filled from a neighbouring amount therefore fails.
#define AUTHORISATION                                                                 \
  RESULT_SAME(authorizationCode, "AUTH-77"), RESULT_SAME(requestedAmount, "31.00"),   \
      RESULT_SAME(authorizedAmount, "29.00")
// The reply's issuer reference is "ISSR-9" while requests send "ISSR-5", so a record that merely
// echoed the request would not pass. The reversal and the balance inquiry use SALE_ENVIRONMENT
// alone, because they expect other issuer references and check no entry mode.
#define CARD_AND_ISSUER                                                                   \
  SALE_ENVIRONMENT, RESULT_SAME(cardDataEntryMode, "CICC"), RESULT_SAME(cardBrand, "VISA"), \
      RESULT_SAME(issuerReferenceData, "ISSR-9")

// The one payment-style request here that carries card data and cashback, and the one without an
// original transaction: OrgnlTx must be absent although an original reference is set on the
// object.
TEST(FinancialExchangeTest, PreAuthorisation) {
  using Result = ST_PreAuth_Result;
  ClassCase<CPreAuth, Result, ST_PreAuth_Callback_Func> c{CLASS_CASE(PreAuth)};
  c.reply = "payment_style.xml";
  // The fill does not capture anything: it works on the object it is handed, so it can be applied
  // to a fresh object for each channel.
  c.fill = [](CPreAuth* p) {
    FILL_PAYMENT_STYLE(PreAuth, p);
    ASSERT_TRUE(PreAuth_cashback(p, "2.00"));
    ASSERT_TRUE(PreAuth_pan(p, "4761739001010119"));
    ASSERT_TRUE(PreAuth_expiredDateTime(p, "2912"));
    ASSERT_TRUE(PreAuth_cvv2(p, "123"));
    ASSERT_TRUE(PreAuth_tokenIdentification(p, kToken.c_str()));
    // From here on the setters must accept their values, yet the request must not show them. The
    // marked texts make a leak visible wherever in the document it turns up.
    ASSERT_TRUE(PreAuth_orgTransactionReference(p, "KEPT-ORG"));
    ASSERT_TRUE(PreAuth_reversalReason(p, "KEPT-RSN"));
    ASSERT_TRUE(PreAuth_additionalService(p, "KEPT-SVC"));
    // The item is a local of the fill and is gone once the fill returns. Its marked product code
    // and the absent SaleItm in kPaymentStyleAmounts both check that it is not sent.
    CRetailerSaleItem item;
    item.productCode("KEPT-ITEM");
    ASSERT_TRUE(PreAuth_addSaleItem(p, &item));
  };
  // Adds what sets this request apart: qualifier INCR, service attribute IRES, the token and the
  // card data as entered. A value beginning with "=" names another element to compare with, here
  // the header's creation time, since the time itself cannot be known beforehand.
  c.sent = With(With(ServiceHeader("FSPQ"), kPaymentStyleAmounts),
                {{"//TxDtls/AmtQlfr", "INCR"},
                 {"//PmtTx/SvcAttr", "IRES"},
                 {"//PmtTx/CstmrTkn/Tkn", kToken},
                 {"//DtldAmt/CshBck", "2.00"},
                 {"//PlainCardData/PAN", "4761739001010119"},
                 {"//PlainCardData/XpryDt", "2912"},
                 {"//PlainCardData/Cvv2", "123"},
                 {"//PmtTx/TxId/TxDtTm", "=//Hdr/CreDtTm"},
                 {"//OrgnlTx", "(absent)"}});
  // Works on the text of the whole document, so it also catches a kept value under an element that
  // the list above does not name.
  c.neverSent = {"KEPT-"};
  // The head's transactionReference depends on the channel, while saleTransactionReference is
  // "TERM-REF-1" on both. Over LAN the two differ, which shows that they are filled from different
  // sources.
  c.result = {PAYMENT_STYLE_HEAD,
              RESULT_SAME(transactionType, "CRDP"),
              RESULT_SAME(accountType, "CHCK"),
              AUTHORISATION,
              RESULT_SAME(gratuity, "1.50"),
              CARD_AND_ISSUER,
              RESULT_SAME(cashierIdentification, "CSH-7"),
              RESULT_SAME(poiReconciliationIdentification, "RCN-4"),
              RESULT_SAME(saleTransactionReference, "TERM-REF-1"),
              RESULT_SAME(invoiceNumber, "INV-3")};
  // One case serves both channels, so an entry that differs between them needs RESULT_FIELD with
  // its LAN value first and its serial value second; RESULT_SAME gives one value for both.
  CheckBothChannels(c);
}

// Completes an earlier pre-authorisation, so it names that transaction through OrgnlTx. The token
// is sent, but no card data and no cashback are set and neither element may appear.
TEST(FinancialExchangeTest, PreAuthorisationCompletion) {
  using Result = ST_PreAuthCompletion_Result;
  ClassCase<CPreAuthCompletion, Result, ST_PreAuthCompletion_Callback_Func> c{CLASS_CASE(PreAuthCompletion)};
  c.reply = "payment_style.xml";
  c.fill = [](CPreAuthCompletion* p) {
    FILL_PAYMENT_STYLE(PreAuthCompletion, p);
    FILL_ORIGINAL(PreAuthCompletion, p);
    // The invoice number and the token are at their full 32 characters and are expected back whole
    // in the request, so a field that cut off even the last character would fail.
    ASSERT_TRUE(PreAuthCompletion_invoiceNumber(p, kInvoice.c_str()));
    ASSERT_TRUE(PreAuthCompletion_tokenIdentification(p, kToken.c_str()));
    // Three values the class accepts and keeps to itself; the tax text also backs the absent
    // ValAddedTax of the shared list.
    ASSERT_TRUE(PreAuthCompletion_reversalReason(p, "KEPT-RSN"));
    ASSERT_TRUE(PreAuthCompletion_additionalService(p, "KEPT-SVC"));
    ASSERT_TRUE(PreAuthCompletion_valueAddedTax(p, "KEPT-VAT"));
  };
  // Three layers: header, shared amounts, original transaction. The extras tell the completion
  // from the pre-authorisation, which uses the same FSPQ content: the service attribute is PRES
  // instead of IRES, and there is no amount qualifier.
  c.sent = With(With(With(ServiceHeader("FSPQ"), kPaymentStyleAmounts), kOriginalTransaction),
                {{"//PmtTx/SvcAttr", "PRES"},
                 {"//TxDtls/AmtQlfr", "(absent)"},
                 {"//PmtTx/CstmrTkn/Tkn", kToken},
                 {"//SaleCntxt/InvcNb", kInvoice},
                 {"//Envt/Card", "(absent)"},
                 {"//DtldAmt/CshBck", "(absent)"}});
  // Covers the reversal reason, the additional service and the tax text set in the fill.
  c.neverSent = {"KEPT-"};
  // The completed payment's account type and gratuity are the payment response's own.
  c.result = {PAYMENT_STYLE_HEAD,
              RESULT_SAME(transactionType, "CRDP"),
              RESULT_SAME(accountType, "PMT-ACCT"),
              AUTHORISATION,
              RESULT_SAME(gratuity, "PMT-GRT"),
              CARD_AND_ISSUER,
              RESULT_SAME(cashierIdentification, "CSH-7"),
              RESULT_SAME(poiReconciliationIdentification, "RCN-4"),
              RESULT_SAME(saleTransactionReference, "TERM-REF-1"),
              RESULT_SAME(invoiceNumber, "INV-3")};
  CheckBothChannels(c);
}

// Like the completion, a refund names the original transaction, but it sets no token and expects
// no CstmrTkn. Its record has no authorisation amounts to check, and its two reserved fields must
// stay empty even though the reply is the same one the other payment-style tests use.
TEST(FinancialExchangeTest, Refund) {
  using Result = ST_Refund_Result;
  ClassCase<CRefund, Result, ST_Refund_Callback_Func> c{CLASS_CASE(Refund)};
  c.reply = "payment_style.xml";
  c.fill = [](CRefund* p) {
    FILL_PAYMENT_STYLE(Refund, p);
    FILL_ORIGINAL(Refund, p);
    // Sent in full under SaleCntxt/InvcNb, while the record's invoiceNumber comes from the reply
    // as "INV-3"; the two must not be confused.
    ASSERT_TRUE(Refund_invoiceNumber(p, kInvoice.c_str()));
    ASSERT_TRUE(Refund_reversalReason(p, "KEPT-RSN"));
    ASSERT_TRUE(Refund_isFullReversal(p, "KEPT-FULL"));
  };
  // The refund is recognisable by the qualifier MAXI together with a missing service attribute,
  // since the service content FSPQ is the same as for the pre-authorisation.
  c.sent = With(With(With(ServiceHeader("FSPQ"), kPaymentStyleAmounts), kOriginalTransaction),
                {{"//TxDtls/AmtQlfr", "MAXI"},
                 {"//PmtTx/SvcAttr", "(absent)"},
                 {"//CstmrTkn", "(absent)"},
                 {"//SaleCntxt/InvcNb", kInvoice},
                 {"//Envt/Card", "(absent)"}});
  // The reversal reason and the full-reversal text are accepted by the setters but belong to no
  // element of the refund request.
  c.neverSent = {"KEPT-"};
  // The reply carries both the reconciliation identification and the sale reference: the first
  // is the reconciliation identification.
  c.result = {PAYMENT_STYLE_HEAD,
              RESULT_SAME(transactionType, "CRDP"),
              RESULT_SAME(accountType, "CHCK"),
              RESULT_SAME(gratuity, "1.50"),
              CARD_AND_ISSUER,
              RESULT_SAME(cashierIdentification, "CSH-7"),
              RESULT_SAME(poiReconciliationIdentification, "RCN-4"),
              RESULT_SAME(reserved1, ""),
              RESULT_SAME(reserved2, ""),
              RESULT_SAME(invoiceNumber, "INV-3")};
  CheckBothChannels(c);
}

// Changes the amount of an earlier authorisation: the original is named through OrgnlTx and the
// new amount goes out as ReqdAmt, beside the total of 30.00.
TEST(FinancialExchangeTest, AuthorisationAdjustment) {
  using Result = ST_AuthorizationAdjustment_Result;
  ClassCase<CAuthorizationAdjustment, Result, ST_AuthorizationAdjustment_Callback_Func> c{
      CLASS_CASE(AuthorizationAdjustment)};
  c.reply = "payment_style.xml";
  c.fill = [](CAuthorizationAdjustment* p) {
    FILL_PAYMENT_STYLE(AuthorizationAdjustment, p);
    FILL_ORIGINAL(AuthorizationAdjustment, p);
    // 35.00 is sent, whereas the reply holds 31.00 as requested amount and the record must show
    // 31.00. The result is thus read from the reply and not copied from the request.
    ASSERT_TRUE(AuthorizationAdjustment_requestedAmount(p, "35.00"));
    ASSERT_TRUE(AuthorizationAdjustment_invoiceNumber(p, kInvoice.c_str()));
    ASSERT_TRUE(AuthorizationAdjustment_tokenIdentification(p, kToken.c_str()));
    ASSERT_TRUE(AuthorizationAdjustment_amountQualifier(p, AMOUNT_QUALIFIER_ESTM));  // kept: always RPLT
    ASSERT_TRUE(AuthorizationAdjustment_reversalReason(p, "KEPT-RSN"));
    ASSERT_TRUE(AuthorizationAdjustment_valueAddedTax(p, "KEPT-VAT"));
    ASSERT_TRUE(AuthorizationAdjustment_cumulativeAmount(p, "KEPT-CUM"));
  };
  // RPLT and URES mark this request. RPLT is expected although the fill sets another qualifier, so
  // the qualifier setter has no effect on what is sent.
  c.sent = With(With(With(ServiceHeader("FSPQ"), kPaymentStyleAmounts), kOriginalTransaction),
                {{"//TxDtls/AmtQlfr", "RPLT"},
                 {"//TxDtls/ReqdAmt", "35.00"},
                 {"//PmtTx/SvcAttr", "URES"},
                 {"//PmtTx/CstmrTkn/Tkn", kToken},
                 {"//SaleCntxt/InvcNb", kInvoice},
                 {"//Envt/Card", "(absent)"}});
  // ESTM is listed by itself because the qualifier is set through an enumerated code, which cannot
  // carry the "KEPT-" mark.
  c.neverSent = {"KEPT-", "ESTM"};
  // No transaction type and no cashier, although the reply carries both.
  c.result = {PAYMENT_STYLE_HEAD,
              RESULT_SAME(accountType, "CHCK"),
              AUTHORISATION,
              RESULT_SAME(gratuity, "1.50"),
              CARD_AND_ISSUER,
              RESULT_SAME(poiReconciliationIdentification, "RCN-4"),
              RESULT_SAME(saleTransactionReference, "TERM-REF-1"),
              RESULT_SAME(reserved, ""),
              RESULT_SAME(invoiceNumber, "INV-3")};
  CheckBothChannels(c);
}

// A reversal has its own reply fixture and its own body, RvslReq with RvslTx, so it shares the
// header and the original transaction's values with the payment-style tests but not their element
// lists.
TEST(FinancialExchangeTest, Reversal) {
  using Result = ST_Reversal_Result;
  ClassCase<CReversal, Result, ST_Reversal_Callback_Func> c{CLASS_CASE(Reversal)};
  c.reply = "reversal.xml";
  c.fill = [](CReversal* p) {
    ASSERT_TRUE(Reversal_transactionReference(p, "REQ-REF-1"));
    // The issuer reference set here is the one sent. The separate Reversal_issuerReferenceData
    // below receives a marked text and must not replace it.
    FILL_ORIGINAL(Reversal, p);
    ASSERT_TRUE(Reversal_cashierIdentification(p, "CSH-7"));
    ASSERT_TRUE(Reversal_invoiceNumber(p, kInvoice.c_str()));
    // The loop works because these setters have one common type, object and text; a setter that
    // takes a code cannot join the list and would need a line of its own.
    for (auto set : {Reversal_totalAmount, Reversal_gratuity, Reversal_reversalReason, Reversal_isFullReversal,
                     Reversal_valueAddedTax, Reversal_cashback, Reversal_issuerReferenceData}) {
      ASSERT_TRUE(set(p, "KEPT-TEXT"));
    }
    // The ByString variants take free text, which lets the mark be used for fields that otherwise
    // take a code.
    ASSERT_TRUE(Reversal_currencyByString(p, "KEPT-CCY"));
    ASSERT_TRUE(Reversal_transactionTypeByString(p, "KEPT-TP"));
    ASSERT_TRUE(Reversal_accountTypeByString(p, "KEPT-ACCT"));
    // Built on the stack for the duration of the fill, as the sale item of the pre-authorisation
    // is; its marked amount must not reach the document.
    CValAddedTaxItem tax;
    tax.amount("KEPT-TAX");
    ASSERT_TRUE(Reversal_addValAddedTaxItem(p, &tax));
  };
  // Reason CUSC and type RESA are fixed: the fill sets a different reason and type and neither is
  // sent. No amount goes out either, as RvsdAmt is absent despite the total that was set. The
  // original's issuer reference appears twice, under RvslTx and again under its OrgnlTx.
  c.sent = With(ServiceHeader("FSRQ"), {{"//RvslReq/RvslRsn", "CUSC"},
                                        {"//RvslReq/RvsdAmt", "(absent)"},
                                        {"//RvslTx/IssrRefData", "ISSR-5"},
                                        {"//RvslTx/OrgnlTx/IssrRefData", "ISSR-5"},
                                        {"//RvslTx/OrgnlTx/SaleRefId", "ORG-7"},
                                        {"//RvslTx/OrgnlTx/TxId/TxRef", "ORG-7"},
                                        {"//RvslTx/OrgnlTx/TxId/TxDtTm", "2024-05-01T10:00:00.000+0200"},
                                        {"//RvslTx/TxId/TxRef", "REQ-REF-1"},
                                        {"//RvslTx/TxId/TxDtTm", "(present)"},
                                        {"//RvslTx/TxTp", "RESA"},
                                        {"//SaleCntxt/CshrId", "CSH-7"},
                                        {"//SaleCntxt/InvcNb", kInvoice}});
  // Covers the seven texts of the loop, the three ByString values and the tax amount with one
  // mark.
  c.neverSent = {"KEPT-"};
  // Without the request at hand, the serial road takes the payment response's reference.
  c.result = {RESULT_FIELD(transactionReference, "REQ-REF-1", "PMT-REF"),
              RESULT_SAME(transactionType, "RESA"),
              RESULT_SAME(recipientPartyIdentification, "REG-9"),
              RESULT_SAME(response, "SUCC"),
              RESULT_SAME(responseReason, "OK-RSN"),
              RESULT_SAME(additionalInformation, "RSPN-INFO"),
              RESULT_SAME(exchangeIdentification, "{{XchgId}}"),
              RESULT_SAME(totalAmount, "5.00"),
              RESULT_SAME(transactionDateTime, "2026-12-14T15:00:02.000+0000"),
              RESULT_SAME(currency, "USD"),
              RESULT_SAME(accountType, "SAVG"),
              SALE_ENVIRONMENT,
              RESULT_SAME(cardBrand, "VISA"),
              RESULT_SAME(issuerReferenceData, "RV-ISSR"),
              RESULT_SAME(cashierIdentification, "CSH-7"),
              RESULT_SAME(poiReconciliationIdentification, "RV-RCN"),
              RESULT_SAME(saleTransactionReference, "RV-TERM-1"),
              RESULT_SAME(reversedAmount, "5.00"),
              RESULT_SAME(invoiceNumber, "INV-3")};
  CheckBothChannels(c);
}

// Asks for the balance of an account, so it sends the account's reference and type plus the
// cashier, and no transaction at all.
TEST(FinancialExchangeTest, BalanceInquiry) {
  using Result = ST_BalanceInquiry_Result;
  ClassCase<CBalanceInquiry, Result, ST_BalanceInquiry_Callback_Func> c{CLASS_CASE(BalanceInquiry)};
  c.reply = "balance_inquiry.xml";
  c.fill = [](CBalanceInquiry* p) {
    ASSERT_TRUE(BalanceInquiry_accountReference(p, "ACC-42"));
    ASSERT_TRUE(BalanceInquiry_accountType(p, ACCOUNT_TYPE_CHCK));
    ASSERT_TRUE(BalanceInquiry_cashierIdentification(p, "CSH-7"));
    // Kept out of the document but not without effect: over LAN the result's transactionReference
    // is this very text, while over the serial line it is the reply's "BAL-TERM-1".
    ASSERT_TRUE(BalanceInquiry_transactionReference(p, "KEPT-REF"));
    ASSERT_TRUE(BalanceInquiry_currencyByString(p, "KEPT-CCY"));
  };
  // Account type CHCK is sent and SAVG is expected in the record, so the record's type must come
  // from the reply.
  c.sent = With(ServiceHeader("FSIQ"), {{"//BalNqryReq/PmtAcctReq/AcctRef", "ACC-42"},
                                        {"//BalNqryReq/PmtAcctReq/AcctTp", "CHCK"},
                                        {"//SaleCntxt/CshrId", "CSH-7"}});
  // Applies to the sent document alone; the result list below expects "KEPT-REF" over LAN.
  c.neverSent = {"KEPT-"};
  // The balance's currency, not the transaction's; over LAN the request's kept reference.
  c.result = {RESULT_FIELD(transactionReference, "KEPT-REF", "BAL-TERM-1"),
              RESULT_SAME(transactionType, "BALC"),
              RESULT_SAME(recipientPartyIdentification, "REG-9"),
              RESULT_SAME(response, "SUCC"),
              RESULT_SAME(responseReason, "OK-RSN"),
              RESULT_SAME(additionalInformation, "BAL-INFO"),
              RESULT_SAME(exchangeIdentification, "{{XchgId}}"),
              RESULT_SAME(totalAmount, "0.00"),
              RESULT_SAME(transactionDateTime, "2026-12-14T15:00:03.000+0000"),
              RESULT_SAME(currency, "GBP"),
              RESULT_SAME(accountType, "SAVG"),
              SALE_ENVIRONMENT,
              RESULT_SAME(cardBrand, "VISA"),
              RESULT_SAME(issuerReferenceData, "BAL-ISSR"),
              RESULT_SAME(cashierIdentification, "CSH-7"),
              RESULT_SAME(poiTransactionReference, "POI-TX-1"),
              RESULT_SAME(currentBalance, "1234.56")};
  CheckBothChannels(c);
}

// What the fill sets here is all expected in the request, so there is no marked text and no
// neverSent list.
TEST(FinancialExchangeTest, CardAuthentication) {
  using Result = ST_CardAuthentication_Result;
  ClassCase<CCardAuthentication, Result, ST_CardAuthentication_Callback_Func> c{CLASS_CASE(CardAuthentication)};
  c.reply = "card_authentication.xml";
  c.fill = [](CCardAuthentication* p) {
    ASSERT_TRUE(CardAuthentication_transactionReference(p, "REQ-REF-1"));
    ASSERT_TRUE(CardAuthentication_cashierIdentification(p, "CSH-7"));
    ASSERT_TRUE(CardAuthentication_pan(p, "4761739001010119"));
    ASSERT_TRUE(CardAuthentication_expiredDateTime(p, "2912"));
    ASSERT_TRUE(CardAuthentication_cvv2(p, "123"));
  };
  // The request's date-time is checked for presence only, as it is not set by the fill. The card
  // data is expected in the clear, since the terminal has to work with it.
  c.sent = With(ServiceHeader("FSAQ"), {{"//CardAcqstnReq/SaleTxId/TxRef", "REQ-REF-1"},
                                        {"//CardAcqstnReq/SaleTxId/TxDtTm", "(present)"},
                                        {"//SaleCntxt/CshrId", "CSH-7"},
                                        {"//PlainCardData/PAN", "4761739001010119"},
                                        {"//PlainCardData/XpryDt", "2912"},
                                        {"//PlainCardData/Cvv2", "123"}});
  // The date-time is the card acquisition's, not the payment response's.
  c.result = {RESULT_FIELD(transactionReference, "REQ-REF-1", "CA-TERM-REF"),
              RESULT_SAME(recipientPartyIdentification, "REG-9"),
              RESULT_SAME(response, "SUCC"),
              RESULT_SAME(responseReason, "OK-RSN"),
              RESULT_SAME(additionalInformation, "RSPN-INFO"),
              RESULT_SAME(exchangeIdentification, "{{XchgId}}"),
              RESULT_SAME(transactionDateTime, "2026-12-14T15:00:04.000+0000"),
              RESULT_SAME(cardBrand, "VISA"),
              RESULT_SAME(cashierIdentification, "CSH-7"),
              RESULT_SAME(poiTransactionReference, "CA-POI-1")};
  CheckBothChannels(c);
}

}  // namespace

namespace {

// The card authentication's card data reaches the terminal and nothing else: not the log, not the
// journal, in its request or in the terminal's reply.
TEST(FinancialExchangeTest, CardAuthenticationDataReachesNeitherTheLogNorTheJournal) {
  // The expiry and the code carry letters so that a search cannot hit them by accident, as a bare
  // "123" might be found inside a time or a length. The card number differs from the one in the
  // other tests here, so a hit in the journal points to this exchange.
  const std::string pan = "5413330089604111", expiry = "EXP-2912", cvv2 = "CVV-738";
  tbtest::TempDir logFolder;
  // Declared after the folder and therefore destroyed before it, so the working directory is left
  // before the folder goes. Both must be in place before logging is switched on, because the log
  // files are looked for in this folder.
  tbtest::ScopedCurrentDir inLogFolder(logFolder.path());
  // Must precede the creation of the object: the constructor's line is among those expected in the
  // log.
  SetLogEnabled(true);
  exchangetest::RecordEveryClass();
  CCardAuthentication* card = CreateCardAuthentication();
  ASSERT_TRUE(CardAuthentication_pan(card, pan.c_str()));
  ASSERT_TRUE(CardAuthentication_expiredDateTime(card, expiry.c_str()));
  ASSERT_TRUE(CardAuthentication_cvv2(card, cvv2.c_str()));
  // A terminal that echoes the card data in its reply.
  std::string reply = exchangetest::ReplyFixture("card_authentication.xml");
  // 6 is the length of "<Card>", which the new text puts back at its start. Should the fixture
  // lose that element, find gives npos and replace throws, so the test cannot pass with a reply
  // that lacks the card data.
  reply.replace(reply.find("<Card>"), 6,
                "<Card><PlainCardData><PAN>" + pan + "</PAN><XpryDt>" + expiry + "</XpryDt><Cvv2>" + cvv2 +
                    "</Cvv2></PlainCardData>");
  const ST_CardAuthentication_Callback_Func callbacks = {
      exchangetest::Recorder<ST_CardAuthentication_Result>::OnError,
      exchangetest::Recorder<ST_CardAuthentication_Result>::OnResult};
  // Runs over LAN: the first function points the object at the simulated terminal, the second
  // starts the exchange, the third waits up to 20 seconds for a report. The unnamed string
  // parameter is not needed on this channel.
  const exchangetest::Exchanged run = exchangetest::RunAgainstTerminal(
      exchangetest::Channel::kLan, exchangetest::HttpScript(reply),
      [&](const std::string& host, int port, const std::string&) {
        ASSERT_TRUE(CardAuthentication_terminalOnLan(card, host.c_str(), std::to_string(port).c_str()));
      },
      [&] { return CardAuthentication_startAsyncExchange(card, &callbacks); },
      [] { return exchangetest::Recorder<ST_CardAuthentication_Result>::WaitForReport(std::chrono::seconds(20)); });
  // Destroyed while the log is still on, since the destructor's line is expected below; switching
  // the log off first would lose it.
  DestroyCardAuthentication(card);
  SetLogEnabled(false);
  ASSERT_TRUE(run.started);
  EXPECT_EQ(pan, exchangetest::XPathText(run.document, "//PlainCardData/PAN"));  // the terminal gets it

  std::string log;
  for (const auto& entry : std::filesystem::directory_iterator(logFolder.path())) {
    // rfind with position 0 tests for a prefix, so "Log1" is taken and "MyLog" is not. The texts
    // of several log files are joined into one.
    if (entry.path().filename().string().rfind("Log", 0) == 0) log += tbtest::ReadFile(entry.path().string());
  }
  // Shows that the log really covers construction, packing, receipt and destruction; with an empty
  // log the searches for the secrets would pass without proving anything. The bracket and the
  // tilde keep the constructor's line apart from the destructor's.
  for (const char* line : {"]CCardAuthentication\r", "PackCardAuthentication(", "RecvCardAuthentication:",
                           "~CCardAuthentication\r"}) {
    EXPECT_NE(std::string::npos, log.find(line)) << line;
  }
  tb::store::ResultTable rows;
  // Reads the messages of the whole table, without picking out this exchange, so a secret stored
  // under any identification is found.
  ASSERT_EQ(0, CTerminalDB::GetInstance()->QueryTable("SELECT message FROM casp_exchange_msg", {}, rows));
  std::string journal;
  for (int row = 0; row < rows.rows(); ++row) journal += rows.cell(row, 0);
  // The element's name must be there: it proves that a document with card data was journalled, so
  // that the missing values below mean they were taken out and not that nothing was stored.
  EXPECT_NE(std::string::npos, journal.find("<Cvv2>"));
  for (const std::string& secret : {pan, expiry, cvv2}) {
    EXPECT_EQ(std::string::npos, log.find(secret)) << secret;
    EXPECT_EQ(std::string::npos, journal.find(secret)) << secret;
  }
}

}  // namespace

namespace {

// A document the terminal streams ahead of its final reply is never reported, whatever result
// code it carries; the final reply reaches the class that sent the request, and no other.
TEST(FinancialExchangeTest, OnlyTheFinalReversalDocumentReachesTheReversal) {
  using Reversals = exchangetest::Recorder<ST_Reversal_Result>;
  // Recording is set for all classes, so a report delivered to a wrong one is counted too.
  exchangetest::RecordEveryClass();
  const std::string final = exchangetest::ReplyFixture("reversal.xml");
  std::string interim = final;
  // A replaced length of 0 makes this an insertion in front of XchgId. The flag set to false marks
  // the document as not the last.
  interim.replace(interim.find("<XchgId>"), 0, "<endFlag>false</endFlag>");
  // 17 is the length of "<Rspn>SUCC</Rspn>": 6 for the opening tag, 4 for the code, 7 for the
  // closing tag. The changed code is what tells the interim document from the final one in the
  // checks below.
  interim.replace(interim.find("<Rspn>SUCC</Rspn>"), 17, "<Rspn>PART</Rspn>");
  // Both documents are chunks of a single reply, 30 ms apart, so the terminal answers one request
  // with two documents.
  const std::string script = "{\"replies\": [{\"chunks\": [" + exchangetest::JsonQuoted(interim) + ", " +
                             exchangetest::JsonQuoted(final) + "], \"chunk_delay_ms\": 30}]}";
  CReversal* reversal = CreateReversal();
  const ST_Reversal_Callback_Func callbacks = {Reversals::OnError, Reversals::OnResult};
  const exchangetest::Exchanged run = exchangetest::RunAgainstTerminal(
      exchangetest::Channel::kLan, script,
      [&](const std::string& host, int port, const std::string&) {
        ASSERT_TRUE(Reversal_terminalOnLan(reversal, host.c_str(), std::to_string(port).c_str()));
      },
      [&] { return Reversal_startAsyncExchange(reversal, &callbacks); },
      [] { return Reversals::WaitForReport(std::chrono::seconds(20)); });
  DestroyReversal(reversal);
  ASSERT_TRUE(run.started);
  // The wait above ends with the first report. Only when the workers are done is it certain that
  // no second one follows, so the count must come after this.
  ASSERT_TRUE(tb::WaitForRequestWorkers(std::chrono::seconds(30)));
  // One report over all classes, and the check below finds one among the reversal's results;
  // together they leave no room for an error report or another class.
  EXPECT_EQ(1u, exchangetest::ReportsOfEveryClass());
  // The results are filled by callbacks that run on another thread, so they are read under the
  // recorder's lock.
  std::lock_guard<std::mutex> hold(Reversals::lock);
  ASSERT_EQ(1u, Reversals::results.size());
  // SUCC belongs to the final document, as the interim one says PART. The amount 5.00 is in both
  // and cannot tell them apart.
  EXPECT_STREQ("SUCC", Reversals::results[0].response);
  EXPECT_STREQ("5.00", Reversals::results[0].reversedAmount);
}

}  // namespace

namespace {

// A plain copy (the balance inquiry has no copy constructor of its own) is an object of its own:
// started, it keeps the identification it was sent under, and its source is left alone.
TEST(FinancialExchangeTest, APlainCopyKeepsItsOwnExchangeIdentification) {
  using Inquiries = exchangetest::Recorder<ST_BalanceInquiry_Result>;
  exchangetest::RecordEveryClass();
  // Uses the class directly and not the C functions, since what is tested is its copying.
  CBalanceInquiry source;
  source.accountReference("ACC-42");
  // Copied after the account reference is set but before any exchange, so neither object has an
  // identification yet.
  CBalanceInquiry copy(source);
  const ST_BalanceInquiry_Callback_Func callbacks = {Inquiries::OnError, Inquiries::OnResult};
  const exchangetest::Exchanged run = exchangetest::RunAgainstTerminal(
      exchangetest::Channel::kLan, exchangetest::HttpScript(exchangetest::ReplyFixture("balance_inquiry.xml")),
      [&](const std::string& host, int port, const std::string&) {
        ASSERT_TRUE(copy.terminalOnLan(host.c_str(), std::to_string(port).c_str()));
      },
      [&] { return copy.startAsyncExchange(callbacks); },
      [] { return Inquiries::WaitForReport(std::chrono::seconds(20)); });
  ASSERT_TRUE(run.started);
  // Zeroed, so each reads as an empty text if nothing is written to it.
  char sent[64] = {}, untouched[64] = {};
  ASSERT_TRUE(copy.exchangeIdentification(sent));
  ASSERT_TRUE(source.exchangeIdentification(untouched));
  // The document the terminal received is the measure: the copy must still report the
  // identification that went out in it.
  EXPECT_EQ(exchangetest::XPathText(run.document, "//Hdr/XchgId"), sent);
  // Had the two objects shared their storage, the copy's identification would show up here.
  EXPECT_STREQ("", untouched);
}

}  // namespace
