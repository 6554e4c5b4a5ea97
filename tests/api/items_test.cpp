// Items are values: a request keeps its own copies, in the order added.
#include <gtest/gtest.h>

#include <string>

#include "api_probe.h"
#include "runtime/log.h"
#include "test_support.h"

namespace {

TEST(ItemsTest, TheRequestKeepsCopiesTheHostMayChangeOrDestroy) {
  CPayment* payment = CreatePayment();
  CRetailerSaleItem* item = CreateRetailerSaleItem();
  ASSERT_TRUE(RetailerSaleItem_productCode(item, "P-1"));
  ASSERT_TRUE(RetailerSaleItem_productAmount(item, "3.00"));
  ASSERT_TRUE(Payment_addSaleItem(payment, item));
  ASSERT_TRUE(Payment_addSaleItem(payment, item));  // the same item twice gives two entries
  // Changed and then destroyed after both adds: a request that held the pointer would now show P-2
  // or read freed memory, while copies still say P-1.
  ASSERT_TRUE(RetailerSaleItem_productCode(item, "P-2"));
  DestroyRetailerSaleItem(item);

  CValAddedTaxItem* tax = CreateValAddedTaxItem();
  ASSERT_TRUE(ValAddedTaxItem_amount(tax, "0.57"));
  ASSERT_TRUE(ValAddedTaxItem_lable(tax, "VAT 19%"));
  ASSERT_TRUE(Payment_addValAddedTaxItem(payment, tax));
  DestroyValAddedTaxItem(tax);

  ASSERT_EQ(2u, Probe::SaleItems(*payment).size());
  for (const CRetailerSaleItem& kept : Probe::SaleItems(*payment)) {
    EXPECT_EQ("P-1", Probe::FieldText(kept, "productCode"));
    EXPECT_EQ("3.00", Probe::FieldText(kept, "productAmount"));
  }
  ASSERT_EQ(1u, Probe::VatItems(*payment).size());
  EXPECT_EQ("VAT 19%", Probe::FieldText(Probe::VatItems(*payment)[0], "lable"));
  DestroyPayment(payment);
}

TEST(ItemsTest, ItemTextsLongerThanFifteenCharactersAreRefused) {
  CRetailerSaleItem item;
  // Exactly fifteen characters, the longest text this field takes.
  EXPECT_TRUE(item.productDescription("fifteen chars.."));
  EXPECT_FALSE(item.productDescription("a description longer than its field"));
  // The refused text was not cut to fit; the earlier one is still there whole.
  EXPECT_EQ("fifteen chars..", Probe::FieldText(item, "productDescription"));
  EXPECT_EQ("", Probe::FieldText(item, "unitOfMeasure"));
}

TEST(ItemsTest, PaymentCopiesOwnTheirItems) {
  CPayment source;
  CRetailerSaleItem item;
  // One item object serves for both entries, so A and B also prove that each add copied the item
  // as it stood at that moment.
  item.productCode("A");
  source.addSaleItem(item);
  item.productCode("B");
  source.addSaleItem(item);
  // The temporary ends with this statement, so the payment can only hold a copy of it.
  source.addValAddedTaxItem(CValAddedTaxItem());
  source.totalAmount("9.99");

  CPayment* copy = new CPayment(source);
  ASSERT_EQ(2u, Probe::SaleItems(*copy).size());
  // Index 1 is the second item added, so the copy keeps the order as well as the contents.
  EXPECT_EQ("B", Probe::FieldText(Probe::SaleItems(*copy)[1], "productCode"));
  EXPECT_EQ("9.99", Probe::FieldText(*copy, "totalAmount"));
  // The instance number is the one thing a copy must not take over, since it tells two objects
  // apart.
  EXPECT_NE(Probe::InstanceId(source), Probe::InstanceId(*copy));

  CPayment target;
  // The target starts with more items than the source, so the assignment has to replace the list:
  // 2 entries afterwards, not 5 from appending or 3 from leaving the old ones.
  for (int i = 0; i < 3; ++i) target.addSaleItem(item);
  target = source;
  EXPECT_EQ(2u, Probe::SaleItems(target).size());
  // Assigning from an empty payment must clear both lists, not skip them because there is nothing
  // to copy.
  target = CPayment();
  EXPECT_TRUE(Probe::SaleItems(target).empty());
  EXPECT_TRUE(Probe::VatItems(target).empty());
  target = target;  // self-assignment keeps everything
  // Deleting the copy must leave the source's entries alive, which would fail if the two shared
  // storage.
  delete copy;
  EXPECT_EQ(2u, Probe::SaleItems(source).size());
}

// The other classes with items copy the same way; those without are copied field by field, and
// every copy keeps a number of its own.
TEST(ItemsTest, FinancialRequestCopiesOwnTheirItems) {
  CPreAuth preAuth;
  CRetailerSaleItem item;
  item.productCode("A");
  preAuth.addSaleItem(item);
  preAuth.addValAddedTaxItem(CValAddedTaxItem());
  preAuth.tokenIdentification("TOKEN-1");
  CPreAuth preAuthCopy(preAuth);
  EXPECT_EQ(1u, Probe::SaleItems(preAuthCopy).size());
  EXPECT_EQ(1u, Probe::VatItems(preAuthCopy).size());
  EXPECT_EQ("TOKEN-1", Probe::FieldText(preAuthCopy, "tokenIdentification"));
  EXPECT_NE(Probe::InstanceId(preAuth), Probe::InstanceId(preAuthCopy));

  CReversal reversal;
  reversal.addValAddedTaxItem(CValAddedTaxItem());
  reversal.orgTransactionReference("ORG-9");
  CReversal target;
  // Three entries against the source's one: after the assignment exactly one may remain.
  for (int i = 0; i < 3; ++i) target.addValAddedTaxItem(CValAddedTaxItem());
  // Read before the assignment, because the target must take the fields and items but keep the
  // number it already had.
  const int targetId = Probe::InstanceId(target);
  target = reversal;
  EXPECT_EQ(1u, Probe::VatItems(target).size());
  EXPECT_EQ("ORG-9", Probe::FieldText(target, "orgTransactionReference"));
  EXPECT_EQ(targetId, Probe::InstanceId(target));

  CBalanceInquiry inquiry;
  inquiry.accountReference("ACC-1");
  CBalanceInquiry assigned;
  const int assignedId = Probe::InstanceId(assigned);
  assigned = inquiry;
  EXPECT_EQ("ACC-1", Probe::FieldText(assigned, "accountReference"));
  EXPECT_EQ(assignedId, Probe::InstanceId(assigned));
  CCardAuthentication card;
  card.cashierIdentification("C-1");
  const CCardAuthentication cardCopy(card);
  EXPECT_EQ("C-1", Probe::FieldText(cardCopy, "cashierIdentification"));
}

// A made object and a destroyed one say so in the log; a copy is made silently.
TEST(ItemsTest, ConstructionAndDestructionAreLoggedButNotCopies) {
  tbtest::TempDir logFolder;
  // The working directory moves to a temporary folder so that log files land there; being declared
  // after the folder, this scope ends before the folder does.
  tbtest::ScopedCurrentDir inLogFolder(logFolder.path());
  SetLogEnabled(true);
  tbtest::DebugOutputCapture output;
  {
    // The inner block ends both objects while logging is still on and the capture is running. Of
    // the three expected lines, one is the original's construction and two are the destructions;
    // the copy construction and the assignment add none.
    CPreAuth original;
    CPreAuth copy(original);
    copy = original;
  }
  CPayment payment;  // the payment logs neither
  SetLogEnabled(false);
  EXPECT_EQ((std::vector<std::string>{"CPreAuth\n", "~CPreAuth\n", "~CPreAuth\n"}), output.texts());
}

}  // namespace
