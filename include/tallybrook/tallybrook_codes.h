/*
 * The code tables behind the enumerated setters. Each enumeration numbers the rows of one table of
 * casp code texts from 0; an enumerated setter stores the code text of its value. Each list below
 * is the one source of its enumeration and of the library's table of codes.
 */
#ifndef TALLYBROOK_CODES_H
#define TALLYBROOK_CODES_H

#include "tallybrook/tallybrook_export.h"

TALLYBROOK_EXTERN_C_BEGIN

#define TALLYBROOK_ACCOUNT_TYPES(X)                                                              \
  X(CTDP) X(CHCK) X(CRDT) X(CURR) X(CDBT) X(DFLT) X(EPRS) X(HEQL) X(ISTL) X(INVS) X(LCDT) X(MBNW) \
  X(MNMK) X(MNMC) X(MTGL) X(RTRM) X(RVLV) X(SVNG) X(STBD) X(UVRL) X(PRPD) X(FLTC) X(EBTC) X(EBTF) \
  X(EBTCS) X(EBTCW)

#define TALLYBROOK_TRANSACTION_TYPES(X) \
  X(SCDP) X(QRCP) X(CSHP) X(HCEP) X(CRDP) X(RFND) X(SCDR) X(PCDR) X(CSHB) X(RESA) X(SCPP) X(PCPP) X(CACT)

#define TALLYBROOK_AMOUNT_QUALIFIERS(X) X(ACTL) X(ESTM) X(MAXI) X(DFLT) X(RPLT) X(INCR) X(DECR) X(RESD)

/* Alphabetic ISO 4217 codes, each once, in the order the terminals number them (USD 3, EUR 56,
 * XAG 179). */
#define TALLYBROOK_ISO4217_CURRENCIES(X)                                                          \
  X(AFN) X(ALL) X(DZD) X(USD) X(AOA) X(XCD) X(ARS) X(AMD) X(AWG) X(AUD) X(AZN) X(BSD) X(BHD) X(BDT) X(BBD) \
  X(BYN) X(BZD) X(XOF) X(BMD) X(INR) X(BTN) X(BOB) X(BOV) X(BAM) X(BWP) X(NOK) X(BRL) X(BND) X(BGN) X(BIF) \
  X(CVE) X(KHR) X(XAF) X(CAD) X(KYD) X(CLP) X(CLF) X(CNY) X(COP) X(COU) X(KMF) X(CDF) X(NZD) X(CRC) X(CUP) \
  X(CUC) X(ANG) X(CZK) X(DKK) X(DJF) X(DOP) X(EGP) X(SVC) X(ERN) X(SZL) X(ETB) X(EUR) X(FKP) X(FJD) X(XPF) \
  X(GMD) X(GEL) X(GHS) X(GIP) X(GTQ) X(GBP) X(GNF) X(GYD) X(HTG) X(HNL) X(HKD) X(HUF) X(ISK) X(IDR) X(XDR) \
  X(IRR) X(IQD) X(ILS) X(JMD) X(JPY) X(JOD) X(KZT) X(KES) X(KPW) X(KRW) X(KWD) X(KGS) X(LAK) X(LBP) X(LSL) \
  X(ZAR) X(LRD) X(LYD) X(CHF) X(MOP) X(MKD) X(MGA) X(MWK) X(MYR) X(MVR) X(MRU) X(MUR) X(XUA) X(MXN) X(MXV) \
  X(MDL) X(MNT) X(MAD) X(MZN) X(MMK) X(NAD) X(NPR) X(NIO) X(NGN) X(OMR) X(PKR) X(PAB) X(PGK) X(PYG) X(PEN) \
  X(PHP) X(PLN) X(QAR) X(RON) X(RUB) X(RWF) X(SHP) X(WST) X(STN) X(SAR) X(RSD) X(SCR) X(SLL) X(SLE) X(SGD) \
  X(XSU) X(SBD) X(SOS) X(SSP) X(LKR) X(SDG) X(SRD) X(SEK) X(CHE) X(CHW) X(SYP) X(TWD) X(TJS) X(TZS) X(THB) \
  X(TOP) X(TTD) X(TND) X(TRY) X(TMT) X(UGX) X(UAH) X(AED) X(USN) X(UYU) X(UYI) X(UYW) X(UZS) X(VUV) X(VES) \
  X(VED) X(VND) X(YER) X(ZMW) X(ZWL) X(XBA) X(XBB) X(XBC) X(XBD) X(XTS) X(XXX) X(XAU) X(XPD) X(XPT) X(XAG)

#define TALLYBROOK_ENUMERATOR_ACCOUNT(code) ACCOUNT_TYPE_##code,
#define TALLYBROOK_ENUMERATOR_TRANSACTION(code) TRANSACTION_TYPE_##code,
#define TALLYBROOK_ENUMERATOR_QUALIFIER(code) AMOUNT_QUALIFIER_##code,
#define TALLYBROOK_ENUMERATOR_CURRENCY(code) CURRENCY_##code,

/* Account types ("CRDT" credit, "CHCK" checking ...), for the accountType setters. */
typedef enum AccountType { TALLYBROOK_ACCOUNT_TYPES(TALLYBROOK_ENUMERATOR_ACCOUNT) ACCOUNT_TYPE_COUNT } AccountType;
/* Transaction types ("CRDP" card payment, "RFND" refund ...), for the transactionType setters. */
typedef enum TransactionType {
  TALLYBROOK_TRANSACTION_TYPES(TALLYBROOK_ENUMERATOR_TRANSACTION) TRANSACTION_TYPE_COUNT
} TransactionType;
/* Amount qualifiers ("ACTL" actual, "RPLT" replacement ...), for the amountQualifier setters. */
typedef enum AmountQualifier {
  TALLYBROOK_AMOUNT_QUALIFIERS(TALLYBROOK_ENUMERATOR_QUALIFIER) AMOUNT_QUALIFIER_COUNT
} AmountQualifier;
/* Currencies by their alphabetic ISO 4217 code, for the currency setters. */
typedef enum ISO4217ActiveCurrency {
  TALLYBROOK_ISO4217_CURRENCIES(TALLYBROOK_ENUMERATOR_CURRENCY) CURRENCY_COUNT
} ISO4217ActiveCurrency;

/* The codes a request's onError gets, by name (the integration guide's error table gives each
 * code's texts and whether anything was sent). */
typedef enum TallybrookErrorCode {
  TALLYBROOK_ERROR_COMMUNICATION = -4, /**< the request could not be made or journalled, or no transport */
  TALLYBROOK_ERROR_LAN = -200,         /**< a failure of the LAN exchange */
  TALLYBROOK_ERROR_SERIAL = -501,      /**< a failure on the serial line, or its port is not present */
  TALLYBROOK_ERROR_CANCEL = -601,      /**< the terminal choice ended without a terminal */
  TALLYBROOK_ERROR_NO_ADDRESS = -1004  /**< the chosen LAN terminal has no address */
} TallybrookErrorCode;

TALLYBROOK_EXTERN_C_END

#endif
