/*
 * Builds the tables of text fields (name, offset, width) through which the probe reads objects of
 * the request classes, the two item classes and the abort. The library's own field lists are
 * expanded here, so a field added to a list enters its table without an edit. Each expansion
 * defines one specialisation of TextFields that the header declares, and FieldText searches the
 * result by name and reads the text at the offset found.
 */
#include "api_probe.h"

#include <cstddef>

#pragma GCC diagnostic ignored "-Winvalid-offsetof"

// Expects a local vector called fields where it is expanded. For the name currency in CPayment it
// appends "currency" with the offset of m_currency and the listed width.
#define PROBE_TEXT(Family, Class, name, width) fields.push_back({#name, offsetof(Class, m_##name), width});
// A code field is probed as the text it stores, so the enum type is dropped.
#define PROBE_CODE(Family, Class, name, width, Enum) PROBE_TEXT(Family, Class, name, width)
// LISTS is accepted to fit the family tables but not used, since item sequences have no fixed text
// to point at; ItemTexts reads those. The destination expander is chosen by pasting the family
// name, as in PROBE_DESTINATION_Refund, so a family added to a table needs such a macro defined
// before the table is expanded.
#define PROBE_REQUEST(FIELDS, LISTS, Family, Class)                                     \
  template <>                                                                           \
  std::vector<Probe::Field> Probe::TextFields<Class>() {                                \
    std::vector<Field> fields;                                                          \
    FIELDS(PROBE_TEXT, PROBE_CODE, Family, Class)                                       \
    TALLYBROOK_DESTINATION_FIELDS(PROBE_DESTINATION_##Family)                           \
    return fields;                                                                      \
  }

// The destination block's expander takes no class; one per family names it.
#define PROBE_DESTINATION_FOR(Class, name, width) fields.push_back({#name, offsetof(Class, m_##name), width});
// The destination list calls its expander with a name and a width only, so the class has to be
// fixed in the macro itself.
#define PROBE_DESTINATION_Payment(name, width) PROBE_DESTINATION_FOR(CPayment, name, width)
#define PROBE_DESTINATION_PreAuth(name, width) PROBE_DESTINATION_FOR(CPreAuth, name, width)
#define PROBE_DESTINATION_PreAuthCompletion(name, width) PROBE_DESTINATION_FOR(CPreAuthCompletion, name, width)
#define PROBE_DESTINATION_Refund(name, width) PROBE_DESTINATION_FOR(CRefund, name, width)
#define PROBE_DESTINATION_AuthorizationAdjustment(name, width) \
  PROBE_DESTINATION_FOR(CAuthorizationAdjustment, name, width)
#define PROBE_DESTINATION_Reversal(name, width) PROBE_DESTINATION_FOR(CReversal, name, width)
#define PROBE_DESTINATION_BalanceInquiry(name, width) PROBE_DESTINATION_FOR(CBalanceInquiry, name, width)
#define PROBE_DESTINATION_CardAuthentication(name, width) PROBE_DESTINATION_FOR(CCardAuthentication, name, width)

// Payment is expanded on its own, apart from the family tables used further down.
PROBE_REQUEST(TALLYBROOK_PAYMENT_FIELDS, TALLYBROOK_PAYMENT_LISTS, Payment, CPayment)
#define PROBE_DESTINATION_Display(name, width) PROBE_DESTINATION_FOR(CDisplay, name, width)
#define PROBE_DESTINATION_Print(name, width) PROBE_DESTINATION_FOR(CPrint, name, width)
#define PROBE_DESTINATION_Transmission(name, width) PROBE_DESTINATION_FOR(CTransmission, name, width)
#define PROBE_DESTINATION_NFCTag(name, width) PROBE_DESTINATION_FOR(CNFCTag, name, width)
#define PROBE_DESTINATION_Reconciliation(name, width) PROBE_DESTINATION_FOR(CReconciliation, name, width)
#define PROBE_DESTINATION_MessageStatus(name, width) PROBE_DESTINATION_FOR(CMessageStatus, name, width)

TALLYBROOK_FINANCIAL_FAMILIES(PROBE_REQUEST)
TALLYBROOK_DEVICE_FAMILIES(PROBE_REQUEST)
TALLYBROOK_ADMINISTRATION_FAMILIES(PROBE_REQUEST)

#define PROBE_ITEM(FIELDS, Family, Class)                     \
  template <>                                                 \
  std::vector<Probe::Field> Probe::TextFields<Class>() {      \
    std::vector<Field> fields;                                \
    FIELDS(PROBE_TEXT, Family, Class)                         \
    return fields;                                            \
  }
PROBE_ITEM(TALLYBROOK_SALE_ITEM_FIELDS, RetailerSaleItem, CRetailerSaleItem)
PROBE_ITEM(TALLYBROOK_VAT_ITEM_FIELDS, ValAddedTaxItem, CValAddedTaxItem)

// The abort's settable texts and its destination block, which it accepts and does not use.
template <>
std::vector<Probe::Field> Probe::TextFields<CAbort>() {
  // Written out by hand because neither generator fits: PROBE_REQUEST hands its field list a code
  // expander that the abort's list does not take, and PROBE_ITEM adds no destination block.
  std::vector<Field> fields;
  TALLYBROOK_ABORT_FIELDS(PROBE_TEXT, Abort, CAbort)
#define PROBE_DESTINATION_Abort(name, width) PROBE_DESTINATION_FOR(CAbort, name, width)
  TALLYBROOK_DESTINATION_FIELDS(PROBE_DESTINATION_Abort)
  return fields;
}
