// Readers of the terminal database: row readers into fixed buffers, raw tables, service lookups,
// clears and deletes, and the failed-open state seen through the terminal database.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "store/service_category.h"
#include "store_fixture.h"

namespace {

using storetest::TerminalDbTest;
using tb::store::kNoRow;
using tb::store::kOk;
using tb::store::kQueryFailed;

class TerminalReadersTest : public TerminalDbTest {
 protected:
  // Row numbers (first column) 1 to 3; the fourth call updates row 3.
  void AddServices() {
    // The first call makes the row for SN2, so row order and terminal order differ and a test can
    // tell which one a reader follows.
    ASSERT_EQ(db().InsertTerminalService("SN2", "Display", "Display", "pkgD", "d1", "Screen", "1", "100", false), kOk);
    ASSERT_EQ(db().InsertTerminalService("SN1", "Purchase", "Purchase", "pkgP", "p1", "Pay", "1", "100", false), kOk);
    ASSERT_EQ(db().InsertTerminalService("SN1", "Refund", "Refund", "pkgP", "r1", "Back", "0", "100", false), kOk);
    // Name and flag are empty here and keep their stored values, "Back" and "0"; only the time
    // moves, from 100 to 200.
    ASSERT_EQ(db().InsertTerminalService("SN1", "Refund", "Refund", "pkgP", "r1", "", "", "200", false), kOk);
  }
  // Runs a raw reader and returns its first column joined by ",", or "error".
  template <typename Reader>
  std::string Column0(Reader reader) {
    char** table = nullptr;
    int rows = 0, columns = 0;
    // "error" keeps a failed query apart from one that succeeds without rows, which joins to "".
    if (reader(&table, &rows, &columns) != kOk) return "error";
    std::string joined;
    // The table is one flat array whose first row holds the column headings, which the row count
    // leaves out. With 2 columns, data row 1 starts at index 2 and row 3 at index 6. A NULL cell
    // joins as an empty text.
    for (int i = 1; i <= rows; ++i) joined += std::string(i > 1 ? "," : "") + (table[i * columns] ? table[i * columns] : "");
    // The array and its texts belong to SQLite, so they are released by its own function, after
    // the texts have been copied into the result.
    sqlite3_free_table(table);
    return joined;
  }
};

TEST_F(TerminalReadersTest, RowReadersReturnTheLaterTimeAndTheRecordsWholeTexts) {
  // A model of 20 characters and a parameter of 15: the columns are declared narrower, the
  // terminal record's fields are not, and a text cut here would be written back cut.
  ASSERT_EQ(db().InsertDiscoverTerminal("SN1", "Vardo G Plus 20 char", "A", "1", "0", "1", "1000", false), kOk);
  ASSERT_EQ(db().InsertTerminalChannel("SN1", "127.0.0.1:8422", "param-15-chars!", "0", "1", "0", "1000", false), kOk);
  char model[64], alias[64], status[8], comm[8], peripheral[8], time[32];
  ASSERT_EQ(db().SelectDiscoverTerminalFromSN("SN1", model, alias, status, comm, peripheral, time), kOk);
  EXPECT_STREQ(model, "Vardo G Plus 20 char");
  EXPECT_STREQ(time, "1000");  // never seen again: the first sighting
  // The second sighting passes only the terminal and a later time; the empty texts stand for
  // values not given.
  ASSERT_EQ(db().InsertDiscoverTerminal("SN1", "", "", "", "", "", "2000", false), kOk);
  // This second reader takes the same buffers as SelectDiscoverTerminalFromSN and is held to the
  // same rule: the last sighting, 2000, wins over the first, 1000.
  ASSERT_EQ(db().GetDiscoverTerminalInfoFromSN("SN1", model, alias, status, comm, peripheral, time), kOk);
  EXPECT_STREQ(time, "2000");

  // The parameter buffer is filled to its end: 15 characters and the terminating zero make 16.
  char address[32], parameter[16], channel[8], failCount[8];
  ASSERT_EQ(db().SelectTerminalChannelFromSN("SN1", address, parameter, channel, status, failCount, time), kOk);
  EXPECT_STREQ(address, "127.0.0.1:8422");
  EXPECT_STREQ(parameter, "param-15-chars!");
  EXPECT_STREQ(time, "1000");

  // A marker in the buffer shows that a reader which finds no row leaves the caller's text as it
  // was.
  strcpy(model, "keep");
  EXPECT_EQ(db().SelectDiscoverTerminalFromSN("nobody", model, alias, status, comm, peripheral, time), kNoRow);
  EXPECT_STREQ(model, "keep");
}

TEST_F(TerminalReadersTest, JournalRowReader) {
  ASSERT_EQ(db().InsertCaspExchange("R1", "X1", "POS", "0", "casp", "USB-ttyUSB0", "1", "P", "T", "Purchase", "pkg",
                                    "id", "0", "1000", "2000", "20240101120000", "C", "1", "2"),
            kOk);
  char out[18][64];
  // Zeroed first, so a field the reader leaves unwritten joins as empty instead of as stray bytes.
  memset(out, 0, sizeof out);
  ASSERT_EQ(db().SelectCaspExchangeFromExchangeId("X1", out[0], out[1], out[2], out[3], out[4], out[5], out[6], out[7],
                                                  out[8], out[9], out[10], out[11], out[12], out[13], out[14], out[15],
                                                  out[16], out[17]),
            kOk);
  std::string joined;
  for (auto& field : out) joined += std::string(field) + "|";
  // Nineteen values went in and eighteen come out, in the same order: X1 is the key of the lookup
  // and is not handed back. A distinct value in most places makes swapped columns show.
  EXPECT_EQ(joined, "R1|POS|0|casp|USB-ttyUSB0|1|P|T|Purchase|pkg|id|0|1000|2000|20240101120000|C|1|2|");
}

TEST_F(TerminalReadersTest, ServiceLookups) {
  AddServices();
  char name[64], serviceName[64], enabled[8], category[64], time[32];
  ASSERT_EQ(db().SelectTerminalServiceUnique("SN1", "Refund", "pkgP", "r1", name, serviceName, enabled, category, time),
            kOk);
  // Name and flag are from the first insert of the refund service and the time is from its update.
  // The test passed no category; the store supplies FINANCIAL.
  EXPECT_EQ(std::string(serviceName) + enabled + category + time, "Back0FINANCIAL200");
  // An empty id is compared as a value here, not taken as "any", so the row with id r1 does not
  // match.
  EXPECT_EQ(db().SelectTerminalServiceUnique("SN1", "Refund", "pkgP", "", name, serviceName, enabled, category, time),
            kNoRow);

  // FindTerminalService fills the keys it was not given from the first matching row.
  char sn[64] = "", type[64] = "", package[64] = "", id[64] = "";
  // The four keys are both input and output, so they must be writable buffers with room for the
  // stored texts. With all of them empty the first row matches, the one of SN2.
  ASSERT_EQ(db().FindTerminalService(sn, type, package, id, name, serviceName, enabled, category, time), kOk);
  EXPECT_EQ(std::string(sn) + type + package + id + category, "SN2DisplaypkgDd1DEVICE");
  strcpy(sn, "SN1");
  // The call before filled these keys. Left as they were, they would ask for the Display service
  // of SN1, which has no row.
  type[0] = package[0] = id[0] = '\0';
  ASSERT_EQ(db().FindTerminalService(sn, type, package, id, name, serviceName, enabled, category, time), kOk);
  EXPECT_EQ(std::string(sn) + type + package + id, "SN1PurchasepkgPp1");
  strcpy(sn, "SN9");
  EXPECT_EQ(db().FindTerminalService(sn, type, package, id, name, serviceName, enabled, category, time), kNoRow);

  struct EnabledCase {
    const char* sn;
    const char* type;
    const char* package;
    const char* id;
    bool enabled;
  } cases[] = {{"SN1", "Purchase", "pkgP", "p1", true},
               {"SN1", "Refund", "pkgP", "r1", false},
               {"SN1", "Nothing", "pkgP", "p1", true}};
  // A service without a row counts as enabled, as the "Nothing" case shows; only a stored flag can
  // turn one off.
  for (const auto& c : cases) EXPECT_EQ(db().IsEnableTerminalService(c.sn, c.type, c.package, c.id), c.enabled) << c.type;
  ASSERT_EQ(peer().exec("UPDATE terminal_service SET isEnabled = '' WHERE serviceId = 'r1'"), SQLITE_OK);
  // An empty flag does not disable the service either.
  EXPECT_TRUE(db().IsEnableTerminalService("SN1", "Refund", "pkgP", "r1"));
  ASSERT_EQ(peer().exec("UPDATE terminal_service SET isEnabled = ' -0x' WHERE serviceId = 'r1'"), SQLITE_OK);
  // The blank, the sign and the trailing letter do not hide the zero: the flag still reads as
  // disabled.
  EXPECT_FALSE(db().IsEnableTerminalService("SN1", "Refund", "pkgP", "r1"));
}

TEST_F(TerminalReadersTest, RawServiceTables) {
  AddServices();
  // The numbers are those AddServices gives its rows: 2 and 3 belong to SN1, 1 to SN2.
  EXPECT_EQ(Column0([&](char*** t, int* r, int* c) { return db().SelectTerminalServiceFromSN("SN1", t, r, c); }), "2,3");
  EXPECT_EQ(Column0([&](char*** t, int* r, int* c) { return db().SelectTerminalServiceFromServiceType("Display", t, r, c); }),
            "1");
  auto bySnAndType = [&](const char* sn, const char* type) {
    return Column0([&](char*** t, int* r, int* c) { return db().SelectTerminalServiceFromSNAndServiceType(sn, type, t, r, c); });
  };
  EXPECT_EQ(bySnAndType("SN1", "Refund"), "3");
  // One empty key widens the search to every value of that key, here both services of SN1.
  EXPECT_EQ(bySnAndType("SN1", ""), "2,3");
  EXPECT_EQ(bySnAndType("", "Display"), "1");
  // Two empty keys select nothing instead of everything, and the call still succeeds: a failure
  // would read "error".
  EXPECT_EQ(bySnAndType("", ""), "");
  // A null terminal searches the services of all terminals.
  EXPECT_EQ(Column0([&](char*** t, int* r, int* c) { return db().SelectServiceTypeByCategory(nullptr, "FINANCIAL", t, r, c); }),
            "Purchase,Refund");
  // The one service of SN2 is of category DEVICE, so the result is empty without being an error.
  EXPECT_EQ(Column0([&](char*** t, int* r, int* c) { return db().SelectServiceTypeByCategory("SN2", "FINANCIAL", t, r, c); }),
            "");
  // The expected order is neither that of the rows nor alphabetical; both would put Display first.
  EXPECT_EQ(Column0([&](char*** t, int* r, int* c) { return db().GetAllTerminalServiceType(t, r, c); }),
            "Purchase,Refund,Display");
  EXPECT_EQ(Column0([&](char*** t, int* r, int* c) { return db().GetAllTerminalServiceTypeName(t, r, c); }),
            "Purchase,Refund,Display");
  EXPECT_EQ(Column0([&](char*** t, int* r, int* c) { return db().SelectAllTerminalService(t, r, c); }), "1,2,3");
}

TEST_F(TerminalReadersTest, ClearsAndDeletes) {
  AddServices();
  EXPECT_EQ(db().DeleteTerminalService("SN1"), kOk);
  // Rows 2 and 3 went with SN1, and the row of SN2 stays.
  EXPECT_EQ(peer().count("terminal_service"), 1);
  // Deleting for a terminal without rows is a success, so a caller need not look first.
  EXPECT_EQ(db().DeleteTerminalService("nobody"), kOk);
  EXPECT_EQ(db().ClearTerminalService(), kOk);
  EXPECT_EQ(db().ClearTerminalService(), kOk);  // an empty table clears fine
  EXPECT_EQ(peer().count("terminal_service"), 0);
  // These clears share one signature, so they run from a table of member pointers. Each meets an
  // empty table here and must still report success.
  int (CTerminalDB::*clears[])() = {&CTerminalDB::ClearCaspExchange,      &CTerminalDB::ClearCaspExchangeMsg,
                                    &CTerminalDB::ClearDiscoverTerminal,  &CTerminalDB::ClearTerminalAuthInfo,
                                    &CTerminalDB::ClearTerminalCertKeyInfo, &CTerminalDB::ClearTerminalChannel};
  for (auto clear : clears) EXPECT_EQ((db().*clear)(), kOk);
}

TEST(TerminalDbFailedOpen, ReadersAndWritersFailWithoutCrashing) {
  tbtest::TempDir dir;
  // SQLite creates a missing file but not missing folders, so this open fails.
  CTerminalDB db(dir.file("no/such/folder/VentraTerminal.db"));
  ASSERT_FALSE(db.isOpen());
  char** table = nullptr;
  int rows = 0, columns = 0;
  EXPECT_EQ(db.SelectAllCaspExchange(&table, &rows, &columns), kQueryFailed);
  // The pointer is still null after the failure, so the caller has no table to free.
  EXPECT_EQ(table, nullptr);
  char out[64][8] = {};
  // A row reader reports a database that is not open as a missing row, while the raw table reader
  // above reports a failed query.
  EXPECT_EQ(db.SelectTerminalAuthInfoFromSN("SN1", out[0], out[1], out[2], out[3]), kNoRow);
  // With no database to ask, the service counts as enabled, the same answer as for a missing row.
  EXPECT_TRUE(db.IsEnableTerminalService("SN1", "Purchase", "", ""));
  EXPECT_EQ(db.InsertDiscoverTerminal("SN1", "M", "", "", "", "", "1", false), kQueryFailed);
  EXPECT_EQ(db.InsertTerminalCertKeyInfo("SN1", "priv", "pub", "r1", "r2", "AA", "BB"), kQueryFailed);
  // The clear hands back SQLite's own code for the failed open; the delete below gives the store's
  // general failure code.
  EXPECT_EQ(db.ClearTerminalChannel(), SQLITE_CANTOPEN);
  EXPECT_EQ(db.DeleteTerminalChannel("SN1"), kQueryFailed);
  EXPECT_EQ(db.ClearExpiredRecord(30), kQueryFailed);
}

TEST(ServiceCategory, MapsWholeCaseSensitiveNames) {
  struct Case {
    const char* type;
    const char* category;
  } cases[] = {{"Purchase", "FINANCIAL"},          {"purchase", "UNKNOWN"},      {"Purchase ", "UNKNOWN"},
               {"Abort", "SYSTEM"},                {"Clear Reversal Flag", "ADMINISTRATIVE"},
               {"MDB", "GENERAL"},                 {"qrcode", "GENERAL"},        {"Vardo payment", "GENERAL"},
               {"Vardo Payment", "UNKNOWN"},       {"Transmit Message", "DEVICE"}, {"PassThrough", "DEVICE"}};
  for (const Case& c : cases) {
    char category[64] = "";
    // A name that is not known is no failure: the call returns 0 and writes UNKNOWN. Only an empty
    // or null name gives -1, and then the buffer stays untouched.
    EXPECT_EQ(GetServiceCategory(c.type, category), 0);
    EXPECT_STREQ(category, c.category) << c.type;
  }
  char untouched[64] = "same";
  EXPECT_EQ(GetServiceCategory("", untouched), -1);
  EXPECT_EQ(GetServiceCategory(nullptr, untouched), -1);
  EXPECT_STREQ(untouched, "same");
}

TEST(TerminalDbInstance, OneObjectInTheHostFolder) {
  // The host folder is set by the environment of this test program (see store_fixture.cpp).
  CTerminalDB* first = nullptr;
  // Two threads ask at about the same time and must get the same object. The join comes before the
  // comparison because the other thread writes the variable read there.
  std::thread other([&first] { first = CTerminalDB::GetInstance(); });
  CTerminalDB* second = CTerminalDB::GetInstance();
  other.join();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_TRUE(second->isOpen());
  EXPECT_EQ(second->path(), std::string(getenv("TALLYBROOK_HOST_DIR")) + "/VentraTerminal.db");
}

}  // namespace
