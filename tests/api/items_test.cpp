// Items are values: a request keeps its own copies, in the order added.
#include <gtest/gtest.h>

#include <string>

#include "api_probe.h"

namespace {

TEST(ItemsTest, TheRequestKeepsCopiesTheHostMayChangeOrDestroy) {
  CPayment* payment = CreatePayment();
  CRetailerSaleItem* item = CreateRetailerSaleItem();
  ASSERT_TRUE(RetailerSaleItem_productCode(item, "P-1"));
  ASSERT_TRUE(RetailerSaleItem_productAmount(item, "3.00"));
  ASSERT_TRUE(Payment_addSaleItem(payment, item));
  ASSERT_TRUE(Payment_addSaleItem(payment, item));  // the same item twice gives two entries
  ASSERT_TRUE(RetailerSaleItem_productCode(item, "P-2"));
  DestroyRetailerSaleItem(item);

  CValAddedTaxItem* tax = CreateValAddedTaxItem();
  ASSERT_TRUE(ValAddedTaxItem_amount(tax, "0.57"));
  ASSERT_TRUE(ValAddedTaxItem_lable(tax, "VAT 19%"));
  ASSERT_TRUE(Payment_addValAddedTaxItem(payment, tax));
  DestroyValAddedTaxItem(tax);

  ASSERT_EQ(2u, Probe::SaleItems(*payment).size());
  for (const CRetailerSaleItem& kept : Probe::SaleItems(*payment)) {
    EXPECT_EQ("P-1", Probe::SaleItemField(kept, "productCode"));
    EXPECT_EQ("3.00", Probe::SaleItemField(kept, "productAmount"));
  }
  ASSERT_EQ(1u, Probe::VatItems(*payment).size());
  EXPECT_EQ("VAT 19%", Probe::VatItemField(Probe::VatItems(*payment)[0], "lable"));
  DestroyPayment(payment);
}

TEST(ItemsTest, ItemTextsAreCutToFifteenCharacters) {
  CRetailerSaleItem item;
  EXPECT_TRUE(item.productDescription("a description longer than its field"));
  EXPECT_EQ("a description l", Probe::SaleItemField(item, "productDescription"));
  EXPECT_EQ("", Probe::SaleItemField(item, "unitOfMeasure"));
  CValAddedTaxItem tax;
  EXPECT_TRUE(tax.amount("1234567890123456789"));
  EXPECT_EQ("123456789012345", Probe::VatItemField(tax, "amount"));
  EXPECT_EQ("", Probe::VatItemField(tax, "lable"));
}

TEST(ItemsTest, PaymentCopiesOwnTheirItems) {
  CPayment source;
  CRetailerSaleItem item;
  item.productCode("A");
  source.addSaleItem(item);
  item.productCode("B");
  source.addSaleItem(item);
  source.addValAddedTaxItem(CValAddedTaxItem());
  source.totalAmount("9.99");

  CPayment* copy = new CPayment(source);
  ASSERT_EQ(2u, Probe::SaleItems(*copy).size());
  EXPECT_EQ("B", Probe::SaleItemField(Probe::SaleItems(*copy)[1], "productCode"));
  EXPECT_STREQ("9.99", Probe::PaymentField(*copy, "totalAmount"));
  EXPECT_NE(Probe::InstanceId(source), Probe::InstanceId(*copy));

  CPayment target;
  for (int i = 0; i < 3; ++i) target.addSaleItem(item);
  target = source;
  EXPECT_EQ(2u, Probe::SaleItems(target).size());
  target = CPayment();
  EXPECT_TRUE(Probe::SaleItems(target).empty());
  EXPECT_TRUE(Probe::VatItems(target).empty());
  target = target;  // self-assignment keeps everything
  delete copy;
  EXPECT_EQ(2u, Probe::SaleItems(source).size());
}

}  // namespace
