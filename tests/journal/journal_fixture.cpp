/*
 * Supports the journal tests with a known starting state and an outside view of the result. The
 * host folder is isolated during static initialisation, and each test then starts from emptied
 * tables and reset process globals. Rows are read back by a separate sqlite3 process, so a test
 * sees what has reached the database file and not what the program's own connection believes.
 */
#include "journal_fixture.h"

#include <cstdio>

#include "exchange/current_terminal.h"
#include "exchange/dispatch_awaiting.h"
#include "exchange/journal.h"
#include "exchange/journal_keeper.h"
#include "exchange/journal_notifications.h"
#include "platform/shared_section.h"
#include "platform/text.h"
#include "runtime/host_config.h"
#include "runtime/log.h"
#include "store/setting_db.h"
#include "store/terminal_db.h"
#include "test_support.h"

namespace tbtest {
namespace {

[[maybe_unused]] const HostEnvironment& g_host = IsolatedHost();

// The journal's tests read the register's serial number from a board source that never exists.
class NoBoardSerial : public ::testing::Environment {
 public:
  void SetUp() override { SetBoardSerialSource(g_host.folder().file("no-board-serial").c_str()); }
};

// GoogleTest takes ownership of a registered environment and deletes it, so nothing here may. Its
// SetUp runs before the first test.
[[maybe_unused]] ::testing::Environment* const g_noBoardSerial =
    ::testing::AddGlobalTestEnvironment(new NoBoardSerial);

// GetModuleDirectory is called for its effect on g_moduleDirectory, which must end with a
// separator because the file name is appended directly.
std::string HostFile(const char* file) {
  GetModuleDirectory();
  return std::string(g_moduleDirectory) + file;
}

}  // namespace

ST_ServiceEntry MakeService(const char* sn, const char* serviceId, const char* serviceType) {
  ST_ServiceEntry e{};
  tb::CopyText(e.sn, sn);
  tb::CopyText(e.serviceId, serviceId);
  tb::CopyText(e.packageName, "com.example.pay");
  tb::CopyText(e.serviceName, "Pay");
  tb::CopyText(e.serviceType, serviceType);
  tb::CopyText(e.serviceTypeName, "Payment");
  return e;
}

// May run several times within one test, as the keeper tests do for each case. A failed ASSERT
// returns at once and leaves the later resets undone.
void JournalTest::SetUp() {
  CTerminalDB* terminals = CTerminalDB::GetInstance();
  ASSERT_EQ(0, terminals->ClearCaspExchange());
  ASSERT_EQ(0, terminals->ClearCaspExchangeMsg());
  ASSERT_EQ(0, terminals->ClearTerminalChannel());
  ASSERT_EQ(0, CSettingDB::GetInstance()->database().LockedWrite("DELETE FROM local_setting;"));
  WithSelectedTerminal([](ST_TerminalInfo& t) { t = ST_TerminalInfo{}; });
  g_rememberInfo = ST_RememberInfo{};
  g_needAuth = g_viewMode = g_rememberMode = false;
  g_preferredTerminal[0] = '\0';
  SetOrvikWinResult(1);
  tb::CopyText(g_currentServiceType, "Purchase");
  // These live in process memory, so emptying the tables alone would let one test's awaited
  // exchanges, tallies and unwritten replies carry over into the next.
  ForgetAwaitingReplies();
  ForgetNotificationTallies();
  ForgetKeptReplies();
}

void JournalTest::TearDown() { SetLogEnabled(false); }

// The query goes in through a file, so its quotes need no shell escaping; the paths stand in
// single quotes and must contain none. A failed popen gives no rows, just like an empty result.
std::vector<std::string> JournalTest::Sql(const char* file, const std::string& query) {
  TempDir scratch;
  WriteFile(scratch.file("query.sql"), query + "\n");
  const std::string command = "sqlite3 -batch -separator '|' '" + HostFile(file) + "' < '" +
                              scratch.file("query.sql") + "'";
  std::vector<std::string> rows;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return rows;
  std::string all;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) all.append(buffer, n);
  EXPECT_EQ(0, ::pclose(pipe)) << command;
  // A final newline adds no empty row: "a\nb\n" gives "a" and "b". A newline inside a value would
  // split its row.
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    rows.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return rows;
}

std::map<std::string, std::string> JournalTest::ExchangeRow(const std::string& exchangeId) {
  static const char* const kColumns[] = {
      "requestId",  "exchangeId", "initiatingPartyId", "status",      "channel",
      "channelSource", "direction", "parentRequestId", "relayTarget", "serviceType",
      "packageName", "serviceId", "isAborted",        "initiatingCreateTime", "receiveTime",
      "finishTime", "serviceContent", "reqExchangeMsgId", "respExchangeMsgId"};
  std::string select;
  // quote() keeps NULL apart from empty text: they arrive as NULL and ''.
  for (const char* column : kColumns) select += std::string(select.empty() ? "" : ", ") + "quote(" + column + ")";
  const auto rows = Sql("VentraTerminal.db", "SELECT " + select + " FROM casp_exchange WHERE exchangeId = '" +
                                                 exchangeId + "';");
  std::map<std::string, std::string> row;
  // No match, or several, gives an empty map, in which a lookup with [] yields "".
  if (rows.size() != 1) return row;
  size_t start = 0;
  for (const char* column : kColumns) {
    size_t end = rows[0].find('|', start);
    if (end == std::string::npos) end = rows[0].size();
    std::string value = rows[0].substr(start, end - start);
    // Text loses its outer quotes, so 'SUCC' becomes SUCC and '' becomes empty, while numbers and
    // NULL pass unchanged. Quotes doubled inside the text stay doubled.
    if (value.size() >= 2 && value.front() == '\'') value = value.substr(1, value.size() - 2);
    row[column] = value;
    start = end + 1;
  }
  return row;
}

void JournalTest::UseLanTerminal(const char* sn, const char* address) {
  WithSelectedTerminal([&](ST_TerminalInfo& t) {
    // The serialPort of an earlier UseSerialTerminal stays in the record until SetUp clears it.
    t.commType = 2;
    tb::CopyText(t.sn, sn);
    tb::CopyText(t.address, address);
  });
}

void JournalTest::UseSerialTerminal(const char* sn, const char* port) {
  WithSelectedTerminal([&](ST_TerminalInfo& t) {
    t.commType = 1;
    tb::CopyText(t.sn, sn);
    tb::CopyText(t.serialPort, port);
  });
}

std::string JournalTest::LocalSN() {
  EnsureLocalSerialNumber(kFallbackLocalSN);
  char sn[64];
  CopyLocalSerialNumber(sn, sizeof sn);
  return sn;
}

KeptReply UnawaitedDocument(const KeptKind& kind, const char* key, const std::string& text,
                            const char* channelSource) {
  KeptReply reply;
  // Only the address is stored, so kind must outlive the reply.
  reply.kind = &kind;
  tb::CopyText(reply.row.requestId, key);
  tb::CopyText(reply.row.exchangeId, key);
  // Message type "0" is what the tests' queries select to find documents stored under no exchange.
  tb::CopyText(reply.row.respExchangeMsgId, "0");
  tb::CopyText(reply.row.channelSource, channelSource);
  reply.text = text;
  return reply;
}

}  // namespace tbtest
