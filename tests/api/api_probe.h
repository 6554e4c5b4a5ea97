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

  // Every item a request holds, in order, each as its fields' texts ("sale:A,,," ...); none for a
  // class without item sequences.
  template <class Class>
  static std::vector<std::string> ItemTexts(const Class& request) {
    std::vector<std::string> texts;
    if constexpr (requires { request.m_saleItems; }) {
      for (const CRetailerSaleItem& item : request.m_saleItems) texts.push_back("sale:" + AllFieldTexts(item));
    }
    if constexpr (requires { request.m_vatItems; }) {
      for (const CValAddedTaxItem& item : request.m_vatItems) texts.push_back("tax:" + AllFieldTexts(item));
    }
    return texts;
  }

  template <class Class>
  static std::string AllFieldTexts(const Class& object) {
    std::string texts;
    for (const Field& field : TextFields<Class>()) texts += FieldText(object, field.name) + ",";
    return texts;
  }

  // The five texts of a display's parameter object (a buffer that is missing reads "(none)").
  static std::vector<std::string> ParamTexts(const CActionMessageParam& param) {
    std::vector<std::string> texts;
#define TB_PROBE_PARAM_TEXT(Family, Class, name, size) \
  texts.push_back(param.m_##name == nullptr ? "(none)" : std::string(param.m_##name, strnlen(param.m_##name, size)));
    TALLYBROOK_ACTION_MESSAGE_PARAM_FIELDS(TB_PROBE_PARAM_TEXT, , )
#undef TB_PROBE_PARAM_TEXT
    return texts;
  }
};

using Probe = TallybrookRequestAccess::Layout<ApiProbe>;

#define TB_PROBE_DECLARE_FIELDS(FIELDS, LISTS, Family, Class) \
  template <>                                                 \
  std::vector<Probe::Field> Probe::TextFields<Class>();
TALLYBROOK_FINANCIAL_FAMILIES(TB_PROBE_DECLARE_FIELDS)
TALLYBROOK_DEVICE_FAMILIES(TB_PROBE_DECLARE_FIELDS)
TALLYBROOK_ADMINISTRATION_FAMILIES(TB_PROBE_DECLARE_FIELDS)
TB_PROBE_DECLARE_FIELDS(, , Payment, CPayment)
TB_PROBE_DECLARE_FIELDS(, , RetailerSaleItem, CRetailerSaleItem)
TB_PROBE_DECLARE_FIELDS(, , ValAddedTaxItem, CValAddedTaxItem)
TB_PROBE_DECLARE_FIELDS(, , Abort, CAbort)
#undef TB_PROBE_DECLARE_FIELDS
