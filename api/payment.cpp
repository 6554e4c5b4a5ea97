// CPayment: the payment's own fields and how they fill the payment request; the rest is the frame.
#include "api/payment_traits.h"
#include "api/request_frame.h"
#include "exchange/casp_request_records.h"
#include "exchange/casp_writer.h"

TB_DEFINE_REQUEST_MEMBERS(Payment, CPayment, PaymentTraits)
TALLYBROOK_PAYMENT_FIELDS(TB_DEFINE_TEXT_SETTER, TB_DEFINE_CODE_SETTER, Payment, CPayment)

CPayment::CPayment(const CPayment& other) : m_saleItems(other.m_saleItems), m_vatItems(other.m_vatItems) {
  TallybrookRequestAccess::Construct(*this);
  TallybrookRequestAccess::CopyFixedFields(*this, other);
}

CPayment& CPayment::operator=(const CPayment& other) {
  if (this == &other) return *this;
  TallybrookRequestAccess::CopyFixedFields(*this, other);
  try {
    m_saleItems = other.m_saleItems;
    m_vatItems = other.m_vatItems;
  } catch (...) {
    // Out of memory: the fixed fields are copied; the item lists keep what they could.
  }
  return *this;
}

namespace {
// Appends a copy; false, sequence unchanged, when there is no memory for it.
template <class Item>
bool AppendCopy(std::vector<Item>& items, const Item& item) {
  try {
    items.push_back(item);
  } catch (...) {
    return false;
  }
  return true;
}
}  // namespace

bool CPayment::addSaleItem(CRetailerSaleItem item) { return AppendCopy(m_saleItems, item); }
bool CPayment::addValAddedTaxItem(CValAddedTaxItem item) { return AppendCopy(m_vatItems, item); }

namespace {
template <size_t N, size_t M>
void CopyIfSet(char (&dst)[N], const char (&src)[M]) {
  if (src[0] != '\0') tb::CopyText(dst, tb::FieldView(src));
}
}  // namespace

void PaymentTraits::Fill(const Fields& fields, ST_PmtReq& record) {
  CopyIfSet(record.Cntxt.CshrId, fields.m_cashierIdentification);
  CopyIfSet(record.Envt.PAN, fields.m_pan);
  CopyIfSet(record.Envt.Trck1, fields.m_track1);
  CopyIfSet(record.Envt.Trck2, fields.m_track2);
  CopyIfSet(record.Envt.Trck3, fields.m_track3);
  CopyIfSet(record.Envt.XpryDt, fields.m_expiredDateTime);
  CopyIfSet(record.Envt.Cvv2, fields.m_cvv2);
  auto& tx = record.PmtTx;
  CopyIfSet(tx.SaleRefId, fields.m_transactionReference);
  CopyIfSet(tx.TxDtls.AcctTp, fields.m_accountType);
  CopyIfSet(tx.TxDtls.Ccy, fields.m_currency);
  CopyIfSet(tx.TxDtls.TtlAmt, fields.m_totalAmount);
  CopyIfSet(tx.TxDtls.DtldAmt.CshBck, fields.m_cashback);
  CopyIfSet(tx.TxDtls.DtldAmt.Grtty, fields.m_gratuity);
  // Items are kept with the payment and never sent.
  tx.TxDtls.DtldAmt.ValAddedTaxCount = 0;
  tx.TxDtls.DtldAmt.FeesCount = 0;
  tx.TxDtls.SaleItmCount = 0;
  tb::CopyText(tx.TxId.TxDtTm, record.Hdr.CreDtTm);
  CopyIfSet(tx.TxId.TxRef, fields.m_transactionReference);
  CopyIfSet(tx.TxTp, fields.m_transactionType);
}

bool PaymentTraits::Pack(ST_PmtReq& record, char* xml, size_t capacity) {
  return PackPayment(record, xml, capacity);
}
