#include "api_probe.h"

#include <cstddef>

#pragma GCC diagnostic ignored "-Winvalid-offsetof"

std::vector<Probe::Field> Probe::PaymentTextFields() {
  std::vector<Field> fields;
#define PROBE_TEXT(Family, Class, name, width) fields.push_back({#name, offsetof(CPayment, m_##name), width});
#define PROBE_CODE(Family, Class, name, width, Enum) PROBE_TEXT(Family, Class, name, width)
#define PROBE_DESTINATION(name, width) fields.push_back({#name, offsetof(CPayment, m_##name), width});
  TALLYBROOK_PAYMENT_FIELDS(PROBE_TEXT, PROBE_CODE, , )
  TALLYBROOK_DESTINATION_FIELDS(PROBE_DESTINATION)
  return fields;
}

const char* Probe::PaymentField(const CPayment& payment, const std::string& name) {
  for (const Field& field : PaymentTextFields()) {
    if (field.name == name) return reinterpret_cast<const char*>(&payment) + field.offset;
  }
  return nullptr;
}

const std::vector<CRetailerSaleItem>& Probe::SaleItems(const CPayment& payment) { return payment.m_saleItems; }
const std::vector<CValAddedTaxItem>& Probe::VatItems(const CPayment& payment) { return payment.m_vatItems; }

std::string Probe::SaleItemField(const CRetailerSaleItem& item, const std::string& name) {
#define PROBE_ITEM(Family, Class, field, width) \
  if (name == #field) return std::string(item.m_##field, strnlen(item.m_##field, width));
  TALLYBROOK_SALE_ITEM_FIELDS(PROBE_ITEM, , )
  return "?";
}

std::string Probe::VatItemField(const CValAddedTaxItem& item, const std::string& name) {
  TALLYBROOK_VAT_ITEM_FIELDS(PROBE_ITEM, , )
  return "?";
}

int Probe::InstanceId(const CPayment& payment) { return payment.m_instanceId; }
