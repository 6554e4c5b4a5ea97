// Test access to the fields of the exported classes, through the library's own access point.
#pragma once

#include <string>
#include <vector>

#include "api/request_frame.h"
#include "tallybrook/tallybrook.hpp"

struct ApiProbe {};

template <>
struct TallybrookRequestAccess::Layout<ApiProbe> {
  // Field name -> (offset, width) of every text field of a payment, in order.
  struct Field {
    std::string name;
    size_t offset;
    size_t width;
  };
  static std::vector<Field> PaymentTextFields();
  static const char* PaymentField(const CPayment& payment, const std::string& name);
  static const std::vector<CRetailerSaleItem>& SaleItems(const CPayment& payment);
  static const std::vector<CValAddedTaxItem>& VatItems(const CPayment& payment);
  static std::string SaleItemField(const CRetailerSaleItem& item, const std::string& name);
  static std::string VatItemField(const CValAddedTaxItem& item, const std::string& name);
  static int InstanceId(const CPayment& payment);
};

using Probe = TallybrookRequestAccess::Layout<ApiProbe>;
