// The item classes and the two interfaces of the class interface.
#include <cstring>

#include "api/setter_text.h"
#include "platform/text.h"
#include "tallybrook/tallybrook_items.hpp"

// Like a request's, an item's setter stores only document text that fits its field whole.
#define TB_DEFINE_ITEM_SETTER(Family, Class, name, width) \
  bool Class::name(const char* text) { return tb::StoreSetterText(m_##name, text); }
#define TB_CLEAR_ITEM_FIELD(Family, Class, name, width) std::memset(m_##name, 0, width);
#define TB_COPY_ITEM_FIELD(Family, Class, name, width) std::memcpy(m_##name, other.m_##name, width);

// An item's members: constructors, assignment, destructor and one setter a field.
#define TB_DEFINE_ITEM(Family, Class, FIELDS)                                  \
  Class::Class() { FIELDS(TB_CLEAR_ITEM_FIELD, Family, Class) }                \
  Class::Class(const Class& other) { FIELDS(TB_COPY_ITEM_FIELD, Family, Class) } \
  Class& Class::operator=(const Class& other) {                                \
    if (this != &other) {                                                      \
      FIELDS(TB_COPY_ITEM_FIELD, Family, Class)                                \
    }                                                                          \
    return *this;                                                              \
  }                                                                            \
  Class::~Class() {}                                                           \
  FIELDS(TB_DEFINE_ITEM_SETTER, Family, Class)

TB_DEFINE_ITEM(RetailerSaleItem, CRetailerSaleItem, TALLYBROOK_SALE_ITEM_FIELDS)
TB_DEFINE_ITEM(ValAddedTaxItem, CValAddedTaxItem, TALLYBROOK_VAT_ITEM_FIELDS)

// The interfaces hold no data: their copies copy nothing.
ITransactionService::ITransactionService() {}
ITransactionService::ITransactionService(const ITransactionService&) {}
ITransactionService& ITransactionService::operator=(const ITransactionService&) { return *this; }
ITransactionService::~ITransactionService() {}

IRetailerSDKCallback::IRetailerSDKCallback() {}
IRetailerSDKCallback::IRetailerSDKCallback(const IRetailerSDKCallback&) {}
IRetailerSDKCallback& IRetailerSDKCallback::operator=(const IRetailerSDKCallback&) { return *this; }
IRetailerSDKCallback::~IRetailerSDKCallback() {}
