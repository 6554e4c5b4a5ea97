// Test access to the fields of the exported classes, through the library's own access point.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "api/request_frame.h"
#include "tallybrook/tallybrook.hpp"

struct ApiProbe {};

template <>
struct TallybrookRequestAccess::Layout<ApiProbe> {
  struct Field {
    std::string name;
    size_t offset;
    size_t width;
  };
  // Every text field of a class, in order: a request's own fields, then its destination block;
  // an item's fields.
  template <class Class>
  static std::vector<Field> TextFields();

  template <class Class>
  static std::string FieldText(const Class& object, const std::string& name) {
    for (const Field& field : TextFields<Class>()) {
      if (field.name == name) {
        const char* text = reinterpret_cast<const char*>(&object) + field.offset;
        return std::string(text, strnlen(text, field.width));
      }
    }
    return "(no field " + name + ")";
  }

  template <class Class>
  static const std::vector<CRetailerSaleItem>& SaleItems(const Class& request) {
    return request.m_saleItems;
  }
  template <class Class>
  static const std::vector<CValAddedTaxItem>& VatItems(const Class& request) {
    return request.m_vatItems;
  }
  template <class Class>
  static int InstanceId(const Class& request) {
    return request.m_instanceId;
  }
};

using Probe = TallybrookRequestAccess::Layout<ApiProbe>;

#define TB_PROBE_DECLARE_FIELDS(FIELDS, LISTS, Family, Class) \
  template <>                                                 \
  std::vector<Probe::Field> Probe::TextFields<Class>();
TALLYBROOK_FINANCIAL_FAMILIES(TB_PROBE_DECLARE_FIELDS)
TB_PROBE_DECLARE_FIELDS(, , Payment, CPayment)
TB_PROBE_DECLARE_FIELDS(, , RetailerSaleItem, CRetailerSaleItem)
TB_PROBE_DECLARE_FIELDS(, , ValAddedTaxItem, CValAddedTaxItem)
#undef TB_PROBE_DECLARE_FIELDS
