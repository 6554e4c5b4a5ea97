// Filled request records for every message kind, with fixed times and identifications so the
// documents are the same on every run. Values carry "&", "<" and ">" where escaping matters.
#pragma once

#include <ostream>
#include <string>

#include "exchange/casp_request_records.h"

namespace writertest {

// Planted card data, found nowhere else in the fixtures.
inline constexpr const char* kPan = "4761739001010119";
inline constexpr const char* kTrack1 = "B4761739001010119^CARDHOLDER/TEST^2712";
inline constexpr const char* kTrack2 = "4761739001010119=27122011143804400000";
inline constexpr const char* kTrack3 = "014761739001010119=9949";
inline constexpr const char* kExpiry = "2712";
inline constexpr const char* kCvv2 = "857";

// Header as a request worker fills it for the chosen terminal and service.
void FillHeader(ST_CaspHeader& header, const char* messageFunction, const char* serviceType);
void FillTrace(ST_Tracblt& trace);

ST_PmtReq PaymentRecord();
ST_PmtReq PreauthRecord();
ST_PmtReq PreauthCompletionRecord();
ST_PmtReq RefundRecord();
ST_PmtReq AuthorizationAdjustmentRecord();
ST_RvslReq ReversalRecord();
ST_CardAcqstnReq CardAuthenticationRecord();
ST_BalNqryReq BalanceInquiryRecord();
ST_RcncltnReq ReconciliationRecord();
ST_MsgStsReq MessageStatusRecord();
ST_DispReq DisplayRecord();
ST_PrtReq PrintRecord();
ST_TrnsmssnReq TransmissionRecord();
ST_NfcTagReq NFCTagRecord();
ST_AbrtReq AbortRecord();

// The shared display content used by the display golden; print's golden uses none.
inline constexpr const char* kDisplayContent = "Total <b>12.50</b> & thanks";
void SetDisplayContent(const char* text);

// Each kind written from its fixture into a fresh buffer; empty when the writer refused.
struct PackedKind {
  const char* name;  // golden file name without ".xml"
  std::string (*pack)();
};
extern const PackedKind kAllKinds[15];
inline void PrintTo(const PackedKind& kind, std::ostream* os) { *os << kind.name; }

}  // namespace writertest
